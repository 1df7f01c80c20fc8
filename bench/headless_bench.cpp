// The headless run (quillon::runtime::run_headless) over a small game built the way a
// game builds its App: the engine plugins, then 1,000 entities in a 2D hierarchy (100
// roots with 9 children each), 100 repeating timers and a system that turns every root
// each fixed step, so that propagation and the timers have work in every frame.
//
// BM_HeadlessRun: frames per second of the loop alone (the build is measured apart and
// left out of the rate). BM_HeadlessFirstTick: a whole run of one tick, from the call to
// its return, with the times from the call to the end of the game's build and to the
// first tick's FixedUpdate as counters.

#include "quillon/headless.hpp"

#include <quillon_core/app.hpp>
#include <quillon_core/timers.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_ecs/ecs.hpp>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

using quillon::runtime::GameSetup;
using quillon::runtime::RunError;
using quillon_core::app::App;
using quillon_core::app::CoreSchedule;
using quillon_core::transform::Transform2d;
using quillon_ecs::ChildOf;
using quillon_ecs::World;
using Clock = std::chrono::steady_clock;

constexpr int ROOTS = 100;
constexpr int CHILDREN = 9;
constexpr int TIMERS = 100;

struct Root {
    static constexpr std::string_view type_path = "bench::Root";
};

// When the build ended and when the first tick ran, read after the run.
struct Marks {
    Clock::time_point built;
    std::optional<Clock::time_point> first_tick;
};

class BenchGame final : public GameSetup {
public:
    explicit BenchGame(Marks& marks) : marks_(marks) {}

    BuildResult build(quillon_core::time::SimulationConfig config, quillon::plugins::PluginList plugins) override {
        auto app = App::create(config);
        if (!app) return quillon::unexpected(RunError(RunError::InvalidConfig{std::string(app.error())}));
        if (auto added = app->add_plugins(std::move(plugins)); !added) {
            return quillon::unexpected(RunError(RunError::Game{std::move(added).error()}));
        }
        World& world = app->world();
        for (int r = 0; r < ROOTS; ++r) {
            const auto root = world.spawn(Transform2d{.translation = {float(r), 0.0f}}, Root{});
            for (int c = 0; c < CHILDREN; ++c) {
                world.spawn(Transform2d{.translation = {1.0f, float(c)}}, ChildOf(root));
            }
        }
        using quillon_core::timers::Ticks;
        using quillon_core::timers::Timer;
        using quillon_core::timers::TimerClock;
        for (int t = 0; t < TIMERS; ++t) {
            world.spawn(Timer::every(TimerClock::Simulation, Ticks{static_cast<std::uint64_t>(t % 10 + 1)}));
        }
        app->add_systems(CoreSchedule::FixedUpdate,
                         quillon_ecs::system("turn roots", [](World& w) {
                             quillon_ecs::QueryState<Transform2d, quillon_ecs::With<Root>> roots;
                             roots.for_each(w, [](Transform2d& transform) { transform.rotation += 0.01f; });
                         }).in_set(quillon_core::app::SimulationSet::Logic));
        Marks* marks = &marks_;
        app->add_systems(CoreSchedule::FixedUpdate, quillon_ecs::system("first tick", [marks](World& w) {
                             if (!marks->first_tick && w.resource<quillon_core::time::SimulationTime>().tick == 1) {
                                 marks->first_tick = Clock::now();
                             }
                         }));
        marks_.built = Clock::now();
        return std::move(*app);
    }

private:
    Marks& marks_;
};

App run(std::uint64_t ticks, Marks& marks) {
    auto app = quillon::runtime::run_headless(std::make_unique<BenchGame>(marks), {.ticks = ticks});
    if (!app) std::abort();
    return std::move(*app);
}

void BM_HeadlessRun(benchmark::State& state) {
    const auto ticks = static_cast<std::uint64_t>(state.range(0));
    double loop_seconds = 0.0;
    for (auto _ : state) {
        Marks marks;
        App app = run(ticks, marks);
        loop_seconds += std::chrono::duration<double>(Clock::now() - marks.built).count();
        state.PauseTiming();
        { App released = std::move(app); }
        state.ResumeTiming();
    }
    state.counters["frames_per_second"] = static_cast<double>(ticks * state.iterations()) / loop_seconds;
}
BENCHMARK(BM_HeadlessRun)->Arg(600)->Unit(benchmark::kMillisecond);

void BM_HeadlessFirstTick(benchmark::State& state) {
    double to_built = 0.0;
    double to_first_tick = 0.0;
    for (auto _ : state) {
        Marks marks;
        const Clock::time_point called = Clock::now();
        App app = run(1, marks);
        to_built += std::chrono::duration<double, std::micro>(marks.built - called).count();
        to_first_tick += std::chrono::duration<double, std::micro>(*marks.first_tick - called).count();
        state.PauseTiming();
        { App released = std::move(app); }
        state.ResumeTiming();
    }
    state.counters["us_to_built"] = to_built / static_cast<double>(state.iterations());
    state.counters["us_to_first_tick"] = to_first_tick / static_cast<double>(state.iterations());
}
BENCHMARK(BM_HeadlessFirstTick)->Unit(benchmark::kMicrosecond);

}  // namespace
