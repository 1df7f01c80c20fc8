// Bodies that bounce: dropped onto a static ground, each bounce sends back e times the speed
// the body arrived with, so that no bounce ever gains energy, a body of restitution 1 keeps
// its height bounce after bounce, and one below 1 comes to rest once its bounces fall below
// the restitution threshold. At 30, 60 and 120 steps a second, for every kind of shape,
// landing flat and turned, on grounds narrower and far wider than the body.
#include "scene.hpp"

#include <quillon_collision/world.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace bounces {

using namespace quillon_physics;
using namespace quillon_physics::testing;
using quillon_collision::Collider;
namespace shape = quillon_collision::shape;

constexpr float PULL = 10.0f;
constexpr float DROP = 2.0f;
constexpr float MIN_FLIGHT = 0.001f;

struct Body {
    std::string name;
    shape::ColliderShape shape;
    float rotation;
    float half_height;  // of the body as placed
    bool flat;          // lands on its lowest point or face without turning
    float resting;      // the height of its centre once it lies on the ground
};

std::vector<Body> bodies() {
    return {
        {"a ball", shape::Circle{0.5f}, 0, 0.5f, true, 0.5f},
        {"a box", shape::Rect{{0.5f, 0.5f}}, 0, 0.5f, true, 0.5f},
        {"a turned box", shape::Rect{{0.5f, 0.5f}}, 0.3f, 0.5f * (std::cos(0.3f) + std::sin(0.3f)), false, 0.5f},
        {"a lying capsule", shape::Capsule{0.5f, 0.25f}, QUARTER_TURN, 0.25f, true, 0.25f},
        {"a standing capsule", shape::Capsule{0.5f, 0.25f}, 0, 0.75f, true, 0.75f},
        {"a hexagon", hexagon(), 0, 0.5f * std::sin(1.0471976f), true, 0.5f * std::sin(1.0471976f)},
    };
}

struct Rate {
    int hertz;
    std::uint64_t step_nanos;
};
constexpr Rate RATES[] = {{30, 33'333'333}, {60, SIXTIETH}, {120, 8'333'333}};
constexpr float GROUNDS[] = {2, 160, 2000};

struct Flight {
    // After each bounce, the height of the body's bottom above the ground that its energy
    // per unit mass reaches: (½|v|² − ½·g·dt·vy + ½·(I/m)·ω²)/g plus its height, a value
    // the steps of a free flight keep exactly, wherever the peak falls between two steps
    // (taken at the first step of its way down that no contact acted in).
    // Only flights that leave the ground count: a body settling on it rocks within the slop.
    std::vector<float> heights;
    float end_speed = 0.0f;
    // The height of its centre above where it lies on the ground, at the end.
    float end_bottom = 0.0f;
};

// True when no contact pushed the body in the last step (it flew freely through it).
bool in_flight(const World& world) {
    for (const step::ContactConstraint& c : world.resource<step::Scratch>().contacts) {
        if (c.normal_impulse != 0.0f || c.position_impulse != 0.0f) return false;
    }
    return true;
}

Flight drop(const Body& body, float restitution, Rate rate, float ground, float height, int bounces, int steps) {
    World world = make_world(rate.step_nanos, step::PhysicsSettings{.gravity = {0, -PULL}});
    world.spawn(RigidBody{BodyKind::Static}, at(0, -0.5f), Collider{.shape = shape::Rect{{ground / 2, 0.5f}}});
    const Entity e = world.spawn(RigidBody{}, at(0, body.half_height + height, body.rotation),
                                 Collider{.shape = body.shape}, PhysicsMaterial{0.5f, restitution});
    const float dt = 1.0f / static_cast<float>(rate.hertz);
    const float spin_share = step::shape_inertia(body.shape, 1.0f);
    Flight flight;
    bool rising = false;
    for (int i = 0; i < steps && static_cast<int>(flight.heights.size()) < bounces; ++i) {
        quillon_collision::world::update_collisions(world);
        step::step_physics(world);
        const Velocity& v = velocity_of(world, e);
        if (v.linear.y > 0.0f) rising = true;
        if (rising && v.linear.y <= 0.0f && in_flight(world)) {
            rising = false;
            const float energy = 0.5f * (v.linear.x * v.linear.x + v.linear.y * v.linear.y) -
                                 0.5f * PULL * dt * v.linear.y + 0.5f * spin_share * v.angular * v.angular;
            const float height = energy / PULL + position_of(world, e).y - body.half_height;
            if (height > MIN_FLIGHT) flight.heights.push_back(height);
        }
        flight.end_speed = std::hypot(v.linear.x, v.linear.y);
        flight.end_bottom = position_of(world, e).y - body.resting;
    }
    return flight;
}

std::string label(const Body& body, float restitution, Rate rate, float ground) {
    return body.name + " of restitution " + std::to_string(restitution) + " at " + std::to_string(rate.hertz) +
           " Hz on a ground " + std::to_string(static_cast<int>(ground)) + " wide";
}

// Restitution 1: a hundred bounces, each back to the drop height (within 1%). A turned box
// trades height for spin and back, but its energy never grows from one bounce to the next.
TEST(Bounces, RestitutionOneKeepsTheHeightForAHundredBounces) {
    for (const Body& body : bodies()) {
        for (const Rate rate : RATES) {
            for (const float ground : GROUNDS) {
                const Flight flight = drop(body, 1.0f, rate, ground, DROP, 100, 200 * rate.hertz);
                const std::string what = label(body, 1.0f, rate, ground);
                if (body.flat) {
                    EXPECT_EQ(flight.heights.size(), 100u) << what;
                }
                EXPECT_FALSE(flight.heights.empty()) << what;
                float highest = 0.0f;
                float before = DROP;
                for (std::size_t n = 0; n < flight.heights.size(); ++n) {
                    highest = std::max(highest, flight.heights[n]);
                    EXPECT_LE(flight.heights[n], before + 1e-4f) << what << ", bounce " << n + 1;
                    before = flight.heights[n];
                    if (body.flat) {
                        EXPECT_NEAR(flight.heights[n], DROP, 0.01f * DROP) << what << ", bounce " << n + 1;
                    }
                }
                EXPECT_LE(highest, DROP * 1.001f) << what;
            }
        }
    }
}

// Below 1 every bounce keeps at most e² of the energy of the one before, give or take the
// step in which the body met the ground (it bounces within a step of that moment, as high
// as it rises in that step above or below); a body landing flat keeps at least that share
// too, as long as its bounces are well above the threshold. Each bounce is lower than the
// one before, a turned box's too (it trades height for spin, and friction takes some), and
// once the approach falls below the threshold the body comes to rest on the ground.
TEST(Bounces, BelowOneEachBounceKeepsAtMostTheSquareOfRestitution) {
    for (const float restitution : {0.95f, 0.9f, 0.5f}) {
        const float kept = restitution * restitution;
        for (const Body& body : bodies()) {
            for (const Rate rate : RATES) {
                for (const float ground : GROUNDS) {
                    const Flight flight = drop(body, restitution, rate, ground, DROP, 1000, 40 * rate.hertz);
                    const std::string what = label(body, restitution, rate, ground);
                    ASSERT_FALSE(flight.heights.empty()) << what;
                    const float dt = 1.0f / static_cast<float>(rate.hertz);
                    float before = DROP;
                    for (std::size_t n = 0; n < flight.heights.size(); ++n) {
                        const float height = flight.heights[n];
                        const std::string bounce = what + ", bounce " + std::to_string(n + 1);
                        EXPECT_LE(height, before + 1e-4f) << bounce;
                        const float step_rise = std::sqrt(2 * PULL * std::max(before, 0.0f)) * dt;
                        if (body.flat) {
                            EXPECT_LE(height, kept * before + (1 - kept) * step_rise) << bounce;
                            if (before > 0.1f) {
                                EXPECT_GE(height, kept * before - restitution * step_rise) << bounce;
                            }
                        }
                        before = height;
                    }
                    // A turned box may leave the narrow ground, spinning; everything else rests.
                    if (!body.flat && ground < 10) continue;
                    EXPECT_LT(flight.end_speed, 1e-3f) << what;
                    EXPECT_NEAR(flight.end_bottom, 0.0f, 0.01f) << what;
                }
            }
        }
    }
}

// A body that arrives below the threshold does not bounce at all, at restitution 1 too.
TEST(Bounces, ADropBelowTheThresholdComesToRestAtOnce) {
    for (const Body& body : bodies()) {
        if (!body.flat) continue;
        for (const Rate rate : RATES) {
            // Arriving at √(2·g·0.04) ≈ 0.89 units/s, under the threshold of 1.
            const Flight flight = drop(body, 1.0f, rate, 160, 0.04f, 1000, 2 * rate.hertz);
            const std::string what = label(body, 1.0f, rate, 160);
            EXPECT_TRUE(flight.heights.empty()) << what;
            EXPECT_LT(flight.end_speed, 1e-3f) << what;
            EXPECT_NEAR(flight.end_bottom, 0.0f, 0.01f) << what;
        }
    }
}

// A body of restitution e dropped from h onto a ground bounces back to e²·h, whatever the
// step it lands in: also when it ends the step before within the band of shapes that touch
// without overlapping, which took no restitution. A ground 160 wide made that band 1.6 cm
// wide, so one drop of a ball in six stopped dead; on a narrow ground it is the body's own.
// A box and a lying capsule land flat, on two points solved together.
TEST(Bounces, TheFirstBounceKeepsTheSameShareOfItsHeightFromAnyDrop) {
    constexpr float RESTITUTION = 0.9f;
    const Body bodies[] = {
        {"a ball", shape::Circle{0.25f}, 0, 0.25f, true, 0.25f},
        {"a box", shape::Rect{{0.5f, 0.25f}}, 0, 0.25f, true, 0.25f},
        {"a lying capsule", shape::Capsule{0.5f, 0.25f}, QUARTER_TURN, 0.25f, true, 0.25f},
    };
    for (const Body& body : bodies) {
        for (const float ground : {80.0f, 1.0f}) {
            for (int i = 0; i < 40; ++i) {
                const float drop = 0.5f + 0.1f * static_cast<float>(i);
                World world = make_world(SIXTIETH, step::PhysicsSettings{.gravity = {0, -PULL}});
                world.spawn(RigidBody{BodyKind::Static}, at(0, -0.5f), Collider{.shape = shape::Rect{{ground, 0.5f}}});
                const Entity e = world.spawn(RigidBody{}, at(0, body.half_height + drop, body.rotation),
                                             Collider{.shape = body.shape}, PhysicsMaterial{0.5f, RESTITUTION});
                // The highest its bottom gets once it has bounced.
                bool bounced = false;
                float peak = 0.0f;
                for (int step = 0; step < 150; ++step) {
                    quillon_collision::world::update_collisions(world);
                    step::step_physics(world);
                    const float vy = velocity_of(world, e).linear.y;
                    if (vy > 0.0f) bounced = true;
                    if (bounced && vy <= 0.0f) break;
                    if (bounced) peak = std::max(peak, position_of(world, e).y - body.half_height);
                }
                // The bounce starts within a step of the moment the body meets the ground:
                // as high as it rises in a step at its bounce speed above or below.
                const float expected = RESTITUTION * RESTITUTION * drop;
                const float step_rise = RESTITUTION * std::sqrt(20.0f * drop) / 60.0f;
                EXPECT_NEAR(peak, expected, 1.2f * step_rise)
                    << body.name << " dropped from " << drop << " onto a ground " << 2 * ground << " wide";
            }
        }
    }
}

// A box turned 0.3 lands on a corner, without spin. Held there from sliding (its friction
// allows it), the bounce takes (1 − e²) of the energy the corner's own motion brings, which
// for a unit box of mass 1 is m_c·v²/2 with the corner's effective mass
// m_c = (1 + r_y²/k²) / (1 + |r|²/k²), r the corner's arm (r_y its height below the
// centre) and k² = I/m = 1/6: it keeps 1 − (1 − e²)·m_c of the drop's energy, no more, and
// with the default eight iterations no less than 1% short of it (at restitution 1 the whole
// drop height; the bounce's speed is exact once its friction is solved before its normal
// impulse). Below 1 the step in which the corner meets the ground moves the bounce by up to
// what the lost share of a step's rise is.
TEST(Bounces, ATurnedBoxFirstBounceKeepsWhatItsCornerLeaves) {
    const Body box = bodies()[2];
    const float c = std::cos(box.rotation);
    const float s = std::sin(box.rotation);
    const Vec2 arm{-0.5f * c + 0.5f * s, -0.5f * s - 0.5f * c};
    const float k2 = 1.0f / 6.0f;
    const float corner_mass = (1 + arm.y * arm.y / k2) / (1 + (arm.x * arm.x + arm.y * arm.y) / k2);
    for (const float restitution : {1.0f, 0.95f, 0.9f, 0.5f}) {
        const float kept = 1 - (1 - restitution * restitution) * corner_mass;
        for (const Rate rate : RATES) {
            for (const float ground : GROUNDS) {
                const Flight flight = drop(box, restitution, rate, ground, DROP, 1, 10 * rate.hertz);
                const std::string what = label(box, restitution, rate, ground);
                ASSERT_EQ(flight.heights.size(), 1u) << what;
                EXPECT_LE(flight.heights[0], kept * DROP + 1e-3f) << what;
                const float step_rise = std::sqrt(2 * PULL * DROP) / static_cast<float>(rate.hertz);
                EXPECT_GE(flight.heights[0], 0.99f * kept * DROP - (1 - restitution * restitution) * step_rise) << what;
            }
        }
    }
}

}  // namespace bounces
