#pragma once
// The physics step: one exclusive system per fixed step, a sequential-impulse solver in
// 32-bit floats. In this order:
//
//   1. dt from `SimulationTime` (nothing happens without it or with dt <= 0);
//   2. the settings: `PhysicsSettings`, or its defaults when absent;
//   3. `Scratch` taken out of the world, its lists emptied (their capacity kept);
//   4. gather: one `SolverBody` per body in query order, with gravity, force, impulse and
//      damping integrated into Dynamic bodies' velocities;
//   5. one sort of the bodies by entity, then the static world entry at index n;
//   6. joints: Spring impulses now, Fixed and Revolute joints as constraints
//      (joint_solver.hpp);
//   7. the collision world's non-sensor contacts and touching pairs as constraints
//      (contact_solver.hpp);
//   8. the impulses the same contact points and joints took in the last step applied
//      again (warm starting), then `iterations` times: every contact constraint (the
//      points of a two-point manifold friction first in the first half of them, the
//      normal first in the second half), then every
//      joint constraint; then up to `position_passes` times the contacts'
//      pseudo-impulses, until a pass changes none;
//   9. movable bodies moved by velocity plus pseudo-velocity × dt and their `Velocity`
//      written (inserted when missing); Static bodies are not written;
//  10. consumed `AppliedImpulse`s removed; 11. captured rest angles stored; 12. `Scratch`
//      put back.
//
// Penetration is corrected through pseudo-velocities that move positions in step 9 and
// are then dropped, so the correction leaves no speed in the bodies; resting contacts
// keep the penetration slop. What carries over between steps is only the accumulated
// impulses of step 8, kept in `Scratch` and saved with the world ("physics:warm_start").
//
// Results are bit-exact across runs, compilers and machines: every operation rounds once,
// in the written order, the bodies are sorted by entity and the contacts come in pair
// order. After warm-up a step allocates nothing.
//
// The solver's working types (`SolverBody`, the constraints, `Scratch`) are the library's
// own (src/solver.hpp).

#include "quillon_physics/components.hpp"

#include <quillon_collision/components.hpp>
#include <quillon_ecs/fwd.hpp>

#include <cstdint>
#include <span>
#include <string_view>

namespace quillon_physics::step {

/// The solver's settings; a world without the resource uses the default value. A game
/// that wants gravity inserts it.
struct PhysicsSettings {
    static constexpr std::string_view type_path = "quillon_physics::step::PhysicsSettings";
    /// Acceleration of Dynamic bodies, scaled by their `GravityScale`.
    Vec2 gravity{0.0f, 0.0f};
    /// Solver iterations per step.
    std::uint32_t iterations = 8;
    /// The fraction of a position error the velocity bias removes in one step.
    float position_correction = 0.2f;
    /// Contact penetration left uncorrected, so that bodies at rest stay in touch.
    float penetration_slop = 0.005f;
    /// Approach speed above which restitution acts.
    float restitution_threshold = 1.0f;
    friend bool operator==(const PhysicsSettings&, const PhysicsSettings&) = default;
};

/// The moment of inertia of a collider shape of mass `mass` about its own origin: circle
/// 0.5·m·r², rectangle m·(hx² + hy²)/3, capsule m·((h + r)² + r²)/3 (its enclosing box),
/// polygon by `polygon_inertia`.
float shape_inertia(const quillon_collision::shape::ColliderShape& shape, float mass);
/// The inertia of a polygon given by `points` about the origin: m·N/(6·D) over its edges,
/// or m when D is not positive (points given clockwise, or none).
float polygon_inertia(std::span<const Vec2> points, float mass);
/// A body's inertia from its collider: the shape's, plus m·|offset|² (the collider's
/// rotation is not used); m without a collider.
float derived_inertia(const quillon_collision::Collider* collider, float mass);

/// The physics step (exclusive system).
void step_physics(quillon_ecs::World& world);

}  // namespace quillon_physics::step
