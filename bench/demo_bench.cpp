// The demo's headless start over the repository's mods: building the game (mods,
// definitions, fonts, translations, input map, clock, actions, systems) and reaching the
// first simulation tick, and a whole default headless run of 120 ticks.
//
// BM_PathfindSceneSteps: the pathfind scene, 1,200 frames of one fixed step each (the
// walkers ask for a path whenever they reach a target); wall time per frame, with the
// worst frame, the 99th percentile and the median as counters (milliseconds).
#include "quillon_demo/build.hpp"
#include "quillon_demo/entry.hpp"

#include <quillon/headless.hpp>
#include <quillon_core/time.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

quillon_demo::DemoGame demo_game(std::optional<quillon_demo::scenes::Scene> scene = std::nullopt) {
    quillon_demo::DemoOptions options;
    options.headless = true;
    options.scene = scene;
    auto root = quillon_vfs::DirSource::create(quillon_demo::default_mods_dir());
    if (!root) std::abort();
    return quillon_demo::make_demo_game(options, *root, quillon_demo::default_mods_dir(), std::nullopt, "");
}

quillon_core::time::SimulationConfig demo_config() {
    quillon_core::time::SimulationConfig config;
    config.scale_steps_by_clock = true;
    return config;
}

void BM_DemoFirstTick(benchmark::State& state) {
    double to_built = 0;
    double to_first_tick = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        quillon_demo::DemoGame game = demo_game();
        auto app = quillon_demo::build_demo_game(demo_config(), quillon::plugins::engine_plugins(), game);
        if (!app) std::abort();
        const auto built = Clock::now();
        while (app->world().resource<quillon_core::time::SimulationTime>().tick == 0) {
            app->step(quillon_core::Duration::from_nanos(16'666'667));
            app->render_frame();
        }
        const auto ticked = Clock::now();
        to_built += std::chrono::duration<double, std::micro>(built - start).count();
        to_first_tick += std::chrono::duration<double, std::micro>(ticked - start).count();
        state.PauseTiming();
        { const quillon_core::app::App dropped = std::move(*app); }
        state.ResumeTiming();
    }
    state.counters["us_to_built"] = to_built / static_cast<double>(state.iterations());
    state.counters["us_to_first_tick"] = to_first_tick / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DemoFirstTick)->Unit(benchmark::kMillisecond);

void BM_DemoHeadlessRun(benchmark::State& state) {
    for (auto _ : state) {
        const quillon::runtime::HeadlessConfig config{.simulation = demo_config(), .ticks = 120, .seed = 42};
        auto app = quillon::runtime::run_headless(std::make_unique<quillon_demo::DemoSetup>(demo_game()), config);
        if (!app) std::abort();
        benchmark::DoNotOptimize(app->world().resource<quillon_core::time::SimulationTime>().tick);
    }
}
BENCHMARK(BM_DemoHeadlessRun)->Unit(benchmark::kMillisecond);

void BM_PathfindSceneSteps(benchmark::State& state) {
    constexpr std::size_t FRAMES = 1200;
    std::vector<double> frame_ms;
    frame_ms.reserve(FRAMES * 8);
    for (auto _ : state) {
        state.PauseTiming();
        quillon_demo::DemoGame game = demo_game(quillon_demo::scenes::Scene::Pathfind);
        auto app = quillon_demo::build_demo_game(demo_config(), quillon::plugins::engine_plugins(), game);
        if (!app) std::abort();
        state.ResumeTiming();
        for (std::size_t i = 0; i < FRAMES; ++i) {
            const auto start = Clock::now();
            app->step(quillon_core::Duration::from_nanos(16'666'667));
            app->render_frame();
            frame_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        state.PauseTiming();
        { const quillon_core::app::App dropped = std::move(*app); }
        state.ResumeTiming();
    }
    // The first frame runs the scene's start-up; it is left out.
    std::vector<double> steps;
    for (std::size_t i = 0; i < frame_ms.size(); ++i) {
        if (i % FRAMES != 0) steps.push_back(frame_ms[i]);
    }
    std::sort(steps.begin(), steps.end());
    state.counters["worst_ms"] = steps.back();
    state.counters["p99_ms"] = steps[steps.size() * 99 / 100];
    state.counters["median_ms"] = steps[steps.size() / 2];
}
BENCHMARK(BM_PathfindSceneSteps)->Unit(benchmark::kMillisecond);

}  // namespace
