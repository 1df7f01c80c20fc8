/*
 * Builds small worlds by hand, runs queries over them and compares the visited entities, the
 * values and the change ticks with literals. The world is passed to each query call, so one
 * QueryState can be run again after the world has changed, or on another world. The expected lists
 * depend on a fixed visiting order: archetypes by creation, then rows. Tests that look at change
 * ticks move the clock on after the setup, because a stamp made at the same tick could not be told
 * from the old one. The typed suite at the end repeats its checks for table and sparse-set
 * storage.
 */
#include "quillon_ecs/query.hpp"

#include "test_types.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quillon_ecs {
namespace {

using namespace test;

TEST(Query, FetchesReadWriteAndEntityWithPresenceFilters) {
    World world;
    Entity a = world.spawn(Position{1, 0}, Velocity{10, 0});
    Entity b = world.spawn(Position{2, 0}, Velocity{20, 0}, Frozen{});
    Entity c = world.spawn(Position{3, 0});
    // Has a Velocity but no Position, so neither query below may return it; its handle is not kept
    // because the exact lists would show an extra entity.
    world.spawn(Velocity{40, 0});

    // Filters pass nothing to the callback, so three arguments arrive for four terms. Entity b is
    // dropped for Frozen and c for its missing Velocity, which leaves a with 1 + 10 = 11.
    QueryState<Entity, const Velocity, Position, Without<Frozen>> movers;
    std::vector<Entity> moved;
    movers.for_each(world, [&](Entity e, const Velocity& v, Position& p) {
        p.x += v.x;
        moved.push_back(e);
    });
    EXPECT_EQ(moved, std::vector<Entity>{a});
    EXPECT_EQ(world.get<Position>(a)->x, 11);
    EXPECT_EQ(world.get<Position>(b)->x, 2);

    QueryState<Entity, With<Position>> positioned;
    std::vector<Entity> all;
    // An item is a tuple even with a single fetched term, hence the structured binding around e.
    for (auto [e] : positioned.iter(world)) all.push_back(e);
    EXPECT_EQ(all, (std::vector<Entity>{a, b, c}));
    EXPECT_EQ(positioned.count(world), 3u);
}

TEST(Query, OrderIsArchetypeCreationThenRowsAndRepeatsForTheSameOperations) {
    auto run = [] {
        World world;
        std::vector<Entity> made;
        // The health value equals the index in `made`, so the values collected later tell which
        // entity sat in which row.
        for (int i = 0; i < 6; ++i) made.push_back(world.spawn(Health{i}));
        world.insert(made[1], Frozen{});
        // By now 5 has filled the slot of 1 and the rows read 0, 5, 2, 3, 4. Entity 4 is therefore
        // the last row and leaves no hole to fill.
        world.insert(made[4], Frozen{});
        world.despawn(made[2]);
        made.push_back(world.spawn(Health{6}));
        std::vector<int> order;
        QueryState<const Health> q;
        q.for_each(world, [&](const Health& h) { order.push_back(h.value); });
        return order;
    };
    std::vector<int> first = run();
    // Archetype {Health}: removals fill their hole with the last row (5 into 1's, 3 into
    // 2's), then the new entity; then archetype {Health, Frozen}: 1, 4.
    EXPECT_EQ(first, (std::vector<int>{0, 5, 3, 6, 1, 4}));
    // The lambda builds a new world on each call, so equal results mean that the order depends on
    // the operations alone.
    EXPECT_EQ(run(), first);
}

TEST(Query, CacheTakesInArchetypesCreatedLater) {
    World world;
    QueryState<const Health> q;
    EXPECT_EQ(q.count(world), 0u) << "type not even registered yet";
    world.spawn(Health{1});
    EXPECT_EQ(q.count(world), 1u);
    // This spawn and the next bring new component combinations after the query has already run. A
    // query that matched archetypes only on first use would stay at 1.
    world.spawn(Health{2}, Position{});
    world.spawn(Health{3}, Velocity{}, Position{});
    EXPECT_EQ(q.count(world), 3u);
}

TEST(Query, WriteTermStampsEveryVisitedRowAndMutStampsOnlyOnWrite) {
    World world;
    Entity a = world.spawn(Health{1});
    Entity b = world.spawn(Health{2});
    // Read before the clock moves on, so that a later stamp is sure to differ from it.
    Tick before = world.component_ticks<Health>(a)->changed;
    world.increment_change_tick();

    QueryState<Mut<Health>> lazy;
    lazy.for_each(world, [](Mut<Health> h) {
        // Reading through the arrow leaves the tick alone, and write() is what stamps. Only b
        // holds 2, so a must keep its old tick.
        if (h->value == 2) h.write().value = 20;
    });
    EXPECT_EQ(world.component_ticks<Health>(a)->changed, before);
    EXPECT_EQ(world.component_ticks<Health>(b)->changed, world.change_tick());
    EXPECT_EQ(world.get<Health>(b)->value, 20);

    world.increment_change_tick();
    QueryState<Mut<Health>> same;
    // Each value is compared with itself, so set_if_neq returns false and must not stamp. The
    // clock was advanced just before, otherwise b would still carry the current tick from the
    // earlier write.
    same.for_each(world, [](Mut<Health> h) { EXPECT_FALSE(h.set_if_neq(*h)); });
    EXPECT_NE(world.component_ticks<Health>(b)->changed, world.change_tick());

    QueryState<Health> eager;
    // The empty body is deliberate: a plain Health term hands out a mutable reference and counts
    // as a write for each visited row, whether or not the callback changes anything.
    eager.for_each(world, [](Health&) {});
    EXPECT_EQ(world.component_ticks<Health>(a)->changed, world.change_tick());
    EXPECT_EQ(world.component_ticks<Health>(b)->changed, world.change_tick());
}

TEST(Query, OptionalMutStampsOnlyPresentValuesThatAreWritten) {
    World world;
    Entity with = world.spawn(Health{1}, Position{});
    Entity written = world.spawn(Health{2}, Position{});
    Entity without = world.spawn(Position{});
    const Tick before = world.component_ticks<Health>(with)->changed;
    world.increment_change_tick();
    QueryState<Entity, const Position, Opt<Mut<Health>>> q;
    int present = 0;
    // An empty optional means the entity has no Health; the entity is still visited, because an
    // Opt term does not filter. Of the two that have it, only the one holding 2 is written, so
    // `with` keeps its tick although it was read.
    q.for_each(world, [&](Entity e, const Position&, std::optional<Mut<Health>> h) {
        if (!h) {
            EXPECT_EQ(e, without);
            return;
        }
        ++present;
        if ((*h)->value == 2) h->write().value = 20;
    });
    EXPECT_EQ(present, 2);
    EXPECT_EQ(world.component_ticks<Health>(with)->changed, before);
    EXPECT_EQ(world.component_ticks<Health>(written)->changed, world.change_tick());
    EXPECT_EQ(world.get<Health>(written)->value, 20);
}

TEST(Query, AddedAndChangedTestTheWindow) {
    World world;
    Entity old_entity = world.spawn(Health{1});
    Entity touched = world.spawn(Health{2});
    // The returned tick becomes the start of the window. The two spawns above must not be newer
    // than it, while the spawn and the write below must be, since a tick equal to the last run
    // does not count as new.
    Tick last_run = world.increment_change_tick();
    Entity fresh = world.spawn(Health{3});
    world.get_mut<Health>(touched)->value = 22;
    SystemTicks window{last_run, world.change_tick()};

    QueryState<Entity, Added<Health>> added;
    QueryState<Entity, Changed<Health>> changed;
    std::vector<Entity> a, c;
    added.for_each(world, window, [&](Entity e) { a.push_back(e); });
    changed.for_each(world, window, [&](Entity e) { c.push_back(e); });
    EXPECT_EQ(a, std::vector<Entity>{fresh});
    // Adding a component also counts as changing it, so `fresh` passes both filters, while
    // `touched` was added before the window and passes only Changed.
    EXPECT_EQ(c, (std::vector<Entity>{touched, fresh}));
    // Looking up a single entity takes the window too, so the change filter applies there just as
    // it does in iteration.
    EXPECT_FALSE(changed.get(world, old_entity, window).has_value());
    EXPECT_TRUE(changed.get(world, touched, window).has_value());
}

TEST(Query, OrCombinesFilters) {
    World world;
    Entity only_pos = world.spawn(Position{});
    Entity only_vel = world.spawn(Velocity{});
    Entity both = world.spawn(Position{}, Velocity{});
    world.spawn(Health{});
    Tick last_run = world.increment_change_tick();
    // Nothing is assigned here: asking for mutable access is enough to stamp the Velocity, and the
    // Changed query below relies on that.
    world.get_mut<Velocity>(only_vel);

    QueryState<Entity, Or<With<Position>, With<Velocity>>> either;
    std::vector<Entity> e1;
    either.for_each(world, [&](Entity e) { e1.push_back(e); });
    // `both` satisfies the two parts of the Or and must still be listed once.
    EXPECT_EQ(e1, (std::vector<Entity>{only_pos, only_vel, both}));
    EXPECT_EQ(either.count(world), 3u);

    QueryState<Entity, Or<Changed<Position>, Changed<Velocity>>> moved;
    std::vector<Entity> e2;
    moved.for_each(world, SystemTicks{last_run, world.change_tick()}, [&](Entity e) { e2.push_back(e); });
    EXPECT_EQ(e2, std::vector<Entity>{only_vel});

    // A sparse-set part keeps only the rows whose entity has a value, in any archetype.
    const Entity tagged = world.spawn(Health{}, Stored<ComponentStorage::SparseSet>{});
    QueryState<Entity, Or<With<Stored<ComponentStorage::SparseSet>>, With<Velocity>>> tagged_or_moving;
    std::vector<Entity> e3;
    tagged_or_moving.for_each(world, [&](Entity e) { e3.push_back(e); });
    // The Health-only entity spawned earlier stays out because it has no sparse value, and
    // only_pos because it matches neither part.
    EXPECT_EQ(e3, (std::vector<Entity>{only_vel, both, tagged}));
    EXPECT_EQ(tagged_or_moving.count(world), 3u);
}

TEST(Query, OptionalAndTicksTerms) {
    World world;
    Entity with = world.spawn(Position{1, 1}, Velocity{5, 5});
    Entity without = world.spawn(Position{2, 2});
    // Opt terms never exclude a row. A missing value arrives as a null pointer for the const term
    // and as an empty optional for the ticks term.
    QueryState<Entity, const Position, Opt<const Velocity>, Opt<Ticks<Velocity>>, Ticks<Position>> q;
    int visited = 0;
    q.for_each(world,
               [&](Entity e, const Position&, const Velocity* v, std::optional<ComponentTicks> vt, ComponentTicks pt) {
                   ++visited;
                   EXPECT_EQ(pt, *world.component_ticks<Position>(e));
                   if (e == with) {
                       ASSERT_NE(v, nullptr);
                       EXPECT_EQ(v->x, 5);
                       EXPECT_EQ(vt, world.component_ticks<Velocity>(e));
                   } else {
                       EXPECT_EQ(e, without);
                       EXPECT_EQ(v, nullptr);
                       EXPECT_FALSE(vt.has_value());
                   }
               });
    // The checks in the callback prove nothing if it is not called, so the number of visits is
    // checked as well.
    EXPECT_EQ(visited, 2);
}

TEST(Query, GetAndContainsForOneEntity) {
    World world;
    Entity a = world.spawn(Position{1, 0}, Velocity{});
    Entity b = world.spawn(Position{2, 0});
    QueryState<Position, With<Velocity>> q;
    auto item = q.get(world, a);
    ASSERT_TRUE(item.has_value());
    // The With filter adds no element to the tuple, so Position is at index 0. The element refers
    // to the stored component, which is why the write shows up in the world.
    std::get<0>(*item).x = 7;
    EXPECT_EQ(world.get<Position>(a)->x, 7);
    EXPECT_FALSE(q.get(world, b).has_value());
    EXPECT_TRUE(q.contains(world, a));
    EXPECT_FALSE(q.contains(world, b));
    world.despawn(a);
    EXPECT_FALSE(q.get(world, a).has_value());
}

TEST(Query, ReadOnlyQueriesWorkOnAConstWorld) {
    World world;
    world.spawn(Health{4});
    world.spawn(Health{5});
    const World& view = world;
    // Every term is const, which is what lets the query accept a const World; that the call below
    // compiles is part of the test.
    QueryState<const Health> q;
    int sum = 0;
    q.for_each(view, [&](const Health& h) { sum += h.value; });
    EXPECT_EQ(sum, 9);
}

TEST(Query, StateFollowsTheWorldItIsUsedWith) {
    World one, two;
    one.spawn(Health{1});
    two.spawn(Position{});
    // A Position entity comes first in `two`, so the Health archetype does not have the same place
    // in both worlds. Matches remembered from `one` would give a wrong count here.
    two.spawn(Health{2});
    two.spawn(Health{3});
    QueryState<const Health> q;
    EXPECT_EQ(q.count(one), 1u);
    EXPECT_EQ(q.count(two), 2u);
}

#ifndef NDEBUG
TEST(Query, StructuralChangeDuringIterationPanicsInDebugBuilds) {
    World world;
    world.spawn(Health{});
    world.spawn(Health{});
    QueryState<Entity, const Health> q;
    // Inserting Frozen moves the entity to another archetype and refills its row while the loop is
    // still walking the rows. The check exists in debug builds only, hence the NDEBUG guard around
    // the test.
    EXPECT_THROW(q.for_each(world, [&](Entity e, const Health&) { world.insert(e, Frozen{}); }), quillon::Panic);
}
#endif

// ---- terms on either storage kind

template <typename Kind>
class QueryStorageTest : public ::testing::Test {};
TYPED_TEST_SUITE(QueryStorageTest, StorageKinds);

// Runs once with table storage and once with sparse-set storage, and expects the same results from
// both. The numbers follow the letters, a holding 1 up to f holding 6, so a wrong value points to
// its entity.
TYPED_TEST(QueryStorageTest, EveryTermSeesTheComponentWhereverItIsStored) {
    using Value = Stored<TypeParam::value>;
    World world;
    // Three archetypes; the value on some entities of each.
    const Entity a = world.spawn(Position{1, 0}, Value{1});
    const Entity b = world.spawn(Position{2, 0});
    const Entity c = world.spawn(Position{3, 0}, Velocity{}, Value{3});
    const Entity d = world.spawn(Velocity{}, Value{4});
    const Entity e = world.spawn(Velocity{});
    const Entity f = world.spawn(Health{}, Value{6});

    // Takes the first tuple element, so a query passed in must have Entity as its first term. It
    // reads the world anew on each call and can be reused after changes.
    auto entities_of = [&](auto& query) {
        std::vector<Entity> out;
        for (auto item : query.iter(world)) out.push_back(std::get<0>(item));
        return out;
    };
    QueryState<Entity, const Value> read;
    EXPECT_EQ(entities_of(read), (std::vector<Entity>{a, c, d, f}));
    EXPECT_EQ(read.count(world), 4u);
    QueryState<Entity, const Position, With<Value>> with;
    EXPECT_EQ(entities_of(with), (std::vector<Entity>{a, c}));
    QueryState<Entity, const Velocity, Without<Value>> without;
    EXPECT_EQ(entities_of(without), (std::vector<Entity>{e}));
    QueryState<Entity, Opt<const Value>, With<Position>> optional;
    std::vector<int> seen;
    // Zero marks a missing value, which is unambiguous because no entity was given 0.
    optional.for_each(world, [&](Entity, const Value* v) { seen.push_back(v ? v->value : 0); });
    EXPECT_EQ(seen, (std::vector<int>{1, 0, 3}));

    // Writes stamp exactly the written values.
    world.increment_change_tick();
    // With<Velocity> limits the write to c and d, giving 30 and 40, so a must keep both its value
    // and its old tick.
    QueryState<Entity, Value, With<Velocity>> write;
    write.for_each(world, [](Entity, Value& v) { v.value *= 10; });
    EXPECT_EQ(world.get<Value>(c)->value, 30);
    EXPECT_EQ(world.get<Value>(d)->value, 40);
    EXPECT_EQ(world.get<Value>(a)->value, 1);
    EXPECT_EQ(world.component_ticks<Value>(d)->changed, world.change_tick());
    EXPECT_NE(world.component_ticks<Value>(a)->changed, world.change_tick());
    QueryState<Entity, Mut<Value>, Ticks<Value>> on_demand;
    on_demand.for_each(world, [&](Entity entity, Mut<Value> v, ComponentTicks ticks) {
        EXPECT_EQ(ticks, v.ticks());
        if (entity == f) v.write().value = 60;
    });
    EXPECT_EQ(world.get<Value>(f)->value, 60);
    // With<Health> narrows this to f, the one entity with Health. It also has a Value, so both
    // optionals must be filled.
    QueryState<Entity, Opt<Mut<Value>>, Opt<Ticks<Value>>, With<Health>> optional_write;
    optional_write.for_each(world, [](Entity, std::optional<Mut<Value>> v, std::optional<ComponentTicks> t) {
        ASSERT_TRUE(v && t);
        v->set(Value{61});
    });
    EXPECT_EQ(world.get<Value>(f)->value, 61);

    // Change filters against a window that starts now.
    const Tick last = world.increment_change_tick();
    world.get_mut<Value>(a)->value = 2;
    // b had no Value until now, so this is an addition inside the window, whereas a was only
    // changed.
    world.insert(b, Value{5});
    const SystemTicks window{last, world.change_tick()};
    QueryState<Entity, Changed<Value>> changed;
    std::vector<Entity> got;
    changed.for_each(world, window, [&](Entity entity) { got.push_back(entity); });
    EXPECT_EQ(got, (std::vector<Entity>{a, b}));
    QueryState<Entity, Added<Value>> added;
    got.clear();
    added.for_each(world, window, [&](Entity entity) { got.push_back(entity); });
    EXPECT_EQ(got, (std::vector<Entity>{b}));
    QueryState<Entity, Or<Added<Value>, With<Health>>> either;
    got.clear();
    either.for_each(world, window, [&](Entity entity) { got.push_back(entity); });
    // f gets in through With<Health> although its last write lies before the window, and a is left
    // out because its value was changed, not added.
    EXPECT_EQ(got, (std::vector<Entity>{b, f}));

    // get and contains on single entities, also after the value went away.
    EXPECT_EQ(std::get<1>(*read.get(world, c)).value, 30);
    EXPECT_FALSE(read.get(world, e));
    world.remove<Value>(c);
    EXPECT_FALSE(read.contains(world, c));
    // c still has its Velocity, so losing the Value makes it match the query that excluded it
    // before.
    EXPECT_TRUE(without.contains(world, c));
    EXPECT_EQ(entities_of(read), (std::vector<Entity>{a, b, d, f}));
}

TYPED_TEST(QueryStorageTest, ATypeRegisteredAfterTheQueryFirstRanIsFound) {
    using Value = Stored<TypeParam::value>;
    World world;
    const Entity a = world.spawn(Position{});
    QueryState<Entity, const Value> read;
    QueryState<Entity, With<Position>, Without<Value>> without;
    EXPECT_EQ(read.count(world), 0u);
    // Excluding a type that the world has not met yet excludes nothing, so the Position entity
    // counts until the Value is inserted.
    EXPECT_EQ(without.count(world), 1u);
    world.insert(a, Value{7});
    EXPECT_EQ(read.count(world), 1u);
    EXPECT_EQ(without.count(world), 0u);
}

}  // namespace
}  // namespace quillon_ecs
