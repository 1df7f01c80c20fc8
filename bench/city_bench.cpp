// The synthetic city generator: chunks per second over the 10 × 10 chunks of the city
// (cycled), with no trees, polygon trees and stamp trees, labels on; and the same chunks
// through the vector source interface (generation plus the move into the map's records).
#include "quillon_demo/synthetic_city.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using quillon_demo::PropsMode;
using quillon_demo::synthetic::SyntheticCity;

PropsMode mode(const benchmark::State& state) { return static_cast<PropsMode>(state.range(0)); }

void generate_chunk(benchmark::State& state) {
    const SyntheticCity city(10000.0, 7, 5, 20, mode(state), true);
    std::int32_t n = 0;
    std::size_t polygons = 0;
    for (auto _ : state) {
        auto chunk = city.generate_synthetic_chunk(n % 10, (n / 10) % 10);
        if (!chunk) std::abort();
        polygons += chunk->layers[0].polygons.size();
        benchmark::DoNotOptimize(chunk);
        ++n;
    }
    state.counters["chunks_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["level0_polygons"] = double(polygons) / double(state.iterations());
}
BENCHMARK(generate_chunk)->ArgName("props")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void source_chunk(benchmark::State& state) {
    const SyntheticCity city(10000.0, 7, 5, 20, mode(state), true);
    std::int32_t n = 0;
    for (auto _ : state) {
        auto chunk = city.chunk(n % 10, (n / 10) % 10);
        if (!chunk || !*chunk) std::abort();
        benchmark::DoNotOptimize(chunk);
        ++n;
    }
    state.counters["chunks_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(source_chunk)->ArgName("props")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
