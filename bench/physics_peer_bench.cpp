// The physics step of the engine, of Box2D 2.4 and of Box2D v3.1.1 (when it was found:
// bench/physics_peer.cmake) side by side on the same scenes, at 60 Hz, the engine and
// Box2D 2.4 with 8 velocity iterations, Box2D v3 single-threaded with the 4 sub-steps its
// documentation recommends, long enough for all to come to rest, with the state each
// ends in reported beside its time:
//
//   pyramid/N  unit boxes in rows of touching boxes, each row one shorter, on a static
//              ground: bases 14, 45 and 89 (105, 1,035 and 4,005 boxes)
//   pile/N     100, 1,000 and 4,000 unit boxes dropped from up to 37 units, a little
//              turned, onto the ground
//   jittered/N 100, 1,000 or 4,000 unit boxes in a grid of 90 columns 1.25 apart, the top row at 56,
//              each moved up to 0.05 either way (the same hash in both engines), dropped
//              onto open ground
//   circles    2,000 circles of radius 0.25 to 0.5 falling into an open box
//   hexagons   a column of 8 regular hexagons of circumradius 0.5, flat face on flat face
//   capsules   a column of 8 capsules of half height 1 and radius 0.25 lying on each
//              other, every other one 0.05 to a side (the engine alone: Box2D 2.4 has no
//              capsule)
//   mixed/N    N bodies dropped like the pile into an open box: unit boxes, circles of
//              radius 0.3 and hexagons of circumradius 0.5 in turn, and with a fourth
//              kind, lying capsules of half height 0.5 and radius 0.25 (that one the
//              engine alone)
//   pile/N and jittered/N on workers
//              the 4,000 piles with the engine's `CollisionTasks` on 4 task-pool workers
//              and Box2D v3 on 4 threads (`with_workers`), by wall-clock time
//   bounce     one body dropped from 2 units onto a ground 2, 160 and 2,000 wide in turn:
//              a ball of radius 0.5, a unit box, the same turned 0.3, a capsule of half
//              height 0.5 and radius 0.25 lying and standing (the engine alone) and a
//              hexagon, of restitution 1, 0.95, 0.9 and 0.5, at 30, 60 and 120 Hz, for a
//              hundred bounces or 140 s (its counters are described at `BM_Bounce`)
//
// Friction 0.6 (0.3 for the circles and the mixed piles, 0.5 for the bounces), restitution
// 0 (but for the bounces), density 1 (a unit box has mass 1). Each benchmark builds the worlds (not timed), then steps them in
// turns for the seconds its last argument gives (15 s, 900 steps, or more), timing each
// step with the thread's CPU clock (a shared machine's other load does not count). A
// scene with capsules runs in the engine alone, without Box2D's counters. Counters, per
// step in microseconds: `q_us` the engine, `b2_us` Box2D, `ratio` their quotient, and
// `q_settled_us`, `b2_settled_us` and `settled_ratio` the same over the settled phase, from
// 5 s to the end (a pile at rest keeps its contacts busy without moving); `*_collide_us`
// and `*_solve_us` split the step into collision detection and the rest (the engine's
// `update_collisions` and `step_physics`, timed apart; Box2D 2.4's new pairs and narrow
// phase, the step less its solve and continuous collision, and Box2D v3's pairs and collide
// phases, as shares of the step's CPU time taken from their own profiles), with
// `collide_ratio` and `solve_ratio`. The `b3_` counters are Box2D v3's, and `b3_ratio`,
// `b3_settled_ratio`, `b3_collide_ratio` and `b3_solve_ratio` the engine's time over it.
// End state:
// `q_top` / `b2_top` / `b3_top` the highest body's height, `*_fast` the fastest body's
// linear speed over the last second, `*_mean` the bodies' mean height, `*_deep` the
// deepest overlap of two touching shapes.
//
// A step is not the same work in all three:
//   - the engine's step is the collision update (`update_collisions`: a snapshot of every
//     collider compared with the last one, world shapes rebuilt for the moved ones, the
//     quadtree, the pair tests and the contact events) followed by `step_physics` (the
//     bodies gathered from and written back to ECS components, sorted by entity, the
//     warm-start impulses matched by pair and feature, velocities and pseudo-velocities
//     solved together in each iteration, 2-point manifolds as a block);
//   - Box2D's `Step` runs the same kind of velocity solver (warm started, 2-point block),
//     then 3 position iterations that recompute every contact's separation from the
//     moved bodies, continuous collision for fast bodies against static ones, island
//     building (with sleeping off, like the engine, which has none), its dynamic AABB
//     tree broadphase with contacts for every pair of overlapping fattened boxes
//     (touching or not), and polygon skins of 0.01 that keep resting shapes that far apart;
//   - Box2D v3's `b2World_Step` solves soft contacts in 4 sub-steps (warm start, solve,
//     integrate, relax, restitution), keeps its contact pairs from step to step (a pair
//     lives while the enlarged boxes overlap), solves contacts of different bodies four
//     or eight at a time in SIMD lanes (SSE2 here, its default build), and has continuous
//     collision against static bodies and speculative contacts;
//   - the engine keeps its results bit-exact across machines (its sine and cosine are its
//     own, every operation rounds once in written order); Box2D uses the C library's.

#include <quillon_base/math.hpp>
#include <quillon_collision/world.hpp>
#include <quillon_core/duration.hpp>
#include <quillon_core/time.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_physics/step.hpp>

#include <box2d/box2d.h>

#if defined(QUILLON_BOX2D_V3)
#include "box2d_v3_peer.hpp"
#include "index_hash.hpp"
#endif

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quillon_physics;
using quillon_collision::Collider;
using quillon_core::transform::Transform2d;
using quillon_ecs::World;
namespace shape = quillon_collision::shape;

// The settled phase: from 5 s on, when the dropped bodies have landed.
constexpr int SETTLED_FROM = 5 * 60;
constexpr int LAST_SECOND = 60;

// ---- the scenes, described once -----------------------------------------------------------

struct Box {
    float x, y, hx, hy, angle = 0.0f;
};
struct Ball {
    float x, y, r;
};
// A regular hexagon of circumradius r with a flat bottom when unturned.
struct Hexagon {
    float x, y, r, angle = 0.0f;
};
// A capsule along its local y axis; a quarter turn lays it along x.
struct Capsule {
    float x, y, half_height, r, angle = 0.0f;
};
struct Scene {
    std::vector<Box> ground;        // static
    std::vector<Box> boxes;         // dynamic
    std::vector<Ball> balls;        // dynamic
    std::vector<Hexagon> hexagons;  // dynamic
    std::vector<Capsule> capsules;  // dynamic; Box2D 2.4 has none, so such a scene runs in the engine only
    float friction = 0.6f;
    float restitution = 0.0f;  // of the dynamic bodies (the ground's is 0; a pair takes the larger)
    int hertz = 60;
};

constexpr float QUARTER_TURN = 1.5707964f;
constexpr float SIXTH_TURN = 1.0471976f;

// The corners of a hexagon around its centre, counter-clockwise from +x.
std::array<quillon_core::transform::Vec2, 6> hexagon_corners(float r) {
    std::array<quillon_core::transform::Vec2, 6> corners;
    for (int i = 0; i < 6; ++i) {
        const float angle = static_cast<float>(i) * SIXTH_TURN;
        corners[static_cast<std::size_t>(i)] = {r * quillon::math::cos(angle), r * quillon::math::sin(angle)};
    }
    return corners;
}

Scene pyramid(int base) {
    Scene scene;
    scene.ground.push_back({0, -0.5f, 120, 0.5f});
    for (int row = 0; row < base; ++row) {
        const int count = base - row;
        const float left = -0.5f * static_cast<float>(count - 1);
        for (int i = 0; i < count; ++i) {
            scene.boxes.push_back({left + static_cast<float>(i), 0.5f + static_cast<float>(row), 0.5f, 0.5f});
        }
    }
    return scene;
}

Scene pile(int count) {
    Scene scene;
    scene.ground.push_back({0, -0.5f, 240, 0.5f});
    const int columns = std::max(10, count / 25);
    for (int i = 0; i < count; ++i) {
        const int row = i / columns;
        const int column = i % columns;
        const float left = -0.65f * static_cast<float>(columns);
        scene.boxes.push_back({left + 1.3f * static_cast<float>(column) + 0.4f * static_cast<float>(row % 3),
                               1.0f + 1.5f * static_cast<float>(row), 0.5f, 0.5f,
                               0.15f * static_cast<float>(i % 7 - 3)});
    }
    return scene;
}

// A number in [−1, 1) from a body's index and a stream, the same in both engines.
float jitter(std::uint32_t index, std::uint32_t stream) {
    return 2.0f * quillon_bench::hashed_unit(index, stream) - 1.0f;
}

// `count` unit boxes in a grid of 90 columns 1.25 apart, the top row at 56 and the bottom
// one at 1, each moved up to 0.05 either way, unturned, onto open ground.
Scene jittered_pile(int count) {
    Scene scene;
    scene.ground.push_back({0, -0.5f, 240, 0.5f});
    constexpr int COLUMNS = 90;
    constexpr float SPACING = 1.25f;
    const int rows = (count + COLUMNS - 1) / COLUMNS;
    for (int i = 0; i < count; ++i) {
        const int row = i / COLUMNS;
        const int column = i % COLUMNS;
        const auto index = static_cast<std::uint32_t>(i);
        scene.boxes.push_back({SPACING * (static_cast<float>(column) - 0.5f * (COLUMNS - 1)) + 0.05f * jitter(index, 0),
                               56.0f - SPACING * static_cast<float>(rows - 1 - row) + 0.05f * jitter(index, 1), 0.5f,
                               0.5f});
    }
    return scene;
}

Scene circles() {
    Scene scene;
    scene.friction = 0.3f;
    scene.ground.push_back({0, -0.5f, 21, 0.5f});
    scene.ground.push_back({-20.5f, 20, 0.5f, 20});
    scene.ground.push_back({20.5f, 20, 0.5f, 20});
    for (int i = 0; i < 2000; ++i) {
        const int column = i % 36;
        const int row = i / 36;
        const float r = 0.25f + 0.25f * static_cast<float>((i * 7) % 11) / 10.0f;
        scene.balls.push_back({-17.5f + static_cast<float>(column) + 0.1f * static_cast<float>(row % 3),
                               2.0f + 1.05f * static_cast<float>(row), r});
    }
    return scene;
}

Scene hexagon_column(int height) {
    Scene scene;
    scene.ground.push_back({0, -0.5f, 120, 0.5f});
    const float half = 0.5f * quillon::math::sin(SIXTH_TURN);
    for (int row = 0; row < height; ++row) scene.hexagons.push_back({0, half * static_cast<float>(2 * row + 1), 0.5f});
    return scene;
}

Scene capsule_column(int height) {
    Scene scene;
    scene.ground.push_back({0, -0.5f, 120, 0.5f});
    for (int row = 0; row < height; ++row) {
        scene.capsules.push_back(
            {row % 2 == 0 ? -0.05f : 0.05f, 0.25f + 0.5f * static_cast<float>(row), 1, 0.25f, QUARTER_TURN});
    }
    return scene;
}

// The pile's grid, its kinds in turn, into an open box a little wider than the grid.
Scene mixed_pile(int count, bool with_capsules) {
    Scene scene;
    const int columns = std::max(10, count / 25);
    const float left = -0.65f * static_cast<float>(columns);
    const float half_width = -left + 2;
    scene.friction = 0.3f;
    scene.ground.push_back({0, -0.5f, half_width + 1, 0.5f});
    scene.ground.push_back({-half_width - 0.5f, 40, 0.5f, 40});
    scene.ground.push_back({half_width + 0.5f, 40, 0.5f, 40});
    const int kinds = with_capsules ? 4 : 3;
    for (int i = 0; i < count; ++i) {
        const int row = i / columns;
        const int column = i % columns;
        const float x = left + 1.3f * static_cast<float>(column) + 0.4f * static_cast<float>(row % 3);
        const float y = 1.0f + 1.5f * static_cast<float>(row);
        const float angle = 0.15f * static_cast<float>(i % 7 - 3);
        switch (i % kinds) {
            case 0: scene.boxes.push_back({x, y, 0.5f, 0.5f, angle}); break;
            case 1: scene.balls.push_back({x, y, 0.3f}); break;
            case 2: scene.hexagons.push_back({x, y, 0.5f, angle}); break;
            default: scene.capsules.push_back({x, y, 0.5f, 0.25f, angle + QUARTER_TURN}); break;
        }
    }
    return scene;
}

// ---- what a body does at the end ----------------------------------------------------------

struct EndState {
    float top = -1e9f;
    float fastest = 0.0f;
    double height_sum = 0.0;
    int bodies = 0;
    float deepest = 0.0f;  // the deepest penetration of two touching shapes
};

void add_body(EndState& state, float y, float vx, float vy) {
    state.top = std::max(state.top, y);
    state.fastest = std::max(state.fastest, std::hypot(vx, vy));
    state.height_sum += y;
    ++state.bodies;
}

// ---- the engine ---------------------------------------------------------------------------

World engine_world(const Scene& scene) {
    World world;
    quillon_core::time::SimulationTime time;
    time.step = quillon_core::Duration::from_nanos((1'000'000'000 + scene.hertz / 2) / scene.hertz);
    world.insert_resource(time);
    world.insert_resource(step::PhysicsSettings{.gravity = {0, -10}, .iterations = 8});
    for (const Box& b : scene.ground) {
        world.spawn(RigidBody{BodyKind::Static}, Transform2d{.translation = {b.x, b.y}},
                    Collider{.shape = shape::Rect{{b.hx, b.hy}}}, PhysicsMaterial{scene.friction, 0});
    }
    const PhysicsMaterial material{scene.friction, scene.restitution};
    for (const Box& b : scene.boxes) {
        world.spawn(RigidBody{}, Transform2d{.translation = {b.x, b.y}, .rotation = b.angle},
                    Collider{.shape = shape::Rect{{b.hx, b.hy}}}, Mass{4 * b.hx * b.hy, std::nullopt}, material);
    }
    for (const Ball& b : scene.balls) {
        world.spawn(RigidBody{}, Transform2d{.translation = {b.x, b.y}}, Collider{.shape = shape::Circle{b.r}},
                    Mass{3.14159265f * b.r * b.r, std::nullopt}, material);
    }
    for (const Hexagon& h : scene.hexagons) {
        const auto corners = hexagon_corners(h.r);
        const shape::ConvexPolygon hexagon = shape::ConvexPolygon::create(corners).value();
        world.spawn(RigidBody{}, Transform2d{.translation = {h.x, h.y}, .rotation = h.angle},
                    Collider{.shape = hexagon}, Mass{2.5980762f * h.r * h.r, std::nullopt}, material);
    }
    for (const Capsule& c : scene.capsules) {
        const float area = 4 * c.half_height * c.r + 3.14159265f * c.r * c.r;
        world.spawn(RigidBody{}, Transform2d{.translation = {c.x, c.y}, .rotation = c.angle},
                    Collider{.shape = shape::Capsule{c.half_height, c.r}}, Mass{area, std::nullopt}, material);
    }
    return world;
}

void engine_step(World& world) {
    quillon_collision::world::update_collisions(world);
    step::step_physics(world);
}

EndState engine_state(World& world) {
    EndState state;
    for (const auto& [key, contact] : world.resource<quillon_collision::world::CollisionWorld>().contacts) {
        state.deepest = std::max(state.deepest, contact.depth);
    }
    quillon_ecs::QueryState<const RigidBody, const Transform2d, const Velocity> bodies;
    bodies.for_each(world, [&](const RigidBody& body, const Transform2d& t, const Velocity& v) {
        if (body.kind == BodyKind::Dynamic) add_body(state, t.translation.y, v.linear.x, v.linear.y);
    });
    return state;
}

// ---- the peer -----------------------------------------------------------------------------

std::unique_ptr<b2World> box2d_world(const Scene& scene) {
    auto world = std::make_unique<b2World>(b2Vec2(0.0f, -10.0f));
    world->SetAllowSleeping(false);
    for (const Box& b : scene.ground) {
        b2BodyDef def;
        def.position.Set(b.x, b.y);
        b2Body* body = world->CreateBody(&def);
        b2PolygonShape box;
        box.SetAsBox(b.hx, b.hy);
        body->CreateFixture(&box, 0.0f)->SetFriction(scene.friction);
    }
    auto add = [&](float x, float y, float angle, const b2Shape& shape) {
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position.Set(x, y);
        def.angle = angle;
        b2FixtureDef fixture;
        fixture.shape = &shape;
        fixture.density = 1.0f;
        fixture.friction = scene.friction;
        fixture.restitution = scene.restitution;
        world->CreateBody(&def)->CreateFixture(&fixture);
    };
    for (const Box& b : scene.boxes) {
        b2PolygonShape box;
        box.SetAsBox(b.hx, b.hy);
        add(b.x, b.y, b.angle, box);
    }
    for (const Ball& b : scene.balls) {
        b2CircleShape circle;
        circle.m_radius = b.r;
        add(b.x, b.y, 0.0f, circle);
    }
    for (const Hexagon& h : scene.hexagons) {
        const auto corners = hexagon_corners(h.r);
        std::array<b2Vec2, 6> points;
        for (std::size_t i = 0; i < corners.size(); ++i) points[i].Set(corners[i].x, corners[i].y);
        b2PolygonShape hexagon;
        hexagon.Set(points.data(), static_cast<int32>(points.size()));
        add(h.x, h.y, h.angle, hexagon);
    }
    return world;
}

void box2d_step(b2World& world, int hertz) { world.Step(1.0f / static_cast<float>(hertz), 8, 3); }

EndState box2d_state(b2World& world) {
    EndState state;
    for (b2Contact* contact = world.GetContactList(); contact != nullptr; contact = contact->GetNext()) {
        if (!contact->IsTouching()) continue;
        b2WorldManifold manifold;
        contact->GetWorldManifold(&manifold);
        for (int i = 0; i < contact->GetManifold()->pointCount; ++i) {
            state.deepest = std::max(state.deepest, -manifold.separations[i]);
        }
    }
    for (b2Body* body = world.GetBodyList(); body != nullptr; body = body->GetNext()) {
        if (body->GetType() != b2_dynamicBody) continue;
        const b2Vec2 v = body->GetLinearVelocity();
        add_body(state, body->GetPosition().y, v.x, v.y);
    }
    return state;
}

#if defined(QUILLON_BOX2D_V3)
// ---- the second peer, Box2D v3 ----------------------------------------------------------------

namespace v3 = quillon_bench::box2d_v3;

// The sub-steps Box2D v3's documentation recommends.
constexpr int BOX2D_V3_SUB_STEPS = 4;

std::unique_ptr<v3::PeerWorld> box2d_v3_world(const Scene& scene, int workers = 1) {
    auto world = std::make_unique<v3::PeerWorld>(workers);
    for (const Box& b : scene.ground) world->add_static_box({b.x, b.y}, {b.hx, b.hy}, scene.friction);
    for (const Box& b : scene.boxes)
        world->add_box({b.x, b.y}, {b.hx, b.hy}, b.angle, scene.friction, scene.restitution);
    for (const Ball& b : scene.balls) world->add_circle({b.x, b.y}, b.r, scene.friction, scene.restitution);
    for (const Hexagon& h : scene.hexagons) {
        std::array<v3::Point, 6> points;
        const auto corners = hexagon_corners(h.r);
        for (std::size_t i = 0; i < corners.size(); ++i) points[i] = {corners[i].x, corners[i].y};
        world->add_polygon({h.x, h.y}, h.angle, points, scene.friction, scene.restitution);
    }
    return world;
}

EndState box2d_v3_state(const v3::PeerWorld& world) {
    EndState state;
    state.deepest = world.deepest_overlap();
    for (const v3::BodyState& body : world.dynamic_bodies()) add_body(state, body.y, body.vx, body.vy);
    return state;
}
#endif

// ---- side by side -------------------------------------------------------------------------

double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void report(benchmark::State& state, const char* prefix, const EndState& end, float fastest) {
    state.counters[std::string(prefix) + "_top"] = end.top;
    state.counters[std::string(prefix) + "_fast"] = fastest;
    state.counters[std::string(prefix) + "_mean"] = end.bodies > 0 ? end.height_sum / end.bodies : 0.0;
    state.counters[std::string(prefix) + "_deep"] = end.deepest;
}

// One engine's CPU seconds over a run: every step, the settled phase, and the whole run
// split into collision detection and the rest of the step.
struct Timing {
    double all = 0;
    double settled = 0;
    double collision = 0;
    double solve = 0;
    // A step of `seconds` whose collision detection took `collision_share` of it.
    void add(int step, double seconds, double collision_share) {
        all += seconds;
        if (step >= SETTLED_FROM) settled += seconds;
        collision += seconds * collision_share;
        solve += seconds * (1.0 - collision_share);
    }
};

// The share of Box2D 2.4's last step that went into finding new pairs and the narrow
// phase: what its profile's step holds beside the solver and continuous collision.
double box2d_collision_share(const b2World& world) {
    const b2Profile& profile = world.GetProfile();
    if (!(profile.step > 0.0f)) return 0.0;
    return std::clamp(1.0 - static_cast<double>(profile.solve + profile.solveTOI) / profile.step, 0.0, 1.0);
}

void report_timing(benchmark::State& state, const char* prefix, const Timing& timing, const Timing& engine,
                   double all_steps, double settled_steps) {
    const std::string p(prefix);
    state.counters[p + "_us"] = timing.all / all_steps * 1e6;
    state.counters[p + "_settled_us"] = timing.settled / settled_steps * 1e6;
    state.counters[p + "_collide_us"] = timing.collision / all_steps * 1e6;
    state.counters[p + "_solve_us"] = timing.solve / all_steps * 1e6;
    if (&timing == &engine) return;
    // The engine's time over this peer's: the whole run, the settled phase, each phase.
    const std::string r = p == "b2" ? std::string() : p + "_";
    state.counters[r + "ratio"] = engine.all / timing.all;
    state.counters[r + "settled_ratio"] = engine.settled / timing.settled;
    state.counters[r + "collide_ratio"] = engine.collision / timing.collision;
    state.counters[r + "solve_ratio"] = engine.solve / timing.solve;
}

// `steps` steps of the engine and the peers in turns, timed step by step; of the engine
// alone for a scene with capsules, which Box2D 2.4 does not have. The engine's phases are
// timed apart; a peer's step is split by the shares its own profile gives (wall-clock
// times of the same step).
void side_by_side(benchmark::State& state, const Scene& scene, int steps) {
    const bool peer_runs = scene.capsules.empty();
    Timing engine;
    Timing box2d;
#if defined(QUILLON_BOX2D_V3)
    Timing box2d_v3;
    const float dt = 1.0f / static_cast<float>(scene.hertz);
#endif
    for (auto _ : state) {
        World world = engine_world(scene);
        auto peer = peer_runs ? box2d_world(scene) : nullptr;
#if defined(QUILLON_BOX2D_V3)
        auto peer_v3 = peer_runs ? box2d_v3_world(scene) : nullptr;
        float box2d_v3_fastest = 0;
#endif
        float engine_fastest = 0;
        float box2d_fastest = 0;
        for (int i = 0; i < steps; ++i) {
            const double t0 = thread_seconds();
            quillon_collision::world::update_collisions(world);
            const double t1 = thread_seconds();
            step::step_physics(world);
            const double t2 = thread_seconds();
            engine.add(i, t2 - t0, t2 > t0 ? (t1 - t0) / (t2 - t0) : 0.0);
            if (peer) {
                const double t3 = thread_seconds();
                box2d_step(*peer, scene.hertz);
                const double t4 = thread_seconds();
                box2d.add(i, t4 - t3, box2d_collision_share(*peer));
            }
#if defined(QUILLON_BOX2D_V3)
            if (peer_v3) {
                const double t5 = thread_seconds();
                peer_v3->step(dt, BOX2D_V3_SUB_STEPS);
                const double t6 = thread_seconds();
                const v3::Phases phases = peer_v3->last_phases();
                box2d_v3.add(i, t6 - t5, phases.step > 0 ? std::clamp(phases.collision / phases.step, 0.0, 1.0) : 0.0);
            }
#endif
            if (i >= steps - LAST_SECOND) {
                engine_fastest = std::max(engine_fastest, engine_state(world).fastest);
                if (peer) box2d_fastest = std::max(box2d_fastest, box2d_state(*peer).fastest);
#if defined(QUILLON_BOX2D_V3)
                if (peer_v3) box2d_v3_fastest = std::max(box2d_v3_fastest, box2d_v3_state(*peer_v3).fastest);
#endif
            }
        }
        report(state, "q", engine_state(world), engine_fastest);
        if (peer) report(state, "b2", box2d_state(*peer), box2d_fastest);
#if defined(QUILLON_BOX2D_V3)
        if (peer_v3) report(state, "b3", box2d_v3_state(*peer_v3), box2d_v3_fastest);
#endif
    }
    const double all_steps = static_cast<double>(state.iterations()) * steps;
    const double settled_steps = static_cast<double>(state.iterations()) * std::max(steps - SETTLED_FROM, 1);
    report_timing(state, "q", engine, engine, all_steps, settled_steps);
    if (!peer_runs) return;
    report_timing(state, "b2", box2d, engine, all_steps, settled_steps);
#if defined(QUILLON_BOX2D_V3)
    report_timing(state, "b3", box2d_v3, engine, all_steps, settled_steps);
#endif
}

#if defined(QUILLON_BOX2D_V3)
double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The engine with a task pool of `workers` "cpu" workers (`CollisionTasks`: the collision's
// pair tests, the physics step's contact rows and write-back) against Box2D v3 on
// `workers` threads (the calling one and a simple pool of the benchmark's), in turns, by
// wall-clock time per step: the CPU time of the calling thread leaves the workers out.
void with_workers(benchmark::State& state, const Scene& scene, int steps, int workers) {
    Timing engine;
    Timing box2d_v3;
    const float dt = 1.0f / static_cast<float>(scene.hertz);
    for (auto _ : state) {
        World world = engine_world(scene);
        world.insert_resource(quillon_collision::world::CollisionTasks{
            .pool = quillon_tasks::TaskPool(
                quillon_tasks::TaskPoolDesc{.cpu_workers = static_cast<std::size_t>(workers), .io_workers = 1})});
        auto peer_v3 = box2d_v3_world(scene, workers);
        float engine_fastest = 0;
        float box2d_v3_fastest = 0;
        for (int i = 0; i < steps; ++i) {
            const double t0 = wall_seconds();
            quillon_collision::world::update_collisions(world);
            const double t1 = wall_seconds();
            step::step_physics(world);
            const double t2 = wall_seconds();
            engine.add(i, t2 - t0, t2 > t0 ? (t1 - t0) / (t2 - t0) : 0.0);
            const double t3 = wall_seconds();
            peer_v3->step(dt, BOX2D_V3_SUB_STEPS);
            const double t4 = wall_seconds();
            const v3::Phases phases = peer_v3->last_phases();
            box2d_v3.add(i, t4 - t3, phases.step > 0 ? std::clamp(phases.collision / phases.step, 0.0, 1.0) : 0.0);
            if (i >= steps - LAST_SECOND) {
                engine_fastest = std::max(engine_fastest, engine_state(world).fastest);
                box2d_v3_fastest = std::max(box2d_v3_fastest, box2d_v3_state(*peer_v3).fastest);
            }
        }
        report(state, "q", engine_state(world), engine_fastest);
        report(state, "b3", box2d_v3_state(*peer_v3), box2d_v3_fastest);
    }
    const double all_steps = static_cast<double>(state.iterations()) * steps;
    const double settled_steps = static_cast<double>(state.iterations()) * std::max(steps - SETTLED_FROM, 1);
    report_timing(state, "q", engine, engine, all_steps, settled_steps);
    report_timing(state, "b3", box2d_v3, engine, all_steps, settled_steps);
}

// Arguments: the pile's size, the seconds of 60 Hz steps and the workers.
void BM_PileWorkers(benchmark::State& state) {
    with_workers(state, pile(static_cast<int>(state.range(0))), static_cast<int>(state.range(1)) * 60,
                 static_cast<int>(state.range(2)));
}
void BM_JitteredPileWorkers(benchmark::State& state) {
    with_workers(state, jittered_pile(static_cast<int>(state.range(0))), static_cast<int>(state.range(1)) * 60,
                 static_cast<int>(state.range(2)));
}
#endif

// Arguments: the scene's size, then the seconds of 60 Hz steps.
void BM_Pyramid(benchmark::State& state) {
    side_by_side(state, pyramid(static_cast<int>(state.range(0))), static_cast<int>(state.range(1)) * 60);
}
void BM_Pile(benchmark::State& state) {
    side_by_side(state, pile(static_cast<int>(state.range(0))), static_cast<int>(state.range(1)) * 60);
}
void BM_JitteredPile(benchmark::State& state) {
    side_by_side(state, jittered_pile(static_cast<int>(state.range(0))), static_cast<int>(state.range(1)) * 60);
}
void BM_Circles(benchmark::State& state) { side_by_side(state, circles(), static_cast<int>(state.range(0)) * 60); }
void BM_HexagonColumn(benchmark::State& state) {
    side_by_side(state, hexagon_column(static_cast<int>(state.range(0))), static_cast<int>(state.range(1)) * 60);
}
void BM_CapsuleColumn(benchmark::State& state) {
    side_by_side(state, capsule_column(static_cast<int>(state.range(0))), static_cast<int>(state.range(1)) * 60);
}
// Arguments: the count, 1 with capsules (the engine alone) or 0, and the seconds.
void BM_Mixed(benchmark::State& state) {
    side_by_side(state, mixed_pile(static_cast<int>(state.range(0)), state.range(1) != 0),
                 static_cast<int>(state.range(2)) * 60);
}

// ---- bounces -------------------------------------------------------------------------------

// One body dropped with its bottom 2 units above a static ground of the given width.
struct Drop {
    Scene scene;
    float half_height;  // of the body as placed: its bottom is its centre less this
};

constexpr float DROP_HEIGHT = 2.0f;
constexpr int BOUNCES = 100;
constexpr float GROUND_WIDTHS[] = {2, 160, 2000};
// The kinds of body, in the order of the benchmark's first argument.
constexpr const char* DROPPED[] = {"ball", "box", "turned box", "lying capsule", "standing capsule", "hexagon"};

Drop bounce_scene(int kind, float restitution, int hertz, float ground_width) {
    Drop drop;
    Scene& scene = drop.scene;
    scene.friction = 0.5f;
    scene.restitution = restitution;
    scene.hertz = hertz;
    scene.ground.push_back({0, -0.5f, ground_width / 2, 0.5f});
    constexpr float TURN = 0.3f;
    switch (kind) {
        case 0:
            drop.half_height = 0.5f;
            scene.balls.push_back({0, 0, 0.5f});
            break;
        case 1:
            drop.half_height = 0.5f;
            scene.boxes.push_back({0, 0, 0.5f, 0.5f});
            break;
        case 2:
            drop.half_height = 0.5f * (std::cos(TURN) + std::sin(TURN));
            scene.boxes.push_back({0, 0, 0.5f, 0.5f, TURN});
            break;
        case 3:
            drop.half_height = 0.25f;
            scene.capsules.push_back({0, 0, 0.5f, 0.25f, QUARTER_TURN});
            break;
        case 4:
            drop.half_height = 0.75f;
            scene.capsules.push_back({0, 0, 0.5f, 0.25f});
            break;
        default:
            drop.half_height = 0.5f * quillon::math::sin(SIXTH_TURN);
            scene.hexagons.push_back({0, 0, 0.5f});
            break;
    }
    const float y = drop.half_height + DROP_HEIGHT;
    for (Box& b : scene.boxes) b.y = y;
    for (Ball& b : scene.balls) b.y = y;
    for (Capsule& c : scene.capsules) c.y = y;
    for (Hexagon& h : scene.hexagons) h.y = y;
    return drop;
}

// The dropped body's motion after a step, and its inertia per unit mass.
struct Motion {
    float y, vx, vy, angular, inertia_share;
};

Motion engine_motion(World& world) {
    Motion m{};
    quillon_ecs::QueryState<const RigidBody, const Transform2d, const Velocity, const Collider> bodies;
    bodies.for_each(world, [&](const RigidBody& body, const Transform2d& t, const Velocity& v, const Collider& c) {
        if (body.kind != BodyKind::Dynamic) return;
        m = {t.translation.y, v.linear.x, v.linear.y, v.angular, step::shape_inertia(c.shape, 1.0f)};
    });
    return m;
}

Motion box2d_motion(b2World& world) {
    Motion m{};
    for (b2Body* body = world.GetBodyList(); body != nullptr; body = body->GetNext()) {
        if (body->GetType() != b2_dynamicBody) continue;
        const b2Vec2 v = body->GetLinearVelocity();
        m = {body->GetPosition().y, v.x, v.y, body->GetAngularVelocity(), body->GetInertia() / body->GetMass()};
    }
    return m;
}

// Records, after each bounce that leaves the ground, the height of the body's bottom that
// its energy per unit mass reaches: (½|v|² − ½·g·dt·vy + ½·(I/m)·ω²)/g plus its height.
// Both engines integrate the velocity before the position, a free flight of whose steps
// keeps this exactly: it is the flight's peak wherever that falls between two steps.
struct Peaks {
    std::vector<float> heights;
    bool rising = false;
    void add(const Motion& m, float half_height, float dt) {
        if (m.vy > 0.0f) rising = true;
        if (!rising || m.vy > 0.0f) return;
        rising = false;
        const float energy = 0.5f * (m.vx * m.vx + m.vy * m.vy) - 0.5f * 10.0f * dt * m.vy +
                             0.5f * m.inertia_share * m.angular * m.angular;
        const float height = energy / 10.0f + m.y - half_height;
        if (height > 0.001f) heights.push_back(height);
    }
    // The n-th bounce's height (1-based), 0 when it never came.
    float at(std::size_t n) const { return n <= heights.size() ? heights[n - 1] : 0.0f; }
    // The largest rise of one bounce over the one before (the first over the drop), 0 if none.
    float gain() const {
        float before = DROP_HEIGHT;
        float most = 0.0f;
        for (const float h : heights) {
            most = std::max(most, h - before);
            before = h;
        }
        return most;
    }
};

// Arguments: the kind of body (`DROPPED`), the restitution in hundredths and the steps a
// second. Each ground width in turn, both engines in turns; the counters give the highest
// of the three grounds: `*_p1`, `*_p8`, `*_p25`, `*_p100` the height of that bounce over
// the drop height (0 when it never came), `*_gain` the largest rise of a bounce over the
// one before, in units, and `*_bounces` the fewest bounces counted; `over_b2_8` the
// largest quotient of one of the engine's first eight bounces over Box2D's same bounce on
// the same ground (where both came).
void BM_Bounce(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const float restitution = static_cast<float>(state.range(1)) / 100.0f;
    const int hertz = static_cast<int>(state.range(2));
    const float dt = 1.0f / static_cast<float>(hertz);
    const int steps = 140 * hertz;  // a hundred bounces from 2 units take 126 s
    state.SetLabel(DROPPED[kind]);
    std::array<std::vector<Peaks>, 2> runs;
    for (auto _ : state) {
        for (auto& run : runs) run.clear();
        for (const float width : GROUND_WIDTHS) {
            const Drop drop = bounce_scene(kind, restitution, hertz, width);
            World world = engine_world(drop.scene);
            const bool peer_runs = drop.scene.capsules.empty();
            auto peer = peer_runs ? box2d_world(drop.scene) : nullptr;
            Peaks engine;
            Peaks box2d;
            for (int i = 0; i < steps; ++i) {
                const bool engine_done = engine.heights.size() >= BOUNCES;
                if (engine_done && (!peer || box2d.heights.size() >= BOUNCES)) break;
                if (!engine_done) {
                    engine_step(world);
                    engine.add(engine_motion(world), drop.half_height, dt);
                }
                if (peer && box2d.heights.size() < BOUNCES) {
                    box2d_step(*peer, hertz);
                    box2d.add(box2d_motion(*peer), drop.half_height, dt);
                }
            }
            runs[0].push_back(engine);
            if (peer) runs[1].push_back(box2d);
        }
    }
    const char* prefixes[] = {"q", "b2"};
    for (std::size_t r = 0; r < runs.size(); ++r) {
        if (runs[r].empty()) continue;
        const std::string prefix = prefixes[r];
        float p1 = 0, p8 = 0, p25 = 0, p100 = 0, gain = 0;
        double fewest = BOUNCES;
        for (const Peaks& peaks : runs[r]) {
            p1 = std::max(p1, peaks.at(1) / DROP_HEIGHT);
            p8 = std::max(p8, peaks.at(8) / DROP_HEIGHT);
            p25 = std::max(p25, peaks.at(25) / DROP_HEIGHT);
            p100 = std::max(p100, peaks.at(100) / DROP_HEIGHT);
            gain = std::max(gain, peaks.gain());
            fewest = std::min(fewest, static_cast<double>(peaks.heights.size()));
        }
        state.counters[prefix + "_p1"] = p1;
        state.counters[prefix + "_p8"] = p8;
        state.counters[prefix + "_p25"] = p25;
        state.counters[prefix + "_p100"] = p100;
        state.counters[prefix + "_gain"] = gain;
        state.counters[prefix + "_bounces"] = fewest;
    }
    if (runs[1].empty()) return;
    float over = 0;
    for (std::size_t g = 0; g < runs[0].size(); ++g) {
        for (std::size_t n = 1; n <= 8; ++n) {
            const float peer = runs[1][g].at(n);
            if (peer > 0 && runs[0][g].at(n) > 0) over = std::max(over, runs[0][g].at(n) / peer);
        }
    }
    state.counters["over_b2_8"] = over;
}

// Whole runs of 15 s (900 steps): ten of the small scenes, two of the middle ones, one of
// the large ones, which also run 45 s to show where each engine has got to by then.
BENCHMARK(BM_Pyramid)->Args({14, 15})->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pyramid)->Args({45, 15})->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pyramid)->Args({89, 15})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pyramid)->Args({89, 45})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pile)->Args({100, 15})->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pile)->Args({1000, 15})->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pile)->Args({4000, 15})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pile)->Args({4000, 45})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JitteredPile)->Args({100, 15})->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JitteredPile)->Args({1000, 15})->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JitteredPile)->Args({4000, 15})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JitteredPile)->Args({4000, 45})->Iterations(1)->Unit(benchmark::kMillisecond);
#if defined(QUILLON_BOX2D_V3)
// The large piles on 4 workers in both engines (wall-clock time; see `with_workers`).
BENCHMARK(BM_PileWorkers)->Args({4000, 15, 4})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JitteredPileWorkers)->Args({4000, 15, 4})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
BENCHMARK(BM_Circles)->Arg(15)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HexagonColumn)->Args({8, 15})->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CapsuleColumn)->Args({8, 15})->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mixed)->Args({1000, 0, 15})->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mixed)->Args({1000, 1, 15})->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bounce)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {100, 95, 90, 50}, {30, 60, 120}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
