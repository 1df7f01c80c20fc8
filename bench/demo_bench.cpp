// The demo's headless start over the repository's mods: building the game (mods,
// definitions, fonts, translations, input map, clock, actions, systems) and reaching the
// first simulation tick, and a whole default headless run of 120 ticks.
//
// BM_PathfindSceneSteps: the pathfind scene, 1,200 frames of one fixed step each (the
// walkers ask for a path whenever they reach a target); wall time per frame, with the
// worst frame, the 99th percentile and the median as counters (milliseconds), and the
// worst and the median of the frames whose step answered a path request.
//
// BM_FramesBesideAForeignSlotFile: frames with and without a large file in the saves folder
// that is named as a slot but is no save (see there).
#include "quillon_demo/build.hpp"
#include "quillon_demo/entry.hpp"

#include <quillon/headless.hpp>
#include <quillon_core/time.hpp>
#include <quillon_pathfinding/service.hpp>

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

struct AnsweredPaths {
    static constexpr std::string_view type_path = "bench::AnsweredPaths";
    std::size_t count = 0;
};

void BM_PathfindSceneSteps(benchmark::State& state) {
    constexpr std::size_t FRAMES = 1200;
    std::vector<double> steps;
    std::vector<double> answering;
    for (auto _ : state) {
        state.PauseTiming();
        quillon_demo::DemoGame game = demo_game(quillon_demo::scenes::Scene::Pathfind);
        auto app = quillon_demo::build_demo_game(demo_config(), quillon::plugins::engine_plugins(), game);
        if (!app) std::abort();
        app->world().insert_resource(AnsweredPaths{});
        app->world().add_observer<quillon_pathfinding::service::PathReady>(
            "bench::count_answers",
            [](quillon_ecs::World& world, const auto&) { ++world.resource_mut<AnsweredPaths>().count; });
        state.ResumeTiming();
        for (std::size_t i = 0; i < FRAMES; ++i) {
            const std::size_t answered = app->world().resource<AnsweredPaths>().count;
            const auto start = Clock::now();
            app->step(quillon_core::Duration::from_nanos(16'666'667));
            app->render_frame();
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (i == 0) continue;  // the scene's start-up
            steps.push_back(ms);
            if (app->world().resource<AnsweredPaths>().count != answered) answering.push_back(ms);
        }
        state.PauseTiming();
        { const quillon_core::app::App dropped = std::move(*app); }
        state.ResumeTiming();
    }
    std::sort(steps.begin(), steps.end());
    std::sort(answering.begin(), answering.end());
    state.counters["worst_ms"] = steps.back();
    state.counters["p99_ms"] = steps[steps.size() * 99 / 100];
    state.counters["median_ms"] = steps[steps.size() / 2];
    if (!answering.empty()) {
        state.counters["answering_worst_ms"] = answering.back();
        state.counters["answering_median_ms"] = answering[answering.size() / 2];
    }
}
BENCHMARK(BM_PathfindSceneSteps)->Unit(benchmark::kMillisecond);

// BM_FramesBesideAForeignSlotFile: the sprites scene's frames while the saves folder holds
// a 127 MiB file named as a slot that is no save, against the same frames without it. One
// App runs batches of 60 frames (one second of frame time, so one reading of the slot
// list each) in turns, the file moved into the saves folder for every other batch; the
// counters are the frames per second of each kind and their ratio.
void BM_FramesBesideAForeignSlotFile(benchmark::State& state) {
    constexpr int BATCH = 60;
    std::string pattern = (std::filesystem::temp_directory_path() / "quillon-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    const std::filesystem::path dir(pattern);
    const std::filesystem::path saves = dir / "quillon_demo" / "saves";
    std::filesystem::create_directories(saves);
    const std::filesystem::path away = dir / "foreign.qsav";
    const std::filesystem::path inside = saves / "foreign.qsav";
    {
        std::ofstream out(away, std::ios::binary);
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 127; ++i) out << block;
    }
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
    quillon_demo::DemoGame game = demo_game();
    auto app = quillon_demo::build_demo_game(demo_config(), quillon::plugins::engine_plugins(), game);
    if (!app) std::abort();
    const auto run_batch = [&] {
        const auto start = Clock::now();
        for (int i = 0; i < BATCH; ++i) {
            app->step(quillon_core::Duration::from_nanos(16'666'667));
            app->render_frame();
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    run_batch();  // the scene's start-up
    double without = 0;
    double with = 0;
    for (auto _ : state) {
        without += run_batch();
        std::filesystem::rename(away, inside);
        with += run_batch();
        std::filesystem::rename(inside, away);
    }
    const double frames = static_cast<double>(state.iterations()) * BATCH;
    state.counters["fps_without"] = frames / without;
    state.counters["fps_with"] = frames / with;
    state.counters["with_over_without"] = without / with;
    { const quillon_core::app::App dropped = std::move(*app); }
    ::unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_FramesBesideAForeignSlotFile)->Unit(benchmark::kMillisecond)->MinTime(5.0);

}  // namespace
