// Contacts in the physics step: constraints from the collision world's contacts, the
// normal and friction impulses, restitution, position correction, and the whole loop
// with the collision system.
#include "contact_solver.hpp"

#include "scene.hpp"

#include <quillon_collision/world.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace quillon_physics;
using namespace quillon_physics::step;
using namespace quillon_physics::testing;
using quillon_collision::Collider;
using quillon_collision::world::CollisionWorld;
using quillon_collision::world::Contact;
using quillon_collision::world::PairKey;
namespace shape = quillon_collision::shape;

// Puts a one-point contact between `upper` and `lower` at `point`, the normal pointing up
// from `lower` (whichever entity is first in the pair).
void touch(World& world, Entity lower, Entity upper, Vec2 point, float depth, bool sensor = false) {
    if (!world.contains_resource<CollisionWorld>()) world.insert_resource(CollisionWorld::create());
    const bool lower_first = lower < upper;
    const Vec2 normal{0, lower_first ? 1.0f : -1.0f};
    Contact contact;
    contact.normal = normal;
    contact.depth = depth;
    contact.sensor = sensor;
    contact.manifold.points[0] = point;
    contact.manifold.count = 1;
    contact.manifold.normal = normal;
    contact.manifold.depth = depth;
    contact.manifold.point_depths[0] = depth;
    world.resource_mut<CollisionWorld>().contacts.insert_or_assign(
        lower_first ? PairKey{lower, upper} : PairKey{upper, lower}, contact);
}

// Restitution acts above the approach speed threshold, on overlapping points and on
// points of shapes that touch without overlapping when they close their gap in the step.
TEST(Contacts, RestitutionActsAboveTheThresholdOnly) {
    struct Case {
        float speed;
        float depth;
        float leaves_at;
    };
    const Case cases[] = {
        {10, 0.005f, 10},           // overlapping
        {0.5f, 0.005f, 0},          // below the threshold
        {10, -0.0001f, 10},         // touching, and meeting within the step
        {0.5f, -0.0001f, -0.001f},  // touching, below the threshold: the gap closes, no more
        {2, -0.5f, -2},             // apart by more than a step's approach: nothing acts
    };
    for (const Case& c : cases) {
        World world = make_world(TENTH);
        const Entity floor = world.spawn(RigidBody{BodyKind::Static}, at(0, 0));
        const Entity ball = world.spawn(RigidBody{}, at(0, 1), Velocity{{0, -c.speed}, 0}, PhysicsMaterial{0.5f, 1});
        touch(world, floor, ball, {0, 0.5f}, c.depth);
        step_physics(world);
        EXPECT_NEAR(velocity_of(world, ball).linear.y, c.leaves_at, 1e-5f) << c.speed << " at depth " << c.depth;
        EXPECT_EQ(velocity_of(world, ball).angular, 0.0f);
        EXPECT_EQ(position_of(world, floor), (Vec2{0, 0}));
    }
}

TEST(Contacts, PositionCorrectionStartsPastTheSlop) {
    struct Case {
        float depth;
        float bias;
    };
    const Case cases[] = {{0.005f, 0}, {0.004f, 0}, {0.105f, 0.2f}};
    for (const Case& c : cases) {
        World world = make_world(TENTH);
        const Entity floor = world.spawn(RigidBody{BodyKind::Static}, at(0, 0));
        const Entity box = world.spawn(RigidBody{}, at(0, 1));
        touch(world, floor, box, {0, 0.5f}, c.depth);
        step_physics(world);
        const Scratch& scratch = world.resource<Scratch>();
        ASSERT_EQ(scratch.contacts.size(), 1u);
        EXPECT_NEAR(scratch.contacts[0].position_bias, c.bias, 1e-6f) << c.depth;
        EXPECT_EQ(scratch.contacts[0].bias, 0.0f) << "no restitution part";
        // The box is moved out by bias × dt, and keeps no speed from it.
        EXPECT_NEAR(position_of(world, box).y, 1.0f + c.bias * 0.1f, 1e-6f) << c.depth;
        EXPECT_EQ(velocity_of(world, box).linear, Vec2{}) << c.depth;
    }
}

TEST(Contacts, AResolvedContactNeverPullsAndFrictionStaysInItsCone) {
    World world = make_world(TENTH);
    const Entity floor = world.spawn(RigidBody{BodyKind::Static}, at(0, 0), PhysicsMaterial{1, 0});
    const Entity leaving = world.spawn(RigidBody{}, at(0, 1), Velocity{{3, 2}, 0});
    const Entity sliding = world.spawn(RigidBody{}, at(5, 1), Velocity{{3, -1}, 0}, PhysicsMaterial{0.25f, 0});
    const Entity free = world.spawn(RigidBody{}, at(10, 1), Velocity{{3, -1}, 0}, PhysicsMaterial{0, 0});
    touch(world, floor, leaving, {0, 0.5f}, 0.001f);
    touch(world, floor, sliding, {5, 0.5f}, 0.001f);
    touch(world, floor, free, {10, 0.5f}, 0.001f);
    step_physics(world);
    EXPECT_EQ(velocity_of(world, leaving).linear, (Vec2{3, 2})) << "moving apart: no impulse at all";
    for (const ContactConstraint& c : world.resource<Scratch>().contacts) {
        EXPECT_GE(c.normal_impulse, 0.0f);
        EXPECT_LE(std::fabs(c.tangent_impulse), c.friction * c.normal_impulse + 1e-6f);
    }
    // The sliding body's approach of 1 is stopped, friction √(0.25·1) = 0.5 takes 0.5 off.
    EXPECT_NEAR(velocity_of(world, sliding).linear.y, 0.0f, 1e-6f);
    EXPECT_LT(velocity_of(world, sliding).linear.x, 3.0f);
    EXPECT_EQ(velocity_of(world, free).linear.x, 3.0f) << "friction 0 on either body: free sliding";
}

// A corner bouncing off the floor: a body of mass 1 and inertia 1/6 meets it at the arm
// (−0.3, −0.6), coming down at 3 units/s and sliding along it at `slip`. The bounce alone
// (restitution 1, no friction) turns the body so that the corner's slip changes by −4.21;
// friction (μ = 1, never the limit here) holds the corner where that takes no push along
// the slip the corner arrived with, else sends the slip back reversed at most, else acts
// not at all. Holding the corner with a push along its slip added energy. Both ways round
// (the floor first in the pair or second), converged and at the default iterations.
TEST(Contacts, FrictionAtABounceNeverPushesAlongTheArrivalSlip) {
    constexpr Vec2 ARM{-0.3f, -0.6f};
    struct Case {
        float slip;
        float restitution;
        float leaves_at;  // the corner's slip after the step
        bool keeps_energy;
    };
    const Case cases[] = {
        {-1, 1, 0, false},      // the bounce drives the slip on: held, against it
        {1, 1, -1, true},       // the bounce reverses it past −1: sent back at −1
        {3, 1, -1.208f, true},  // the bounce reverses it to −1.21: no friction at all
        {6, 1, 0, false},       // the bounce slows it without reversing it: held, against it
        {1, 0, 0, false},       // no bounce: held, whichever way the push goes
    };
    for (const Case& c : cases) {
        for (const bool floor_first : {true, false}) {
            for (const std::uint32_t iterations : {40u, 8u}) {
                World world = make_world(TENTH, PhysicsSettings{.iterations = iterations});
                const auto spawn_floor = [&] {
                    return world.spawn(RigidBody{BodyKind::Static}, at(0, 0), PhysicsMaterial{1, 0});
                };
                const Entity first = floor_first ? spawn_floor() : Entity{};
                const Entity body = world.spawn(RigidBody{}, at(0, 1), Velocity{{c.slip, -3}, 0}, Mass{1, 1.0f / 6.0f},
                                                PhysicsMaterial{1, c.restitution});
                const Entity floor = floor_first ? first : spawn_floor();
                touch(world, floor, body, {ARM.x, 1 + ARM.y}, 0.001f);
                const float before = 0.5f * (c.slip * c.slip + 9);
                step_physics(world);
                const Velocity& v = velocity_of(world, body);
                const float slip = v.linear.x - v.angular * ARM.y;
                const float energy =
                    0.5f * (v.linear.x * v.linear.x + v.linear.y * v.linear.y) + 0.5f / 6.0f * v.angular * v.angular;
                const std::string what = "slip " + std::to_string(c.slip) + ", restitution " +
                                         std::to_string(c.restitution) + (floor_first ? ", floor first" : "") + ", " +
                                         std::to_string(iterations) + " iterations";
                EXPECT_LE(energy, before * (1 + 1e-6f)) << what;
                if (iterations < 40) continue;
                EXPECT_NEAR(slip, c.leaves_at, 2e-3f) << what;
                EXPECT_NEAR(v.linear.y - v.angular * -ARM.x, 3 * c.restitution, 1e-4f) << what;
                if (c.keeps_energy) {
                    EXPECT_NEAR(energy, before, 1e-4f * before) << what;
                } else {
                    EXPECT_LT(energy, 0.99f * before) << what;
                }
            }
        }
    }
}

// The same on a body that moves: a corner of a box meeting a heavier box that slides the
// other way, both free; friction at the bounce does no work, the two keep their energy.
TEST(Contacts, ABounceBetweenTwoMovingBodiesGainsNoEnergy) {
    for (const float slide : {-2.0f, -0.5f, 0.5f, 2.0f}) {
        World world = make_world(TENTH, PhysicsSettings{.iterations = 40});
        const Entity lower =
            world.spawn(RigidBody{}, at(0, 0), Velocity{{slide, 0}, 0}, Mass{4, 2}, PhysicsMaterial{1, 1});
        const Entity upper =
            world.spawn(RigidBody{}, at(0, 1), Velocity{{0, -3}, 0}, Mass{1, 1.0f / 6.0f}, PhysicsMaterial{1, 1});
        touch(world, lower, upper, {-0.3f, 0.4f}, 0.001f);
        const float before = 0.5f * 4 * slide * slide + 0.5f * 9;
        step_physics(world);
        const Velocity& a = velocity_of(world, lower);
        const Velocity& b = velocity_of(world, upper);
        const float after =
            0.5f * 4 * (a.linear.x * a.linear.x + a.linear.y * a.linear.y) + 0.5f * 2 * a.angular * a.angular +
            0.5f * (b.linear.x * b.linear.x + b.linear.y * b.linear.y) + 0.5f / 6.0f * b.angular * b.angular;
        EXPECT_LE(after, before * (1 + 1e-5f)) << "sliding at " << slide;
        EXPECT_GT(b.linear.y, 0.0f) << "sliding at " << slide;
    }
}

TEST(Contacts, ANegativeFrictionAppliesNoFrictionImpulse) {
    World world = make_world(TENTH);
    const Entity floor = world.spawn(RigidBody{BodyKind::Static}, at(0, 0), PhysicsMaterial{1, 0});
    const Entity odd = world.spawn(RigidBody{}, at(0, 1), Velocity{{3, -1}, 0}, PhysicsMaterial{-1, 0});
    touch(world, floor, odd, {0, 0.5f}, 0.001f);
    step_physics(world);
    EXPECT_TRUE(std::isnan(world.resource<Scratch>().contacts[0].friction));
    EXPECT_EQ(velocity_of(world, odd).linear.x, 3.0f);
    EXPECT_NEAR(velocity_of(world, odd).linear.y, 0.0f, 1e-6f) << "the normal impulse still acts";
}

TEST(Contacts, WhatBuildsNoConstraint) {
    World world = make_world(TENTH);
    const Entity floor = world.spawn(RigidBody{BodyKind::Static}, at(0, 0));
    const Entity ghost = world.spawn(RigidBody{}, at(0, 1), Velocity{{0, -2}, 0});
    const Entity wall = world.spawn(at(5, 0));
    const Entity post = world.spawn(at(5, 1));
    const Entity empty = world.spawn(RigidBody{}, at(9, 1), Velocity{{0, -2}, 0});
    touch(world, floor, ghost, {0, 0.5f}, 0.1f, true);  // a sensor contact
    touch(world, wall, post, {5, 0.5f}, 0.1f);          // two non-bodies
    touch(world, floor, empty, {9, 0.5f}, 0.1f);
    world.resource_mut<CollisionWorld>()
        .contacts.find(floor < empty ? PairKey{floor, empty} : PairKey{empty, floor})
        ->manifold.count = 0;  // a restored contact without points
    step_physics(world);
    EXPECT_TRUE(world.resource<Scratch>().contacts.empty());
    EXPECT_EQ(velocity_of(world, ghost).linear, (Vec2{0, -2}));
    EXPECT_EQ(velocity_of(world, empty).linear, (Vec2{0, -2}));
}

TEST(Contacts, NonBodiesAreTheWorldEntryAndKinematicBodiesAreNotPushed) {
    World world = make_world(TENTH);
    const Entity tile = world.spawn(at(0, 0));  // a collider entity without RigidBody
    const Entity body = world.spawn(RigidBody{}, at(0, 1), Velocity{{0, -3}, 0}, PhysicsMaterial{0.32f, 0.25f});
    touch(world, tile, body, {0, 0.5f}, 0.001f);
    const Entity pusher = world.spawn(RigidBody{BodyKind::Kinematic}, at(5, 0), Velocity{{0, 2}, 0});
    const Entity pushed = world.spawn(RigidBody{}, at(5, 1));
    touch(world, pusher, pushed, {5, 0.5f}, 0.001f);
    step_physics(world);
    const Scratch& scratch = world.resource<Scratch>();
    ASSERT_EQ(scratch.contacts.size(), 2u);
    const std::size_t n = scratch.bodies.size() - 1;
    const ContactConstraint* tile_contact = nullptr;
    for (const ContactConstraint& c : scratch.contacts) {
        if (c.body_a == n || c.body_b == n) tile_contact = &c;
    }
    ASSERT_NE(tile_contact, nullptr);
    EXPECT_FLOAT_EQ(tile_contact->friction, std::sqrt(0.5f * 0.32f));
    EXPECT_FLOAT_EQ(velocity_of(world, body).linear.y, 0.75f) << "its own restitution against the world";
    EXPECT_EQ(velocity_of(world, pusher).linear, (Vec2{0, 2}));
    EXPECT_FLOAT_EQ(velocity_of(world, pushed).linear.y, 2.0f);
}

TEST(Contacts, ZeroIterationsBuildConstraintsButApplyNothing) {
    World world = make_world(TENTH, PhysicsSettings{.iterations = 0});
    const Entity floor = world.spawn(RigidBody{BodyKind::Static}, at(0, 0));
    const Entity box = world.spawn(RigidBody{}, at(0, 1), Velocity{{0, -2}, 0});
    touch(world, floor, box, {0, 0.5f}, 0.2f);
    step_physics(world);
    EXPECT_EQ(world.resource<Scratch>().contacts.size(), 1u);
    EXPECT_EQ(velocity_of(world, box).linear, (Vec2{0, -2}));
}

TEST(Contacts, WithoutACollisionWorldBodiesStillIntegrate) {
    World world = make_world(TENTH, PhysicsSettings{.gravity = {0, -10}});
    const Entity box = world.spawn(RigidBody{}, at(0, 1));
    step_physics(world);
    EXPECT_FLOAT_EQ(velocity_of(world, box).linear.y, -1.0f);
}

// The loop a game runs: collision, then physics. A box dropped on static ground comes to
// rest on it, and a sensor below is passed through.
TEST(Contacts, ABoxDroppedOnTheGroundComesToRest) {
    World world = make_world(SIXTIETH, PhysicsSettings{.gravity = {0, -10}});
    world.spawn(RigidBody{BodyKind::Static}, at(0, 0), Collider{.shape = shape::Rect{{10, 0.5f}}});
    const Entity box = world.spawn(RigidBody{}, at(0, 2), Collider{.shape = shape::Rect{{0.5f, 0.5f}}});
    const Entity ghost = world.spawn(RigidBody{}, at(3, 2), Collider{.shape = shape::Circle{0.5f}});
    world.spawn(at(3, 1.5f), Collider{.shape = shape::Rect{{1, 0.2f}}}, quillon_collision::Sensor{});
    for (int i = 0; i < 240; ++i) {
        quillon_collision::world::update_collisions(world);
        step_physics(world);
    }
    EXPECT_NEAR(position_of(world, box).y, 1.0f, 0.02f);
    EXPECT_NEAR(position_of(world, box).x, 0.0f, 1e-4f);
    EXPECT_NEAR(velocity_of(world, box).linear.y, 0.0f, 0.05f);
    EXPECT_NEAR(world.get<Transform2d>(box)->rotation, 0.0f, 1e-3f);
    EXPECT_NEAR(position_of(world, ghost).y, 1.0f, 0.02f) << "the ball fell through the sensor onto the ground";
}

// A contact row as the order reads it: its bodies, which of them takes no impulse (bit 0
// side a, bit 1 side b) and whether it starts a two-point block with the next row.
ContactConstraint row(std::uint32_t a, std::uint32_t b, std::uint8_t fixed = 0, bool block = false) {
    ContactConstraint c;
    c.body_a = a;
    c.body_b = b;
    c.fixed_sides = fixed;
    c.block = block;
    return c;
}

// The units (first rows) in the order the warm start and the passes take them: within a run,
// each after the last one that moved one of its bodies, the independent ones first.
TEST(Contacts, TheRowsAreTakenInWavesOfRowsThatShareNoMovedBody) {
    struct Case {
        const char* what;
        std::vector<ContactConstraint> rows;
        std::size_t run_units;
        std::vector<std::uint32_t> units;
    };
    const std::vector<Case> cases = {
        {"a body's rows in turn, another pair between them",
         {row(0, 1), row(0, 2), row(3, 4), row(1, 2)},
         64,
         {0, 2, 1, 3}},
        {"a body on either side", {row(0, 1), row(2, 0), row(3, 4)}, 64, {0, 2, 1}},
        {"runs of one unit: the list order", {row(0, 1), row(0, 2), row(3, 4), row(1, 2)}, 1, {0, 1, 2, 3}},
        {"a run ends the waves", {row(0, 1), row(0, 2), row(3, 4)}, 2, {0, 1, 2}},
        {"a side that takes no impulse orders nothing", {row(0, 5, 2), row(0, 1), row(5, 2, 1)}, 64, {0, 2, 1}},
        {"a side that moves does", {row(0, 5), row(0, 1), row(5, 2)}, 64, {0, 1, 2}},
        {"a block is one unit", {row(0, 1, 0, true), row(0, 1), row(1, 2), row(3, 4)}, 64, {0, 3, 2}},
        {"no rows", {}, 64, {}},
    };
    for (const Case& c : cases) {
        ContactOrder order;
        order.run_units = c.run_units;
        order_contacts(c.rows, 6, order);
        EXPECT_EQ(order.units, c.units) << c.what;
    }
}

// Over many random lists (lone points and blocks over a few bodies, some sides taking no
// impulse) and run lengths, every unit comes once and every body meets the units that move
// it in list order: the order the results depend on.
TEST(Contacts, EveryBodyMeetsItsRowsInListOrder) {
    std::uint32_t seed = 12345;
    const auto next = [&](std::uint32_t below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    constexpr std::uint32_t BODIES = 9;
    ContactOrder order;
    for (int list = 0; list < 300; ++list) {
        std::vector<ContactConstraint> rows;
        std::vector<std::uint32_t> listed;
        const std::uint32_t count = next(80);
        while (rows.size() < count) {
            const std::uint32_t a = next(BODIES);
            const std::uint32_t b = (a + 1 + next(BODIES - 1)) % BODIES;
            const auto fixed = static_cast<std::uint8_t>(next(5) == 0 ? 1 + next(2) : 0);
            const bool block = next(2) == 0;
            listed.push_back(static_cast<std::uint32_t>(rows.size()));
            rows.push_back(row(a, b, fixed, block));
            if (block) rows.push_back(row(a, b, fixed));
        }
        order.run_units = 1 + next(40);
        order_contacts(rows, BODIES, order);
        std::vector<std::uint32_t> sorted = order.units;
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(sorted, listed) << "list " << list;
        std::vector<std::int64_t> last(BODIES, -1);
        for (const std::uint32_t unit : order.units) {
            const ContactConstraint& c = rows[unit];
            for (const auto& [body, side] : {std::pair{c.body_a, 1u}, std::pair{c.body_b, 2u}}) {
                if ((c.fixed_sides & side) != 0) continue;
                ASSERT_LT(last[body], static_cast<std::int64_t>(unit)) << "body " << body << " in list " << list;
                last[body] = unit;
            }
        }
    }
}

// Random rows over a few dozen bodies, a few of which take no impulse (one of them moving,
// as a Kinematic body does), warm started and solved over eight iterations and four
// position passes in groups of four lanes (in the AVX and the SSE encoding) and unit by
// unit: every body's motion and every row's impulses and pseudo-impulses come out the
// same to the bit, and each position pass finds the same largest left-over. The rows
// reach every branch a unit takes: a block's four cases and the fallback that keeps its
// impulses (some blocks' K made up, not a matrix and its inverse), friction clamped
// either way, past the arrival slip or not acting (a negative or NaN bound), bouncing and
// resting points side by side, zero velocities of either sign, and pseudo-impulses that
// change in some lanes of a group and not in others.
TEST(Contacts, TheLanesGiveTheBitsOfTheUnitsOneByOne) {
    std::uint32_t seed = 777;
    const auto next = [&](std::uint32_t below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    const auto uniform = [&](float low, float high) {
        return low + (high - low) * static_cast<float>(next(1u << 20)) / static_cast<float>(1u << 20);
    };
    constexpr std::uint32_t BODIES = 48;
    constexpr std::uint32_t FIXED_FROM = 44;
    std::size_t block_groups = 0;
    std::size_t point_groups = 0;
    std::size_t mixed_bounces = 0;
    std::size_t idle_friction = 0;
    for (int list = 0; list < 60; ++list) {
        std::vector<BodyMotion> motions(BODIES);
        for (std::uint32_t i = 0; i < BODIES; ++i) {
            BodyMotion& m = motions[i];
            const auto speed = [&] { return next(6) == 0 ? (next(2) == 0 ? -0.0f : 0.0f) : uniform(-3, 3); };
            m.velocity = {speed(), speed()};
            m.angular_velocity = speed();
            const bool fixed = i >= FIXED_FROM;
            m.inverse_mass = fixed ? 0.0f : uniform(0.1f, 2);
            m.inverse_inertia = fixed ? 0.0f : uniform(0.1f, 6);
            if (fixed && i != FIXED_FROM) m.velocity = {}, m.angular_velocity = 0;
            const std::uint32_t pseudo = fixed ? 0 : next(3);
            if (pseudo == 1) {
                m.pseudo_velocity = {uniform(-0.5f, 0.5f), uniform(-0.5f, 0.5f)};
                m.pseudo_angular_velocity = uniform(-0.5f, 0.5f);
            } else if (pseudo == 2) {
                m.pseudo_velocity = {-0.0f, -0.0f};
                m.pseudo_angular_velocity = -0.0f;
            }
        }
        std::vector<ContactConstraint> rows;
        const std::uint32_t units = 40 + next(260);
        for (std::uint32_t u = 0; u < units; ++u) {
            const std::uint32_t a = next(BODIES);
            const std::uint32_t b = (a + 1 + next(BODIES - 1)) % BODIES;
            if (a >= FIXED_FROM && b >= FIXED_FROM) continue;
            const bool block = next(3) != 0;
            const float angle = uniform(-3.2f, 3.2f);
            const Vec2 normal{std::cos(angle), std::sin(angle)};
            const float friction = next(10) == 0 ? -0.3f : next(40) == 0 ? std::nanf("") : uniform(0, 1);
            for (int p = 0; p < (block ? 2 : 1); ++p) {
                ContactConstraint c;
                c.body_a = a;
                c.body_b = b;
                c.fixed_sides = static_cast<std::uint8_t>((a >= FIXED_FROM ? 1u : 0u) | (b >= FIXED_FROM ? 2u : 0u));
                c.normal = normal;
                c.normal_arm_a = uniform(-1, 1);
                c.normal_arm_b = uniform(-1, 1);
                c.tangent_arm_a = uniform(-1, 1);
                c.tangent_arm_b = uniform(-1, 1);
                c.normal_k = uniform(0.3f, 3);
                c.normal_mass = 1.0f / c.normal_k;
                c.tangent_mass = uniform(0.2f, 2);
                c.bias = next(4) == 0 ? uniform(0, 4) : next(2) == 0 ? 0.0f : uniform(-0.5f, 0);
                c.friction = friction;
                c.arrival_slip = next(3) == 0 ? uniform(-2, 2) : 0.0f;
                c.normal_impulse = next(5) == 0 ? 0.0f : uniform(0, 2);
                c.tangent_impulse = uniform(-1, 1);
                c.position_bias = next(3) == 0 ? 0.0f : uniform(0, 0.6f);
                c.position_impulse = next(3) == 0 ? 0.0f : uniform(0, 0.3f);
                rows.push_back(c);
            }
            if (!block) continue;
            ContactConstraint& c1 = rows[rows.size() - 2];
            const ContactConstraint& c2 = rows.back();
            c1.block = true;
            if (next(5) == 0) {
                c1.coupling = uniform(-3, 3);
                c1.inverse_11 = uniform(-2, 2);
                c1.inverse_12 = uniform(-2, 2);
                c1.inverse_22 = uniform(-2, 2);
            } else {
                c1.coupling = uniform(-0.9f, 0.9f) * std::sqrt(c1.normal_k * c2.normal_k);
                const float inverse = 1.0f / (c1.normal_k * c2.normal_k - c1.coupling * c1.coupling);
                c1.inverse_11 = c2.normal_k * inverse;
                c1.inverse_12 = -c1.coupling * inverse;
                c1.inverse_22 = c1.normal_k * inverse;
            }
        }
        ContactOrder order;
        order.run_units = next(2) == 0 ? ContactOrder{}.run_units : std::size_t{1} << 20;
        order_contacts(rows, BODIES, order);
        // Both encodings of the lanes (AVX where the processor has it, and SSE).
        std::vector<BodyMotion> lane_motions = motions;
        std::vector<ContactConstraint> lane_rows = rows;
        std::vector<BodyMotion> sse_motions = motions;
        std::vector<ContactConstraint> sse_rows = rows;
        ContactLanes lanes;
        ContactLanes sse;
        sse.avx2 = false;
        group_contacts(lane_motions, lane_rows, order, lanes);
        group_contacts(sse_motions, sse_rows, order, sse);
        warm_start_contacts(motions, rows, order.units);
        warm_start_contacts(lane_motions, lane_rows, lanes);
        warm_start_contacts(sse_motions, sse_rows, sse);
        for (std::uint32_t iteration = 0; iteration < 8; ++iteration) {
            solve_contacts(motions, rows, order.units, contact_pass(iteration, 8));
            solve_contacts(lane_motions, lane_rows, lanes, contact_pass(iteration, 8));
            solve_contacts(sse_motions, sse_rows, sse, contact_pass(iteration, 8));
        }
        for (int pass = 0; pass < 4; ++pass) {
            const float left = solve_contact_positions(motions, rows, order.units, 0.2f);
            EXPECT_EQ(solve_contact_positions(lane_motions, lane_rows, lanes, 0.2f), left) << "list " << list;
            EXPECT_EQ(solve_contact_positions(sse_motions, sse_rows, sse, 0.2f), left) << "list " << list;
        }
        ungroup_contacts(lane_rows, lanes);
        ungroup_contacts(sse_rows, sse);
        const auto bits = [](const std::vector<BodyMotion>& bodies, const std::vector<ContactConstraint>& solved) {
            std::vector<std::uint32_t> out;
            for (const BodyMotion& m : bodies) {
                for (const float value :
                     {m.velocity.x, m.velocity.y, m.angular_velocity, m.inverse_mass, m.pseudo_velocity.x,
                      m.pseudo_velocity.y, m.pseudo_angular_velocity, m.inverse_inertia}) {
                    out.push_back(std::bit_cast<std::uint32_t>(value));
                }
            }
            for (const ContactConstraint& c : solved) {
                out.push_back(std::bit_cast<std::uint32_t>(c.normal_impulse));
                out.push_back(std::bit_cast<std::uint32_t>(c.tangent_impulse));
                out.push_back(std::bit_cast<std::uint32_t>(c.position_impulse));
            }
            return out;
        };
        ASSERT_EQ(bits(lane_motions, lane_rows), bits(motions, rows)) << "list " << list;
        ASSERT_EQ(bits(sse_motions, sse_rows), bits(motions, rows)) << "list " << list << " in SSE";
        for (const ContactGroup& g : lanes.groups) {
            (g.block ? block_groups : point_groups) += 1;
            const FourFloats& bias = g.fields[ContactGroup::point_field(0, ContactGroup::BIAS)];
            const auto bounces = std::count_if(bias.lane, bias.lane + 4, [](float v) { return v > 0; });
            if (!g.block && bounces > 0 && bounces < 4) ++mixed_bounces;
            const FourFloats& mu = g.fields[ContactGroup::point_field(0, ContactGroup::FRICTION)];
            if (std::any_of(mu.lane, mu.lane + 4, [](float v) { return !(v >= 0); })) ++idle_friction;
        }
    }
    EXPECT_GT(block_groups, 200u);
    EXPECT_GT(point_groups, 50u);
    EXPECT_GT(mixed_bounces, 20u) << "groups of lone points, some bouncing and some not";
    EXPECT_GT(idle_friction, 20u) << "groups with a lane whose friction does not act";
}

}  // namespace
