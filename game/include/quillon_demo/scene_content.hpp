#pragma once
// What the scenes spawn from definitions: `spawn_scene_defs` (every concrete definition
// carrying a scene's marker component) and `install_scene_content`, which registers each
// built-in scene's own spawn in `SceneHooks`.

#include "quillon_demo/scene_entry.hpp"

#include <quillon_defs/refs.hpp>
#include <quillon_ecs/entity.hpp>
#include <quillon_ecs/fwd.hpp>

#include <string_view>
#include <utility>
#include <vector>

namespace quillon_demo::scenes {

/// A definition spawned for a scene and its root entity.
using SpawnedDef = std::pair<quillon_defs::DefId, quillon_ecs::Entity>;

/// Spawns, in database order, every concrete definition with a component named `marker`
/// (with its children); the root gets `FromDef` and a save identity. A definition that
/// fails to spawn is skipped. Returns the spawned roots in spawn order.
std::vector<SpawnedDef> spawn_scene_defs(quillon_ecs::World& world, std::string_view marker);

/// Registers the own spawns of the built-in scenes.
void install_scene_content(SceneHooks& hooks);

}  // namespace quillon_demo::scenes
