#pragma once
// The demo game's build: the engine's runners call it (through `DemoSetup`) before their
// loop starts. It creates the application with the engine plugins, prepares the content,
// installs it with the demo's resources, actions, agent wiring and systems, and finally
// checks that the engine resources the demo relies on are present.

#include "quillon_demo/demo_game.hpp"

#include <quillon/runtime.hpp>

namespace quillon_demo {

/// Builds the demo's application from `game` with `config` and the engine's `plugins`.
/// A refused `config` is `InvalidConfig`; every other failure is `Game` with the failing
/// step's error ("engine resources missing (removed by
/// game setup or not provided by the plugin set): {}", ...).
quillon::runtime::GameSetup::BuildResult build_demo_game(quillon_core::time::SimulationConfig config,
                                                         quillon::plugins::PluginList plugins, DemoGame& game);

/// The demo as the engine's runners take it.
class DemoSetup final : public quillon::runtime::GameSetup {
public:
    explicit DemoSetup(DemoGame game) : game_(std::move(game)) {}
    BuildResult build(quillon_core::time::SimulationConfig config, quillon::plugins::PluginList plugins) override {
        return build_demo_game(config, std::move(plugins), game_);
    }

private:
    DemoGame game_;
};

}  // namespace quillon_demo
