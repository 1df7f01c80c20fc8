/*
 * Carries a scene change through the world. enter_scene resets the controls, publishes the choice
 * to the interface, runs the enter hook, spawns the content and opens the window; exit_scene puts
 * the city map aside and runs the exit hook. The SceneHooks and GameUi resources may both be
 * missing, and their steps are then skipped. spawn_scene_content stands apart from entry because a
 * content reload respawns a scene without entering it again.
 */
#include "quillon_demo/scene_entry.hpp"

#include "log_targets.hpp"

#include "quillon_demo/actions.hpp"
#include "quillon_demo/demo_sprites.hpp"
#include "quillon_demo/game_ui.hpp"

#include <quillon/content.hpp>
#include <quillon_base/log.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_render/scene.hpp>
#include <quillon_script/host.hpp>
#include <quillon_ui/system/windows.hpp>

#include <vector>

namespace quillon_demo::scenes {

namespace {

// City zooms between 0.1 and 50, the other scenes between 0.25 and 4. The starting zoom of 1 lies
// in both ranges, so it needs no clamping.
void reset_controls(quillon_ecs::World& world, Scene scene) {
    auto& controls = world.resource_mut<controls::Controls>();
    const bool city = scene == Scene::City;
    controls.min_zoom = city ? 0.1f : 0.25f;
    controls.max_zoom = city ? 50.0f : 4.0f;
    controls.camera = {0.0f, 0.0f};
    controls.zoom = 1.0f;
    controls.selection.reset();
}

// The scene choice into the model; every other scene's window closed unless it is this
// scene's window too (the stage bar stays open between the scenes that share it).
void publish_scene(ui::GameUi& game_ui, Scene scene) {
    using quillon_ui::model::UiValue;
    const std::string_view window = scene_window(scene);
    for (Scene other : USER_ORDER) {
        const std::string_view name = scene_name(other);
        if (scene_window(other) != window) quillon_ui::system::close_window(game_ui.ui, scene_window(other));
        quillon_ui::model::model_set_text(game_ui.model, fmt::format("scene.{}", name), other == scene ? "active" : "");
        // The same fact as the text above in boolean form: for City, "scene.city" is "active" and
        // "scene.on.city" is true.
        quillon_ui::model::model_set(game_ui.model, fmt::format("scene.on.{}", name), UiValue::boolean(other == scene));
    }
    quillon_ui::model::model_set_text(game_ui.model, "scene.current", scene_name(scene));
    quillon_ui::model::model_set_text(game_ui.model, "scene.index", scene_index_text(scene));
}

}  // namespace

SceneHooks& scene_hooks(quillon_ecs::World& world) {
    // Hooks that are already set survive, so this can be called repeatedly.
    world.insert_resource_if_absent(SceneHooks{});
    return world.resource_mut<SceneHooks>();
}

void scope_scene_entities(quillon_ecs::World& world, Scene scene) {
    // Collected first, because inserting SceneScoped changes which entities the query matches
    // while it is still walking them.
    std::vector<quillon_ecs::Entity> unscoped;
    quillon_ecs::QueryState<quillon_ecs::Entity, quillon_ecs::With<quillon::content::FromDef>,
                            quillon_ecs::Without<SceneScoped>>
        query;
    query.for_each(world, [&](quillon_ecs::Entity entity) { unscoped.push_back(entity); });
    for (quillon_ecs::Entity entity : unscoped) world.insert(entity, SceneScoped{scene});
}

void spawn_scene_content(quillon_ecs::World& world, Scene scene) {
    spawn_demo_sprites(world);
    if (const auto* hooks = world.get_resource<SceneHooks>()) {
        // A copy: the spawn may replace the hooks.
        if (auto spawn = hooks->of(scene).spawn) spawn(world);
    }
    // Runs after both spawns, so the sprites and the hook's entities are tagged in one pass.
    // Entities that already have a SceneScoped keep it.
    scope_scene_entities(world, scene);
}

void enter_scene(quillon_ecs::World& world, Scene scene) {
    reset_controls(world, scene);
    if (auto* game_ui = world.get_resource_mut<ui::GameUi>()) publish_scene(*game_ui, scene);

    // Only ever cleared here: entering City leaves the value as it is.
    if (scene != Scene::City) {
        if (auto* game_ui = world.get_resource_mut<ui::GameUi>()) {
            quillon_ui::model::model_set(game_ui->model, "map.present", quillon_ui::model::UiValue::boolean(false));
        }
    }
    if (const auto* hooks = world.get_resource<SceneHooks>()) {
        if (auto enter = hooks->of(scene).enter) enter(world);
    }
    // Follows the enter hook, so a spawn function can build on what that hook prepared.
    spawn_scene_content(world, scene);

    if (auto* game_ui = world.get_resource_mut<ui::GameUi>()) {
        const std::string_view window = scene_window(scene);
        if (!quillon_ui::system::open_window(game_ui->ui, window)) {
            quillon::log::warn(SCENES_LOG, "scene window '{}' is unknown", window);
        }
    }
    quillon::log::info(SCENES_LOG, "Scene: {}", scene_name(scene));
    // Last, so scripts run when the scene's entities exist and its window has been requested.
    if (world.contains_resource<quillon_script::host::ScriptHost>()) {
        quillon_script::host::run_hook(world, quillon_script::defs::HookTrigger::SceneLoaded);
    }
}

void exit_scene(quillon_ecs::World& world, Scene scene) {
    if (scene == Scene::City) {
        auto& render_scene = world.resource_mut<quillon_render::RenderScene>();
        std::optional<quillon_render::vector::map::VectorMap> map = std::move(render_scene.vector_map);
        // Moving from an optional leaves it engaged with a moved-from value, so the reset is what
        // really takes the map out of the render scene.
        render_scene.vector_map.reset();
        world.resource_mut<Scenes>().city_map = std::move(map);
    }
    if (const auto* hooks = world.get_resource<SceneHooks>()) {
        if (auto exit = hooks->of(scene).exit) exit(world);
    }
}

}  // namespace quillon_demo::scenes
