// The HUD title, the benchmark report line and the city map's frame.
#include "quillon_demo/render_frame.hpp"

#include "quillon_demo/city_scene.hpp"
#include "quillon_demo/game_ui.hpp"
#include "quillon_demo/logic.hpp"
#include "quillon_demo/time_controls.hpp"

#include "demo_mods_fixture.hpp"

#include <quillon_base/panic.hpp>
#include <quillon_core/state.hpp>
#include <quillon_core/time.hpp>
#include <quillon_input/state/input.hpp>
#include <quillon_localization/localization.hpp>
#include <quillon_render/camera3d_defs.hpp>
#include <quillon_render/layers3d.hpp>
#include <quillon_render/scene.hpp>

#include "quillon_test/log_capture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace {

using namespace quillon_demo;
using quillon_core::game_clock::GameClock;

TEST(RenderFrame, TheHudTitleShowsTimeModeSpeedAndMarks) {
    quillon_demo::testing::BuiltDemo demo(quillon_demo::testing::few_sprites());
    auto& localization = demo.world().resource_mut<quillon_localization::Localization>();
    auto clock = GameClock::create({});
    ASSERT_TRUE(clock);
    // 93784 s = 86400 + 2 * 3600 + 3 * 60 + 4, hence day 1 02:03:04. Days count from 0, as the
    // next title shows.
    EXPECT_EQ(hud_title(93784, *clock, false, localization),
              "quillon demo | day 1 02:03:04 | Strategic x1 | Space: pause, 1-5: speed, T: tactical | WASD: move, "
              "Esc: menu, Q: quit");
    // The speed goes through the request queue and needs apply_requests to take effect, while the
    // pause is set straight on the field. The menu mark comes from the third argument, not from
    // the clock.
    ASSERT_TRUE(clock->request(quillon_core::game_clock::ClockRequest::SetMultiplier{5}));
    clock->apply_requests();
    clock->paused = true;
    EXPECT_THAT(hud_title(0, *clock, true, localization),
                ::testing::HasSubstr("| day 0 00:00:00 | Strategic x5 PAUSED MENU |"));
    // The lag mark is never cleared again, so the German title below carries all three marks and
    // fixes their order: pause, lag, menu.
    clock->lagging = true;
    clock->paused = false;
    EXPECT_THAT(hud_title(59, *clock, false, localization),
                ::testing::HasSubstr("| day 0 00:00:59 | Strategic x5 LAG |"));

    ASSERT_TRUE(localization.set_locale("de"));
    clock->paused = true;
    EXPECT_EQ(hud_title(93784, *clock, true, localization),
              "quillon-Demo | Tag 1 02:03:04 | Strategisch x5 PAUSE VERZUG MENÜ | Leertaste: Pause, 1-5: Tempo, T: "
              "taktisch | WASD: bewegen, Esc: Menü, Q: beenden");
}

// What the window shows as it runs: the clock line in the locale G picks, the menu marked.
TEST(RenderFrame, TheWindowTitleFollowsTheLanguageKeyAndTheMenu) {
    using quillon_input::mapping::Key;
    using quillon_input::state::KeyInput;
    quillon_demo::testing::BuiltDemo demo(quillon_demo::testing::few_sprites());
    // A frame as the window runs it: the frame's schedules, then its render.
    const auto frame = [&] {
        demo.frame();
        demo.app->render_frame();
    };
    // Down and up each get a frame of their own, so the key is released before the next press; G
    // is pressed twice in this test. A title read afterwards is that of the release frame.
    const auto press = [&](Key key) {
        for (bool down : {true, false}) {
            demo.world().resource_mut<quillon_input::state::Input>().push_event(KeyInput{key, down});
            frame();
        }
    };
    const auto title = [&] { return demo.world().resource<time_controls::ClockTitle>().text; };
    frame();
    // MatchesRegex has to match the entire string, hence the closing wildcard, and a bare bar
    // would mean alternation, hence the escapes. The time of day stays open because the frames
    // that ran may have advanced it.
    EXPECT_THAT(title(), ::testing::MatchesRegex("quillon demo \\| day 0 [0-9:]+ \\| Strategic x1 \\| Space: .*"));
    press(Key::KeyG);
    ASSERT_EQ(demo.world().resource<quillon_localization::Localization>().locale(), "de");
    EXPECT_THAT(title(),
                ::testing::MatchesRegex("quillon-Demo \\| Tag 0 [0-9:]+ \\| Strategisch x1 \\| Leertaste: .*"));
    press(Key::Escape);
    EXPECT_THAT(title(), ::testing::HasSubstr(" x1 MENÜ | "));
    // The menu is still open from the Escape above, so switching back must translate its mark as
    // well, from MENÜ to MENU.
    press(Key::KeyG);
    EXPECT_THAT(title(), ::testing::StartsWith("quillon demo | day 0 "));
    EXPECT_THAT(title(), ::testing::HasSubstr(" x1 MENU | Space: pause"));
    EXPECT_THAT(title(), ::testing::Not(::testing::HasSubstr("M5")));
}

// With the times 0 to 299, each sorted element equals its own index, so the printed value names
// the element taken: 300 * 0.5 = 150 and 300 * 0.95 = 285. Unsorted, element 150 would be 149. The
// frame rate comes from the elapsed time instead: 300 / 2.5 s = 120.
TEST(RenderFrame, TheBenchmarkLineTakesElements150And285OfTheSortedTimes) {
    std::vector<double> times(300);
    std::iota(times.rbegin(), times.rend(), 0.0);  // 299 down to 0: sorting is the line's job
    EXPECT_EQ(benchmark_line(times, 2.5, 10000, 3, 1),
              "Benchmark: sprites=10000, draw_calls=3, atlas_pages=1, frames=300, fps=120.0, median_ms=150.000, "
              "p95_ms=285.000");
}

}  // namespace

namespace {

/// A world with what the render system reads, the city map of a benchmark run in the
/// render scene.
struct CityFrame {
    // No app is built: the resources are inserted by hand, and the tests call enter_city and the
    // render system directly. A resource the system comes to require must be added here too. The
    // zoom range takes in the 0.12 that the benchmark flight is expected to set.
    CityFrame() {
        world.insert_resource(quillon_core::game_clock::GameTime{});
        world.insert_resource(GameClock::create({}).value());
        world.insert_resource(time_controls::ClockTitle{});
        world.insert_resource(DemoState{});
        world.insert_resource(quillon_render::RenderDiagnostics{});
        world.insert_resource(quillon_render::FrameCapture{});
        world.insert_resource(quillon_render::RenderScene{});
        world.insert_resource(quillon_core::app::ExitRequested{});
        world.insert_resource(quillon_core::state::State<scenes::Scene>{scenes::Scene::City});
        controls::Controls controls;
        controls.min_zoom = 0.1f;
        controls.max_zoom = 50.0f;
        world.insert_resource(controls);
        // The game UI's frame is left out: these frames are about the city's map.
        ui::GameUi game_ui;
        game_ui.disabled = true;
        world.insert_resource(std::move(game_ui));
        state.status = std::make_shared<RunStatus>();
    }
    // The tests vary only the benchmark flag; parked and zoom are empty optionals that no test
    // fills. Without this call the scene state says City, but no city has been entered.
    void enter(bool benchmark) {
        city::enter_city(world, {.city_map = parked,
                                 .zoom = zoom,
                                 .benchmark = benchmark,
                                 .props = PropsMode::NotGiven,
                                 .font_family = "DejaVu Sans"});
    }
    quillon_ecs::World world;
    RenderFrameState state;
    std::optional<quillon_render::vector::map::VectorMap> parked;
    std::optional<float> zoom;
};

TEST(RenderFrame, BenchmarkFlightMovesTheCityMapAndRaisesItsPeaks) {
    CityFrame frame;
    frame.enter(true);
    // The reference is read again after both renders, so the system has to change this map in
    // place rather than put another in the scene. Dereferencing it relies on enter having run.
    auto& map = *frame.world.resource_mut<quillon_render::RenderScene>().vector_map;
    // The statistics are set by hand, and the render system is expected to carry them into the
    // city's peaks.
    map.stats.drawn_chunks = 14;
    map.stats.load_ms = 1.25;
    render_frame_system(frame.state, frame.world);
    const auto& controls = frame.world.resource<controls::Controls>();
    EXPECT_NEAR(controls.zoom, 0.12f, 1e-4f);
    EXPECT_NEAR(map.camera.center[0], 3000.0, 1e-3);
    EXPECT_NEAR(map.camera.center[1], 0.0, 1e-3);
    // At a zoom of 0.12 this is about 41.67 metres per pixel. The expectation divides by the
    // stored float, not by the literal 0.12, whose rounding difference would exceed the tolerance
    // of 1e-9.
    EXPECT_NEAR(map.camera.meters_per_pixel, 5.0 / controls.zoom, 1e-9);
    const auto& city = frame.world.resource<city::CityState>();
    EXPECT_EQ(city.peak_drawn_chunks, 14u);
    EXPECT_EQ(city.max_load_ms, 1.25);

    // A NaN load time keeps the peak; the game UI's brightness reaches the map, which it
    // marks present.
    map.stats.load_ms = std::nan("");
    quillon_ui::model::model_set(frame.world.resource_mut<ui::GameUi>().model, "map.brightness",
                                 quillon_ui::model::UiValue::number(0.5));
    render_frame_system(frame.state, frame.world);
    EXPECT_EQ(frame.world.resource<city::CityState>().max_load_ms, 1.25);
    // Exact equality is fine here, as 0.5 has an exact float value.
    EXPECT_EQ(map.tint, 0.5f);
    const auto* present = quillon_ui::model::model_get(frame.world.resource<ui::GameUi>().model, "map.present");
    ASSERT_NE(present, nullptr);
    EXPECT_EQ(present->as<quillon_ui::model::UiValue::Bool>()->value, true);
}

TEST(RenderFrame, AFailed3dCollectionIsLogged) {
    CityFrame frame;
    // A camera whose definition looks straight down cannot be converted.
    frame.world.spawn(quillon_render::mesh3d::ecs::ActiveCamera3d{},
                      quillon_render::mesh3d::defs::Camera3dDef{.orbit = {.radius = 5, .pitch_deg = 90}});
    // The capture starts after the spawn, so it holds what the render logs. The call is expected
    // to return normally: the bad camera costs an error line, not the frame.
    quillon_test::LogCapture log;
    render_frame_system(frame.state, frame.world);
    EXPECT_THAT(log.lines, ::testing::Contains("ERROR quillon_demo::mesh3d mesh3d collect: invalid Camera3dDef orbit"));
}

TEST(RenderFrame, CityOverlaysWithoutTextSystemStopTheProgram) {
    CityFrame frame;
    frame.enter(false);
    // Makes sure there are overlays to draw, so that the panic below has its cause. The benchmark
    // test renders in a world equally without a text system and doesn't panic; the flag passed to
    // enter makes the difference.
    ASSERT_TRUE(frame.world.resource<city::CityState>().markers.has_value());
    EXPECT_THROW(render_frame_system(frame.state, frame.world), quillon::Panic);
}

}  // namespace
