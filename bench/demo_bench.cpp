// The demo's headless start over the repository's mods: building the game (mods,
// definitions, fonts, translations, input map, clock, actions, systems) and reaching the
// first simulation tick, and a whole default headless run of 120 ticks.
#include "quillon_demo/build.hpp"
#include "quillon_demo/entry.hpp"

#include <quillon/headless.hpp>
#include <quillon_core/time.hpp>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

quillon_demo::DemoGame demo_game() {
    quillon_demo::DemoOptions options;
    options.headless = true;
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

}  // namespace
