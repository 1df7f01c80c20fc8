// The synthetic city:
// - generate_chunk: chunks per second over the 10 × 10 chunks of the city (cycled), with
//   no trees, polygon trees and stamp trees, labels on;
// - source_chunk: the same through the vector source interface (generation plus the move
//   into the map's records);
// - flight_frame: the CPU half of the city benchmark's frames (the benchmark camera's zoom sweep
//   from 0.12 to 40 and its circle over the city, the map view from the controls, and
//   `prepare_vector_chunks` for 1920 × 1080 with the chunk jobs on the task pool, never
//   waiting), 600 frames per iteration from a fresh map; counters median_ms, p95_ms, max_ms of
//   the frame times, and the chunks loaded;
// - flight_complete: the same flight where every frame waits until its view is complete;
// - cache_sweep: whether the chunk cache levels off: the view (1920 × 1080, complete each
//   frame) sweeps the whole city row by row at one zoom of each level of detail, three
//   times over with polygon trees; counters peak_cached_mb (against the 512 MiB budget),
//   the cached megabytes after each sweep, chunks loaded and evicted, and the process's
//   peak resident megabytes.
#include "quillon_demo/city_scene.hpp"
#include "quillon_demo/synthetic_city.hpp"

#include <quillon_base/clock.hpp>
#include <quillon_render/scene.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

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

/// A fresh city map of a benchmark run, in `world`'s render scene.
quillon_render::vector::map::VectorMap& enter_benchmark_city(quillon_ecs::World& world, PropsMode props) {
    world.insert_resource(quillon_render::RenderScene{});
    quillon_demo::controls::Controls controls;
    controls.min_zoom = 0.1f;
    controls.max_zoom = 50.0f;
    world.insert_resource(controls);
    std::optional<quillon_render::vector::map::VectorMap> parked;
    std::optional<float> zoom;
    quillon_demo::city::enter_city(
        world, {.city_map = parked, .zoom = zoom, .benchmark = true, .props = props, .font_family = {}});
    auto* map = &world.resource_mut<quillon_render::RenderScene>().vector_map;
    if (!*map) std::abort();
    return **map;
}

double ms_since(quillon::MonotonicClock::time_point start) {
    return std::chrono::duration<double, std::milli>(quillon::MonotonicClock::now() - start).count();
}

void report(benchmark::State& state, std::vector<double> frame_ms, std::uint64_t loaded) {
    std::sort(frame_ms.begin(), frame_ms.end());
    state.counters["median_ms"] = frame_ms[frame_ms.size() / 2];
    state.counters["p95_ms"] = frame_ms[frame_ms.size() * 95 / 100];
    state.counters["max_ms"] = frame_ms.back();
    state.counters["chunks_loaded"] = double(loaded) / double(state.iterations());
}

// Each frame's own cost: the frame never waits for the chunk jobs it starts.
void flight_frame(benchmark::State& state) {
    std::vector<double> frame_ms;
    std::uint64_t loaded = 0;
    for (auto _ : state) {
        quillon_ecs::World world;
        auto& map = enter_benchmark_city(world, mode(state));
        auto& view = world.resource_mut<quillon_demo::controls::Controls>();
        for (std::uint64_t frame = 0; frame < 600; ++frame) {
            const auto start = quillon::MonotonicClock::now();
            quillon_demo::city::benchmark_camera(view, frame);
            quillon_demo::city::apply_map_view(map, view);
            if (!quillon_render::vector::map::prepare_vector_chunks(map, 1920, 1080)) std::abort();
            frame_ms.push_back(ms_since(start));
        }
        loaded += map.stats.loaded_total;
    }
    report(state, std::move(frame_ms), loaded);
}
BENCHMARK(flight_frame)->ArgName("props")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(2);

// Until each frame's view is complete: the frame is prepared again (the pool working
// meanwhile) until no visible chunk lacks its level and no job is pending; the time is
// from the camera move to the complete view. 150 frames: half a zoom sweep, a quarter circle.
void flight_complete(benchmark::State& state) {
    std::vector<double> frame_ms;
    std::uint64_t loaded = 0;
    for (auto _ : state) {
        quillon_ecs::World world;
        auto& map = enter_benchmark_city(world, mode(state));
        auto& view = world.resource_mut<quillon_demo::controls::Controls>();
        for (std::uint64_t frame = 0; frame < 150; ++frame) {
            const auto start = quillon::MonotonicClock::now();
            quillon_demo::city::benchmark_camera(view, frame);
            quillon_demo::city::apply_map_view(map, view);
            do {
                if (!quillon_render::vector::map::prepare_vector_chunks(map, 1920, 1080)) std::abort();
                if (map.stats.missing_chunks != 0 || map.stats.pending_jobs != 0) std::this_thread::yield();
            } while (map.stats.missing_chunks != 0 || map.stats.pending_jobs != 0);
            frame_ms.push_back(ms_since(start));
        }
        loaded += map.stats.loaded_total;
    }
    report(state, std::move(frame_ms), loaded);
}
BENCHMARK(flight_complete)->ArgName("props")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

double resident_mb() {
    std::ifstream statm("/proc/self/statm");
    double pages = 0;
    double resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

void cache_sweep(benchmark::State& state) {
    for (auto _ : state) {
        quillon_ecs::World world;
        auto& map = enter_benchmark_city(world, PropsMode::Polygons);
        double peak_cached = 0;
        double peak_resident = 0;
        for (int pass = 0; pass < 3; ++pass) {
            // Metres per pixel inside each level of detail (thresholds 0.75, 3 and 12).
            for (const double mpp : {0.5, 2.0, 8.0, 20.0}) {
                const double step_x = 1920.0 * mpp * 0.8;
                const double step_y = 1080.0 * mpp * 0.8;
                for (double y = -5000.0; y <= 5000.0 + step_y * 0.5; y += step_y) {
                    for (double x = -5000.0; x <= 5000.0 + step_x * 0.5; x += step_x) {
                        map.camera.center = {x, y};
                        map.camera.meters_per_pixel = mpp;
                        do {
                            if (!quillon_render::vector::map::prepare_vector_chunks(map, 1920, 1080)) std::abort();
                            if (map.stats.missing_chunks != 0 || map.stats.pending_jobs != 0) std::this_thread::yield();
                        } while (map.stats.missing_chunks != 0 || map.stats.pending_jobs != 0);
                        peak_cached = std::max(peak_cached, double(map.stats.cached_bytes) / 1048576.0);
                        peak_resident = std::max(peak_resident, resident_mb());
                    }
                }
            }
            state.counters["cached_mb_after_sweep_" + std::to_string(pass + 1)] =
                double(map.stats.cached_bytes) / 1048576.0;
        }
        state.counters["peak_cached_mb"] = peak_cached;
        state.counters["peak_resident_mb"] = peak_resident;
        state.counters["chunks_loaded"] = double(map.stats.loaded_total);
        state.counters["chunks_evicted"] = double(map.stats.evicted_total);
    }
}
BENCHMARK(cache_sweep)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
