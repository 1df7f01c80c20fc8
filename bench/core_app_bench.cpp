// Frames per second of a headless frame loop: App::step with exactly one fixed step
// followed by App::render_frame, through all nine schedules with their system sets and
// no systems, as the headless run drives them.

#include <quillon_core/app.hpp>
#include <quillon_core/game_clock.hpp>

#include <benchmark/benchmark.h>

namespace {

using quillon_core::app::App;

App make_app(bool game_clock) {
    quillon_core::time::SimulationConfig config;
    config.scale_steps_by_clock = game_clock;
    auto app = App::create(config);
    if (!app) std::abort();
    if (game_clock && !app->configure_game_time({})) std::abort();
    return std::move(app).value();
}

void run_frames(benchmark::State& state, bool game_clock) {
    App app = make_app(game_clock);
    const quillon_core::Duration step = app.config().fixed_step;
    for (auto _ : state) {
        benchmark::DoNotOptimize(app.step(step));
        app.render_frame();
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The nine schedules, no game clock: Startup once, then FrameStart, one FixedStart and
// FixedUpdate, Update and Render per frame.
void BM_HeadlessFrame(benchmark::State& state) { run_frames(state, false); }
BENCHMARK(BM_HeadlessFrame);

// With the default game clock and fixed steps scaled by it: a game tick (with its events
// and the three game-tick schedules) falls due every tenth frame.
void BM_HeadlessFrameWithGameClock(benchmark::State& state) { run_frames(state, true); }
BENCHMARK(BM_HeadlessFrameWithGameClock);

}  // namespace
