/*
 * Checks how a game is turned into an App for a window or headless run and how failures are
 * reported. The default window settings and the texts of each RunError variant come first, then
 * the two builders, and last the clock addition that must not overflow. The builder tests use a
 * probed game: the game is moved into the builder, while its probe stays with the test and records
 * the builds, the settings, the plugins and the release of the game.
 */
#include "quillon/runtime.hpp"

#include "test_game.hpp"

#include "quillon/plugins/engine_plugins.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using quillon::runtime::RunError;
using quillon::runtime::WindowConfig;
using quillon::runtime::testing::probed_game;
using quillon_core::Duration;
using quillon_core::app::App;
using quillon_core::app::MonotonicClock;

TEST(WindowConfig, EngineDefaults) {
    const WindowConfig config;
    EXPECT_EQ(config.title, "quillon");
    EXPECT_EQ(config.width, 960u);
    EXPECT_EQ(config.height, 540u);
    // One sixtieth of a second in nanoseconds, 1000000000 / 60, rounded up.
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
    struct Case {
        RunError::Variant value;
        std::string display;
        std::string debug;
    };
    std::vector<Case> cases;
    cases.push_back({RunError::InvalidConfig{"frame_interval must be greater than zero"},
                     "engine configuration: frame_interval must be greater than zero",
                     "InvalidConfig(\"frame_interval must be greater than zero\")"});
    // Quotes in the message show the difference between the two texts: display leaves them alone,
    // debug escapes them.
    cases.push_back({RunError::Window{"no \"display\""}, "window: no \"display\"", "Window(\"no \\\"display\\\"\")"});
    cases.push_back({RunError::EventLoop{"no display server"}, "event loop: no display server",
                     "EventLoop(\"no display server\")"});
    cases.push_back({RunError::Render{"no adapter"}, "renderer: no adapter", "Render(\"no adapter\")"});
    cases.push_back({RunError::Stalled{.tick = 6, .target = 120}, "headless run stalled: sim tick 6 of 120",
                     "Stalled(tick: 6, target: 120)"});
    // A run without a tick target names no target.
    cases.push_back({RunError::Stalled{.tick = 6, .target = std::numeric_limits<std::uint64_t>::max()},
                     "headless run stalled: sim tick 6", "Stalled(tick: 6, target: 18446744073709551615)"});
    // Not const, because the variant is moved into the error; the two expected texts stay in the
    // case and are compared afterwards.
    for (Case& c : cases) {
        const RunError error(std::move(c.value));
        EXPECT_EQ(error.display(), c.display);
        EXPECT_EQ(error.debug(), c.debug);
        // These variants carry only text or ticks, so they have no underlying error. Game is the
        // one with a source, tested below.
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
    // The inner error's debug text goes in as it is, without quotes. A plain message error puts
    // its text in quotes, hence the difference from the case above.
    EXPECT_EQ(nested.debug(), "Game(Render(\"lost\"))");
    EXPECT_EQ(nested.display(), "game setup: renderer: lost");
}

// The display of an error result, or "" for success.
template <typename T>
std::string error_text(const quillon::Expected<T, RunError>& result) {
    // Lets one comparison cover both outcomes, and on a mismatch the test prints the actual error
    // text.
    return result ? "" : result.error().display();
}

TEST(BuildGameApp, HandsTheGameTheSettingsAndTheEnginePluginsThenReleasesIt) {
    auto [game, probe] = probed_game();
    quillon_core::time::SimulationConfig config;
    // Values set on purpose, so a builder that handed on a default configuration would fail the
    // comparisons below.
    config.seed = 42;
    config.max_steps_per_frame = 3;
    auto app = quillon::runtime::build_game_app(std::move(game), config);
    ASSERT_TRUE(app.has_value()) << error_text(app);
    EXPECT_EQ(probe->builds, 1);
    // The game is released although the App lives on, so an App must not depend on the game object
    // after the build.
    EXPECT_TRUE(probe->released);
    EXPECT_EQ(probe->config, config);
    EXPECT_EQ(app->config(), config);
    std::vector<std::string_view> engine;
    for (const auto& plugin : quillon::plugins::engine_plugins()) engine.push_back(plugin->name());
    // Compares the order as well as the names, so the game must receive the engine plugins in the
    // order engine_plugins gives them.
    EXPECT_EQ(probe->plugin_names, engine);
}

TEST(BuildGameApp, ABuildFailureIsReturnedUnchangedAndTheGameReleased) {
    auto [game, probe] = probed_game([](App&) -> quillon::Expected<void, RunError> {
        return quillon::unexpected(RunError(RunError::Game{quillon::make_error<quillon::MessageError>("no fonts")}));
    });
    auto app = quillon::runtime::build_game_app(std::move(game), {});
    ASSERT_FALSE(app.has_value());
    // A builder that wrapped the error again would give Game(Game("no fonts")).
    EXPECT_EQ(app.error().debug(), "Game(\"no fonts\")");
    EXPECT_TRUE(probe->released);

    // Settings that App::create refuses come back as the game reported them.
    auto [refused, refused_probe] = probed_game();
    quillon_core::time::SimulationConfig config;
    // With zero steps per frame the simulation settings are refused; the text carries no "game
    // setup" prefix, so the error is not wrapped as a Game error.
    config.max_steps_per_frame = 0;
    EXPECT_EQ(error_text(quillon::runtime::build_game_app(std::move(refused), config)),
              "engine configuration: max_steps_per_frame must be greater than zero");
    EXPECT_TRUE(refused_probe->released);
}

TEST(BuildWindowApp, ChecksInOrderAndBuildsOnlyAValidConfiguration) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, since none of the lambdas in the table captures
        // anything.
        void (*change)(WindowConfig&);
        std::string error;  // "" for success
        // Whether the game's build runs at all. The last case is built and still fails: its
        // interval passes validation, but adding it to the current time would overrun the clock.
        bool built;
    };
    // The first three cases each hold two faults, and the reported one shows which check comes
    // first: the simulation settings, then the window size, then the frame interval. With width 0
    // and interval 0, for example, the error names the dimensions.
    const std::vector<Case> cases = {
        {"zero width and zero fixed step",
         [](WindowConfig& c) {
             c.width = 0;
             c.simulation.fixed_step = {};
         },
         "engine configuration: fixed step must be greater than zero", false},
        {"zero height and zero steps per frame",
         [](WindowConfig& c) {
             c.height = 0;
             c.simulation.max_steps_per_frame = 0;
         },
         "engine configuration: max_steps_per_frame must be greater than zero", false},
        {"zero width and zero frame interval",
         [](WindowConfig& c) {
             c.width = 0;
             c.frame_interval = {};
         },
         "engine configuration: initial window dimensions must be nonzero", false},
        {"zero height", [](WindowConfig& c) { c.height = 0; },
         "engine configuration: initial window dimensions must be nonzero", false},
        {"zero frame interval", [](WindowConfig& c) { c.frame_interval = Duration(0, 0); },
         "engine configuration: frame_interval must be greater than zero", false},
        {"one-nanosecond frame interval", [](WindowConfig& c) { c.frame_interval = Duration(0, 1); }, "", true},
        {"the defaults", [](WindowConfig&) {}, "", true},
        {"the largest frame interval", [](WindowConfig& c) { c.frame_interval = Duration::max(); },
         "engine configuration: frame_interval exceeds the monotonic clock range", true},
    };
    for (const Case& c : cases) {
        WindowConfig config;
        c.change(config);
        // The App holds a token while it lives, so that its release is visible.
        auto token = std::make_shared<int>(0);
        std::weak_ptr<int> alive = token;
        // The token is moved into the game, so the test keeps only the weak pointer. The frame
        // driver takes a copy that lives in the App. Once the game is released, that copy alone
        // keeps the token alive; a strong pointer left in the test would keep it from ever
        // expiring.
        auto [game, probe] = probed_game([token = std::move(token)](App& app) -> quillon::Expected<void, RunError> {
            app.add_frame_driver([token](quillon_ecs::World&) {});
            return {};
        });
        auto app = quillon::runtime::build_window_app(std::move(game), config);
        EXPECT_EQ(error_text(app), c.error) << c.what;
        EXPECT_EQ(probe->builds, c.built ? 1 : 0) << c.what;
        EXPECT_TRUE(probe->released) << c.what;
        // On success the App still holds the token; on failure, including the one after the build,
        // it must be gone.
        EXPECT_EQ(alive.expired(), !app.has_value()) << c.what << ": a failed run keeps no App";
        // Compared with `built`, not with the error: the largest interval is valid as a setting,
        // and only building the App for a run turns it down.
        EXPECT_EQ(quillon::runtime::validate_window_config(config).has_value(), c.built) << c.what;
    }
}

TEST(CheckedInstantAdd, StopsAtTheEndOfTheClock) {
    using Point = MonotonicClock::time_point;
    // The last instant is itself a valid result; only a sum beyond it gives nullopt.
    const Point last = Point::max();
    const Point before_last = last - MonotonicClock::duration(1);
    const std::int64_t max_rep = std::numeric_limits<MonotonicClock::rep>::max();
    struct Case {
        Point instant;
        Duration span;
        std::optional<Point> sum;
    };
    // The cases come in pairs around the limit: from zero, max_rep nanoseconds land exactly on
    // `last`, and one more gives nullopt. One tick before the end, 1 ns still fits and 2 ns do
    // not. A zero span at the end is allowed, and an instant before the epoch works too: -10 + 10
    // gives 0.
    const std::vector<Case> cases = {
        {Point(), Duration(0, 5), Point(MonotonicClock::duration(5))},
        {Point(), Duration::from_nanos(static_cast<std::uint64_t>(max_rep)), last},
        {Point(), Duration::from_nanos(static_cast<std::uint64_t>(max_rep) + 1), std::nullopt},
        {before_last, Duration(0, 1), last},
        {before_last, Duration(0, 2), std::nullopt},
        {last, Duration(), last},
        {Point(), Duration::max(), std::nullopt},
        {Point(MonotonicClock::duration(-10)), Duration(0, 10), Point()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quillon::runtime::checked_instant_add(c.instant, c.span), c.sum)
            << c.instant.time_since_epoch().count() << " + " << static_cast<std::uint64_t>(c.span.as_nanos());
    }
}

}  // namespace
