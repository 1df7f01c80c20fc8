/*
 * Keeps the window title, city map, UI, overlays and 3D snapshot current on each render pass, and
 * drives the unattended modes: smoke test, capture and benchmark. add_render_system builds one
 * RenderFrameState from the game's options, and the system it registers passes that state to
 * render_frame_system, which calls the helpers in a fixed order. The helpers exchange data through
 * world resources such as RenderScene, FrameCapture and RenderDiagnostics. Results go into the
 * shared status object; failures, a finished benchmark and a capture that ends the run also raise
 * ExitRequested.
 */
#include "quillon_demo/render_frame.hpp"

#include "quillon_demo/city_scene.hpp"
#include "quillon_demo/controls.hpp"
#include "quillon_demo/game_ui.hpp"
#include "quillon_demo/logic.hpp"
#include "quillon_demo/report_line.hpp"
#include "quillon_demo/stage_view.hpp"
#include "quillon_demo/time_controls.hpp"
#include "quillon_demo/ui_frame.hpp"

#include <quillon/agent/screenshot.hpp>
#include <quillon/window_resources.hpp>
#include <quillon/window_state.hpp>
#include <quillon_base/log.hpp>
#include <quillon_core/state.hpp>
#include <quillon_core/time.hpp>
#include <quillon_localization/localization.hpp>
#include <quillon_render/extract3d.hpp>
#include <quillon_render/scene.hpp>
#include <quillon_render/text.hpp>
#include <quillon_window/window.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace quillon_demo {

using quillon_core::game_clock::ClockMode;
using quillon_core::game_clock::GameClock;

namespace {

// Does not abandon the frame by itself: a caller that must do no more work has to return. A second
// failure replaces the first message.
void fail_run(RunStatus& status, quillon_ecs::World& world, std::string message) {
    {
        // The inner block releases the lock before the world is touched, so the mutex covers only
        // the message.
        const std::lock_guard lock(status.failure_mutex);
        status.failure = std::move(message);
    }
    world.resource_mut<quillon_core::app::ExitRequested>().value = true;
}

// Builds the text on every call but touches the window only when it differs from the one kept in
// ClockTitle. Without a Localization the title stays as it is.
void update_title(quillon_ecs::World& world) {
    auto* localization = world.get_resource_mut<quillon_localization::Localization>();
    if (localization == nullptr) return;
    const std::string title =
        hud_title(world.resource<quillon_core::game_clock::GameTime>().seconds, world.resource<GameClock>(),
                  world.resource<controls::Controls>().menu_open, *localization);
    auto& last = world.resource_mut<time_controls::ClockTitle>();
    if (last.text == title) return;
    if (const auto* handle = world.get_resource<quillon::window::WindowHandle>()) handle->window().set_title(title);
    last.text = title;
}

// Saves a completed capture, or asks the renderer for one once enough frames were shown.
void handle_capture(RenderFrameState& state, quillon_ecs::World& world, std::uint64_t frames) {
    auto& capture = world.resource_mut<quillon_render::FrameCapture>();
    if (!capture.image) {
        // Repeats the request on each frame until an image arrives; once the path has been taken
        // below, no further request is made.
        if (frames >= CAPTURE_AFTER_FRAMES && state.capture_path) capture.requested = true;
        return;
    }
    const quillon_render::CaptureImage image = std::move(*capture.image);
    // Moving out of an optional leaves it engaged, so without the reset the next frame would take
    // the emptied image for a new capture. The path below is cleared for the same reason.
    capture.image.reset();
    if (!state.capture_path) return;
    const std::filesystem::path path = std::move(*state.capture_path);
    state.capture_path.reset();
    auto png = quillon::agent::encode_screenshot_png(image);
    // The path is already gone by now, so a failed encode or write ends the run instead of being
    // retried.
    if (!png) return fail_run(*state.status, world, std::move(png).error());
    // Atomically: a failed or interrupted write never leaves a truncated picture.
    if (auto written = quillon::agent::write_screenshot_file(path.native(), *png); !written) {
        return fail_run(*state.status, world, fmt::format("--capture: {}: {}", path.native(), written.error()));
    }
    // Set only after the write succeeded, so the flag implies a finished file.
    state.status->captured.store(true);
    report_line(state.out, state.agent_mode,
                fmt::format("Captured {}x{}: {}", image.width, image.height, path.native()));
    if (state.exit_after_capture) {
        state.status->done.store(true);
        world.resource_mut<quillon_core::app::ExitRequested>().value = true;
    }
}

// The first sampled frame only sets the start and adds no interval. With a count that rises by
// one, the samples from BENCHMARK_WARMUP_FRAMES up to BENCHMARK_FRAMES later give exactly
// BENCHMARK_FRAMES intervals, the number benchmark_line divides by the elapsed seconds.
void time_benchmark(RenderFrameState& state, quillon_ecs::World& world, std::uint64_t frames) {
    // If the system runs again before the renderer's count has moved, the last check keeps the
    // same frame from being timed twice.
    if (!state.benchmark || frames < BENCHMARK_WARMUP_FRAMES || frames == state.bench_last_frame) return;
    state.bench_last_frame = frames;
    const auto now = quillon::MonotonicClock::now();
    if (!state.bench_start) state.bench_start = now;
    if (state.bench_last) {
        const auto elapsed = std::max(now - *state.bench_last, quillon::MonotonicClock::duration::zero());
        state.frame_times_ms.push_back(std::chrono::duration<double, std::milli>(elapsed).count());
    }
    state.bench_last = now;
    if (frames < BENCHMARK_WARMUP_FRAMES + BENCHMARK_FRAMES) return;
    const double seconds = std::chrono::duration<double>(now - *state.bench_start).count();
    if (state.city_first) {
        const auto& scene = world.resource<quillon_render::RenderScene>();
        report_line(state.out, state.agent_mode,
                    city::city_stats_line(world.get_resource<city::CityState>(),
                                          scene.vector_map ? &scene.vector_map->stats : nullptr));
    }
    const auto& diagnostics = world.resource<quillon_render::RenderDiagnostics>();
    report_line(state.out, state.agent_mode,
                benchmark_line(state.frame_times_ms, seconds, diagnostics.sprites, diagnostics.draw_calls,
                               diagnostics.atlas_pages));
    state.status->done.store(true);
    world.resource_mut<quillon_core::app::ExitRequested>().value = true;
}

// The city's map follows the controls (flown along the benchmark path in benchmark runs)
// and the city's peaks follow the map's statistics.
void update_city_map(quillon_ecs::World& world, std::uint64_t frames) {
    auto& scene = world.resource_mut<quillon_render::RenderScene>();
    if (!scene.vector_map) return;
    auto* city = world.get_resource_mut<city::CityState>();
    auto& controls = world.resource_mut<controls::Controls>();
    // Moves the controls before apply_map_view reads them, so the map shows this frame's point on
    // the path and not the previous one.
    if (city != nullptr && city->benchmark) city::benchmark_camera(controls, frames);
    std::optional<double> brightness;
    if (auto* game_ui = world.get_resource_mut<ui::GameUi>()) {
        using quillon_ui::model::UiValue;
        // Anything but a number under this key leaves the map's current tint alone.
        if (const UiValue* value = quillon_ui::model::model_get(game_ui->model, "map.brightness")) {
            if (const auto* number = value->as<UiValue::Number>()) brightness = number->value;
        }
        quillon_ui::model::model_set(game_ui->model, "map.present", UiValue::boolean(true));
    }
    const auto* window = world.get_resource<quillon::runtime::WindowState>();
    // A window of zero width leaves the tint, view and peaks as they were, though the UI model has
    // already been told that a map is present.
    if (window != nullptr && window->width == 0) return;
    if (brightness) scene.vector_map->tint = static_cast<float>(*brightness);
    city::apply_map_view(*scene.vector_map, controls);
    if (city != nullptr) city->raise_peaks(scene.vector_map->stats);
}

// The city's markers and street names over the map (in the map's view: the stage below the
// top bar, else the window, else 960 × 540), while the city has a marker layer.
void draw_city_overlays(quillon_ecs::World& world) {
    const auto* city = world.get_resource<city::CityState>();
    if (city == nullptr || !city->markers || !world.resource<quillon_render::RenderScene>().vector_map) return;
    const auto view = stage::view_rect(world);
    const auto* window = world.get_resource<quillon::runtime::WindowState>();
    const float width = view ? view->width : window != nullptr ? static_cast<float>(window->width) : 960.0f;
    const float height = view ? view->height : window != nullptr ? static_cast<float>(window->height) : 540.0f;
    if (width < 1 || height < 1) return;
    // Gives the closure the world and the mutable city state side by side, as build_city_overlays
    // needs both.
    world.resource_scope<city::CityState>([&](quillon_ecs::World& w, city::CityState& state) {
        if (!state.markers) return;
        if (!city::build_city_overlays(w, *state.markers, state.names, width, height)) {
            // The overlays need the text system: stop with the missing-resource message.
            (void)w.resource<quillon_render::text::TextSystem>();
        }
    });
}

}  // namespace

RenderFrameState render_frame_state(const DemoGame& game) {
    RenderFrameState state;
    state.capture_path = game.capture_path;
    if (game.input_smoke_test) state.smoke = input_smoke::SmokeState{};
    state.status = game.status;
    // A capture ends the run only when neither a tick limit nor a benchmark is set. In a
    // benchmark, leaving at the capture could cut the measurement short; that run exits after its
    // own report.
    state.exit_after_capture = game.capture_path.has_value() && !game.tick_limit && !game.benchmark;
    state.benchmark = game.benchmark;
    state.agent_mode = game.console_stdio;
    state.city_first = game.first_scene == scenes::Scene::City;
    return state;
}

// Days count from 0 and the clock wraps within the day: 90061 seconds give day 1 and 01:01:01,
// from 90061 / 86400 = 1, 25 hours % 24 = 1, 1501 minutes % 60 = 1 and 1 second over. Each mark
// brings its own leading space, so a clock without marks leaves no gap after the multiplier.
std::string hud_title(std::uint64_t seconds, const GameClock& clock, bool menu_open,
                      quillon_localization::Localization& localization) {
    const quillon_fluent::Arguments day{{"day", fmt::format("{}", seconds / 86400)}};
    std::string marks;
    if (clock.paused) marks += " " + localization.text("demo:hud-paused");
    if (clock.lagging) marks += " " + localization.text("demo:hud-lag");
    if (menu_open) marks += " " + localization.text("demo:hud-menu");
    std::string title = fmt::format(
        "{} | {} {:02}:{:02}:{:02} | {} x{}{} | {}", localization.text("demo:title"),
        localization.format("demo:hud-day", &day).text, (seconds / 3600) % 24, (seconds / 60) % 60, seconds % 60,
        localization.text(clock.mode == ClockMode::Strategic ? "demo:hud-strategic" : "demo:hud-tactical"),
        clock.effective_multiplier(), marks, localization.text("demo:hud-keys"));
    // The window draws the title as it stands: no bidirectional isolation marks.
    quillon_localization::strip_isolation_marks(title);
    return title;
}

// Takes the times by value because it sorts them, which leaves the caller's list in frame order.
std::string benchmark_line(std::vector<double> frame_times_ms, double seconds, std::uint32_t sprites,
                           std::uint32_t draw_calls, std::uint32_t atlas_pages) {
    // strong_order ranks every double, NaN included, so the comparison stays a valid ordering for
    // std::sort; a plain < would not with a NaN in the list.
    std::sort(frame_times_ms.begin(), frame_times_ms.end(),
              [](double a, double b) { return std::strong_order(a, b) < 0; });
    // The rate uses BENCHMARK_FRAMES while "frames=300" in the text below is a literal, so the two
    // must change together. A duration of zero gives infinity instead of a division by zero.
    const double fps =
        seconds > 0.0 ? static_cast<double>(BENCHMARK_FRAMES) / seconds : std::numeric_limits<double>::infinity();
    const std::size_t n = frame_times_ms.size();
    // With 300 samples the median is element 150, the upper of the two middle ones, and p95 is
    // element 285. Both indices stay below n for a non-empty list; an empty one reports 0.
    const double median = n == 0 ? 0.0 : frame_times_ms[n / 2];
    const double p95 = n == 0 ? 0.0 : frame_times_ms[n * 95 / 100];
    return fmt::format(
        "Benchmark: sprites={}, draw_calls={}, atlas_pages={}, frames=300, fps={:.1f}, median_ms={:.3f}, p95_ms={:.3f}",
        sprites, draw_calls, atlas_pages, fps, median, p95);
}

namespace {

// The frame's 3D snapshot from the world's 3D entities (nothing without a 3D camera), taken
// last so that it shows what the frame's steps moved.
void collect_scene3d(quillon_ecs::World& world) {
    auto collected =
        quillon_render::with_render_scene(world, [](quillon_ecs::World& w, quillon_render::RenderScene& s) {
            return quillon_render::mesh3d::ecs::collect_mesh3d(w, s);
        });
    // A failed collection is only logged and the run goes on, unlike a failed capture or smoke
    // step.
    if (!collected) quillon::log::error("quillon_demo::mesh3d", "mesh3d collect: {}", collected.error().to_string());
}

}  // namespace

// The order matters: the map is updated before the UI and the overlays so that they work with this
// frame's view. A smoke failure returns early and skips everything after it, while a capture
// failure lets the remaining steps run.
void render_frame_system(RenderFrameState& state, quillon_ecs::World& world) {
    update_title(world);
    const std::uint64_t frames = world.resource<quillon_render::RenderDiagnostics>().frame_count;
    update_city_map(world, frames);
    // Counts runs of this system, separately from the renderer's frame_count read above. It is
    // raised first, so the UI gets a number that includes the current run.
    world.resource_mut<DemoState>().rendered_frames += 1;
    const std::uint64_t rendered = world.resource<DemoState>().rendered_frames;
    world.resource_scope<quillon_render::RenderScene>(
        [rendered](quillon_ecs::World& w, quillon_render::RenderScene& scene) {
            ui::update_game_ui(rendered, w, scene);
        });
    if (frames != 0) state.status->presented.store(true);
    if (state.smoke) {
        const auto step = input_smoke::input_smoke_step(*state.smoke, world, frames, state.out);
        if (step.failure) return fail_run(*state.status, world, *step.failure);
        // A pass sets done without raising ExitRequested, and the rest of the frame still runs.
        if (step.passed) state.status->done.store(true);
    }
    handle_capture(state, world, frames);
    time_benchmark(state, world, frames);
    draw_city_overlays(world);
    collect_scene3d(world);
}

void add_render_system(quillon_core::app::App& app, const DemoGame& game) {
    // The closure holds shared ownership, so the state lives as long as the system and its copies
    // work on one object; capture and benchmark progress carries over between frames.
    auto state = std::make_shared<RenderFrameState>(render_frame_state(game));
    app.add_systems(
        quillon_core::app::CoreSchedule::Render,
        quillon_ecs::system("quillon_demo::DemoGame::add_render_system::{{closure}}", [state](
                                                                                          quillon_ecs::World& world) {
            render_frame_system(*state, world);
        }).ambiguous_with_all());
}

}  // namespace quillon_demo
