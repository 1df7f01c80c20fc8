#pragma once
// The collision scene: kinematic movers (`CollisionMover`) slide through a field of
// colliders, all spawned from the definitions marked `CollisionScene`, and a sensor entered
// by anything logs "trigger: {} entered {}".
//
// Each fixed step while the simulation runs, a mover is first pushed out of what it
// overlaps (at most 4 passes, each by the deepest penetration plus `SKIN`), then swept
// along velocity × step by conservative advancement against the non-sensor colliders (at
// most 4 sweeps, stopping `SKIN` short of a hit and keeping the sliding part of the rest).
// After any contact its velocity is reflected about the first contact's normal. Movers are
// tested against the shapes of the last collision update, not against each other's moves
// of the same step.

#include "quillon_demo/markers.hpp"

#include <quillon_collision/components.hpp>
#include <quillon_collision/world_shape.hpp>
#include <quillon_ecs/entity.hpp>
#include <quillon_ecs/fwd.hpp>
#include <quillon_ecs/observer.hpp>

#include <cstddef>
#include <vector>

namespace quillon_demo::collision {

/// Passes of depenetration and sweeps per mover and step.
inline constexpr int PASS_LIMIT = 4;
/// Extra push-out distance, and the distance kept from a surface after a hit.
inline constexpr float SKIN = 0.01f;
/// Remaining motion at or below this length is dropped.
inline constexpr float MIN_MOTION = 0.005f;
/// A sweep hits when the separation is at or below this.
inline constexpr float CONTACT_DISTANCE = 0.001f;
/// Conservative-advancement steps per candidate.
inline constexpr int ADVANCEMENT_LIMIT = 32;

/// One contact of a mover: the obstacle and the unit normal from it toward the mover.
struct ContactRecord {
    quillon_ecs::Entity other;
    quillon_core::transform::Vec2 normal;
};

/// Where a mover ends up within one step and what it touched on the way.
struct MoveResult {
    quillon_core::transform::Vec2 offset{};
    std::vector<ContactRecord> contacts;
};

/// The step of a mover of `shape` (entity `self`) by `motion` against the colliders of the
/// world's `CollisionWorld`.
MoveResult move_and_slide(const quillon_ecs::World& world, quillon_ecs::Entity self,
                          const quillon_collision::shape::WorldShape& shape, quillon_core::transform::Vec2 motion);

/// Spawns the definitions marked `CollisionScene`.
void spawn_collision_scene(quillon_ecs::World& world);

/// The exclusive system `quillon_demo::collision::tick` (in `PostPhysics`): moves every
/// mover with a collision entry by its velocity × the fixed step and bounces it.
void tick(quillon_ecs::World& world);

/// The observer `quillon_demo::collision::log_started`: logs "trigger: {} entered {}" for a
/// collision start that involves a sensor (target "quillon_demo::collision").
void log_started(quillon_ecs::World& world, const quillon_ecs::Trigger<quillon_collision::CollisionStarted>& trigger);

}  // namespace quillon_demo::collision
