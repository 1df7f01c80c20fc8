#pragma once
// Entering and leaving a scene. `enter_scene` resets the view controls, publishes the
// scene choice to the game UI (model keys "scene.<name>", "scene.on.<name>",
// "scene.current", "scene.index", "map.present"; the scene's window open, the others
// closed), spawns the scene's content, scopes every definition-spawned entity to the scene
// and logs "Scene: {}". `exit_scene` parks the city's vector map or runs the scene's own
// exit. A scene's own work is registered in `SceneHooks`:
//
//     scenes::scene_hooks(world).set(Scene::City, {.enter = enter_city, .exit = exit_city});
//
// `enter` runs before the demo sprites (the city's map), `spawn` after them
// (the scene's own entities; the hot-reload respawn runs it again), `exit` when the scene
// is left.

#include "quillon_demo/scene_state.hpp"

#include <quillon_ecs/fwd.hpp>

#include <array>
#include <cstddef>
#include <functional>
#include <string_view>

namespace quillon_demo::scenes {

/// One scene's own steps; an empty one does nothing.
struct SceneHandlers {
    /// Runs on entry, before the demo sprites are spawned.
    std::function<void(quillon_ecs::World&)> enter;
    /// Spawns the scene's own content, after the demo sprites (entry and respawn).
    std::function<void(quillon_ecs::World&)> spawn;
    /// Runs when the scene is left, before its scoped entities are despawned.
    std::function<void(quillon_ecs::World&)> exit;
};

/// The steps of every scene (resource), indexed by scene value.
struct SceneHooks {
    static constexpr std::string_view type_path = "quillon_demo::scenes::SceneHooks";
    std::array<SceneHandlers, USER_ORDER.size()> by_scene{};

    /// Replaces the steps of `scene`.
    void set(Scene scene, SceneHandlers handlers) {
        by_scene.at(static_cast<std::size_t>(scene)) = std::move(handlers);
    }
    /// The steps of `scene`.
    const SceneHandlers& of(Scene scene) const { return by_scene.at(static_cast<std::size_t>(scene)); }
};

/// The world's `SceneHooks`, inserted empty when it has none.
SceneHooks& scene_hooks(quillon_ecs::World& world);

/// The entry of `scene` (see the top of this file). Requires `Controls`, `Scenes` and the
/// scene state; without `GameUi` the UI steps are left out.
void enter_scene(quillon_ecs::World& world, Scene scene);

/// The exit of `scene`: the city moves the render scene's vector map into `Scenes`
/// (replacing one parked before); then the scene's own exit step runs.
void exit_scene(quillon_ecs::World& world, Scene scene);

/// The spawns of an entry: the demo sprites, then the scene's own spawn, then the scoping
/// of every definition-spawned entity to `scene`.
void spawn_scene_content(quillon_ecs::World& world, Scene scene);

/// Gives every entity with `FromDef` and no scene scope the scope of `scene`; entities
/// scoped already keep theirs.
void scope_scene_entities(quillon_ecs::World& world, Scene scene);

}  // namespace quillon_demo::scenes
