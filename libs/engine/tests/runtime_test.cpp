#include "quillon/runtime.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quillon::runtime::RunError;
using quillon::runtime::WindowConfig;

TEST(WindowConfig, EngineDefaults) {
    const WindowConfig config;
    EXPECT_EQ(config.title, "quillon");
    EXPECT_EQ(config.width, 960u);
    EXPECT_EQ(config.height, 540u);
    EXPECT_EQ(config.frame_interval, quillon_core::Duration(0, 16'666'667));
    EXPECT_EQ(config.simulation, quillon_core::time::SimulationConfig{});
    EXPECT_FALSE(config.fullscreen || config.maximized || config.debug_tools);
    EXPECT_EQ(config.render.clear_color, (std::array<float, 4>{0.012f, 0.022f, 0.045f, 1.0f}));
    EXPECT_EQ(config.render.border_color, (std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(config.render.msaa, 1u);
    EXPECT_TRUE(config.render.vsync);
    EXPECT_FALSE(config.render.pixel_resolution);
    EXPECT_FALSE(config.render.linear_sprite_filter || config.render.force_fallback_adapter);
    EXPECT_EQ(config.render.shadow_resolution, 0u);
}

TEST(RunError, DisplayAndDebugOfEveryVariant) {
    struct Case { RunError::Variant value; std::string display; std::string debug; };
    std::vector<Case> cases;
    cases.push_back({RunError::InvalidConfig{"frame_interval must be greater than zero"},
                     "engine configuration: frame_interval must be greater than zero",
                     "InvalidConfig(\"frame_interval must be greater than zero\")"});
    cases.push_back({RunError::Window{"no \"display\""}, "window: no \"display\"",
                     "Window(\"no \\\"display\\\"\")"});
    cases.push_back({RunError::EventLoop{"no display server"}, "event loop: no display server",
                     "EventLoop(\"no display server\")"});
    cases.push_back({RunError::Render{"no adapter"}, "renderer: no adapter", "Render(\"no adapter\")"});
    for (Case& c : cases) {
        const RunError error(std::move(c.value));
        EXPECT_EQ(error.display(), c.display);
        EXPECT_EQ(error.debug(), c.debug);
        EXPECT_EQ(error.source(), nullptr);
    }
}

TEST(RunError, GameWrapsTheBuildErrorAsItsSource) {
    const RunError error(RunError::Game{quillon::make_error<quillon::MessageError>("demo requires FontDef")});
    EXPECT_EQ(error.display(), "game setup: demo requires FontDef");
    EXPECT_EQ(error.debug(), "Game(\"demo requires FontDef\")");
    ASSERT_NE(error.source(), nullptr);
    EXPECT_EQ(error.source()->display(), "demo requires FontDef");

    // A run error nested as the game error renders its own variant inside.
    const RunError nested(RunError::Game{quillon::make_error<RunError>(RunError::Render{"lost"})});
    EXPECT_EQ(nested.debug(), "Game(Render(\"lost\"))");
    EXPECT_EQ(nested.display(), "game setup: renderer: lost");
}

}  // namespace
