// Bodies that come to rest: stacks that stand and a pile that settles, stepped with the
// collision system at 60 Hz under the default settings, and a stack that keeps resting
// across a save and a load exactly as it would have without one.
#include "quillon_physics/save.hpp"

#include "scene.hpp"

#include <quillon_base/math.hpp>
#include <quillon_collision/save.hpp>
#include <quillon_collision/world.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_save/core_codecs.hpp>
#include <quillon_save/loader.hpp>
#include <quillon_save/writer.hpp>
#include <quillon_tasks/task_pool.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {

using namespace quillon_physics;
using namespace quillon_physics::testing;
using quillon_collision::Collider;
namespace shape = quillon_collision::shape;

constexpr float GRAVITY = -10.0f;
const shape::ColliderShape UNIT_BOX = shape::Rect{{0.5f, 0.5f}};

struct Placed {
    float x;
    float y;
    float rotation = 0.0f;
    shape::ColliderShape shape = UNIT_BOX;
};

// A static ground whose top is y = 0, walls 40 high whose inner faces stand at ±`walls`
// when given, and the bodies.
World scene_world(const std::vector<Placed>& bodies, std::optional<float> walls = std::nullopt) {
    World world = make_world(SIXTIETH, step::PhysicsSettings{.gravity = {0, GRAVITY}});
    world.spawn(RigidBody{BodyKind::Static}, at(0, -0.5f), Collider{.shape = shape::Rect{{80, 0.5f}}});
    if (walls) {
        for (const float side : {-1.0f, 1.0f}) {
            world.spawn(RigidBody{BodyKind::Static}, at(side * (*walls + 0.5f), 20),
                        Collider{.shape = shape::Rect{{0.5f, 20}}});
        }
    }
    for (const Placed& b : bodies) world.spawn(RigidBody{}, at(b.x, b.y, b.rotation), Collider{.shape = b.shape});
    return world;
}

void step_world(World& world) {
    quillon_collision::world::update_collisions(world);
    step::step_physics(world);
}

std::vector<Placed> column(int height) {
    std::vector<Placed> boxes;
    for (int row = 0; row < height; ++row) boxes.push_back({0, 0.5f + static_cast<float>(row)});
    return boxes;
}

// Capsules of half height 1 and radius 0.25 lying on each other, every other one pushed
// 0.05 to a side: each rests on two ends, not balanced on its middle.
std::vector<Placed> capsule_column(int height) {
    std::vector<Placed> capsules;
    for (int row = 0; row < height; ++row) {
        capsules.push_back({row % 2 == 0 ? -0.05f : 0.05f, 0.25f + 0.5f * static_cast<float>(row), QUARTER_TURN,
                            shape::Capsule{1, 0.25f}});
    }
    return capsules;
}

// Hexagons on each other, flat face on flat face.
std::vector<Placed> hexagon_column(int height) {
    const float half = 0.5f * quillon::math::sin(1.0471976f);
    std::vector<Placed> hexagons;
    for (int row = 0; row < height; ++row) {
        hexagons.push_back({0, half * static_cast<float>(2 * row + 1), 0, hexagon()});
    }
    return hexagons;
}

// Rows of touching boxes, each row one box shorter and half a box further in.
std::vector<Placed> pyramid(int base) {
    std::vector<Placed> boxes;
    for (int row = 0; row < base; ++row) {
        const int count = base - row;
        const float left = -0.5f * static_cast<float>(count - 1);
        for (int i = 0; i < count; ++i) boxes.push_back({left + static_cast<float>(i), 0.5f + static_cast<float>(row)});
    }
    return boxes;
}

// Bodies dropped from up to 30 units in a staggered grid, each turned a little; `kinds`
// gives each body's shape in turn (capsules lying).
std::vector<Placed> pile(int count, const std::vector<shape::ColliderShape>& kinds = {UNIT_BOX}) {
    std::vector<Placed> bodies;
    for (int i = 0; i < count; ++i) {
        const int row = i / 10;
        const int column = i % 10;
        const shape::ColliderShape& kind = kinds[static_cast<std::size_t>(i) % kinds.size()];
        const float lying = std::holds_alternative<shape::Capsule>(kind) ? QUARTER_TURN : 0.0f;
        bodies.push_back({-6.0f + 1.3f * static_cast<float>(column) + 0.4f * static_cast<float>(row % 3),
                          1.0f + 1.5f * static_cast<float>(row), 0.15f * static_cast<float>(i % 7 - 3) + lying, kind});
    }
    return bodies;
}

// Boxes, circles, lying capsules and hexagons, in turn. The circles are smaller than the
// hexagons' half height: a flat body perched on a wider ball rocks on it like a cradle,
// rolling without an impact to lose its energy by, and a pile with such a perch rests
// only very slowly.
std::vector<Placed> mixed_pile(int count) {
    return pile(count, {UNIT_BOX, shape::Circle{0.3f}, shape::Capsule{0.5f, 0.25f}, hexagon()});
}

// The farthest a point of the shape lies from its centre.
float reach_of(const shape::ColliderShape& s) {
    if (const auto* circle = std::get_if<shape::Circle>(&s)) return circle->radius;
    if (const auto* rect = std::get_if<shape::Rect>(&s)) return std::hypot(rect->half_extents.x, rect->half_extents.y);
    if (const auto* capsule = std::get_if<shape::Capsule>(&s)) return capsule->half_height + capsule->radius;
    float reach = 0.0f;
    for (const Vec2& v : std::get<shape::ConvexPolygon>(s).vertices()) reach = std::max(reach, std::hypot(v.x, v.y));
    return reach;
}

struct Pose {
    Entity entity;
    Vec2 position;
    float speed;  // of the fastest point: |v| + |ω| × reach
};

std::vector<Pose> poses(const World& world) {
    std::vector<Pose> out;
    quillon_ecs::QueryState<Entity, const RigidBody, const Transform2d, const Velocity, const Collider> bodies;
    bodies.for_each(
        world, [&](Entity e, const RigidBody& body, const Transform2d& t, const Velocity& v, const Collider& collider) {
            if (body.kind != BodyKind::Dynamic) return;
            const float reach = reach_of(collider.shape);
            out.push_back({e, t.translation, std::hypot(v.linear.x, v.linear.y) + std::fabs(v.angular) * reach});
        });
    return out;
}

float top_of(const std::vector<Pose>& bodies) {
    float top = -1e9f;
    for (const Pose& p : bodies) top = std::max(top, p.position.y);
    return top;
}

// What a run ends in: the top body's height, the fastest point speed seen over its last
// `watched` steps, the farthest any body moved over them, and the lowest point of any body.
struct Rest {
    float top;
    float fastest;
    float moved;
    float lowest;
};

// The farthest any body moved between two lists of the same bodies.
float farthest_move(const std::vector<Pose>& before, const std::vector<Pose>& after) {
    float moved = 0.0f;
    for (std::size_t i = 0; i < after.size(); ++i) {
        const Vec2 d{after[i].position.x - before[i].position.x, after[i].position.y - before[i].position.y};
        moved = std::max(moved, std::hypot(d.x, d.y));
    }
    return moved;
}

Rest settle(World& world, int steps, int watched = 60) {
    for (int i = 0; i < steps - watched; ++i) step_world(world);
    const std::vector<Pose> before = poses(world);
    float fastest = 0.0f;
    for (int i = 0; i < watched; ++i) {
        step_world(world);
        for (const Pose& p : poses(world)) fastest = std::max(fastest, p.speed);
    }
    const std::vector<Pose> after = poses(world);
    const auto& collision = world.resource<quillon_collision::world::CollisionWorld>();
    float lowest = 1e9f;
    for (const Pose& p : after) lowest = std::min(lowest, collision.shape(p.entity)->bounds.min_y);
    return {top_of(after), fastest, farthest_move(before, after), lowest};
}

// Each contact under a resting box keeps up to the penetration slop.
constexpr float SLOP = step::PhysicsSettings{}.penetration_slop;

TEST(Rest, StacksStandAndPilesSettleWithinFifteenSeconds) {
    struct Case {
        std::string name;
        std::vector<Placed> bodies;
        std::optional<int> rows;  // a stack: its top rests where it was built, less a slop a row
        std::optional<float> walls = std::nullopt;
    };
    const std::vector<Case> cases = {
        {"a column of 10 boxes", column(10), 10},
        {"a pyramid of 105 boxes", pyramid(14), 14},
        {"a pyramid of base 45", pyramid(45), 45},
        {"a pile of 200 dropped boxes", pile(200), std::nullopt},
        {"a column of 8 lying capsules", capsule_column(8), 8},
        {"a column of 8 hexagons", hexagon_column(8), 8},
        {"a mixed pile of 200 (boxes, circles, capsules, hexagons) between walls", mixed_pile(200), std::nullopt,
         10.0f},
    };
    for (const Case& c : cases) {
        World world = scene_world(c.bodies, c.walls);
        const Rest rest = settle(world, 15 * 60);
        EXPECT_LT(rest.fastest, 0.05f) << c.name;
        EXPECT_LT(rest.moved, 0.05f) << c.name << ": moved over the last second";
        EXPECT_GT(rest.lowest, -2 * SLOP) << c.name << ": no body sank into the ground";
        if (c.rows) {
            const float resting = c.bodies.back().y - static_cast<float>(*c.rows) * SLOP;
            EXPECT_NEAR(rest.top, resting, 0.05f) << c.name;
        }
    }
}

// The base of a large pyramid carries the rows above it through friction alone: each
// step's impulses must leave its boxes without slip, or the base creeps outward and the
// pyramid never comes to rest.
TEST(Rest, TheBaseOfALargePyramidDoesNotCreep) {
    World world = scene_world(pyramid(30));
    const Rest rest = settle(world, 15 * 60);
    EXPECT_LT(rest.fastest, 0.004f);
    EXPECT_LT(rest.moved, 0.0005f) << "moved over the last second";
}

// Boxes placed exactly on each other touch without overlapping: the collision world's
// touching pairs hold them from the first step, instead of each box falling until the
// one below has stopped (the top of a column of 45 would drop by 1.7 in that second).
TEST(Rest, BoxesPlacedOnEachOtherAreHeldFromTheFirstStep) {
    World world = scene_world(column(45));
    float lowest_top = 1e9f;
    for (int i = 0; i < 60; ++i) {
        step_world(world);
        lowest_top = std::min(lowest_top, top_of(poses(world)));
    }
    EXPECT_GT(lowest_top, 43.5f);
}

// Unit boxes in a grid of `columns` columns 1.25 apart from y = 1 up, each moved up to
// 0.05 either way by a fixed hash of its index: rows that land on each other and fall
// into a deep pile.
std::vector<Placed> jittered_grid(int count, int columns) {
    const auto jitter = [](std::uint32_t index, std::uint32_t stream) {
        std::uint32_t h = index * 0x9E3779B9u + stream * 0x85EBCA6Bu + 0x27D4EB2Fu;
        h ^= h >> 16;
        h *= 0x7FEB352Du;
        h ^= h >> 15;
        return static_cast<float>(h >> 8) / 8388608.0f - 1.0f;
    };
    std::vector<Placed> boxes;
    for (int i = 0; i < count; ++i) {
        const auto index = static_cast<std::uint32_t>(i);
        boxes.push_back({1.25f * (static_cast<float>(i % columns) - 0.5f * static_cast<float>(columns - 1)) +
                             0.05f * jitter(index, 0),
                         1.0f + 1.25f * static_cast<float>(i / columns) + 0.05f * jitter(index, 1)});
    }
    return boxes;
}

// A deep pile, once it has come down, stays where it is: its position corrections push
// along contact normals without friction, and left half solved they kept its bodies
// creeping sideways and the pile sinking for as long as it was watched.
TEST(Rest, ADeepPileDoesNotCreepOnceItHasComeDown) {
    World world = scene_world(jittered_grid(600, 20));
    for (int i = 0; i < 15 * 60; ++i) step_world(world);
    const std::vector<Pose> before = poses(world);
    for (int i = 0; i < 10 * 60; ++i) step_world(world);
    const std::vector<Pose> after = poses(world);
    int moved = 0;
    for (std::size_t i = 0; i < after.size(); ++i) {
        const Vec2 d{after[i].position.x - before[i].position.x, after[i].position.y - before[i].position.y};
        if (std::hypot(d.x, d.y) > 0.01f) ++moved;
    }
    // A few on its flanks still settle; creeping, nine in ten moved and the top sank by 3.6.
    EXPECT_LT(moved, 60) << "of 600 bodies moved more than 0.01 over 10 s";
    EXPECT_GT(top_of(after), top_of(before) - 0.01f);
}

// How many of the values a resting world carries from one step to the next are subnormal:
// the contacts' accumulated impulses and pseudo-impulses, the bodies' pseudo-velocities
// and their `Velocity`. Arithmetic on such values is many times slower on some processors.
int subnormals_carried(const World& world) {
    int count = 0;
    const auto check = [&](float value) { count += std::fpclassify(value) == FP_SUBNORMAL ? 1 : 0; };
    const step::Scratch& scratch = world.resource<step::Scratch>();
    for (const step::ContactConstraint& c : scratch.contacts) {
        for (const float value : {c.normal_impulse, c.tangent_impulse, c.position_impulse}) check(value);
    }
    for (const step::BodyMotion& b : scratch.motions) {
        for (const float value : {b.pseudo_velocity.x, b.pseudo_velocity.y, b.pseudo_angular_velocity}) check(value);
    }
    quillon_ecs::QueryState<const Velocity> velocities;
    velocities.for_each(world, [&](const Velocity& v) {
        for (const float value : {v.linear.x, v.linear.y, v.angular}) check(value);
    });
    return count;
}

// A pile at rest for 20 s carries no subnormal value: what decays from step to step is
// dropped before it gets that small.
TEST(Rest, APileAtRestCarriesNoSubnormalValues) {
    World world = scene_world(pile(100));
    int most = 0;
    for (int i = 0; i < 25 * 60; ++i) {
        step_world(world);
        if (i >= 5 * 60) most = std::max(most, subnormals_carried(world));
    }
    EXPECT_EQ(most, 0);
}

quillon_save::codecs::SaveRegistry world_save_registry() {
    quillon_save::codecs::SaveRegistry r;
    quillon_save::register_core_codecs(r);
    quillon_collision::save::register_collision_saves(r);
    save::register_physics_saves(r);
    return r;
}

// Each dynamic body's transform and velocity by save id, as raw bits.
using BodyBits = std::map<std::uint64_t, std::array<std::uint32_t, 6>>;

BodyBits body_bits(const World& world) {
    BodyBits out;
    quillon_ecs::QueryState<const RigidBody, const quillon_save::SaveId, const Transform2d, const Velocity> bodies;
    bodies.for_each(world, [&](const RigidBody& body, const quillon_save::SaveId& id, const Transform2d& t,
                               const Velocity& v) {
        if (body.kind != BodyKind::Dynamic) return;
        out[id.value] = {std::bit_cast<std::uint32_t>(t.translation.x), std::bit_cast<std::uint32_t>(t.translation.y),
                         std::bit_cast<std::uint32_t>(t.rotation),      std::bit_cast<std::uint32_t>(v.linear.x),
                         std::bit_cast<std::uint32_t>(v.linear.y),      std::bit_cast<std::uint32_t>(v.angular)};
    });
    return out;
}

// What a run saved after `before` steps and loaded into a new world does over the next
// `after` steps beside the run that was never saved, and beside a load that leaves the
// warm start out (a registry that does not know it).
struct Replay {
    int first_difference = -1;  // the first step after the load whose bodies differ, or −1
    bool cold_differs = false;  // the load without the warm start ended elsewhere
    float fastest = 0.0f;       // the loaded run's fastest point over the steps
    float moved = 0.0f;         // the farthest a loaded box moved over them
    float top_before = 0.0f;
    float top_after = 0.0f;
};

Replay replay(const std::vector<Placed>& boxes, int before, int after) {
    World world = scene_world(boxes);
    for (int i = 0; i < before; ++i) step_world(world);
    const quillon_save::codecs::SaveRegistry r = world_save_registry();
    std::optional<quillon_save::TrackedSave> tracked;
    const auto file = quillon_save::encode_save(world, r, {}, tracked);
    EXPECT_TRUE(file.has_value()) << file.error().display();
    const auto load = [&](const quillon_save::codecs::SaveRegistry& with) {
        World loaded = make_world(SIXTIETH, step::PhysicsSettings{.gravity = {0, GRAVITY}});
        const auto report = quillon_save::decode_save(loaded, with, quillon_save::ByteView(*file), {});
        EXPECT_TRUE(report.has_value()) << report.error().display();
        EXPECT_EQ(body_bits(loaded), body_bits(world)) << "the load restores every body exactly";
        return loaded;
    };
    World loaded = load(r);
    quillon_save::codecs::SaveRegistry without_warm_start = r;
    std::erase_if(without_warm_start.resources, [](const auto& codec) { return codec.name == "physics:warm_start"; });
    EXPECT_EQ(without_warm_start.resources.size() + 1, r.resources.size());
    World cold = load(without_warm_start);

    Replay out;
    out.top_before = top_of(poses(world));
    const std::vector<Pose> before_poses = poses(loaded);
    for (int i = 0; i < after; ++i) {
        step_world(world);
        step_world(loaded);
        step_world(cold);
        if (out.first_difference < 0 && body_bits(loaded) != body_bits(world)) out.first_difference = i;
        for (const Pose& p : poses(loaded)) out.fastest = std::max(out.fastest, p.speed);
    }
    out.cold_differs = body_bits(cold) != body_bits(world);
    const std::vector<Pose> after_poses = poses(loaded);
    out.moved = farthest_move(before_poses, after_poses);
    out.top_after = top_of(after_poses);
    return out;
}

// A run saved and loaded into a new world goes on exactly as the run that was never
// saved, the warm-start impulses travelling with the save: a resting pyramid, and a pile
// saved while its boxes still fall and tumble (their collider entries then differ from
// the loaded ones in fat boxes and ages). Without the warm start the load leaves that
// path.
TEST(Rest, ASavedAndLoadedRunGoesOnBitForBitAsTheUnsavedRun) {
    const Replay stack = replay(pyramid(14), 300, 120);
    EXPECT_EQ(stack.first_difference, -1) << "a resting pyramid";
    EXPECT_TRUE(stack.cold_differs);
    EXPECT_LT(stack.fastest, 0.05f) << "the loaded stack keeps resting";
    EXPECT_LT(stack.moved, 0.05f);
    EXPECT_NEAR(stack.top_after, stack.top_before, 0.01f);

    const Replay falling = replay(pile(100), 75, 120);
    EXPECT_EQ(falling.first_difference, -1) << "a falling pile";
    EXPECT_TRUE(falling.cold_differs);
}

// Twenty falling boxes, a save, twenty more, a second save and a load into a new world:
// the loaded run goes on bit for bit as the run that was never saved. The boxes spawned
// after the first save get larger save ids but come first in entity order, in which the
// physics step solves; the load keeps the entity order, not the save ids'.
TEST(Rest, ALoadAfterSpawnsSinceAnEarlierSaveGoesOnBitForBit) {
    World world = scene_world(pile(20));
    const quillon_save::codecs::SaveRegistry r = world_save_registry();
    std::optional<quillon_save::TrackedSave> tracked;
    for (int i = 0; i < 30; ++i) step_world(world);
    ASSERT_TRUE(quillon_save::encode_save(world, r, {}, tracked).has_value());
    for (const Placed& b : pile(20)) {
        world.spawn(RigidBody{}, at(b.x, b.y + 12.0f, b.rotation), Collider{.shape = shape::Rect{{0.5f, 0.5f}}});
    }
    for (int i = 0; i < 30; ++i) step_world(world);
    const auto file = quillon_save::encode_save(world, r, {}, tracked);
    ASSERT_TRUE(file.has_value()) << file.error().display();
    World loaded = make_world(SIXTIETH, step::PhysicsSettings{.gravity = {0, GRAVITY}});
    const auto report = quillon_save::decode_save(loaded, r, quillon_save::ByteView(*file), {});
    ASSERT_TRUE(report.has_value()) << report.error().display();
    EXPECT_EQ(body_bits(loaded), body_bits(world));
    int first_difference = -1;
    for (int i = 0; i < 240 && first_difference < 0; ++i) {
        step_world(world);
        step_world(loaded);
        if (body_bits(loaded) != body_bits(world)) first_difference = i;
    }
    EXPECT_EQ(first_difference, -1);
}

// Every body's transform and velocity and every contact row's impulses, as raw bits.
std::vector<std::uint32_t> step_bits(const World& world) {
    std::vector<std::uint32_t> out;
    const auto put = [&](float value) { out.push_back(std::bit_cast<std::uint32_t>(value)); };
    quillon_ecs::QueryState<const RigidBody, const Transform2d, const Velocity> bodies;
    bodies.for_each(world, [&](const RigidBody&, const Transform2d& t, const Velocity& v) {
        for (const float value : {t.translation.x, t.translation.y, t.rotation, v.linear.x, v.linear.y, v.angular}) {
            put(value);
        }
    });
    for (const step::ContactConstraint& c : world.resource<step::Scratch>().contacts) {
        out.push_back(c.body_a);
        out.push_back(c.body_b);
        for (const float value : {c.normal_impulse, c.tangent_impulse, c.position_impulse}) put(value);
    }
    return out;
}

// With the collision's task pool the step builds its contact rows and writes its bodies
// back in slices; a falling, tumbling pile then takes the same bits at every step at 1, 2
// and 4 workers as without a pool (slices of as few as 8 items, so every worker gets
// some).
TEST(Rest, APileStepsToTheSameBitsAtEveryWorkerCount) {
    const std::vector<Placed> boxes = pile(200, {UNIT_BOX, shape::Circle{0.4f}});
    const auto run = [&](std::optional<std::size_t> workers) {
        World world = scene_world(boxes, 8.0f);
        if (workers) {
            world.insert_resource(quillon_collision::world::CollisionTasks{
                .pool = quillon_tasks::TaskPool(quillon_tasks::TaskPoolDesc{.cpu_workers = *workers, .io_workers = 1}),
                .min_slice_pairs = 8});
        }
        std::vector<std::vector<std::uint32_t>> steps;
        for (int i = 0; i < 240; ++i) {
            step_world(world);
            steps.push_back(step_bits(world));
        }
        return steps;
    };
    const std::vector<std::vector<std::uint32_t>> alone = run(std::nullopt);
    ASSERT_GT(alone.back().size(), 200u * 6 + 400 * 5) << "the pile has come down onto itself";
    for (const std::size_t workers : {1u, 2u, 4u}) {
        const std::vector<std::vector<std::uint32_t>> shared = run(workers);
        ASSERT_EQ(shared.size(), alone.size());
        for (std::size_t i = 0; i < alone.size(); ++i) {
            ASSERT_EQ(shared[i], alone[i]) << "at step " << i << " with " << workers << " workers";
        }
    }
}

// The warm start and the passes take the contact rows in waves of rows that share no moved
// body (`ContactOrder`); every body still meets its rows in list order, so the bits are
// those of the list order (runs of one unit) at every step, with runs of 3 units, of the
// default length and of the whole list: a falling pile of boxes and circles between walls,
// a Kinematic box sliding into it along the ground (a side never moved, which orders
// nothing), and a chain of boxes on Revolute and Fixed joints dropped onto it.
TEST(Rest, APileStepsToTheSameBitsInEveryOrderOfItsRows) {
    const auto run = [](std::size_t run_units) {
        World world = scene_world(pile(160, {UNIT_BOX, shape::Circle{0.4f}}), 8.0f);
        step::Scratch scratch;
        scratch.contact_order.run_units = run_units;
        world.insert_resource(std::move(scratch));
        world.spawn(RigidBody{BodyKind::Kinematic}, at(-7.0f, 0.5f), Velocity{{1.5f, 0}, 0},
                    Collider{.shape = UNIT_BOX});
        Entity previous = world.spawn(RigidBody{}, at(-3.0f, 30.0f), Collider{.shape = UNIT_BOX});
        for (int link = 1; link < 6; ++link) {
            const Entity next = world.spawn(RigidBody{}, at(-3.0f + 1.1f * static_cast<float>(link), 30.0f),
                                            Collider{.shape = UNIT_BOX});
            const JointKind kind = link % 2 == 0 ? JointKind{Fixed{}} : JointKind{Revolute{}};
            world.insert(previous, Joint{.other = next, .kind = kind, .anchor_a = {0.55f, 0}, .anchor_b = {-0.55f, 0}});
            previous = next;
        }
        std::vector<std::vector<std::uint32_t>> steps;
        for (int i = 0; i < 240; ++i) {
            step_world(world);
            steps.push_back(step_bits(world));
        }
        const step::Scratch& used = world.resource<step::Scratch>();
        EXPECT_EQ(
            used.contact_order.units.size() + std::ranges::count_if(used.contacts, &step::ContactConstraint::block),
            used.contacts.size())
            << "every row once, a block's second row with its first";
        return steps;
    };
    const std::vector<std::vector<std::uint32_t>> listed = run(1);
    ASSERT_GT(listed.back().size(), 160u * 6 + 300 * 5) << "the pile has come down onto itself";
    for (const std::size_t run_units : {std::size_t{3}, step::ContactOrder{}.run_units, std::size_t{1} << 20}) {
        const std::vector<std::vector<std::uint32_t>> ordered = run(run_units);
        ASSERT_EQ(ordered.size(), listed.size());
        for (std::size_t i = 0; i < listed.size(); ++i) {
            ASSERT_EQ(ordered[i], listed[i]) << "at step " << i << " in runs of " << run_units << " units";
        }
    }
}

// The velocity passes take a wave's units four at a time in lanes (`ContactLanes`); in runs
// of one unit every unit is a wave of its own, which they take one by one. Bouncing boxes
// and circles of smooth, rough and negative friction dropped between walls, with a
// Kinematic box pushing along the ground, step to the same bits both ways, with groups of
// blocks and of lone points at work and bouncing lanes beside resting ones.
TEST(Rest, ABouncingPileStepsToTheSameBitsInLanesAsUnitByUnit) {
    const auto run = [](std::size_t run_units, std::size_t& block_groups, std::size_t& point_groups,
                        std::size_t& bouncing_groups) {
        World world = scene_world({}, 8.0f);
        step::Scratch scratch;
        scratch.contact_order.run_units = run_units;
        world.insert_resource(std::move(scratch));
        const std::vector<Placed> bodies = pile(150, {UNIT_BOX, shape::Circle{0.4f}, UNIT_BOX});
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            const Placed& b = bodies[i];
            const float friction = i % 11 == 0 ? -0.2f : i % 3 == 0 ? 0.0f : 0.8f;
            const float restitution = i % 2 == 0 ? 0.0f : 0.2f + 0.2f * static_cast<float>(i % 3);
            world.spawn(RigidBody{}, at(b.x, b.y, b.rotation), Collider{.shape = b.shape},
                        PhysicsMaterial{friction, restitution});
        }
        world.spawn(RigidBody{BodyKind::Kinematic}, at(-7.0f, 0.5f), Velocity{{1.0f, 0}, 0},
                    Collider{.shape = UNIT_BOX});
        std::vector<std::vector<std::uint32_t>> steps;
        for (int i = 0; i < 240; ++i) {
            step_world(world);
            steps.push_back(step_bits(world));
            for (const step::ContactGroup& g : world.resource<step::Scratch>().contact_lanes.groups) {
                (g.block ? block_groups : point_groups) += 1;
                const step::FourFloats& bias = g.fields[step::ContactGroup::point_field(0, step::ContactGroup::BIAS)];
                if (std::any_of(bias.lane, bias.lane + 4, [](float v) { return v > 0; })) ++bouncing_groups;
            }
        }
        return steps;
    };
    std::size_t block_groups = 0;
    std::size_t point_groups = 0;
    std::size_t bouncing_groups = 0;
    const std::vector<std::vector<std::uint32_t>> alone = run(1, block_groups, point_groups, bouncing_groups);
    ASSERT_EQ(block_groups + point_groups, 0u) << "runs of one unit leave the lanes empty";
    ASSERT_GT(alone.back().size(), 150u * 6 + 250 * 5) << "the pile has come down onto itself";
    const std::vector<std::vector<std::uint32_t>> lanes =
        run(step::ContactOrder{}.run_units, block_groups, point_groups, bouncing_groups);
    EXPECT_GT(block_groups, 100u);
    EXPECT_GT(point_groups, 2000u);
    EXPECT_GT(bouncing_groups, 300u);
    ASSERT_EQ(lanes.size(), alone.size());
    for (std::size_t i = 0; i < alone.size(); ++i) ASSERT_EQ(lanes[i], alone[i]) << "at step " << i;
}

}  // namespace
