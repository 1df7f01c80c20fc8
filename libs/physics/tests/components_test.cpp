// What an absent physics component counts as, on a body made of RigidBody and Transform2d
// alone, and the component defaults.
#include "quillon_physics/components.hpp"

#include "scene.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_physics;
using namespace quillon_physics::testing;

TEST(PhysicsComponents, DefaultsAreTheValuesOfAbsentComponents) {
    EXPECT_EQ(RigidBody{}.kind, BodyKind::Dynamic);
    EXPECT_EQ(Mass{}.mass, 1.0f);
    EXPECT_FALSE(Mass{}.inertia.has_value());
    EXPECT_EQ(PhysicsMaterial{}.friction, 0.5f);
    EXPECT_EQ(PhysicsMaterial{}.restitution, 0.0f);
    EXPECT_EQ(GravityScale{}.value, 1.0f);
    EXPECT_EQ(Damping{}, (Damping{0, 0}));
    EXPECT_EQ(static_cast<int>(BodyKind::Static), 2);
    EXPECT_EQ(JointKind(Spring{}).index(), 2u);
}

TEST(PhysicsComponents, ABareDynamicBodyBehavesWithTheDefaults) {
    // Mass 1, inertia 1 (no collider), gravity factor 1, no damping: an impulse of (1, 2)
    // and a spin of 3 give exactly those velocities, and gravity adds g·dt.
    World world = make_world(TENTH, step::PhysicsSettings{.gravity = {0, -10}});
    const Entity e = world.spawn(RigidBody{}, at(0, 0), AppliedImpulse{.linear = {1, 2}, .angular = 3});
    step::step_physics(world);
    ASSERT_TRUE(world.has<Velocity>(e)) << "the first step gives it a Velocity";
    EXPECT_FLOAT_EQ(velocity_of(world, e).linear.x, 1.0f);
    EXPECT_FLOAT_EQ(velocity_of(world, e).linear.y, 1.0f);
    EXPECT_FLOAT_EQ(velocity_of(world, e).angular, 3.0f);
    const World& w = world;
    const step::Scratch* scratch = w.get_resource<step::Scratch>();
    ASSERT_NE(scratch, nullptr);
    EXPECT_EQ(scratch->bodies[0].friction, 0.5f);
    EXPECT_EQ(scratch->bodies[0].restitution, 0.0f);
    EXPECT_EQ(scratch->bodies[0].inverse_mass, 1.0f);
    EXPECT_EQ(scratch->bodies[0].inverse_inertia, 1.0f);
}

}  // namespace
