/*
 * Sets up the scene machinery on an app: resources, the enter and exit systems of each scene in
 * USER_ORDER, hooks, console commands, inspector entries, observers, and finally audio and saves.
 * The Input resource must already hold its action map, since the scene-switch action is looked up
 * before the state is initialised. A missing action, or a failure in audio or saves, is returned
 * to the caller, and what was installed by then stays in place.
 */
#include "quillon_demo/scene_install.hpp"

#include "log_targets.hpp"

#include "quillon_demo/actions.hpp"
#include "quillon_demo/audio_page.hpp"
#include "quillon_demo/collision_scene.hpp"
#include "quillon_demo/gallery.hpp"
#include "quillon_demo/logic.hpp"
#include "quillon_demo/pathfind_scene.hpp"
#include "quillon_demo/saves.hpp"
#include "quillon_demo/scene_console.hpp"
#include "quillon_demo/scene_content.hpp"
#include "quillon_demo/scene_entry.hpp"
#include "quillon_demo/scene_switch.hpp"

#include <quillon_base/log.hpp>
#include <quillon_core/state.hpp>
#include <quillon_input/state/input.hpp>

#include <array>

namespace quillon_demo::scenes {

namespace {

// The views point at string literals in the scene name table, so they stay valid after the array
// itself is gone.
std::array<std::string_view, USER_ORDER.size()> user_order_names() {
    std::array<std::string_view, USER_ORDER.size()> names{};
    for (std::size_t i = 0; i < USER_ORDER.size(); ++i) names[i] = scene_name(USER_ORDER[i]);
    return names;
}

}  // namespace

quillon::Expected<void, std::string> install(const DemoGame& game, quillon_core::app::App& app,
                                             std::uint64_t mod_count) {
    auto& world = app.world();
    world.insert_resource(DemoState{});
    world.insert_resource(gallery::GalleryState{});

    // Resolved once and kept in Scenes::scene_next_action, which the scene-switch tick reads.
    auto scene_next = require_demo_action(world.resource<quillon_input::state::Input>().map(), "core:scene_next");
    if (!scene_next) return quillon::unexpected(std::move(scene_next).error());

    app.init_state(game.first_scene);
    for (Scene scene : USER_ORDER) {
        // The lambda captures the scene by value because the system outlives this loop.
        app.add_systems(quillon_core::state::OnEnter<Scene>{scene},
                        quillon_ecs::system(std::string(INSTALL_SYSTEM_NAME),
                                            [scene](quillon_ecs::World& w) { enter_scene(w, scene); }));
        app.add_systems(quillon_core::state::OnExit<Scene>{scene},
                        quillon_ecs::system(std::string(INSTALL_SYSTEM_NAME),
                                            [scene](quillon_ecs::World& w) { exit_scene(w, scene); }));
    }

    Scenes settings;
    settings.zoom = game.city_zoom;
    settings.sprite_count = game.sprites;
    settings.mod_count = mod_count;
    settings.scene_next_action = *scene_next;
    settings.benchmark = game.benchmark;
    settings.props = static_cast<PropsMode>(game.props_mode);
    world.insert_resource(std::move(settings));
    // Comes after Scenes is inserted. scene_hooks creates the hook resource on first use.
    install_scene_content(scene_hooks(world));

    // The console and the inspector are both optional. A failed console registration is only
    // logged, so the scenes still work without those commands.
    if (auto* console = world.get_resource_mut<quillon_debug::console::DevConsole>()) {
        const auto names = user_order_names();
        if (auto registered = register_scene_console(*console, names); !registered) {
            quillon::log::warn(SCENES_LOG, "state commands not registered: {}", registered.error().message());
        }
    }
    if (auto* registry = world.get_resource_mut<quillon_debug::inspect::InspectRegistry>()) {
        register_transform_entry(*registry);
        register_particle_effect_entry(*registry);
        register_demo_state_entry(*registry);
        register_window_settings_entry(*registry);
    }

    world.add_observer<quillon_collision::CollisionStarted>("quillon_demo::collision::log_started",
                                                            collision::log_started);
    world.add_observer<quillon_pathfinding::service::PathReady>("quillon_demo::pathfind::on_path_ready",
                                                                pathfind::on_path_ready);

    // The first scene is entered by this startup system, which calls enter_scene directly.
    app.add_startup_systems(quillon_ecs::system("quillon_demo::scenes::startup", startup));
    // A failure here ends the install, so saves are not installed after it.
    if (auto audio = audio::install_audio(app); !audio) return audio;
    return saves::install_saves(app);
}

}  // namespace quillon_demo::scenes
