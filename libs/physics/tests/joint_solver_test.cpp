// Joints in the physics step: springs, fixed and revolute joints, world anchors and the
// captured rest angle.
#include "joint_solver.hpp"

#include "scene.hpp"

#include <quillon_ecs/query.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace quillon_physics;
using namespace quillon_physics::step;
using namespace quillon_physics::testing;

// Rotates the local point by the body's angle, then adds its translation. With translation (2, 0),
// no rotation and local (-1, 0) the result is (1, 0). The entity must have a Transform2d, since
// the pointer is dereferenced unchecked.
Vec2 anchor_world(const World& world, Entity e, Vec2 local) {
    const Transform2d& t = *world.get<Transform2d>(e);
    const float c = std::cos(t.rotation);
    const float s = std::sin(t.rotation);
    return {t.translation.x + c * local.x - s * local.y, t.translation.y + s * local.x + c * local.y};
}

float distance(Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

TEST(SpringJoint, PullsAStretchedPairTogetherAndPushesACompressedOneApart) {
    struct Case {
        float gap;
        float speed;  // of each body toward the other after the step
    };
    // Stiffness is 10, rest length 1 and the step a tenth of a second. A gap of 3 gives force 10 *
    // (3 - 1) = 20 and impulse 2, so each unit mass moves at 2. A gap of 0.5 gives force -5 and
    // speed -0.5, which pushes the pair apart.
    const Case cases[] = {{3, 2}, {0.5f, -0.5f}};
    for (const Case& c : cases) {
        World world = make_world(TENTH);
        const Entity a = world.spawn(RigidBody{}, at(0, 0));
        const Entity b = world.spawn(RigidBody{}, at(c.gap, 0));
        world.insert(a, Joint{.other = b, .kind = Spring{10, 0, 1}});
        step_physics(world);
        EXPECT_FLOAT_EQ(velocity_of(world, a).linear.x, c.speed) << c.gap;
        EXPECT_FLOAT_EQ(velocity_of(world, b).linear.x, -c.speed) << c.gap;
        EXPECT_EQ(velocity_of(world, a).linear.y, 0.0f);
    }
}

TEST(SpringJoint, DampsRelativeMotionAndPullsTowardAWorldPointWhenTheOtherIsGone) {
    World world = make_world(TENTH);
    const Entity a = world.spawn(RigidBody{}, at(0, 0), Velocity{{-1, 0}, 0});
    const Entity b = world.spawn(RigidBody{}, at(1, 0), Velocity{{1, 0}, 0});
    // Stiffness is zero and the gap equals the rest length, so damping is the only source of
    // force.
    world.insert(a, Joint{.other = b, .kind = Spring{0, 5, 1}});
    step_physics(world);
    // vrel·n = 2: f = 10, impulse 1 each way.
    EXPECT_FLOAT_EQ(velocity_of(world, a).linear.x, 0.0f);
    EXPECT_FLOAT_EQ(velocity_of(world, b).linear.x, 0.0f);

    World lonely = make_world(TENTH);
    const Entity gone = lonely.spawn(RigidBody{}, at(10, 10));
    const Entity body = lonely.spawn(RigidBody{}, at(3, 0));
    // Once the other entity is gone, anchor_b is read as a world point. The body is 3 away from it
    // with rest length 1, so the impulse is 10 * 2 * 0.1 = 2 along negative x. The despawned body
    // stood at (10, 10), so a pull toward its old place would give another velocity.
    lonely.insert(body, Joint{.other = gone, .kind = Spring{10, 0, 1}, .anchor_b = {0, 0}});
    lonely.despawn(gone);
    step_physics(lonely);
    EXPECT_FLOAT_EQ(velocity_of(lonely, body).linear.x, -2.0f) << "toward the world point (0, 0)";

    World same = make_world(TENTH);
    const Entity p = same.spawn(RigidBody{}, at(1, 1));
    const Entity q = same.spawn(RigidBody{}, at(1, 1));
    // The spring is compressed by its whole rest length, but a zero distance gives no direction to
    // push in. Normalising it would divide by zero and spread NaN into the velocities.
    same.insert(p, Joint{.other = q, .kind = Spring{10, 0, 1}});
    step_physics(same);
    EXPECT_EQ(velocity_of(same, p), Velocity{}) << "coinciding anchors: no impulse";
}

TEST(FixedJoint, CapturesTheRelativeAngleAndHoldsItAfterwards) {
    World world = make_world(SIXTIETH);
    const Entity a = world.spawn(RigidBody{}, at(0, 0, 0.3f));
    // The spin of 3 would turn this body by 0.05 in the first step alone, so the angle can only
    // hold if the joint acts on it.
    const Entity b = world.spawn(RigidBody{}, at(1, 0, 0.5f), Velocity{{0, 0}, 3});
    world.insert(a, Joint{.other = b, .kind = Fixed{}, .anchor_a = {0.5f, 0}, .anchor_b = {-0.5f, 0}});
    step_physics(world);
    ASSERT_TRUE(world.get<Joint>(a)->rest_angle.has_value());
    // The captured value is the other body's rotation minus the carrier's, taken before the step
    // turns either body. Hence the exact comparison, although b starts out spinning.
    EXPECT_EQ(*world.get<Joint>(a)->rest_angle, 0.5f - 0.3f);
    for (int i = 0; i < 240; ++i) step_physics(world);
    const float relative = world.get<Transform2d>(b)->rotation - world.get<Transform2d>(a)->rotation;
    EXPECT_NEAR(relative, 0.2f, 0.01f);
    EXPECT_EQ(*world.get<Joint>(a)->rest_angle, 0.5f - 0.3f) << "captured once";
}

TEST(FixedJoint, PinsABodyToAStaticOneAgainstGravity) {
    World world = make_world(SIXTIETH, PhysicsSettings{.gravity = {0, -10}, .iterations = 8});
    const Entity ground = world.spawn(RigidBody{BodyKind::Static}, at(0, 5, 0.4f));
    const Entity hanging = world.spawn(RigidBody{}, at(0, 3, 0.4f));
    // Both bodies are turned by 0.4, so these anchors start about 0.79 apart: near (-0.39, 3.92)
    // on the hanging body and (0.39, 4.08) on the ground. The joint has to close that gap as well
    // as carry the weight.
    world.insert(hanging, Joint{.other = ground, .kind = Fixed{}, .anchor_a = {0, 1}, .anchor_b = {0, -1}});
    for (int i = 0; i < 300; ++i) step_physics(world);
    EXPECT_LT(distance(anchor_world(world, hanging, {0, 1}), anchor_world(world, ground, {0, -1})), 0.05f);
    EXPECT_NEAR(world.get<Transform2d>(hanging)->rotation, 0.4f, 0.01f);
    // Compared exactly, because a static body must take no share of the joint's correction.
    EXPECT_EQ(position_of(world, ground), (Vec2{0, 5}));
}

TEST(RevoluteJoint, HoldsTheAnchorsTogetherWhileTheBodiesSpin) {
    World world = make_world(SIXTIETH);
    const Entity a = world.spawn(RigidBody{}, at(0, 0), Velocity{{0, 0}, 2});
    const Entity b = world.spawn(RigidBody{}, at(2, 0), Velocity{{0, 0}, -3});
    // Both anchors start at (1, 0), so any later distance between them is drift that the solver
    // let through.
    world.insert(a, Joint{.other = b, .kind = Revolute{}, .anchor_a = {1, 0}, .anchor_b = {-1, 0}});
    for (int i = 0; i < 120; ++i) step_physics(world);
    EXPECT_LT(distance(anchor_world(world, a, {1, 0}), anchor_world(world, b, {-1, 0})), 0.05f);
    EXPECT_GT(std::fabs(world.get<Transform2d>(a)->rotation - world.get<Transform2d>(b)->rotation), 1.0f)
        << "the relative angle is free";
    // A revolute joint leaves rotation free, so no rest angle is captured for it.
    EXPECT_FALSE(world.get<Joint>(a)->rest_angle.has_value());
}

TEST(Joints, WorldAnchorsSelfJointsAndZeroIterations) {
    // A joint carried by an entity that is no body pins the other's anchor_b to the world
    // point anchor_a.
    World world = make_world(SIXTIETH, PhysicsSettings{.gravity = {0, -10}});
    const Entity body = world.spawn(RigidBody{}, at(4, 0));
    // The pin has a transform but no RigidBody. Its far-off position shows that anchor_a is taken
    // as a world point and not relative to the pin.
    const Entity pin = world.spawn(at(100, 100));
    world.insert(pin, Joint{.other = body, .kind = Revolute{}, .anchor_a = {4, 1}, .anchor_b = {0, 1}});
    for (int i = 0; i < 200; ++i) step_physics(world);
    EXPECT_LT(distance(anchor_world(world, body, {0, 1}), Vec2{4, 1}), 0.05f);

    World self = make_world(SIXTIETH);
    const Entity lone = self.spawn(RigidBody{}, at(0, 0), Velocity{{1, 0}, 0});
    // A joint from a body to itself must change nothing, even with a stiff spring far below its
    // rest length.
    self.insert(lone, Joint{.other = lone, .kind = Spring{100, 0, 5}});
    step_physics(self);
    EXPECT_EQ(velocity_of(self, lone).linear, (Vec2{1, 0}));

    World zero = make_world(TENTH, PhysicsSettings{.iterations = 0});
    const Entity a = zero.spawn(RigidBody{}, at(0, 0, 0.1f), Velocity{{-1, 0}, 0});
    const Entity b = zero.spawn(RigidBody{}, at(3, 0));
    const Entity c = zero.spawn(RigidBody{}, at(-3, 0));
    zero.insert(a, Joint{.other = b, .kind = Fixed{}});
    // Springs act outside the iterated solve. The gap between c and a is 3, so the impulse is 10 *
    // 2 * 0.1 = 2: a goes from -1 to -3 and c from 0 to 2. Had the fixed joint acted too, b would
    // have taken part of a's motion.
    zero.insert(c, Joint{.other = a, .kind = Spring{10, 0, 1}});
    step_physics(zero);
    EXPECT_TRUE(zero.get<Joint>(a)->rest_angle.has_value()) << "the rest angle is still captured";
    EXPECT_FLOAT_EQ(velocity_of(zero, a).linear.x, -3.0f) << "no fixed-joint impulse; the spring still acts";
    EXPECT_FLOAT_EQ(velocity_of(zero, c).linear.x, 2.0f);
}

}  // namespace
namespace {

// A chain of ten links hanging from a static pivot by revolute joints: each joint starts
// a step from the impulses it took in the last one, so the chain holds its full length
// (from zero, eight iterations a step leave it 0.09 longer) and comes to rest.
TEST(RevoluteJoint, AHangingChainKeepsItsLengthAndComesToRest) {
    World world = make_world(SIXTIETH, PhysicsSettings{.gravity = {0, -10}});
    Entity previous = world.spawn(RigidBody{BodyKind::Static}, at(0, 0));
    Entity bottom = previous;
    for (int i = 1; i <= 10; ++i) {
        bottom = world.spawn(RigidBody{}, at(0, -static_cast<float>(i)));
        // Links sit one unit apart and the anchors reach half a unit each way, so link i meets its
        // predecessor at y = 0.5 - i and the chain starts with no gap to close.
        world.insert(bottom,
                     Joint{.other = previous, .kind = Revolute{}, .anchor_a = {0, 0.5f}, .anchor_b = {0, -0.5f}});
        previous = bottom;
    }
    // Fifteen seconds of simulated time, to let the chain settle before its length and speeds are
    // measured.
    for (int i = 0; i < 900; ++i) step_physics(world);
    EXPECT_NEAR(position_of(world, bottom).y, -10.0f, 0.01f);
    float fastest = 0.0f;
    quillon_ecs::QueryState<const Velocity> velocities;
    velocities.for_each(world,
                        [&](const Velocity& v) { fastest = std::max(fastest, std::hypot(v.linear.x, v.linear.y)); });
    EXPECT_LT(fastest, 0.005f);
    // The constraints of the last step stay in the Scratch resource, one for each of the ten
    // joints, which makes their accumulated impulses readable here.
    ASSERT_EQ(world.resource<Scratch>().joint_constraints.size(), 10u);
    // The top joint carries the chain's weight each step: ten times m·g·dt.
    float heaviest = 0.0f;
    for (const JointConstraint& joint : world.resource<Scratch>().joint_constraints) {
        heaviest = std::max(heaviest, std::fabs(joint.impulse.y));
    }
    // Ten unit masses under gravity 10 for a sixtieth of a second need 100 / 60, about 1.667. The
    // absolute value was taken above because the sign depends on which body the impulse is counted
    // for.
    EXPECT_NEAR(heaviest, 10.0f * 10.0f / 60.0f, 0.01f);
}

}  // namespace
