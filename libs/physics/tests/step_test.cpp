// The physics step: time step, settings, gathering, integration, the body list, the
// write-back, the inertia of shapes and the reuse of the scratch buffers.
#include "quillon_physics/step.hpp"
#include "solver.hpp"

#include "scene.hpp"

#include <quillon_collision/components.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace quillon_physics;
using namespace quillon_physics::step;
using namespace quillon_physics::testing;
using quillon_collision::Collider;
using quillon_core::transform::GlobalTransform2d;
namespace shape = quillon_collision::shape;

// Builds small worlds, runs step_physics on them a set number of times and reads the results back
// from the components, or from the Scratch resource that the step leaves in the world. The
// inertia, sorting, lookup and contact impulse helpers are also called directly with hand-made
// input. Expected values are worked out by hand from the step length, so changing a step constant
// changes the numbers that depend on it. Exact comparisons are used where the arithmetic must give
// one particular float, and tolerances elsewhere.
TEST(PhysicsStep, DoesNothingWithoutSimulationTimeOrWithAZeroStep) {
    World world;
    const Entity e = world.spawn(RigidBody{}, at(1, 2), AppliedImpulse{.linear = {1, 0}});
    step_physics(world);
    // The absence of Scratch shows that the step returned before preparing any work, and the body
    // was not given a velocity either.
    EXPECT_FALSE(world.contains_resource<Scratch>());
    EXPECT_FALSE(world.has<Velocity>(e));
    World zero = make_world(0);
    const Entity z = zero.spawn(RigidBody{}, at(1, 2), AppliedImpulse{.linear = {1, 0}});
    step_physics(zero);
    EXPECT_FALSE(zero.contains_resource<Scratch>());
    // An impulse is used up only by a step that really runs, so a zero-length step must leave it
    // waiting.
    EXPECT_TRUE(zero.has<AppliedImpulse>(z));
}

TEST(PhysicsStep, GravityIntegratesIntoVelocityThenPosition) {
    World world = make_world(SIXTIETH, PhysicsSettings{.gravity = {0, 600}});
    const Entity e = world.spawn(RigidBody{}, at(0, 0));
    step_physics(world);
    // The body was spawned without a Velocity, so the step itself has to add one when it writes
    // its results back.
    ASSERT_TRUE(world.has<Velocity>(e));
    EXPECT_EQ(velocity_of(world, e).linear, (Vec2{0, 10.000001f}));
    EXPECT_EQ(velocity_of(world, e).angular, 0.0f);
    // The position moves by the velocity already updated in this step: 600 * 0.016666668 gives
    // 10.000001, and that times the step gives about 0.1667. Using the old velocity would leave
    // the body at 0 after the first step.
    EXPECT_EQ(position_of(world, e).y, 10.000001f * 0.016666668f);
    EXPECT_NEAR(position_of(world, e).y, 0.1666667f, 1e-7f);
    EXPECT_TRUE(world.contains_resource<Scratch>());

    World no_settings = make_world(SIXTIETH);
    const Entity still = no_settings.spawn(RigidBody{}, at(3, 4));
    for (int i = 0; i < 5; ++i) step_physics(no_settings);
    EXPECT_EQ(position_of(no_settings, still), (Vec2{3, 4})) << "the default gravity is (0, 0)";
    EXPECT_EQ(velocity_of(no_settings, still), Velocity{});
}

TEST(PhysicsStep, KinematicAndStaticBodiesIgnoreEveryInfluence) {
    World world = make_world(TENTH, PhysicsSettings{.gravity = {0, -10}});
    const Entity kinematic = world.spawn(RigidBody{BodyKind::Kinematic}, at(0, 0), Velocity{{5, 0}, 1},
                                         AppliedForce{{100, 100}, 5}, Damping{3, 3}, AppliedImpulse{.linear = {1, 1}});
    const Entity fixed =
        world.spawn(RigidBody{BodyKind::Static}, at(7, 7), AppliedImpulse{.linear = {1, 1}}, AppliedForce{{1, 0}, 0});
    for (int i = 0; i < 2; ++i) step_physics(world);
    // Two steps of 0.1 at speed 5 move the body by 1. Its velocity stays exactly as set, although
    // gravity, a force, an impulse and damping are all present.
    EXPECT_NEAR(position_of(world, kinematic).x, 1.0f, 1e-6f);
    EXPECT_EQ(velocity_of(world, kinematic), (Velocity{{5, 0}, 1}));
    EXPECT_TRUE(world.has<AppliedImpulse>(kinematic));
    EXPECT_TRUE(world.has<AppliedForce>(kinematic));
    EXPECT_EQ(position_of(world, fixed), (Vec2{7, 7}));
    // Unlike a dynamic body, a static one is not given a Velocity by the step, and its impulse is
    // not consumed.
    EXPECT_FALSE(world.has<Velocity>(fixed));
    EXPECT_TRUE(world.has<AppliedImpulse>(fixed));
}

TEST(PhysicsStep, ImpulsesActOnceForcesKeepActingAndDampingDivides) {
    World world = make_world(TENTH);
    const Entity pushed = world.spawn(RigidBody{}, at(0, 0), Mass{2, std::nullopt}, AppliedImpulse{.linear = {2, 0}});
    const Entity lever = world.spawn(RigidBody{}, at(3, 3), AppliedImpulse{.linear = {1, 0}, .at = Vec2{3, 4}});
    // The impulse acts at the body's own position, so the lever arm is (0, 0) and no spin results.
    const Entity centred = world.spawn(RigidBody{}, at(5, 5), AppliedImpulse{.linear = {1, 0}, .at = Vec2{5, 5}});
    // A body without a Mass component counts as mass 1: a force of 10 over 0.1 adds 1 per step,
    // hence 2 after both steps.
    const Entity forced = world.spawn(RigidBody{}, at(0, 0), AppliedForce{{10, 0}, 0});
    step_physics(world);
    EXPECT_EQ(velocity_of(world, pushed).linear, (Vec2{1, 0}));
    EXPECT_FALSE(world.has<AppliedImpulse>(pushed));
    EXPECT_EQ(velocity_of(world, lever).angular, -1.0f) << "cross((0, 1), (1, 0)) times an inverse inertia of 1";
    EXPECT_EQ(velocity_of(world, centred).angular, 0.0f);
    step_physics(world);
    EXPECT_EQ(velocity_of(world, pushed).linear, (Vec2{1, 0})) << "applied once";
    EXPECT_EQ(velocity_of(world, forced).linear, (Vec2{2, 0})) << "the force acts in every step";
    EXPECT_TRUE(world.has<AppliedForce>(forced));

    World half = make_world(500'000'000);
    const Entity damped = half.spawn(RigidBody{}, at(0, 0), Velocity{{4, -2}, 6}, Damping{2, 1});
    step_physics(half);
    // Damping divides by 1 + damping * step. The linear part is divided by 1 + 2 * 0.5 = 2, so (4,
    // -2) becomes (2, -1); the angular part is divided by 1.5, so 6 becomes 4.
    EXPECT_EQ(velocity_of(half, damped), (Velocity{{2, -1}, 4}));
}

TEST(PhysicsStep, MassesAndInertiasAreClampedBeforeInversion) {
    World world = make_world(TENTH);
    const Entity massless = world.spawn(RigidBody{}, at(0, 0), Mass{0, std::nullopt}, AppliedImpulse{.linear = {1, 0}});
    const Entity flat = world.spawn(RigidBody{}, at(0, 0), Mass{1, 0.0f}, AppliedImpulse{.angular = 1});
    const Entity negative =
        world.spawn(RigidBody{}, at(0, 0), Mass{-5, std::nullopt}, AppliedImpulse{.linear = {1, 0}});
    step_physics(world);
    // Zero and negative values are raised to 1e-6 before the division, so a unit impulse gives 1e6
    // rather than an infinity or a push the wrong way. An inertia given explicitly as zero is
    // treated likewise.
    EXPECT_FLOAT_EQ(velocity_of(world, massless).linear.x, 1e6f);
    EXPECT_FLOAT_EQ(velocity_of(world, flat).angular, 1e6f);
    EXPECT_FLOAT_EQ(velocity_of(world, negative).linear.x, 1e6f);
}

TEST(PhysicsStep, InertiaOfShapesAndOffsets) {
    // A disc has m * r * r / 2, here 3 * 4 / 2 = 6. The rectangle is given by half extents, so it
    // has m * (1 + 4) / 3 = 5.
    EXPECT_FLOAT_EQ(shape_inertia(shape::Circle{2}, 3), 6.0f);
    EXPECT_FLOAT_EQ(shape_inertia(shape::Rect{{1, 2}}, 3), 5.0f);
    // The expected value equals that of the enclosing rectangle with half extents 0.5 and 1.5: 2 *
    // (0.25 + 2.25) / 3.
    EXPECT_NEAR(shape_inertia(shape::Capsule{1, 0.5f}, 2), 1.6666667f, 1e-6f);
    const std::vector<Vec2> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // The inertia is taken about the origin, which is a corner of this square, and not about its
    // centre, where it would be 1/6.
    EXPECT_FLOAT_EQ(polygon_inertia(square, 1), 2.0f / 3.0f);
    const std::vector<Vec2> clockwise(square.rbegin(), square.rend());
    // Corners in clockwise order do not give the 2/3 of the same square above; the result is the
    // mass itself, as it is for an empty list and for a missing collider.
    EXPECT_EQ(polygon_inertia(clockwise, 1), 1.0f);
    EXPECT_EQ(polygon_inertia({}, 4), 4.0f);
    const Collider offset_circle{.shape = shape::Circle{2}, .offset = {3, 4}, .rotation = 1};
    // The offset adds mass times squared distance, 3 * (9 + 16) = 75, to the circle's own 6. The
    // collider's rotation plays no part for a circle.
    EXPECT_FLOAT_EQ(derived_inertia(&offset_circle, 3), 6.0f + 75.0f);
    EXPECT_EQ(derived_inertia(nullptr, 3), 3.0f);

    // In the step: a unit impulse of spin on a body with a circle collider of radius 2
    // and mass 3 turns it at 1/6.
    World world = make_world(TENTH);
    const Entity e = world.spawn(RigidBody{}, at(0, 0), Mass{3, std::nullopt}, Collider{.shape = shape::Circle{2}},
                                 AppliedImpulse{.angular = 1});
    step_physics(world);
    EXPECT_FLOAT_EQ(velocity_of(world, e).angular, 1.0f / 6.0f);
}

TEST(PhysicsStep, BodiesAreSortedByEntityWithTheWorldEntryLastAndOrientationFromTheWorldTransform) {
    World world = make_world(TENTH);
    std::vector<Entity> spawned;
    for (int i = 0; i < 5; ++i) spawned.push_back(world.spawn(RigidBody{}, at(static_cast<float>(i), 0)));
    // A sixth body in another archetype, turned a quarter by its parent's world transform.
    const Entity child = world.spawn(RigidBody{}, at(9, 9, 0.25f), GlobalTransform2d{0, 2, -2, 0, 1, 1}, Velocity{});
    spawned.push_back(child);
    step_physics(world);
    const Scratch& scratch = world.resource<Scratch>();
    // Six bodies plus the closing world entry.
    ASSERT_EQ(scratch.bodies.size(), 7u);
    std::sort(spawned.begin(), spawned.end());
    for (std::size_t i = 0; i < spawned.size(); ++i) EXPECT_EQ(scratch.bodies[i].entity, spawned[i]);
    const SolverBody& entry = scratch.bodies.back();
    // The world entry has no inverse mass and is not movable, so an impulse applied to it changes
    // nothing.
    EXPECT_EQ(entry.inverse_mass, 0.0f);
    EXPECT_FALSE(entry.movable);
    EXPECT_EQ(entry.friction, 0.5f);
    // The count of 6 keeps the unsorted world entry out of the search, which relies on the entity
    // order checked above.
    const std::size_t index = find_body_index(scratch.bodies, 6, child);
    ASSERT_LT(index, 6u);
    EXPECT_EQ(scratch.bodies[index].cos, 0.0f);
    EXPECT_EQ(scratch.bodies[index].sin, 1.0f);
    EXPECT_EQ(scratch.bodies[index].position, (Vec2{9, 9})) << "position and angle stay local";
    EXPECT_EQ(scratch.bodies[index].angle, 0.25f);
    // An entity that is not found yields the count itself. Here that is 6, the very index of the
    // world entry, so a failed lookup lands on the immovable entry.
    EXPECT_EQ(find_body_index(scratch.bodies, 6, Entity()), 6u);
    EXPECT_EQ(find_body_index({}, 0, child), 0u);
}

TEST(PhysicsStep, SortingMergesTheRunsOfAnyGatherOrderIntoEntityOrder) {
    // Slot numbers in gather order (a later slot compares lower): already sorted, the runs
    // two to five archetypes give (an odd count leaves a run to copy over), the whole list
    // the wrong way round, runs of both directions, and the trivial lists.
    std::vector<std::vector<std::uint32_t>> cases{
        {},
        {7},
        {9, 8, 5, 2, 1},
        {9, 8, 7, 6, 0},
        {6, 5, 4, 3, 9, 8, 2, 1, 0},
        {5, 3, 1, 8, 6, 4, 2, 9, 7, 0},
        {3, 2, 9, 1, 8, 7, 0, 6, 5, 4, 12, 11, 10},
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
        {0, 1, 2, 3, 9, 8, 7, 4, 5, 6, 12, 10, 11},
    };
    // And a scramble of many short runs of both directions and lengths.
    std::vector<std::uint32_t>& scramble = cases.emplace_back();
    // 7 and 41 share no factor, so each slot from 0 to 40 appears exactly once, in rising
    // stretches of about six.
    for (std::uint32_t i = 0; i < 41; ++i) scramble.push_back(i * 7 % 41);
    // One Scratch serves all the cases, so whatever a longer list leaves in its buffers must not
    // show up in a shorter one sorted later.
    Scratch scratch;
    for (const auto& slots : cases) {
        scratch.bodies.clear();
        for (std::size_t i = 0; i < slots.size(); ++i) {
            SolverBody& body = scratch.bodies.emplace_back();
            body.entity = Entity::from_parts(slots[i], 1);
            // The gather index and the position belong to the entity's slot; comparing them after
            // the sort catches a sort that moves keys without the rest of the record.
            body.gathered = static_cast<std::uint32_t>(i);
            body.position = {static_cast<float>(slots[i]), 0.0f};
        }
        // The copy has to be taken before sort_bodies runs, since that sorts the list in place.
        std::vector<SolverBody> expected = scratch.bodies;
        std::sort(expected.begin(), expected.end(),
                  [](const SolverBody& a, const SolverBody& b) { return a.entity < b.entity; });
        sort_bodies(scratch);
        ASSERT_EQ(scratch.bodies.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(scratch.bodies[i].entity, expected[i].entity) << slots.size() << " bodies, at " << i;
            EXPECT_EQ(scratch.bodies[i].gathered, expected[i].gathered) << "each record moves whole";
            EXPECT_EQ(scratch.bodies[i].position, expected[i].position);
        }
    }
}

TEST(PhysicsStep, ApplyContactImpulseIsEqualAndOpposite) {
    std::vector<SolverBody> bodies(3);
    bodies[0].inverse_mass = 1;
    bodies[0].inverse_inertia = 2;
    bodies[1].inverse_mass = 0.5f;
    bodies[1].inverse_inertia = 1;
    // The impulse goes to the second body as given and to the first one negated. The second gains
    // 2 * 0.5 = 1 in x; its arm (1, 0) is parallel to the impulse, so it gains no spin.
    apply_contact_impulse(bodies, 0, 1, {0, 1}, {1, 0}, {2, 0});
    EXPECT_EQ(bodies[0].velocity, (Vec2{-2, 0}));
    EXPECT_EQ(bodies[0].angular_velocity, 4.0f);  // −cross((0, 1), (2, 0)) × 2
    EXPECT_EQ(bodies[1].velocity, (Vec2{1, 0}));
    EXPECT_EQ(bodies[1].angular_velocity, 0.0f);
    // Naming the same body on both sides must leave its velocity at zero.
    apply_contact_impulse(bodies, 2, 2, {1, 1}, {1, 1}, {5, 5});
    EXPECT_EQ(bodies[2].velocity, Vec2{});
}

TEST(PhysicsStep, RepeatedStepsAreBitExactAndReuseTheirBuffers) {
    auto build = [] {
        World world = make_world(SIXTIETH, PhysicsSettings{.gravity = {0, -9.8f}});
        for (int i = 0; i < 20; ++i) {
            world.spawn(RigidBody{}, at(static_cast<float>(i) * 0.37f, static_cast<float>(i % 3)),
                        Velocity{{static_cast<float>(i % 5) - 2.0f, 1}, 0.1f * static_cast<float>(i)},
                        Damping{0.1f, 0.05f}, Collider{.shape = shape::Rect{{0.5f, 0.25f}}});
        }
        return world;
    };
    World a = build();
    World b = build();
    // These steps let the buffers grow to the size they need before their addresses are recorded.
    for (int i = 0; i < 3; ++i) step_physics(a);
    // The reference is kept across the later steps, so the step must go on using the Scratch
    // already in the world and not insert a new one.
    const Scratch& scratch = a.resource<Scratch>();
    const void* bodies = scratch.bodies.data();
    const void* consumed = scratch.consumed_impulses.data();
    for (int i = 0; i < 30; ++i) step_physics(a);
    EXPECT_EQ(scratch.bodies.data(), bodies) << "no reallocation after warm-up";
    EXPECT_EQ(scratch.consumed_impulses.data(), consumed);
    // The second world takes all 33 steps at once, matching the 3 + 30 of the first.
    for (int i = 0; i < 33; ++i) step_physics(b);
    quillon_ecs::QueryState<Entity, const Transform2d, const Velocity> query;
    std::vector<float> first;
    std::vector<float> second;
    query.for_each(a, [&](Entity, const Transform2d& t, const Velocity& v) {
        first.insert(first.end(), {t.translation.x, t.translation.y, t.rotation, v.linear.x, v.linear.y, v.angular});
    });
    query.for_each(b, [&](Entity, const Transform2d& t, const Velocity& v) {
        second.insert(second.end(), {t.translation.x, t.translation.y, t.rotation, v.linear.x, v.linear.y, v.angular});
    });
    // Twenty bodies with six floats each. Checking the size first ensures that the byte comparison
    // below covers every body.
    ASSERT_EQ(first.size(), 120u);
    // Comparing bytes is stricter than comparing floats: it also tells 0.0 from -0.0.
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(float)), 0);
}

}  // namespace
