/*
 * Assembles the whole game application in one pass. It creates the app, adds the plugins and loads
 * the content, then derives the preview, clock settings and scripts from that content before
 * handing the content over for installation. A step that reports failure ends the build with a
 * RunError, so the caller gets either a fully assembled app or an error. The order matters: later
 * steps use what earlier ones put into the app, and the content is moved away when it is
 * installed.
 */
#include "quillon_demo/build.hpp"

#include "log_targets.hpp"

#include "quillon_demo/actions.hpp"
#include "quillon_demo/content.hpp"
#include "quillon_demo/content_preview.hpp"
#include "quillon_demo/controls.hpp"
#include "quillon_demo/errors.hpp"
#include "quillon_demo/logic.hpp"
#include "quillon_demo/reload_hooks.hpp"
#include "quillon_demo/render_frame.hpp"
#include "quillon_demo/scene_install.hpp"
#include "quillon_demo/scripting.hpp"
#include "quillon_demo/time_settings.hpp"

#include <quillon/agent/resources.hpp>
#include <quillon/content.hpp>
#include <quillon/content_install.hpp>
#include <quillon/plugins/def_components.hpp>
#include <quillon_base/log.hpp>
#include <quillon_core/game_clock.hpp>
#include <quillon_core/rng.hpp>
#include <quillon_core/state.hpp>
#include <quillon_debug/console.hpp>
#include <quillon_debug/inspect.hpp>
#include <quillon_defs/database.hpp>
#include <quillon_input/pointer_capture.hpp>
#include <quillon_input/state/input.hpp>
#include <quillon_render/scene.hpp>
#include <quillon_render/text.hpp>
#include <quillon_script/host.hpp>

#include <fmt/format.h>

#include <string>
#include <vector>

namespace quillon_demo {

using quillon::BoxedError;
using quillon::unexpected;
using quillon::runtime::RunError;

namespace {

RunError game_error(BoxedError error) { return RunError(RunError::Game{std::move(error)}); }
// Wraps plain text in a MessageError first, so both overloads end in the same RunError::Game
// alternative.
RunError game_error(std::string message) {
    return game_error(quillon::make_error<quillon::MessageError>(std::move(message)));
}

// Returns the type_path of each listed resource type that the world lacks, in the order of the
// template arguments. An empty result means that none is missing.
template <typename... Resources>
std::vector<std::string_view> missing_resources(const quillon_ecs::World& world) {
    // The fold over the comma operator runs left to right, and both branches of its conditional
    // are void, so a resource that is present adds nothing.
    std::vector<std::string_view> missing;
    ((world.contains_resource<Resources>() ? void() : missing.push_back(Resources::type_path)), ...);
    return missing;
}

// Names all the missing resources in one error, joined by commas, instead of stopping at the
// first.
quillon::Expected<void, RunError> check_engine_resources(const quillon_ecs::World& world) {
    const auto missing =
        missing_resources<quillon_debug::console::DevConsole, quillon_debug::inspect::InspectRegistry,
                          quillon_render::RenderScene, quillon_render::RenderDiagnostics, quillon_render::FrameCapture,
                          quillon_input::state::Input, quillon_input::PointerCapture, quillon::agent::AgentBridge,
                          quillon::agent::AgentJobs>(world);
    if (missing.empty()) return {};
    return unexpected(
        game_error(fmt::format("engine resources missing (removed by game setup or not provided by the plugin set): {}",
                               fmt::join(missing, ", "))));
}

}  // namespace

// `config` and `plugins` are consumed, while `game` is borrowed and stays with the caller.
// `game.assets` must be set beforehand, because it is dereferenced for the script setup.
quillon::runtime::GameSetup::BuildResult build_demo_game(quillon_core::time::SimulationConfig config,
                                                         quillon::plugins::PluginList plugins, DemoGame& game) {
    auto created = quillon_core::app::App::create(config);
    // A refused config has its own alternative, InvalidConfig; the failures further down are
    // reported as Game errors.
    if (!created) return unexpected(RunError(RunError::InvalidConfig{std::string(created.error())}));
    quillon_core::app::App app = std::move(*created);
    // Plugins go in before the component registry is handed to the content load below, so that
    // anything they have registered there is known when definitions are read.
    if (auto added = app.add_plugins(std::move(plugins)); !added)
        return unexpected(game_error(std::move(added).error()));

    // Preparation: the engine's content load, with the demo's start-up report.
    auto loaded = load_demo_content(game, std::move(quillon::plugins::DefComponents::get_or_create(app).registry));
    if (!loaded) return unexpected(game_error(std::move(loaded).error()));
    quillon::content::LoadedContent content = std::move(*loaded);

    // Installation.
    auto preview =
        content::build_content_preview(content.defs, app.world().resource<quillon_core::rng::SimulationRng>());
    if (!preview) {
        return unexpected(
            game_error(quillon::make_error<quillon_defs::diagnostic::DiagnosticError>(std::move(preview).error())));
    }
    // The line is formatted and logged before the preview is moved into the world. A preview
    // without a speed stat yields no line, and that ends the build.
    const auto line = content::content_preview_line(*preview);
    if (!line) return unexpected(game_error(std::string("content preview has no speed stat")));
    quillon::log::info(DEMO_LOG, "{}", *line);
    app.world().insert_resource(std::move(*preview));

    auto clock_settings = apply_time_settings(content.defs);
    if (!clock_settings) return unexpected(game_error(std::move(clock_settings).error()));
    if (auto configured = app.configure_game_time(std::move(*clock_settings)); !configured) {
        return unexpected(game_error(clock_config_error(configured.error())));
    }

    // Scripts are set up while the content is still held here, since they read its mods and defs.
    // They are installed only after the content itself is in the app.
    auto scripts = scripting::setup_demo_scripting(*game.assets, content.mods, content.defs);
    if (!scripts) return unexpected(game_error(std::move(scripts).error()));
    quillon::log::info(DEMO_LOG, "Scripts: {} loaded", scripts->scripts.size());

    // Both values are copied out now because `content` is moved into the installation next; the
    // font family is needed later by the actions and the count by the scenes.
    const std::uint64_t mod_count = content.mods.mods.size();
    std::string font_family = content.ui_font_family;
    if (auto installed = quillon::content::install_content(app, std::move(content)); !installed) {
        return unexpected(game_error(std::move(installed).error()));
    }
    quillon_script::host::install_scripting(app, std::move(*scripts));
    register_reload_hooks(app.world());

    if (auto registered = register_demo_actions(app.world(), std::move(font_family)); !registered) {
        return unexpected(game_error(std::move(registered).error()));
    }
    controls::add_update_system(app);

    if (auto installed = scenes::install(game, app, mod_count); !installed) {
        return unexpected(game_error(std::move(installed).error()));
    }

    wire_agent(app, game);
    add_logic_systems(app, game);
    add_render_system(app, game);

    // Runs last, so a resource removed by one of the steps above is noticed as well as one that
    // was not provided. The error is already a RunError and needs no wrapping.
    if (auto checked = check_engine_resources(app.world()); !checked) return unexpected(std::move(checked).error());
    return app;
}

}  // namespace quillon_demo
