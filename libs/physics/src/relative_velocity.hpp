#pragma once
// The relative velocity at a pair of arms, shared by the joint and contact solvers.

#include "solver.hpp"

#include <quillon_collision/vec_math.hpp>

namespace quillon_physics::step::detail {

/// ω × r = (−ω·r.y, ω·r.x).
inline Vec2 spin(float omega, Vec2 r) { return {-omega * r.y, omega * r.x}; }

/// (vb + ωb × rb) − (va + ωa × ra).
inline Vec2 relative_velocity(Vec2 va, float wa, Vec2 vb, float wb, Vec2 ra, Vec2 rb) {
    using namespace quillon_collision::vec;
    return sub(add(vb, spin(wb, rb)), add(va, spin(wa, ra)));
}

/// The same with the current velocities of entries a and b (of the bodies, or of their
/// motions in the passes).
template <typename Body>
inline Vec2 relative_velocity(std::span<Body> bodies, std::size_t a, std::size_t b, Vec2 ra, Vec2 rb) {
    const Body& first = bodies[a];
    const Body& second = bodies[b];
    return relative_velocity(first.velocity, first.angular_velocity, second.velocity, second.angular_velocity, ra, rb);
}

/// The same with the velocities the two bodies arrived with (`SolverBody::arrival_velocity`).
inline Vec2 arrival_relative_velocity(const SolverBody& first, const SolverBody& second, Vec2 ra, Vec2 rb) {
    return relative_velocity(first.arrival_velocity, first.arrival_angular_velocity, second.arrival_velocity,
                             second.arrival_angular_velocity, ra, rb);
}

}  // namespace quillon_physics::step::detail
