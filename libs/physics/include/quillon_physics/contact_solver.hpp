#pragma once
// Contacts in the physics step (stage 7 and the contact half of stage 8). Each point of
// each non-sensor contact of the collision world becomes a constraint with its effective
// masses, its friction μ = √(μa·μb), its restitution max(ea, eb) (acting only above the
// approach speed threshold) and a position bias of max(depth − slop, 0)·β/dt. Every
// iteration applies a clamped accumulated normal impulse (never pulling), then a
// friction impulse bounded by μ times it. A non-body collider is the static world entry.

#include "quillon_physics/step.hpp"

#include <quillon_collision/world.hpp>

namespace quillon_physics::step {

/// Stage 7: the constraints of `collision` (null: none), in contact key order.
void contact_stage(const quillon_collision::world::CollisionWorld* collision, Scratch& scratch, std::size_t n,
                   const PhysicsSettings& settings, float dt);

/// One iteration of one contact constraint. A friction bound that is negative or not a
/// number (a negative friction coefficient) applies no friction impulse.
void solve_contact(std::span<SolverBody> bodies, ContactConstraint& contact);

}  // namespace quillon_physics::step
