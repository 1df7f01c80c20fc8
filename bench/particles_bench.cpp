// The particle simulation under load: 100,000 live particles aged, moved and drawn into the
// render scene each frame by `simulate_particles`, at the default budget:
// - steady: ten effects of 10,000 long-lived particles each, from one burst;
// - churn: ten effects whose rate replaces the particles that die, about 100,000 alive,
//   with size and alpha curves and an end colour.
// The scene's sprite list is emptied before each frame, as the renderer does. Heap
// allocations per frame are counted; a steady frame allocates nothing.
#include "alloc_counter.hpp"

#include <quillon_render/particles.hpp>
#include <quillon_render/scene.hpp>

#include <quillon_core/time.hpp>
#include <quillon_ecs/world.hpp>

#include <benchmark/benchmark.h>

namespace {

using namespace quillon_render;
using quillon_defs::DefId;

constexpr int EFFECTS = 10;
constexpr double FRAME_SECONDS = 1.0 / 60.0;

assets::ParticleEffectAsset effect_asset(bool churn) {
    assets::ParticleEffectAsset fx;
    assets::EmitterAsset emitter{assets::EmitterShapeKind::Disk, 40.0f, 0, 0, 0.0f, 10'000};
    if (churn) {
        emitter.rate = 5'000.0f;  // 2 s lifetimes: about 10,000 alive per effect
        fx.lifetime = {1.5f, 2.5f};
        fx.size_curve = quillon_defs::values::CurveDef::create({{0.0, 0.5}, {0.5, 1.0}, {1.0, 0.2}}).value();
        fx.alpha_curve = quillon_defs::values::CurveDef::create({{0.0, 1.0}, {1.0, 0.0}}).value();
        fx.color_end = std::array<float, 4>{1.0f, 0.2f, 0.0f, 1.0f};
    } else {
        fx.burst_times = {0.0f};
        fx.burst_counts = {10'000};
        emitter.burst_end = 1;
        fx.lifetime = {1e6f, 1e6f};
    }
    fx.emitters = {emitter};
    fx.frames = {assets::SpriteAsset{{}, {0, 0, 8, 8}, {0.5f, 0.5f}, {8.0f, 8.0f}}};
    fx.speed = {10.0f, 40.0f};
    fx.spread = 3.14159f;
    fx.gravity = {0.0f, 9.8f};
    fx.drag = 0.1f;
    fx.spin = {-1.0f, 1.0f};
    fx.max_particles = 10'000;
    return fx;
}

void run_frames(benchmark::State& state, bool churn) {
    quillon_ecs::World world;
    RenderScene scene;
    scene.assets.particle_effects.emplace(DefId{0}, effect_asset(churn));
    world.insert_resource(std::move(scene));
    quillon_core::time::SimulationTime time;
    time.step = quillon_core::Duration::from_nanos(16'666'667);
    world.insert_resource(time);
    quillon_core::time::FrameTime frame;
    frame.delta = quillon_core::Duration::from_nanos(16'666'667);
    world.insert_resource(frame);
    world.insert_resource(particles::ParticleStats{});
    for (int i = 0; i < EFFECTS; ++i) {
        particles::ParticleEffect effect;
        effect.effect = quillon_defs::DefRef{DefId{0}, "bench:fx"};
        world.spawn(quillon_core::transform::Transform2d{{float(i) * 100.0f, 0.0f}, 0.0f, {1.0f, 1.0f}},
                    std::move(effect));
    }
    const auto frame_once = [&] {
        world.resource_mut<RenderScene>().sprites.sprites.clear();
        particles::simulate_particles(world);
    };
    // Warm up until the particles are there (and, churning, dying as fast as they come).
    for (int i = 0; i < static_cast<int>(3.0 / FRAME_SECONDS); ++i) frame_once();
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = quillon_bench::allocations();
        frame_once();
        allocations += quillon_bench::allocations() - before;
    }
    const auto& stats = world.resource<particles::ParticleStats>();
    state.counters["live"] = double(stats.live);
    state.counters["drawn"] = double(world.resource<RenderScene>().sprites.sprites.size());
    state.counters["allocs_per_frame"] = double(allocations) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * stats.live);
}

void BM_SteadyParticles(benchmark::State& state) { run_frames(state, false); }
BENCHMARK(BM_SteadyParticles)->Unit(benchmark::kMillisecond);

void BM_ChurningParticles(benchmark::State& state) { run_frames(state, true); }
BENCHMARK(BM_ChurningParticles)->Unit(benchmark::kMillisecond);

}  // namespace
