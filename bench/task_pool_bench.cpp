// Throughput of spawning jobs and taking their outcomes: empty jobs show the pool's own
// cost per job (queue, wake-ups, outcome slot); jobs of a few microseconds of work show
// the usual case (path searches, chunk tessellation), where busy workers need no
// wake-up per spawn; the CPU column is the spawning thread's own time.
#include "quillon_tasks/task_pool.hpp"

#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

namespace {

using quillon_tasks::TaskContext;
using quillon_tasks::TaskHandle;
using quillon_tasks::TaskPool;
using quillon_tasks::TaskSpec;

std::uint64_t spin_work(std::uint64_t seed, int rounds) {
    for (int k = 0; k < rounds; ++k) seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return seed;
}

void spawn_and_take(benchmark::State& state, int rounds) {
    TaskPool pool;
    const auto jobs = static_cast<std::size_t>(state.range(0));
    std::vector<TaskHandle<std::uint64_t>> handles;
    handles.reserve(jobs);
    for (auto _ : state) {
        handles.clear();
        for (std::size_t i = 0; i < jobs; ++i) {
            TaskSpec spec = TaskSpec{.name = "bench"};
            spec.order = static_cast<std::int64_t>(i % 7);
            handles.push_back(pool.spawn(spec, [i, rounds](TaskContext&) { return spin_work(i, rounds); }));
        }
        std::uint64_t sum = 0;
        for (auto& handle : handles) {
            while (true) {
                if (auto outcome = handle.try_take()) {
                    sum += outcome->value();
                    break;
                }
                std::this_thread::yield();
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * jobs));
}

void BM_SpawnAndTakeEmpty(benchmark::State& state) { spawn_and_take(state, 0); }
BENCHMARK(BM_SpawnAndTakeEmpty)->Arg(64)->Arg(1024)->Arg(16384)->UseRealTime();

void BM_SpawnAndTakeRealWork(benchmark::State& state) { spawn_and_take(state, 100000); }
BENCHMARK(BM_SpawnAndTakeRealWork)->Arg(64)->Arg(1024)->UseRealTime();

// What a frame pays to hand a burst of real jobs to the pool: only the spawns are timed.
void BM_SpawnBurst(benchmark::State& state) {
    TaskPool pool;
    const auto jobs = static_cast<std::size_t>(state.range(0));
    std::vector<TaskHandle<std::uint64_t>> handles;
    handles.reserve(jobs);
    for (auto _ : state) {
        for (std::size_t i = 0; i < jobs; ++i) {
            handles.push_back(
                pool.spawn(TaskSpec{.name = "burst"}, [i](TaskContext&) { return spin_work(i, 100000); }));
        }
        state.PauseTiming();
        for (auto& handle : handles) {
            while (!handle.is_finished()) std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        handles.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * jobs));
}
BENCHMARK(BM_SpawnBurst)->Arg(16)->Arg(256);

}  // namespace
