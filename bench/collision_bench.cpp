// The collision system over many moving colliders, and the quadtree alone.
//
// BM_MovingColliders: 10,000 colliders (circles, boxes and capsules of sizes 0.5 to 2)
// scattered over a 1,000 × 1,000 area, every one moved by a small step each update (a
// slow drift, so that most stay inside their fat boxes) plus a few large jumps, then one
// `update_collisions`. `arg` 1 moves every collider, 0 leaves all of them still (the cost
// of a scene at rest).
// BM_QuadtreeQuery: box queries of a 10,000-item tree.

#include <quillon_collision/world.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_spatial/tree_query.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using quillon_collision::Collider;
using quillon_core::transform::Transform2d;
using quillon_ecs::Entity;
using quillon_ecs::World;
namespace shape = quillon_collision::shape;

constexpr int COLLIDERS = 10'000;

void BM_MovingColliders(benchmark::State& state) {
    const bool moving = state.range(0) != 0;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> place(0.0f, 1000.0f);
    std::uniform_real_distribution<float> size(0.5f, 2.0f);
    World world;
    std::vector<Entity> entities;
    std::vector<quillon_core::transform::Vec2> drift;
    for (int i = 0; i < COLLIDERS; ++i) {
        shape::ColliderShape s;
        switch (i % 3) {
            case 0: s = shape::Circle{size(rng)}; break;
            case 1: s = shape::Rect{{size(rng), size(rng)}}; break;
            default: s = shape::Capsule{size(rng), size(rng) * 0.5f}; break;
        }
        entities.push_back(world.spawn(Transform2d{.translation = {place(rng), place(rng)}}, Collider{.shape = s}));
        const float angle = static_cast<float>(i) * 0.618f;
        drift.push_back({0.05f * std::cos(angle), 0.05f * std::sin(angle)});
    }
    for (int i = 0; i < 3; ++i) quillon_collision::world::update_collisions(world);
    std::size_t frame = 0;
    for (auto _ : state) {
        if (moving) {
            for (std::size_t i = 0; i < entities.size(); ++i) {
                Transform2d& t = *world.get_mut<Transform2d>(entities[i]);
                t.translation.x += drift[i].x;
                t.translation.y += drift[i].y;
                if ((i + frame) % 997 == 0) t.translation = {place(rng), place(rng)};
            }
        }
        quillon_collision::world::update_collisions(world);
        ++frame;
    }
    const auto& cw = world.resource<quillon_collision::world::CollisionWorld>();
    state.counters["contacts"] = static_cast<double>(cw.contacts.size());
    state.counters["nodes"] = static_cast<double>(cw.tree.nodes.size());
    state.SetItemsProcessed(state.iterations() * COLLIDERS);
}
BENCHMARK(BM_MovingColliders)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_QuadtreeQuery(benchmark::State& state) {
    using namespace quillon_spatial::tree;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> place(0.0, 1000.0);
    auto tree = QuadTree<std::uint64_t>::create({0, 0, 1000, 1000}).value();
    for (std::uint64_t i = 0; i < COLLIDERS; ++i) {
        const double x = place(rng);
        const double y = place(rng);
        quadtree_insert(tree, i, Bounds{x, y, x + 2, y + 2});
    }
    std::vector<std::uint64_t> out;
    for (auto _ : state) {
        const double x = place(rng);
        const double y = place(rng);
        out.clear();
        quadtree_query(tree, Bounds{x, y, x + 5, y + 5}, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_QuadtreeQuery);

}  // namespace
