// A query loop that writes every row of a column stamps the column once and leaves the
// stamp pending; every later way of reading, writing or moving those ticks must see the
// tick of the last write of each value.

#include "quillon_ecs/component_view.hpp"
#include "quillon_ecs/query.hpp"

#include "test_types.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace quillon_ecs {
namespace {

using namespace test;

constexpr int ENTITIES = 6;

struct Stamped {
    World world;
    std::vector<Entity> entities;
    // Made before the stamp, so that its tables are older than it.
    ComponentView<Position> view{world};
    Tick stamp{};
};

// Spawns the entities (Position and Velocity), then, a tick later, writes every Position
// with an unfiltered loop.
void stamp_positions(Stamped& s) {
    for (int i = 0; i < ENTITIES; ++i) s.entities.push_back(s.world.spawn(Position{float(i), 0}, Velocity{1, 0}));
    s.view.get(s.entities[0]);
    // Takes the transitions to and from Health twice, so that the inserts and removes below
    // find them cached and taken before (the quick way, which must not move rows under a
    // pending stamp), and leaves the last entity with Health, so that both archetypes are
    // stamped.
    for (int round = 0; round < 2; ++round) {
        s.world.insert(s.entities[5], Health{0});
        s.world.remove<Health>(s.entities[5]);
    }
    s.world.insert(s.entities[5], Health{0});
    s.world.increment_change_tick();
    s.stamp = s.world.change_tick();
    QueryState<Position> writer;
    writer.for_each(s.world, [](Position& p) { p.y += 1; });
    s.world.increment_change_tick();
}

struct Case {
    const char* name;
    // Runs at the tick after the stamp; returns the entities whose Position it wrote (or
    // spawned), which then carry that tick.
    std::function<std::set<Entity>(Stamped&)> act;
};

TEST(ColumnStamp, EveryPathSeesTheLastWriteOfEachValue) {
    const std::vector<Case> cases = {
        {"nothing", [](Stamped&) { return std::set<Entity>{}; }},
        {"world get_mut",
         [](Stamped& s) {
             s.world.get_mut<Position>(s.entities[2])->x = 9;
             return std::set<Entity>{s.entities[2]};
         }},
        {"view get_mut with tables older than the stamp",
         [](Stamped& s) {
             s.view.get_mut(s.entities[3])->x = 9;
             return std::set<Entity>{s.entities[3]};
         }},
        {"Mut written in a later query",
         [](Stamped& s) {
             QueryState<Entity, Mut<Position>> q;
             q.for_each(s.world, [&](Entity e, Mut<Position> p) {
                 if (e == s.entities[1]) p.write().x = 9;
             });
             return std::set<Entity>{s.entities[1]};
         }},
        {"replacing insert",
         [](Stamped& s) {
             s.world.insert(s.entities[4], Position{7, 7});
             return std::set<Entity>{s.entities[4]};
         }},
        {"stamp_changed",
         [](Stamped& s) {
             s.world.stamp_changed<Position>(s.entities[0]);
             return std::set<Entity>{s.entities[0]};
         }},
        {"a filtered write loop",
         [](Stamped& s) {
             s.world.get_mut<Velocity>(s.entities[5]);
             QueryState<Position, Changed<Velocity>> q;
             q.for_each(s.world, SystemTicks{s.stamp, s.world.change_tick()}, [](Position& p) { p.x = 9; });
             return std::set<Entity>{s.entities[5]};
         }},
        {"an unfiltered loop writing another column",
         [](Stamped& s) {
             QueryState<Velocity> q;
             q.for_each(s.world, [](Velocity& v) { v.x = 2; });
             return std::set<Entity>{};
         }},
        {"the same loop again",
         [](Stamped& s) {
             QueryState<Position> q;
             q.for_each(s.world, [](Position& p) { p.y += 1; });
             return std::set<Entity>(s.entities.begin(), s.entities.end());
         }},
        {"an insert moving one row out",
         [](Stamped& s) {
             s.world.insert(s.entities[1], Health{1});
             return std::set<Entity>{};
         }},
        {"an insert of two components (one move)",
         [](Stamped& s) {
             s.world.insert(s.entities[0], Health{1}, Frozen{});
             return std::set<Entity>{};
         }},
        {"a remove moving one row out",
         [](Stamped& s) {
             s.world.remove<Velocity>(s.entities[2]);
             return std::set<Entity>{};
         }},
        {"an insert and a remove over cached transitions",
         [](Stamped& s) {
             s.world.insert(s.entities[2], Health{1});
             s.world.remove<Health>(s.entities[2]);
             return std::set<Entity>{};
         }},
        {"a remove over a cached transition, the row alone in its archetype",
         [](Stamped& s) {
             s.world.remove<Health>(s.entities[5]);
             return std::set<Entity>{};
         }},
        {"a despawn",
         [](Stamped& s) {
             s.world.despawn(s.entities[1]);
             s.entities.erase(s.entities.begin() + 1);
             return std::set<Entity>{};
         }},
        {"spawns into the stamped archetype, growing it",
         [](Stamped& s) {
             std::set<Entity> spawned;
             for (int i = 0; i < 100; ++i) {
                 const Entity e = s.world.spawn(Position{}, Velocity{});
                 s.entities.push_back(e);
                 spawned.insert(e);
             }
             return spawned;
         }},
        {"the archetype's rows all despawned",
         [](Stamped& s) {
             QueryState<Entity, With<Position>>().despawn_matching(s.world);
             s.entities.clear();
             const Entity e = s.world.spawn(Position{}, Velocity{});
             s.entities.push_back(e);
             return std::set<Entity>{e};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stamped s;
        stamp_positions(s);
        const Tick now = s.world.change_tick();
        const std::set<Entity> written = c.act(s);
        std::map<Entity, Tick> expected;
        for (Entity e : s.entities) expected[e] = written.contains(e) ? now : s.stamp;

        for (Entity e : s.entities) {
            ASSERT_TRUE(s.world.component_ticks<Position>(e));
            EXPECT_EQ(s.world.component_ticks<Position>(e)->changed, expected[e]) << to_string(e);
        }
        std::map<Entity, Tick> seen;
        QueryState<Entity, Ticks<Position>> ticks;
        ticks.for_each(s.world, [&](Entity e, ComponentTicks t) { seen[e] = t.changed; });
        EXPECT_EQ(seen, expected);
        // The rows written after the stamp, and every row since before it.
        std::set<Entity> changed_since_stamp;
        QueryState<Entity, Changed<Position>> changed;
        changed.for_each(s.world, SystemTicks{s.stamp, now}, [&](Entity e) { changed_since_stamp.insert(e); });
        EXPECT_EQ(changed_since_stamp, written);
        std::size_t changed_since_before = 0;
        changed.for_each(s.world, SystemTicks{s.stamp.minus(1), now}, [&](Entity) { ++changed_since_before; });
        EXPECT_EQ(changed_since_before, s.entities.size());
    }
}

TEST(ColumnStamp, ReadsDuringTheStampingLoopSeeItsTick) {
    World world;
    std::vector<Entity> entities;
    for (int i = 0; i < ENTITIES; ++i) entities.push_back(world.spawn(Position{}, Velocity{}));
    world.increment_change_tick();
    const Tick now = world.change_tick();
    QueryState<Entity, Position> writer;
    std::vector<Tick> during;
    writer.for_each(world, [&](Entity e, Position&) { during.push_back(world.component_ticks<Position>(e)->changed); });
    EXPECT_EQ(during, std::vector<Tick>(ENTITIES, now));

    // A term reading the written component's ticks in the same query sees them stamped,
    // before or after the write term.
    world.increment_change_tick();
    const Tick later = world.change_tick();
    std::vector<Tick> before, after;
    QueryState<Ticks<Position>, Position> ticks_first;
    ticks_first.for_each(world, [&](ComponentTicks t, Position&) { before.push_back(t.changed); });
    QueryState<Position, Ticks<Position>> ticks_last;
    ticks_last.for_each(world, [&](Position&, ComponentTicks t) { after.push_back(t.changed); });
    EXPECT_EQ(before, std::vector<Tick>(ENTITIES, later));
    EXPECT_EQ(after, std::vector<Tick>(ENTITIES, later));
}

template <typename Kind>
class RowStampTest : public ::testing::Test {};
TYPED_TEST_SUITE(RowStampTest, StorageKinds);

// A query with a write term and a term reading the same ticks stamps each row as it hands
// it out: the reading term sees the row stamped whichever of the two comes first (and
// whatever order a compiler evaluates the items in), on either storage kind.
TYPED_TEST(RowStampTest, ATicksTermSeesTheWriteOfItsRowInEitherOrder) {
    using Value = Stored<TypeParam::value>;
    World world;
    for (int i = 0; i < ENTITIES; ++i) world.spawn(Value{i}, Position{});
    world.increment_change_tick();
    const Tick now = world.change_tick();
    std::vector<Tick> ticks_first, ticks_last, optional_first, optional_last;
    QueryState<Ticks<Value>, Value> a;
    a.for_each(world, [&](ComponentTicks t, Value&) { ticks_first.push_back(t.changed); });
    QueryState<Value, Ticks<Value>> b;
    b.for_each(world, [&](Value&, ComponentTicks t) { ticks_last.push_back(t.changed); });
    world.increment_change_tick();
    const Tick later = world.change_tick();
    QueryState<Opt<Ticks<Value>>, Opt<Value>> c;
    c.for_each(world, [&](std::optional<ComponentTicks> t, Value*) { optional_first.push_back(t->changed); });
    QueryState<Opt<Value>, Opt<Ticks<Value>>> d;
    d.for_each(world, [&](Value*, std::optional<ComponentTicks> t) { optional_last.push_back(t->changed); });
    EXPECT_EQ(ticks_first, std::vector<Tick>(ENTITIES, now));
    EXPECT_EQ(ticks_last, std::vector<Tick>(ENTITIES, now));
    EXPECT_EQ(optional_first, std::vector<Tick>(ENTITIES, later));
    EXPECT_EQ(optional_last, std::vector<Tick>(ENTITIES, later));
}

TEST(ColumnStamp, OptionalWriteStampsTheArchetypesThatHaveTheComponent) {
    World world;
    const Entity with = world.spawn(Position{}, Velocity{});
    const Entity without = world.spawn(Velocity{});
    const Tick before = world.component_ticks<Position>(with)->changed;
    world.increment_change_tick();
    const Tick now = world.change_tick();
    QueryState<Entity, Opt<Position>, With<Velocity>> q;
    std::vector<bool> present;
    q.for_each(world, [&](Entity, Position* p) { present.push_back(p != nullptr); });
    EXPECT_EQ(present, (std::vector<bool>{true, false}));
    EXPECT_NE(before, now);
    EXPECT_EQ(world.component_ticks<Position>(with)->changed, now);
    EXPECT_FALSE(world.component_ticks<Position>(without));
}

TEST(ColumnStamp, APendingStampIsClampedWithTheStoredTicks) {
    World world;
    const Entity stamped = world.spawn(Position{}, Velocity{});
    const Entity written = world.spawn(Position{});
    world.increment_change_tick();
    const Tick now = world.change_tick();
    QueryState<Position, With<Velocity>> writer;
    writer.for_each(world, [](Position& p) { p.x = 1; });
    world.get_mut<Position>(written);
    world.skip_change_ticks(std::uint64_t{MAX_CHANGE_AGE} + CHECK_TICK_THRESHOLD);
    const Tick clamped = world.component_ticks<Position>(written)->changed;
    EXPECT_NE(clamped, now);
    EXPECT_EQ(world.component_ticks<Position>(stamped)->changed, clamped);
    // Written into the ticks by a row move, it stays clamped.
    world.insert(stamped, Health{});
    EXPECT_EQ(world.component_ticks<Position>(stamped)->changed, clamped);
}

}  // namespace
}  // namespace quillon_ecs
