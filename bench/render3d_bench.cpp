// A 3D frame on llvmpipe: 1,000 mesh instances (cubes, spheres and cylinders on a ground
// plane, every tenth one blended) extracted from the world into the render scene and drawn
// lit into a 960 x 540 sRGB target, with the sun shadow (a 1024-texel map) and without.
// A frame is the extraction, the preparation, the passes and the wait for the GPU.
//
// Run: cmake --preset ci && cmake --build build/ci -j3 --target bench_render3d && build/ci/bench/bench_render3d

#include "alloc_counter.hpp"
#include "bench_renderer.hpp"
#include "quillon_render/extract3d.hpp"
#include "quillon_render/primitives.hpp"
#include "quillon_render/renderer.hpp"
#include "quillon_render/scene.hpp"
#include "quillon_render/scene_renderer.hpp"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace quillon_render;

constexpr std::uint32_t WIDTH = 960;
constexpr std::uint32_t HEIGHT = 540;
constexpr int INSTANCES = 1000;

/// Registers the mesh of `source` in the scene's assets under definition `id`.
void add_mesh(RenderScene& scene, std::uint64_t id, const mesh3d::defs::Primitive3d& source) {
    auto built = mesh3d::build_primitive_mesh(mesh3d::defs::Mesh3dDef{.source = source}).value();
    scene.assets.meshes[quillon_defs::DefId{id}] =
        assets::intern_mesh(scene.assets.mesh_cache, std::move(built.vertices), std::move(built.indices)).value();
}

/// A 32 × 32 grid of instances on a ground plane, seen from above at an angle.
void populate(quillon_ecs::World& world, RenderScene& scene) {
    add_mesh(scene, 1, mesh3d::defs::primitive::Cuboid{{0.8f, 0.8f, 0.8f}});
    add_mesh(scene, 2, mesh3d::defs::primitive::UvSphere{0.45f, 12, 16});
    add_mesh(scene, 3, mesh3d::defs::primitive::Cylinder{0.4f, 1.0f, 16});
    add_mesh(scene, 4, mesh3d::defs::primitive::Plane{{40.0f, 40.0f}});
    mesh3d::Material3d glass;
    glass.alpha_mode = mesh3d::AlphaBlend{};
    glass.base_color = {0.6f, 0.8f, 1.0f, 0.5f};
    scene.assets.materials[quillon_defs::DefId{10}] = glass;

    const auto ref = [](std::uint64_t id) { return quillon_defs::DefRef{quillon_defs::DefId{id}, "bench:x"}; };
    world.spawn(mesh3d::ecs::ActiveCamera3d{},
                mesh3d::Camera3d{mesh3d::Perspective{0.9f, 0.5f, 200.0f}, {0, 22, 26}, {0, 0, 0}, {0, 1, 0}});
    mesh3d::Lighting3d lighting;
    lighting.sun_direction = {-0.4f, -1.0f, -0.3f};
    world.spawn(lighting);
    world.spawn(mesh3d::ecs::Mesh3dVisual{.mesh = ref(4)}, mesh3d::math::Transform3d{});
    for (int i = 0; i < INSTANCES - 1; ++i) {
        const float x = static_cast<float>(i % 32) - 15.5f;
        const float z = static_cast<float>(i / 32) - 15.5f;
        mesh3d::ecs::Mesh3dVisual visual{.mesh = ref(1 + static_cast<std::uint64_t>(i % 3))};
        if (i % 10 == 0) visual.material = ref(10);
        mesh3d::math::Transform3d t;
        t.translation = {x, 0.5f + 0.25f * std::sin(static_cast<float>(i)), z};
        world.spawn(visual, t);
    }
}

void frame3d(benchmark::State& state) {
    auto bench = quillon_bench::open_bench_renderer(state, "quillon 3D");
    if (!bench) return;
    quillon_gpu::Device& device = bench->device;
    gpu::Renderer& r = bench->renderer;
    quillon_gpu::Texture target = quillon_bench::bench_target(device, WIDTH, HEIGHT);
    const quillon_gpu::TextureView view = target.create_view();

    quillon_ecs::World world;
    RenderScene scene;
    populate(world, scene);
    RenderSettings settings;
    settings.clear_color = {0.5f, 0.6f, 0.7f, 1.0f};
    settings.shadow_resolution = static_cast<std::uint8_t>(state.range(0));
    // The first frame makes the GPU state and uploads the meshes.
    mesh3d::ecs::collect_mesh3d(world, scene).value();
    gpu::render_scenes(r, view, WIDTH, HEIGHT, scene, settings).value();
    device.poll({.wait = true, .submission = std::nullopt, .timeout = std::nullopt}).value();
    RenderDiagnostics diagnostics;
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = quillon_bench::allocations();
        mesh3d::ecs::collect_mesh3d(world, scene).value();
        diagnostics = gpu::render_scenes(r, view, WIDTH, HEIGHT, scene, settings).value();
        allocations = quillon_bench::allocations() - before;
        device.poll({.wait = true, .submission = std::nullopt, .timeout = std::nullopt}).value();
    }
    state.counters["draws"] = diagnostics.mesh3d_counters[0];
    state.counters["culled"] = diagnostics.mesh3d_counters[1];
    state.counters["batches"] = diagnostics.mesh3d_counters[2];
    state.counters["casters"] = diagnostics.mesh3d_counters[3];
    state.counters["allocations"] = static_cast<double>(allocations);
}

/// The 3D renderer's preparation of the same frame alone (instances, batches, uploads,
/// shadow fit, uniform), on llvmpipe without drawing.
void prepare_only(benchmark::State& state) {
    auto bench = quillon_bench::open_bench_renderer(state, "quillon 3D");
    if (!bench) return;
    quillon_gpu::Device& device = bench->device;
    gpu::Renderer& r = bench->renderer;
    quillon_ecs::World world;
    RenderScene scene;
    populate(world, scene);
    mesh3d::ecs::collect_mesh3d(world, scene).value();
    const gpu::Prepare3d request{1, 1, WIDTH, HEIGHT, WIDTH, HEIGHT};
    r.mesh3d->prepare(r, scene, scene.assets, *scene.camera3d, request).value();
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = quillon_bench::allocations();
        benchmark::DoNotOptimize(r.mesh3d->prepare(r, scene, scene.assets, *scene.camera3d, request).value());
        allocations = quillon_bench::allocations() - before;
    }
    device.poll({.wait = true, .submission = std::nullopt, .timeout = std::nullopt}).value();
    state.counters["allocations"] = static_cast<double>(allocations);
}

/// The extraction alone: the world's 1,000 visuals into the render scene.
void extract_only(benchmark::State& state) {
    quillon_ecs::World world;
    RenderScene scene;
    populate(world, scene);
    mesh3d::ecs::collect_mesh3d(world, scene).value();
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = quillon_bench::allocations();
        mesh3d::ecs::collect_mesh3d(world, scene).value();
        allocations = quillon_bench::allocations() - before;
        benchmark::DoNotOptimize(scene.draws3d.data());
    }
    state.counters["allocations"] = static_cast<double>(allocations);
}

}  // namespace

BENCHMARK(frame3d)->Name("mesh3d/frame_960x540")->ArgName("shadow")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(prepare_only)->Name("mesh3d/prepare_1000")->Unit(benchmark::kMicrosecond);
BENCHMARK(extract_only)->Name("mesh3d/extract_1000")->Unit(benchmark::kMicrosecond);
