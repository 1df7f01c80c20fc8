#pragma once
// The scenes whose content is all data: physics (bodies, colliders and joints; the joints
// are tied to the spawned bodies and the scene's gravity is set), tiles (tile maps: their
// source definitions recorded, Tiled files imported, autotiles resolved once) and particles
// (particle effects). The engine's own systems run them after the spawn.

#include "quillon_demo/scene_content.hpp"

#include <quillon_ecs/fwd.hpp>
#include <quillon_physics/step.hpp>

namespace quillon_demo {

namespace physics {

/// The physics scene's settings, in its pixels: gravity (0, 600) on boxes 40 pixels wide,
/// a slop of 0.2 pixels (half a percent of a box) and a restitution threshold of 60
/// pixels per second (six steps of gravity), so that resting boxes neither sink nor
/// bounce on the floor's restitution; the solver defaults otherwise.
inline constexpr quillon_physics::step::PhysicsSettings SCENE_PHYSICS{
    .gravity = {0.0f, 600.0f},
    .iterations = 8,
    .position_correction = 0.2f,
    .penetration_slop = 0.2f,
    .restitution_threshold = 60.0f,
};

/// Spawns the definitions marked `PhysicsScene`, replaces their `JointDef`s by joints
/// between the spawned bodies and inserts `SCENE_PHYSICS` (left in place after the scene).
void spawn_physics_scene(quillon_ecs::World& world);

}  // namespace physics

namespace tilemap {

/// Spawns the definitions marked `TilesScene`, records each map's source definition,
/// imports the Tiled files the maps name, then resolves the autotiles of every layer of
/// every map whose tile set is loaded.
void spawn_tiles_scene(quillon_ecs::World& world);

/// The tile maps' preparation after a spawn: records the source definition of each map in
/// `spawned`, imports the Tiled files the maps name, then resolves the autotiles of every
/// layer of every map whose tile set is loaded (marking it changed).
void prepare_tile_maps(quillon_ecs::World& world, const std::vector<scenes::SpawnedDef>& spawned);

}  // namespace tilemap

namespace particles {

/// Spawns the definitions marked `ParticlesScene`.
void spawn_particles_scene(quillon_ecs::World& world);

}  // namespace particles

}  // namespace quillon_demo
