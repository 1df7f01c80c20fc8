/*
 * Checks how a set of demo options becomes a game: the scene it opens in, the warnings for options
 * that cannot act yet, and the values that make_demo_game carries over or derives. Each test fills
 * a DemoOptions by hand and passes it to free functions. The game is made over a null source and
 * only its fields are read, so it is never built into an app or run here.
 */
#include "quillon_demo/demo_game.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quillon_demo::DemoOptions;
using quillon_demo::scenes::Scene;

// A scene option beats the city flag, as the row with Ui and city both set shows. The flag decides
// only when no scene is given, and with neither the run opens in Sprites.
TEST(DemoGame, FirstSceneIsTheSceneOptionThenTheCityThenSprites) {
    struct Case {
        std::optional<Scene> scene;
        bool city;
        Scene expected;
    };
    const Case cases[] = {
        {std::nullopt, false, Scene::Sprites},
        {std::nullopt, true, Scene::City},
        {Scene::Ui, true, Scene::Ui},
        {Scene::Tweens, false, Scene::Tweens},
    };
    for (const Case& c : cases) {
        DemoOptions options;
        options.scene = c.scene;
        options.city = c.city;
        EXPECT_EQ(quillon_demo::first_scene(options), c.expected);
    }
}

// --zoom and --props wait for the city; a run that starts elsewhere is told so.
TEST(DemoGame, CityOptionsOutsideTheCityAreWarnedAbout) {
    struct Case {
        std::optional<Scene> scene;
        bool city;
        bool zoom;
        std::uint8_t props;
        std::vector<std::string> warnings;
    };
    const std::string later = "; this run starts in 'sprites', so it takes effect when the city is first entered";
    // Starting in the city, by flag or by scene, silences both warnings. Elsewhere a props mode of
    // 0 counts as not given, while 1 and 2 warn. The vectors are compared in order, so the zoom
    // warning must come before the props one. The last row writes its text out because its
    // starting scene is 'ui'.
    const Case cases[] = {
        {std::nullopt, true, true, 1, {}},
        {Scene::City, false, true, 2, {}},
        {std::nullopt, false, false, 0, {}},
        {std::nullopt, false, true, 0, {"--zoom applies to the city scene" + later}},
        {std::nullopt,
         false,
         true,
         2,
         {"--zoom applies to the city scene" + later, "--props applies to the city scene" + later}},
        {Scene::Ui,
         true,
         false,
         1,
         {"--props applies to the city scene; this run starts in 'ui', so it takes effect when the city is first "
          "entered"}},
    };
    for (const Case& c : cases) {
        DemoOptions options;
        options.scene = c.scene;
        options.city = c.city;
        // Left untouched otherwise, since the default zoom must count as not given: the row with
        // neither option expects no warning.
        if (c.zoom) options.zoom = 2.0f;
        options.props_mode = c.props;
        EXPECT_EQ(quillon_demo::city_option_warnings(options), c.warnings);
    }
}

TEST(DemoGame, WatchRootOnlyForHotReloadInAWindow) {
    struct Case {
        bool hot_reload;
        bool headless;
        bool watched;
    };
    const Case cases[] = {{true, false, true}, {true, true, false}, {false, false, false}, {false, true, false}};
    for (const Case& c : cases) {
        DemoOptions options;
        options.hot_reload = c.hot_reload;
        options.headless = c.headless;
        // The `..` is there to be kept: a normalised path would read "mods" and fail the
        // comparison of the native text below.
        const auto game = quillon_demo::make_demo_game(options, nullptr, "some/../mods", std::nullopt, "");
        EXPECT_EQ(game.watch_root.has_value(), c.watched);
        // A headless run that was asked to reload is told it will not.
        const bool told = c.hot_reload && c.headless;
        EXPECT_EQ(quillon_demo::hot_reload_warning(options),
                  told ? std::optional<std::string>(quillon_demo::HEADLESS_HOT_RELOAD_WARNING) : std::nullopt);
        if (c.watched) {
            EXPECT_EQ(game.watch_root->native(), "some/../mods");  // not canonicalised
        }
    }
}

// The last check compares status pointers: two games made from the same options must not share
// one, or the outcome of one run would show up in the other.
TEST(DemoGame, CarriesTheRunOptionsAndAFreshStatus) {
    DemoOptions options;
    options.ticks = 5;
    options.capture = "frame.png";
    options.zoom = 2.5f;
    options.sprites = 77;
    options.benchmark = true;
    options.input_smoke_test = true;
    options.console_stdio = true;
    options.props_mode = 2;
    const auto game = quillon_demo::make_demo_game(options, nullptr, "mods", std::nullopt, "bindings text");
    EXPECT_EQ(game.tick_limit, 5u);
    EXPECT_EQ(game.capture_path, std::filesystem::path("frame.png"));
    EXPECT_EQ(game.bindings_text, "bindings text");
    EXPECT_EQ(game.city_zoom, 2.5f);
    EXPECT_EQ(game.sprites, 77u);
    EXPECT_TRUE(game.benchmark && game.input_smoke_test && game.console_stdio);
    EXPECT_EQ(game.props_mode, 2u);
    // Fatal on null, because the checks after it read through the pointer.
    ASSERT_NE(game.status, nullptr);
    EXPECT_FALSE(game.status->done || game.status->presented || game.status->captured);
    EXPECT_FALSE(game.status->failure.has_value());
    // Each game gets its own status.
    EXPECT_NE(quillon_demo::make_demo_game(options, nullptr, "mods", std::nullopt, "").status, game.status);
}

}  // namespace
