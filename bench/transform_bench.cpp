// Benchmarks of the incremental transform propagation (quillon_core::hierarchy): on a
// hierarchy of 100,000 entities (1,000 roots, each with 9 children of 10 children each)
// and on 10,000 sprites without parents, all of which move every run.

#include "quillon_core/hierarchy.hpp"
#include "quillon_core/rng.hpp"

#include "quillon_ecs/ecs.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using quillon_core::hierarchy::propagate_transforms2d;
using quillon_core::hierarchy::propagate_visibility2d;
using quillon_core::rng::SimulationRng;
using quillon_core::transform::Transform2d;
using quillon_core::transform::Visibility;
using quillon_ecs::ChildOf;
using quillon_ecs::Entity;
using quillon_ecs::Tick;
using quillon_ecs::World;

constexpr int ROOTS = 1'000;
constexpr int CHILDREN = 9;
constexpr int GRANDCHILDREN = 10;

struct Scene {
    World world;
    std::vector<Entity> all;
    std::vector<Entity> roots;
    Tick last_run{0};

    Scene() {
        for (int r = 0; r < ROOTS; ++r) {
            const Entity root = world.spawn(Transform2d{.translation = {float(r), 0}}, Visibility::Inherited);
            all.push_back(root);
            roots.push_back(root);
            for (int c = 0; c < CHILDREN; ++c) {
                const Entity child = world.spawn(Transform2d{.translation = {1, float(c)}, .rotation = 0.1f},
                                                 Visibility::Inherited, ChildOf(root));
                all.push_back(child);
                for (int g = 0; g < GRANDCHILDREN; ++g) {
                    all.push_back(world.spawn(Transform2d{.translation = {0.5f, float(g)}, .scale = {0.9f, 0.9f}},
                                              Visibility::Inherited, ChildOf(child)));
                }
            }
        }
        // Two runs: the second takes the spawns again (they carry the first run's tick).
        run(propagate_transforms2d);
        run(propagate_transforms2d);
        run(propagate_visibility2d);
        run(propagate_visibility2d);
    }
    void run(void (*system)(World&)) { world.run_system(system, last_run); }
    // Edits made by a system that runs before the propagation, as in a frame.
    template <typename F>
    void edit(F&& body) {
        Tick editor_last{0};
        world.run_system(std::forward<F>(body), editor_last);
    }
};

// Before each timed run, `change` is applied to 1% of the entities, picked at random,
// by a system run; then `system` runs once.
template <typename Change>
void run_with_one_percent_changed(benchmark::State& state, void (*system)(World&), std::uint64_t seed, Change change) {
    Scene scene;
    SimulationRng rng = SimulationRng::seed_from_u64(seed);
    const std::size_t per_run = scene.all.size() / 100;
    for (auto _ : state) {
        state.PauseTiming();
        scene.edit([&](World& world) {
            for (std::size_t i = 0; i < per_run; ++i) change(world, scene.all[rng.next_u64() % scene.all.size()]);
        });
        state.ResumeTiming();
        scene.run(system);
    }
    const auto& watch = scene.world.resource<quillon_core::hierarchy::PropagationWatch>();
    const bool transforms = system == propagate_transforms2d;
    state.counters["dirty"] = double(transforms ? watch.transforms.dirty.size() : watch.visibility.dirty.size());
    state.counters["visited"] = double(transforms ? watch.transforms.visited.size() : watch.visibility.visited.size());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(per_run));
}

// 1% of the entities move before each run.
void BM_PropagateTransforms2d_OnePercentChanged(benchmark::State& state) {
    run_with_one_percent_changed(state, propagate_transforms2d, 1,
                                 [](World& world, Entity e) { world.get_mut<Transform2d>(e)->translation.x += 0.25f; });
}
BENCHMARK(BM_PropagateTransforms2d_OnePercentChanged)->Unit(benchmark::kMicrosecond);

// The fixed cost of a run with nothing to do: the scan of change ticks.
void BM_PropagateTransforms2d_NothingChanged(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) scene.run(propagate_transforms2d);
}
BENCHMARK(BM_PropagateTransforms2d_NothingChanged)->Unit(benchmark::kMicrosecond);

// Every root moves: the whole hierarchy is recomputed and rewritten.
void BM_PropagateTransforms2d_AllRootsChanged(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        state.PauseTiming();
        scene.edit([&](World& world) {
            for (Entity root : scene.roots) world.get_mut<Transform2d>(root)->translation.y += 1.0f;
        });
        state.ResumeTiming();
        scene.run(propagate_transforms2d);
    }
}
BENCHMARK(BM_PropagateTransforms2d_AllRootsChanged)->Unit(benchmark::kMillisecond);

// 1% of the entities toggle between Hidden and Inherited before each run.
void BM_PropagateVisibility2d_OnePercentChanged(benchmark::State& state) {
    run_with_one_percent_changed(state, propagate_visibility2d, 2, [](World& world, Entity e) {
        Visibility& v = *world.get_mut<Visibility>(e);
        v = v == Visibility::Hidden ? Visibility::Inherited : Visibility::Hidden;
    });
}
BENCHMARK(BM_PropagateVisibility2d_OnePercentChanged)->Unit(benchmark::kMicrosecond);

// How the sprites are stored, which is the order of the dirty list: the propagation finds
// the dirty entities by walking its query, archetype by archetype, rows in stored order.
enum class StoredOrder {
    /// Spawned with their computed component: spawn order, which is descending entity
    /// order (later spawns have smaller identifiers).
    Spawn,
    /// Spawned without it: the first run inserts it, in ascending entity order, and each
    /// insert moves the sprite to the end of its new archetype.
    Entity,
    /// Moved into another archetype one by one in random order after that.
    Shuffled,
};

// 10,000 sprites without parents.
struct Sprites {
    static constexpr int COUNT = 10'000;
    struct Marker {
        static constexpr std::string_view type_path = "bench::Marker";
    };

    World world;
    quillon_ecs::QueryState<Transform2d> movers;
    Tick last_run{0};

    explicit Sprites(StoredOrder order) {
        std::vector<Entity> sprites;
        for (int i = 0; i < COUNT; ++i) {
            const Transform2d at{.translation = {float(i % 100), float(i / 100)}};
            sprites.push_back(order == StoredOrder::Spawn
                                  ? world.spawn(at, quillon_core::transform::GlobalTransform2d{})
                                  : world.spawn(at));
        }
        propagate();
        if (order == StoredOrder::Shuffled) {
            std::mt19937 shuffle(7);
            std::shuffle(sprites.begin(), sprites.end(), shuffle);
            for (Entity e : sprites) world.insert(e, Marker{});
        }
        propagate();  // takes the spawns again (they carry the first run's tick)
    }
    // The edit before each run: a system that walks every sprite and moves it.
    void move_all() {
        Tick mover_last{0};
        world.run_system([this](World& w) { movers.for_each(w, [](Transform2d& t) { t.translation.x += 0.25f; }); },
                         mover_last);
    }
    void propagate() { world.run_system(propagate_transforms2d, last_run); }
};

void run_all_sprites_moved(benchmark::State& state, StoredOrder order) {
    Sprites sprites(order);
    for (auto _ : state) {
        state.PauseTiming();
        sprites.move_all();
        state.ResumeTiming();
        sprites.propagate();
    }
    const auto& watch = sprites.world.resource<quillon_core::hierarchy::PropagationWatch>();
    state.counters["dirty"] = double(watch.transforms.dirty.size());
    state.SetItemsProcessed(state.iterations() * Sprites::COUNT);
}

// Every sprite moved; the dirty list in ascending entity order.
void BM_PropagateTransforms2d_TenThousandSpritesMoved_EntityOrder(benchmark::State& state) {
    run_all_sprites_moved(state, StoredOrder::Entity);
}
BENCHMARK(BM_PropagateTransforms2d_TenThousandSpritesMoved_EntityOrder)->Unit(benchmark::kMicrosecond);

// Every sprite moved; the dirty list in spawn order (descending entity order).
void BM_PropagateTransforms2d_TenThousandSpritesMoved_SpawnOrder(benchmark::State& state) {
    run_all_sprites_moved(state, StoredOrder::Spawn);
}
BENCHMARK(BM_PropagateTransforms2d_TenThousandSpritesMoved_SpawnOrder)->Unit(benchmark::kMicrosecond);

// Every sprite moved; the dirty list in random order.
void BM_PropagateTransforms2d_TenThousandSpritesMoved_Shuffled(benchmark::State& state) {
    run_all_sprites_moved(state, StoredOrder::Shuffled);
}
BENCHMARK(BM_PropagateTransforms2d_TenThousandSpritesMoved_Shuffled)->Unit(benchmark::kMicrosecond);

}  // namespace
