// The tween systems under load: 10,000 active tweens advanced once per fixed step by
// `advance_tweens`, as single tweens over a mix of targets and easings, and as 2,500 groups
// of four. The tweens repeat without end, so every step does the whole work and none
// finishes. Heap allocations per step are counted; a steady step allocates nothing.
#include "alloc_counter.hpp"

#include <quillon_render/tween_systems.hpp>

#include <quillon_core/time.hpp>
#include <quillon_ecs/world.hpp>

#include <benchmark/benchmark.h>

namespace {

using namespace quillon_render::tween;
using quillon_core::timers::Seconds;
using quillon_core::timers::Ticks;

constexpr int TWEENS = 10'000;

// Tween `i` of a mix: translations, rotations, scales and alphas, nine easings, spans of
// 30 to 120 ticks or seconds, yoyo every other one.
Tween tween_number(int i) {
    static constexpr EasingKind EASINGS[] = {EasingKind::Linear,     EasingKind::InOutCubic, EasingKind::OutQuad,
                                             EasingKind::InOutSine,  EasingKind::OutExpo,    EasingKind::InOutBack,
                                             EasingKind::OutElastic, EasingKind::OutBounce,  EasingKind::InOutCirc};
    Tween tween;
    switch (i % 4) {
        case 0: tween.target = TweenTarget::translation(float(i % 100), 50.0f); break;
        case 1: tween.target = TweenTarget::rotation(3.0f); break;
        case 2: tween.target = TweenTarget::scale(2.0f, 0.5f); break;
        default: tween.target = TweenTarget::alpha(0.0f); break;
    }
    if (i % 3 == 0) {
        tween.span = Seconds{0.5 + (i % 4) * 0.5};
    } else {
        tween.span = Ticks{30u + static_cast<std::uint64_t>(i % 91)};
    }
    tween.easing = Easing::of(EASINGS[i % 9]);
    tween.repeat = REPEAT_FOREVER;
    tween.yoyo = i % 2 == 0;
    return tween;
}

quillon_ecs::World tween_world() {
    quillon_ecs::World world;
    quillon_core::time::SimulationTime time;
    time.step = quillon_core::Duration::from_nanos(16'666'667);
    world.insert_resource(time);
    return world;
}

void run_steps(benchmark::State& state, quillon_ecs::World& world) {
    // Warm up: every tween started and latched, the scan cache built.
    for (int i = 0; i < 3; ++i) {
        world.resource_mut<quillon_core::time::SimulationTime>().advance();
        advance_tweens(world);
    }
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        world.resource_mut<quillon_core::time::SimulationTime>().advance();
        const std::uint64_t before = quillon_bench::allocations();
        advance_tweens(world);
        allocations += quillon_bench::allocations() - before;
    }
    state.counters["tweens"] = TWEENS;
    state.counters["allocs_per_step"] = double(allocations) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * TWEENS);
}

void BM_AdvanceTweens(benchmark::State& state) {
    quillon_ecs::World world = tween_world();
    for (int i = 0; i < TWEENS; ++i) {
        world.spawn(quillon_core::transform::Transform2d{}, quillon_render::assets::SpriteVisual{}, tween_number(i));
    }
    run_steps(state, world);
}
BENCHMARK(BM_AdvanceTweens)->Unit(benchmark::kMicrosecond);

void BM_AdvanceTweenGroups(benchmark::State& state) {
    quillon_ecs::World world = tween_world();
    for (int i = 0; i < TWEENS; i += 4) {
        TweenGroup group;
        for (int k = 0; k < 4; ++k) group.members.push_back(tween_number(i + k));
        world.spawn(quillon_core::transform::Transform2d{}, quillon_render::assets::SpriteVisual{}, std::move(group));
    }
    run_steps(state, world);
}
BENCHMARK(BM_AdvanceTweenGroups)->Unit(benchmark::kMicrosecond);

}  // namespace
