// The physics step of the engine and of Box2D 2.4 side by side, on the same scenes, at
// 60 Hz with 8 velocity iterations (Box2D adds its 3 position iterations; the engine has
// none: position errors are corrected through the velocity bias):
//
//   pyramid  1,000 unit boxes stacked in a pyramid on a static ground, friction 0.6
//   circles  2,000 circles of radius 0.25 to 0.5 falling into an open box
//
// Each benchmark iteration builds its scene (not timed) and then times 300 steps; the
// counter `step_us` is the time of one step in microseconds, `top` the height of the
// highest body after the last step (the pyramid's top box starts at 37.5), `contacts` the
// engine's touching pairs or Box2D's contacts (Box2D counts pairs whose fattened boxes
// overlap, touching or not). For the engine a step is the collision
// update followed by the physics step, the same work Box2D's `Step` does. Box2D runs with
// sleeping off, like for like (the engine has no sleeping); the `_sleeping` variants show
// Box2D with its default sleeping on. `BM_*_SideBySide` runs both in one loop, step by
// step, and reports both times and their ratio (engine / Box2D).

#include <quillon_collision/world.hpp>
#include <quillon_core/duration.hpp>
#include <quillon_core/time.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_physics/step.hpp>

#include <box2d/box2d.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace quillon_physics;
using quillon_collision::Collider;
using quillon_core::transform::Transform2d;
using quillon_ecs::World;
namespace shape = quillon_collision::shape;
using Clock = std::chrono::steady_clock;

constexpr int STEPS = 300;
constexpr float DT = 1.0f / 60.0f;
constexpr int PYRAMID_BOXES = 1000;
constexpr int PYRAMID_BASE = 45;
constexpr int CIRCLES = 2000;

// ---- the scenes, described once -----------------------------------------------------------

struct Box {
    float x, y, hx, hy;
};
struct Ball {
    float x, y, r;
};
struct Scene {
    std::vector<Box> ground;  // static
    std::vector<Box> boxes;   // dynamic
    std::vector<Ball> balls;  // dynamic
    float friction = 0.6f;
};

Scene pyramid() {
    Scene scene;
    scene.ground.push_back({0, -0.5f, 60, 0.5f});
    int placed = 0;
    for (int row = 0; placed < PYRAMID_BOXES; ++row) {
        const int count = PYRAMID_BASE - row;
        const float left = -0.5f * static_cast<float>(count - 1);
        for (int i = 0; i < count && placed < PYRAMID_BOXES; ++i, ++placed) {
            scene.boxes.push_back({left + static_cast<float>(i), 0.5f + static_cast<float>(row), 0.5f, 0.5f});
        }
    }
    return scene;
}

Scene circles() {
    Scene scene;
    scene.friction = 0.3f;
    scene.ground.push_back({0, -0.5f, 21, 0.5f});
    scene.ground.push_back({-20.5f, 20, 0.5f, 20});
    scene.ground.push_back({20.5f, 20, 0.5f, 20});
    for (int i = 0; i < CIRCLES; ++i) {
        const int column = i % 36;
        const int row = i / 36;
        const float r = 0.25f + 0.25f * static_cast<float>((i * 7) % 11) / 10.0f;
        scene.balls.push_back({-17.5f + static_cast<float>(column) + 0.1f * static_cast<float>(row % 3),
                               2.0f + 1.05f * static_cast<float>(row), r});
    }
    return scene;
}

// ---- the engine ---------------------------------------------------------------------------

World engine_world(const Scene& scene) {
    World world;
    quillon_core::time::SimulationTime time;
    time.step = quillon_core::Duration::from_nanos(16'666'667);
    world.insert_resource(time);
    world.insert_resource(step::PhysicsSettings{.gravity = {0, -10}, .iterations = 8});
    const PhysicsMaterial material{scene.friction, 0};
    for (const Box& b : scene.ground) {
        world.spawn(RigidBody{BodyKind::Static}, Transform2d{.translation = {b.x, b.y}},
                    Collider{.shape = shape::Rect{{b.hx, b.hy}}}, material);
    }
    for (const Box& b : scene.boxes) {
        world.spawn(RigidBody{}, Transform2d{.translation = {b.x, b.y}}, Collider{.shape = shape::Rect{{b.hx, b.hy}}},
                    Mass{4 * b.hx * b.hy, std::nullopt}, material);
    }
    for (const Ball& b : scene.balls) {
        world.spawn(RigidBody{}, Transform2d{.translation = {b.x, b.y}}, Collider{.shape = shape::Circle{b.r}},
                    Mass{3.14159265f * b.r * b.r, std::nullopt}, material);
    }
    return world;
}

void engine_step(World& world) {
    quillon_collision::world::update_collisions(world);
    step::step_physics(world);
}

// ---- the peer -----------------------------------------------------------------------------

std::unique_ptr<b2World> box2d_world(const Scene& scene, bool sleeping) {
    auto world = std::make_unique<b2World>(b2Vec2(0.0f, -10.0f));
    world->SetAllowSleeping(sleeping);
    for (const Box& b : scene.ground) {
        b2BodyDef def;
        def.position.Set(b.x, b.y);
        b2Body* body = world->CreateBody(&def);
        b2PolygonShape box;
        box.SetAsBox(b.hx, b.hy);
        body->CreateFixture(&box, 0.0f)->SetFriction(scene.friction);
    }
    auto add = [&](float x, float y, const b2Shape& shape) {
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position.Set(x, y);
        b2FixtureDef fixture;
        fixture.shape = &shape;
        fixture.density = 1.0f;
        fixture.friction = scene.friction;
        world->CreateBody(&def)->CreateFixture(&fixture);
    };
    for (const Box& b : scene.boxes) {
        b2PolygonShape box;
        box.SetAsBox(b.hx, b.hy);
        add(b.x, b.y, box);
    }
    for (const Ball& b : scene.balls) {
        b2CircleShape circle;
        circle.m_radius = b.r;
        add(b.x, b.y, circle);
    }
    return world;
}

void box2d_step(b2World& world) { world.Step(DT, 8, 3); }

// ---- the benchmarks -----------------------------------------------------------------------

float engine_top(World& world) {
    float top = -1e9f;
    quillon_ecs::QueryState<const RigidBody, const Transform2d> bodies;
    bodies.for_each(world, [&](const RigidBody& body, const Transform2d& t) {
        if (body.kind == BodyKind::Dynamic) top = std::max(top, t.translation.y);
    });
    return top;
}

float box2d_top(b2World& world) {
    float top = -1e9f;
    for (b2Body* body = world.GetBodyList(); body != nullptr; body = body->GetNext()) {
        if (body->GetType() == b2_dynamicBody) top = std::max(top, body->GetPosition().y);
    }
    return top;
}

template <Scene (*Make)()>
void BM_Engine(benchmark::State& state) {
    const Scene scene = Make();
    double seconds = 0;
    std::int64_t steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        World world = engine_world(scene);
        state.ResumeTiming();
        const auto start = Clock::now();
        for (int i = 0; i < STEPS; ++i) engine_step(world);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        steps += STEPS;
        state.PauseTiming();
        state.counters["contacts"] =
            static_cast<double>(world.resource<quillon_collision::world::CollisionWorld>().contacts.size());
        state.counters["top"] = engine_top(world);
        world = World();
        state.ResumeTiming();
    }
    state.counters["step_us"] = seconds / static_cast<double>(steps) * 1e6;
}

template <Scene (*Make)(), bool SLEEPING>
void BM_Box2D(benchmark::State& state) {
    const Scene scene = Make();
    double seconds = 0;
    std::int64_t steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto world = box2d_world(scene, SLEEPING);
        state.ResumeTiming();
        const auto start = Clock::now();
        for (int i = 0; i < STEPS; ++i) box2d_step(*world);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        steps += STEPS;
        state.PauseTiming();
        state.counters["contacts"] = static_cast<double>(world->GetContactCount());
        state.counters["top"] = box2d_top(*world);
        world.reset();
        state.ResumeTiming();
    }
    state.counters["step_us"] = seconds / static_cast<double>(steps) * 1e6;
}

template <Scene (*Make)()>
void BM_SideBySide(benchmark::State& state) {
    const Scene scene = Make();
    double engine_seconds = 0;
    double box2d_seconds = 0;
    std::int64_t steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        World world = engine_world(scene);
        auto peer = box2d_world(scene, false);
        state.ResumeTiming();
        for (int i = 0; i < STEPS; ++i) {
            const auto t0 = Clock::now();
            engine_step(world);
            const auto t1 = Clock::now();
            box2d_step(*peer);
            const auto t2 = Clock::now();
            engine_seconds += std::chrono::duration<double>(t1 - t0).count();
            box2d_seconds += std::chrono::duration<double>(t2 - t1).count();
        }
        steps += STEPS;
        state.PauseTiming();
        world = World();
        peer.reset();
        state.ResumeTiming();
    }
    state.counters["engine_us"] = engine_seconds / static_cast<double>(steps) * 1e6;
    state.counters["box2d_us"] = box2d_seconds / static_cast<double>(steps) * 1e6;
    state.counters["ratio"] = engine_seconds / box2d_seconds;
}

BENCHMARK(BM_Engine<pyramid>)->Name("BM_Pyramid_Engine")->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Box2D<pyramid, false>)->Name("BM_Pyramid_Box2D")->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Box2D<pyramid, true>)->Name("BM_Pyramid_Box2D_sleeping")->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_SideBySide<pyramid>)->Name("BM_Pyramid_SideBySide")->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Engine<circles>)->Name("BM_Circles_Engine")->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Box2D<circles, false>)->Name("BM_Circles_Box2D")->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Box2D<circles, true>)->Name("BM_Circles_Box2D_sleeping")->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_SideBySide<circles>)->Name("BM_Circles_SideBySide")->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
