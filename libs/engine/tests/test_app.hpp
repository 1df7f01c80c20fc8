#pragma once
// Apps of the engine tests: a bare one, one with the engine plugins, and what a plugin's
// build says when it fails.

#include "quillon/plugins/def_components.hpp"
#include "quillon/plugins/engine_plugins.hpp"

#include <quillon_core/app.hpp>
#include <quillon_core/time.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quillon::testing {

/// A fresh app without plugins.
inline quillon_core::app::App make_app(quillon_core::time::SimulationConfig config = {}) {
    return quillon_core::app::App::create(config).value();
}

/// A fresh app with the engine plugins added (a failure fails the test).
inline quillon_core::app::App engine_app() {
    quillon_core::app::App app = make_app();
    EXPECT_TRUE(app.add_plugins(quillon::plugins::engine_plugins()));
    return app;
}

/// The error a fresh `Plugin` reports building on `app`; empty when it builds.
template <typename Plugin>
std::string build_error(quillon_core::app::App& app) {
    auto built = Plugin{}.build(app);
    return built ? "" : built.error()->display();
}

/// The names of the definition components registered on `app`, in the registry's order.
inline std::vector<std::string> registered_names(quillon_core::app::App& app) {
    std::vector<std::string> names;
    for (const auto& [name, entry] : app.world().resource<quillon::plugins::DefComponents>().registry.entries())
        names.push_back(name);
    return names;
}

/// The index of `name` in `names`; `names.size()` when it is missing.
inline std::size_t position(const std::vector<std::string>& names, const std::string& name) {
    return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

}  // namespace quillon::testing
