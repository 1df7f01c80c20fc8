// Sprites per frame, side by side: the renderer against SDL2's own renderer and against a
// minimal hand-written instanced OpenGL ES 3 renderer, all on llvmpipe in one process.
//
// The workload is the same for all three (sprite_workload.hpp, sprite_peers.hpp): N
// rotated, tinted quads of 4 to 12 pixels, each sampling a 16 x 16 region of one of two
// 1000 x 1000 images that sit on two atlas pages, in random page order, drawn into a
// 960 x 540 target with alpha blending: sRGB for the renderer and the minimal program
// (`srgb:1`), plain 8-bit for SDL2's renderer, and for the others with `srgb:0`. A frame
// turns the quad list into GPU data, uploads it, clears, draws and waits for the GPU.
//
// Run: cmake --preset ci && cmake --build build/ci -j3 --target bench_render && build/ci/bench/bench_render

#include "alloc_counter.hpp"
#include "sprite_peers.hpp"
#include "sprite_workload.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

/// The shortest repetition: the figure least disturbed by other work on a shared machine.
double shortest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

using namespace sprite_bench;

/// Times `drawer`'s frames after a first one (which uploads the pages and grows the
/// buffers); skips the benchmark when it did not open.
void time_frames(benchmark::State& state, SpriteDrawer* drawer, const std::string& error) {
    if (!drawer) {
        state.SkipWithError(error.c_str());
        return;
    }
    drawer->frame();
    for (auto _ : state) drawer->frame();
    state.counters["draw_calls"] = drawer->draw_calls();
    if (const std::string label = drawer->label(); !label.empty()) state.SetLabel(label);
}

/// The renderer into an sRGB target as a window's (`srgb:1`), or into a plain 8-bit one as
/// SDL2's renderer's (`srgb:0`; its atlas pages stay sRGB).
void renderer(benchmark::State& state) {
    std::string error;
    const auto format =
        state.range(1) != 0 ? quillon_gpu::TextureFormat::Rgba8UnormSrgb : quillon_gpu::TextureFormat::Rgba8Unorm;
    const auto drawer = QuillonDrawer::open(static_cast<std::size_t>(state.range(0)), format, error);
    if (drawer) {
        // Allocations of a frame like the last one.
        drawer->frame();
        const std::uint64_t before = quillon_bench::allocations();
        drawer->frame();
        state.counters["allocations"] = static_cast<double>(quillon_bench::allocations() - before);
    }
    time_frames(state, drawer.get(), error);
}

// ---- batching on the CPU, side by side ------------------------------------------------

/// The renderer's CPU share of a frame: the sprite list, with one rectangle per texture
/// (`sheet:0`) or a sprite sheet's frame per sprite (`sheet:1`), turned into sorted
/// instances and batches by `build_sprite_batch` (`minimal:0`), or the same instance bytes
/// filled by the minimal loop (`minimal:1`). Both are checked to give equal bytes before
/// anything is timed.
void batching(benchmark::State& state) {
    using namespace quillon_render;
    const RenderScene scene = sprite_scene(static_cast<std::size_t>(state.range(0)),
                                           state.range(1) == 0 ? Rects::OnePerTexture : Rects::PerSprite);
    const batch::SpriteDrawList& list = scene.sprites;
    const atlas::TextureAtlas& atlas = scene.assets.atlas;
    batch::SpriteBatch batch;
    batch::build_sprite_batch(list, atlas, batch).value();
    std::vector<batch::SpriteInstance> minimal;
    fill_minimal(list, atlas, minimal);
    if (minimal.size() != batch.instances.size() ||
        std::memcmp(minimal.data(), batch.instances.data(), minimal.size() * sizeof(batch::SpriteInstance)) != 0) {
        state.SkipWithError("the minimal loop and the batcher wrote different instances");
        return;
    }
    const bool quillon = state.range(2) == 0;
    for (auto _ : state) {
        if (quillon) {
            batch::build_sprite_batch(list, atlas, batch).value();
            benchmark::DoNotOptimize(batch.instances.data());
        } else {
            fill_minimal(list, atlas, minimal);
            benchmark::DoNotOptimize(minimal.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["batches"] = static_cast<double>(batch.batches.size());
}

/// The workload's list as other frames have it (arg 1, `reshape_list`).
void batching_lists(benchmark::State& state) {
    using namespace quillon_render;
    RenderScene scene = sprite_scene(static_cast<std::size_t>(state.range(0)));
    reshape_list(scene, static_cast<int>(state.range(1)));
    batch::SpriteBatch batch;
    batch::build_sprite_batch(scene.sprites, scene.assets.atlas, batch).value();
    for (auto _ : state) {
        batch::build_sprite_batch(scene.sprites, scene.assets.atlas, batch).value();
        benchmark::DoNotOptimize(batch.instances.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["batches"] = static_cast<double>(batch.batches.size());
    state.counters["culled"] = static_cast<double>(batch.culled);
}

// ---- the peers ---------------------------------------------------------------------------

/// The minimal instanced OpenGL ES 3 program into sRGB textures as the renderer's
/// (`srgb:1`), or into plain 8-bit ones as SDL2's renderer's (`srgb:0`); with
/// `instanced:0`, drawing the same numbers as plain vertices, four per quad.
void minimal_gles3(benchmark::State& state) {
    std::string error;
    const auto drawer =
        MinimalGles3Drawer::open(static_cast<std::size_t>(state.range(0)),
                                 {.srgb = state.range(1) != 0, .instanced = state.range(2) != 0}, error);
    time_frames(state, drawer.get(), error);
}

void sdl2_geometry(benchmark::State& state) {
    std::string error;
    const auto drawer = Sdl2Drawer::open(static_cast<std::size_t>(state.range(0)), error);
    time_frames(state, drawer.get(), error);
}

}  // namespace

BENCHMARK(renderer)
    ->Name("sprites/quillon")
    ->ComputeStatistics("min", shortest)
    ->ArgNames({"", "srgb"})
    ->ArgsProduct({{10000, 100000}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(batching)
    ->Name("sprites/batching")
    ->ArgNames({"sprites", "sheet", "minimal"})
    ->ArgsProduct({{10000, 100000}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(batching_lists)
    ->Name("sprites/batching_lists")
    ->ArgNames({"sprites", "list"})
    ->ArgsProduct({{10000, 100000}, {0, 1, 2, 3, 4, 5}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(minimal_gles3)
    ->Name("sprites/minimal_gles3")
    ->ComputeStatistics("min", shortest)
    ->ArgNames({"", "srgb", "instanced"})
    ->ArgsProduct({{10000, 100000}, {1, 0}, {1}})
    ->Args({10000, 0, 0})
    ->Args({100000, 0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(sdl2_geometry)
    ->Name("sprites/sdl2_geometry")
    ->ComputeStatistics("min", shortest)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
