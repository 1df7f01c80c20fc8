#pragma once
// Apps of the engine tests: a bare one, one with the engine plugins, and what a plugin's
// build says when it fails.

#include "quillon/plugins/engine_plugins.hpp"

#include <quillon_core/app.hpp>
#include <quillon_core/time.hpp>

#include <gtest/gtest.h>

#include <string>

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

}  // namespace quillon::testing
