/*
 * Turns parsed command-line options into the starting state of a run, and into warnings about
 * options that will have no effect or only a later one. The choice of the first scene is made in
 * one function used by both the warnings and the game state, so the two agree on where a run
 * begins.
 */
#include "quillon_demo/demo_game.hpp"

#include <fmt/format.h>

namespace quillon_demo {

// An explicit scene wins over the city flag: with no scene given, the flag set means City and the
// flag unset means Sprites.
scenes::Scene first_scene(const DemoOptions& options) {
    if (options.scene) return *options.scene;
    return options.city ? scenes::Scene::City : scenes::Scene::Sprites;
}

std::vector<std::string> city_option_warnings(const DemoOptions& options) {
    std::vector<std::string> warnings;
    const scenes::Scene first = first_scene(options);
    if (first == scenes::Scene::City) return warnings;
    const auto warn = [&](std::string_view option) {
        warnings.push_back(fmt::format(
            "{} applies to the city scene; this run starts in '{}', so it takes effect when the city is first entered",
            option, scenes::scene_name(first)));
    };
    if (options.zoom) warn("--zoom");
    // The mode is stored as a raw byte, so the enum value is cast for the comparison.
    if (options.props_mode != static_cast<std::uint8_t>(PropsMode::NotGiven)) warn("--props");
    return warnings;
}

std::optional<std::string> hot_reload_warning(const DemoOptions& options) {
    if (!options.hot_reload || !options.headless) return std::nullopt;
    return std::string(HEADLESS_HOT_RELOAD_WARNING);
}

DemoGame make_demo_game(const DemoOptions& options, std::shared_ptr<const quillon_vfs::DirSource> assets,
                        const std::filesystem::path& mods_dir, std::optional<quillon::agent::Scenario> scenario,
                        std::string bindings_text) {
    DemoGame game;
    game.tick_limit = options.ticks;
    game.capture_path = options.capture;
    game.scenario = std::move(scenario);
    game.bindings_text = std::move(bindings_text);
    // Left unset in a headless run even if hot reload was asked for; hot_reload_warning covers
    // exactly that combination.
    if (options.hot_reload && !options.headless) game.watch_root = mods_dir;
    game.city_zoom = options.zoom;
    game.assets = std::move(assets);
    // Held by shared pointer so that the windowed run can keep its own handle to the status after
    // the game has been moved away.
    game.status = std::make_shared<RunStatus>();
    game.sprites = options.sprites;
    game.benchmark = options.benchmark;
    game.input_smoke_test = options.input_smoke_test;
    game.console_stdio = options.console_stdio;
    game.props_mode = options.props_mode;
    game.first_scene = first_scene(options);
    return game;
}

}  // namespace quillon_demo
