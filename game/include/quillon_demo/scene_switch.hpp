#pragma once
// Moving from scene to scene: the start-up entry of the first scene, the next-scene
// action, and the respawn of the current scene's content after a hot reload.

#include "quillon_demo/scene_state.hpp"

#include <quillon/reload_content.hpp>
#include <quillon_defs/database.hpp>
#include <quillon_ecs/fwd.hpp>

#include <cstddef>
#include <span>
#include <string>

namespace quillon_demo::scenes {

/// The scene after `scene` in `USER_ORDER`; Mesh3d, the last, is followed by Sprites.
Scene next_scene(Scene scene);

/// The exclusive start-up system `quillon_demo::scenes::startup`: enters the current scene
/// (the first scene's `OnEnter` schedule never runs).
void startup(quillon_ecs::World& world);

/// The fixed-step system `quillon_demo::scenes::tick`: in the step in which "core:scene_next"
/// was just pressed, queues the scene after the current one. Several steps of one frame
/// queue the same scene, so one press moves on by one.
void tick(quillon_ecs::World& world);

/// True when one of `keys` names a demo prototype in `first` or `second` (either may be null).
bool names_demo_prototype(std::span<const std::string> keys, const quillon_defs::database::DefDatabase* first,
                          const quillon_defs::database::DefDatabase* second);

/// The respawn hook of hot reload. When the reload added, removed or changed a demo
/// prototype (looked up in the running and the new definitions), despawns every entity
/// with `FromDef`, spawns the current scene's content again (scoped to the scene), runs the
/// `SceneLoaded` scripts and returns how many entities it despawned; otherwise returns 0
/// and changes nothing.
std::size_t spawn_scene(quillon_ecs::World& world, const quillon::reload::ReloadedContent& content);

}  // namespace quillon_demo::scenes
