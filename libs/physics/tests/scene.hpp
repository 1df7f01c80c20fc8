#pragma once
// Small worlds for the physics tests: a fixed step, optional settings, and bodies.

#include "quillon_physics/step.hpp"
#include "solver.hpp"

#include <quillon_base/math.hpp>
#include <quillon_collision/shape.hpp>
#include <quillon_core/duration.hpp>
#include <quillon_core/time.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_ecs/world.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace quillon_physics::testing {

using quillon_core::transform::Transform2d;
using quillon_ecs::Entity;
using quillon_ecs::World;

/// A world whose fixed step lasts `step_nanos` and, when given, with these settings.
inline World make_world(std::uint64_t step_nanos, std::optional<step::PhysicsSettings> settings = std::nullopt) {
    World world;
    quillon_core::time::SimulationTime time;
    time.step = quillon_core::Duration::from_nanos(step_nanos);
    world.insert_resource(time);
    if (settings) world.insert_resource(*settings);
    return world;
}

inline Transform2d at(float x, float y, float rotation = 0.0f) {
    return Transform2d{.translation = {x, y}, .rotation = rotation};
}

inline const Velocity& velocity_of(const World& world, Entity e) { return *world.get<Velocity>(e); }
inline Vec2 position_of(const World& world, Entity e) { return world.get<Transform2d>(e)->translation; }

// A quarter turn: a capsule along local y lies along x.
constexpr float QUARTER_TURN = 1.5707964f;

/// A regular hexagon of circumradius 0.5 with a flat bottom and top.
inline quillon_collision::shape::ColliderShape hexagon() {
    std::vector<Vec2> corners;
    for (int i = 0; i < 6; ++i) {
        const float angle = static_cast<float>(i) * 1.0471976f;
        corners.push_back({0.5f * quillon::math::cos(angle), 0.5f * quillon::math::sin(angle)});
    }
    return quillon_collision::shape::ConvexPolygon::create(corners).value();
}

constexpr std::uint64_t SIXTIETH = 16'666'667;
constexpr std::uint64_t TENTH = 100'000'000;

}  // namespace quillon_physics::testing
