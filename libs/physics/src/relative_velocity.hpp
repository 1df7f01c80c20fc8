#pragma once
// The relative velocity at a pair of arms, shared by the joint and contact solvers.

#include "quillon_physics/step.hpp"

#include <quillon_collision/vec_math.hpp>

namespace quillon_physics::step::detail {

/// ω × r = (−ω·r.y, ω·r.x).
inline Vec2 spin(float omega, Vec2 r) { return {-omega * r.y, omega * r.x}; }

/// (velocity b + ω b × rb) − (velocity a + ω a × ra).
inline Vec2 relative_velocity(std::span<const SolverBody> bodies, std::size_t a, std::size_t b, Vec2 ra, Vec2 rb) {
    using namespace quillon_collision::vec;
    const SolverBody& first = bodies[a];
    const SolverBody& second = bodies[b];
    return sub(add(second.velocity, spin(second.angular_velocity, rb)),
               add(first.velocity, spin(first.angular_velocity, ra)));
}

}  // namespace quillon_physics::step::detail
