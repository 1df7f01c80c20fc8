#pragma once
// A small game for the run tests: it builds an `App` the way a real game does (settings
// refused as `InvalidConfig`, plugin failures as `Game`), lets the test add to it, and
// records what the run handed it and when it was released.

#include "quillon/runtime.hpp"

#include <quillon_core/app.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon::runtime::testing {

/// What a `TestGame` saw.
struct BuildProbe {
    int builds = 0;
    bool released = false;
    std::optional<quillon_core::time::SimulationConfig> config;
    std::vector<std::string_view> plugin_names;
};

class TestGame final : public GameSetup {
public:
    using Setup = std::function<quillon::Expected<void, RunError>(quillon_core::app::App&)>;

    /// A game whose build runs `setup` on the built `App`; `setup` may fail the build.
    explicit TestGame(std::shared_ptr<BuildProbe> probe, Setup setup = {})
        : probe_(std::move(probe)), setup_(std::move(setup)) {}
    ~TestGame() override { probe_->released = true; }

    BuildResult build(quillon_core::time::SimulationConfig config, plugins::PluginList plugins) override {
        ++probe_->builds;
        probe_->config = config;
        for (const auto& plugin : plugins) probe_->plugin_names.push_back(plugin->name());
        auto app = quillon_core::app::App::create(config);
        if (!app) return quillon::unexpected(RunError(RunError::InvalidConfig{std::string(app.error())}));
        if (auto added = app->add_plugins(std::move(plugins)); !added) {
            return quillon::unexpected(RunError(RunError::Game{std::move(added).error()}));
        }
        if (setup_) {
            if (auto done = setup_(*app); !done) return quillon::unexpected(std::move(done).error());
        }
        return std::move(*app);
    }

private:
    std::shared_ptr<BuildProbe> probe_;
    Setup setup_;
};

/// A game that only records, and the probe it records into.
inline std::pair<std::unique_ptr<TestGame>, std::shared_ptr<BuildProbe>> probed_game(TestGame::Setup setup = {}) {
    auto probe = std::make_shared<BuildProbe>();
    return {std::make_unique<TestGame>(probe, std::move(setup)), probe};
}

}  // namespace quillon::runtime::testing
