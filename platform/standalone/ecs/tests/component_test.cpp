/*
 * Pins down what a world does as components are registered, added, replaced and removed: which
 * hooks and observers run, in what order, and what they can see at that moment. Most cases log the
 * steps into a vector and compare the whole sequence, so an extra, missing or reordered call
 * fails. Others read change ticks and removal records, the latter through cursors that remember
 * how far they have read. The typed cases at the end repeat the main rules for each storage kind.
 * Hooks have to be registered before a type is first used in a world, whereas observers and
 * requirements may come later.
 */
#include "quillon_ecs/component.hpp"

#include "quillon_ecs/bulk_load.hpp"
#include "quillon_ecs/component_batch.hpp"
#include "quillon_ecs/world.hpp"
#include "test_types.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace quillon_ecs {
namespace {

using namespace test;

// Has a type path, so a world can register it on first use; the cases that need hooks register it
// themselves beforehand.
struct Hooked {
    static constexpr std::string_view type_path = "test::Hooked";
    int value = 0;
};

// Without a type path, a world cannot register this on first use and needs an explicit name.
struct Unnamed {
    int value = 0;
};

TEST(Component, HooksRunAtEachLifecycleStep) {
    World world;
    std::vector<std::string> calls;
    auto record = [&](std::string what) {
        // Each hook keeps its own copy of the step name but shares the log by reference. Logging
        // the value seen, or "none", shows whether the component is still readable at that step.
        return [&calls, what](World& w, Entity e) {
            const Hooked* h = w.get<Hooked>(e);
            calls.push_back(what + "=" + (h ? std::to_string(h->value) : "none"));
        };
    };
    world.register_component<Hooked>(ComponentDesc{
        .hooks = {.on_add = record("add"),
                  .on_insert = record("insert"),
                  .on_replace = record("replace"),
                  .on_remove = record("remove")},
    });
    Entity e = world.spawn(Hooked{1});
    world.insert(e, Hooked{2});
    world.remove<Hooked>(e);
    world.insert(e, Hooked{3});
    world.despawn(e);
    // Spawning gives add and insert. Overwriting gives replace with the old value 1, then insert
    // with the new value 2. Removing gives replace and remove, both still seeing 2. The last four
    // entries show that despawning runs the same two ending steps as a removal.
    EXPECT_EQ(calls, (std::vector<std::string>{"add=1", "insert=1", "replace=1", "insert=2", "replace=2", "remove=2",
                                               "add=3", "insert=3", "replace=3", "remove=3"}));
}

TEST(Component, LifecycleObserversRunAfterTheHookOfEachStep) {
    World world;
    std::vector<std::string> calls;
    world.register_component<Hooked>(
        ComponentDesc{.hooks = {.on_remove = [&](World&, Entity) { calls.push_back("hook:remove"); }}});
    // Indexed by the numeric value of ComponentEvent, so the names must stay in the order of its
    // enumerators.
    const char* names[] = {"add", "insert", "replace", "remove"};
    std::vector<ObserverId> ids;
    for (auto step : {ComponentEvent::Add, ComponentEvent::Insert, ComponentEvent::Replace, ComponentEvent::Remove}) {
        ids.push_back(world.add_component_observer<Hooked>(
            step, "watch", [&, name = names[static_cast<int>(step)]](World& w, const Trigger<ComponentChange>& t) {
                EXPECT_EQ(t.event.component, *w.find_component_id<Hooked>());
                EXPECT_TRUE(w.has<Hooked>(*t.target)) << "the value is there at every step";
                calls.push_back(name);
            }));
    }
    // Watches a different component, so it must stay silent while only Hooked changes; it first
    // fires when Health is spawned further down.
    world.add_component_observer<Health>(ComponentEvent::Add, "other",
                                         [&](World&, const Trigger<ComponentChange>&) { calls.push_back("health"); });
    Entity e = world.spawn(Hooked{});
    world.insert(e, Hooked{1});
    world.despawn(e);
    EXPECT_EQ(calls,
              (std::vector<std::string>{"add", "insert", "replace", "insert", "replace", "hook:remove", "remove"}));
    calls.clear();
    // Removing the observers leaves the hook in place, since it belongs to the component's
    // registration. The next spawn and despawn therefore log only the Health observer and the
    // removal hook.
    for (ObserverId id : ids) EXPECT_TRUE(world.remove_observer(id));
    world.despawn(world.spawn(Hooked{}, Health{}));
    EXPECT_EQ(calls, (std::vector<std::string>{"health", "hook:remove"}));
}

TEST(Component, HooksMayChangeTheWorld) {
    World world;
    // The add hook inserts Health while the spawn is still in progress, and the removal hook takes
    // it away while Hooked is being removed. Both change the entity's set of components in the
    // middle of a step.
    world.register_component<Hooked>(ComponentDesc{
        .hooks = {.on_add = [](World& w, Entity e) { w.insert(e, Health{10}); },
                  .on_remove = [](World& w, Entity e) { w.remove<Health>(e); }},
    });
    Entity e = world.spawn(Hooked{});
    EXPECT_EQ(world.get<Health>(e)->value, 10);
    EXPECT_EQ(world.get<Hooked>(e)->value, 0) << "the entity moved; its value moved with it";
    world.remove<Hooked>(e);
    EXPECT_FALSE(world.has<Health>(e));
}

TEST(Component, ARemovalStepMayDespawnItsOwnEntity) {
    // A hook or an observer that despawns the entity losing its component, whether the
    // component is removed alone or goes with a despawn: the entity goes once, each step
    // runs once per value, and every removal is recorded once.
    struct Case {
        const char* name;
        bool by_observer;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*end)(World&, Entity);
    };
    const Case cases[] = {
        {"hook, remove", false, [](World& w, Entity e) { w.remove<Hooked>(e); }},
        {"hook, despawn", false, [](World& w, Entity e) { w.despawn(e); }},
        {"observer, remove", true, [](World& w, Entity e) { w.remove<Hooked>(e); }},
        {"observer, despawn", true, [](World& w, Entity e) { w.despawn(e); }},
    };
    for (const Case& c : cases) {
        World world;
        int removals = 0;
        auto despawn_it = [&removals](World& w, Entity e) {
            ++removals;
            w.despawn(e);
        };
        // Either route has to be in place before the spawn below. For the hook this is strict,
        // because spawning registers the type and hooks cannot be added after that.
        if (c.by_observer) {
            world.add_component_observer<Hooked>(
                ComponentEvent::Remove, "despawn_it",
                [&](World& w, const Trigger<ComponentChange>& t) { despawn_it(w, *t.target); });
        } else {
            world.register_component<Hooked>(ComponentDesc{.hooks = {.on_remove = despawn_it}});
        }
        Entity e = world.spawn(Hooked{}, Health{});
        // A second holder of the same component, to show that the nested despawn touches only the
        // entity whose value is being removed.
        Entity other = world.spawn(Hooked{});
        Cursor hooked_cursor, health_cursor;
        // Reading once brings both cursors up to date, so the later reads return only what c.end
        // causes.
        world.read_removed<Hooked>(hooked_cursor);
        world.read_removed<Health>(health_cursor);

        c.end(world, e);
        EXPECT_FALSE(world.contains(e)) << c.name;
        EXPECT_TRUE(world.contains(other)) << c.name;
        EXPECT_EQ(removals, 1) << c.name;
        EXPECT_EQ(world.read_removed<Hooked>(hooked_cursor), std::vector<Entity>{e}) << c.name;
        // Health is recorded as removed even in the cases that remove only Hooked, because the
        // nested despawn takes the rest of the entity with it.
        EXPECT_EQ(world.read_removed<Health>(health_cursor), std::vector<Entity>{e}) << c.name;
        // The entity is already gone, so a further despawn reports false.
        EXPECT_FALSE(world.despawn(e)) << c.name;
    }
}

TEST(Component, RequiredComponentsAreAddedWhenMissingAndChain) {
    World world;
    // The first type requires the second: Velocity brings Position, and Position in turn brings
    // Health. Spawning Velocity alone therefore yields all three.
    world.register_required_component<Velocity, Position>();
    world.register_required_component<Position, Health>();
    Entity a = world.spawn(Velocity{});
    EXPECT_TRUE(world.has<Position>(a));
    EXPECT_TRUE(world.has<Health>(a));
    Entity b = world.spawn(Position{5, 5}, Health{7});
    // Both required components are already present, so the insert must not overwrite them with
    // default values.
    world.insert(b, Velocity{});
    EXPECT_EQ(*world.get<Position>(b), (Position{5, 5})) << "present values are kept";
    EXPECT_EQ(world.get<Health>(b)->value, 7);
}

TEST(Component, ObserversAndRequirementsAddedLaterReachExistingArchetypes) {
    // Archetypes whose components have no hooks, observers or requirements skip the
    // lifecycle steps; one added later must reach the archetypes that already exist, and
    // stop when it is removed.
    World world;
    // Creates the archetype of Hooked with Health before anything watches it; the later spawn of
    // the same bundle reuses it.
    const Entity early = world.spawn(Hooked{1}, Health{1});
    world.spawn(Health{0});
    std::vector<std::string> calls;
    const ObserverId added = world.add_component_observer<Hooked>(
        ComponentEvent::Add, "added", [&](World&, const Trigger<ComponentChange>&) { calls.push_back("add"); });
    const ObserverId removed = world.add_component_observer<Health>(
        ComponentEvent::Remove, "removed", [&](World&, const Trigger<ComponentChange>&) { calls.push_back("remove"); });
    world.register_required_component<Health, Position>();

    const Entity late = world.spawn(Hooked{2}, Health{2});
    EXPECT_EQ(calls, std::vector<std::string>{"add"});
    EXPECT_TRUE(world.has<Position>(late)) << "the requirement reaches the bundle's cached archetype";
    world.despawn(early);
    world.remove<Health>(late);
    // Despawning the early entity logs one removal of Health, and removing Health from the late
    // one logs the other. The early entity predates the observer, yet its removal is still seen.
    EXPECT_EQ(calls, (std::vector<std::string>{"add", "remove", "remove"}));

    calls.clear();
    EXPECT_TRUE(world.remove_observer(added));
    EXPECT_TRUE(world.remove_observer(removed));
    // Only the observers were removed. Spawning and despawning the same bundle again must now log
    // nothing, and so must despawning the late entity, which no longer has Health.
    const Entity last = world.spawn(Hooked{3}, Health{3});
    world.despawn(last);
    world.despawn(late);
    EXPECT_TRUE(calls.empty());
}

TEST(Component, TransitionsTakenBeforeAnObserverCameRunItAfterwards) {
    // Inserting and removing a component that nothing watches goes over cached transitions
    // that run nothing; an observer or a requirement added later must reach them, and
    // their removal must make them plain again.
    World world;
    const Entity e = world.spawn(Position{});
    // This insert and remove take the entity to the archetype with Health and back, so both
    // transitions exist before any observer does.
    world.insert(e, Health{1});
    world.remove<Health>(e);
    std::vector<std::string> calls;
    const ObserverId added = world.add_component_observer<Health>(
        ComponentEvent::Add, "added", [&](World&, const Trigger<ComponentChange>&) { calls.push_back("add"); });
    const ObserverId removed = world.add_component_observer<Health>(
        ComponentEvent::Remove, "removed", [&](World&, const Trigger<ComponentChange>&) { calls.push_back("remove"); });
    // The same two moves as before, now expected to log one add and one remove.
    world.insert(e, Health{2});
    EXPECT_TRUE(world.remove<Health>(e));
    EXPECT_EQ(calls, (std::vector<std::string>{"add", "remove"}));

    EXPECT_TRUE(world.remove_observer(added));
    EXPECT_TRUE(world.remove_observer(removed));
    world.insert(e, Health{3});
    EXPECT_TRUE(world.remove<Health>(e));
    // Still the two entries from the watched round: the third round ran nothing.
    EXPECT_EQ(calls.size(), 2u);

    world.register_required_component<Health, Velocity>();
    world.insert(e, Health{4});
    EXPECT_TRUE(world.has<Velocity>(e)) << "the requirement reaches the cached transition";
}

TEST(Component, RegistrationNamesAndConflicts) {
    World world;
    // The failed spawn does not block the type: the explicit registration that follows succeeds.
    EXPECT_THROW(world.spawn(Unnamed{}), quillon::Panic) << "no type path and never registered";
    ComponentId id = world.register_component<Unnamed>(ComponentDesc{.name = "test::Unnamed"});
    Entity e = world.spawn(Unnamed{4});
    EXPECT_EQ(world.component_info(id).name, "test::Unnamed");
    EXPECT_EQ(world.get<Unnamed>(e)->value, 4);
    // Registering again with the same name is harmless and returns the same id; a different name
    // for the same type panics.
    EXPECT_EQ(world.register_component<Unnamed>(ComponentDesc{.name = "test::Unnamed"}), id);
    EXPECT_THROW(world.register_component<Unnamed>(ComponentDesc{.name = "test::Other"}), quillon::Panic);
    // Registers Health through first use, which is what makes the attempt to add a hook afterwards
    // panic.
    world.spawn(Health{});
    EXPECT_THROW(world.register_component<Health>(ComponentDesc{.hooks = {.on_add = [](World&, Entity) {}}}),
                 quillon::Panic)
        << "hooks cannot be added once the type is registered";
}

TEST(Component, BoxedValuesInsertThroughTheErasedPath) {
    World world;
    Entity e = world.spawn();
    BoxedComponent box(Health{9});
    EXPECT_TRUE(box.is<Health>());
    EXPECT_FALSE(box.is<Position>());
    world.insert_boxed(e, std::move(box));
    // Inserting takes the value out of the box, so the box reads as empty afterwards.
    EXPECT_TRUE(box.empty());
    EXPECT_EQ(world.get<Health>(e)->value, 9);
    BoxedComponent other(Position{1, 1});
    // Asking for the wrong type returns nothing and leaves the value in the box, which is why the
    // next take still finds Position.
    EXPECT_EQ(other.take<Health>(), std::nullopt);
    EXPECT_EQ(other.take<Position>(), (Position{1, 1}));
    EXPECT_THROW(world.insert_boxed(e, BoxedComponent()), quillon::Panic);
}

TEST(Component, CloneCopiesOnlyCopyableComponents) {
    World world;
    Entity source = world.spawn(Health{2}, Owned{std::make_unique<int>(1)}, Position{3, 3});
    Entity target = world.spawn(Health{99});
    // Two of the three components are copied. Owned holds a unique_ptr, cannot be copied and is
    // skipped without an error. Health replaces the target's 99 with 2, while Position is new to
    // the target.
    EXPECT_EQ(world.clone_components(source, target), 2u);
    EXPECT_EQ(world.get<Health>(target)->value, 2);
    EXPECT_EQ(*world.get<Position>(target), (Position{3, 3}));
    EXPECT_FALSE(world.has<Owned>(target));
    world.get_mut<Health>(target)->value = 5;
    EXPECT_EQ(world.get<Health>(source)->value, 2) << "a copy, not a share";
    EXPECT_FALSE(world.component_info(*world.find_component_id<Owned>()).copyable());
}

// ---- both storage kinds behave alike

template <typename Kind>
class ComponentStorageTest : public ::testing::Test {
protected:
    using Value = Stored<Kind::value>;
    using Counted = StoredTracked<Kind::value>;
};
// Runs every TYPED_TEST below once for each entry of StorageKinds, with Value and Counted stored
// in that kind. Expectations in these cases must therefore not depend on how one storage arranges
// its values.
TYPED_TEST_SUITE(ComponentStorageTest, StorageKinds);

TYPED_TEST(ComponentStorageTest, TheStorageKindComesFromTheType) {
    World world;
    // Asking for the id is enough to register the type, so its storage kind can be read without
    // spawning anything.
    const ComponentId id = world.component_id<typename TestFixture::Value>();
    EXPECT_EQ(world.component_info(id).storage, TypeParam::value);
    EXPECT_EQ(world.component_info(world.component_id<Health>()).storage, ComponentStorage::Table);
}

TYPED_TEST(ComponentStorageTest, HooksAndObserversRunAtTheSameSteps) {
    using Value = typename TestFixture::Value;
    World world;
    std::vector<std::string> calls;
    auto record = [&](std::string what) {
        return [&calls, what](World& w, Entity e) {
            const Value* v = w.get<Value>(e);
            calls.push_back(what + "=" + (v ? std::to_string(v->value) : "none"));
        };
    };
    world.register_component<Value>(ComponentDesc{
        .hooks = {.on_add = record("add"),
                  .on_insert = record("insert"),
                  .on_replace = record("replace"),
                  .on_remove = record("remove")},
    });
    world.add_component_observer<Value>(
        ComponentEvent::Remove, "watch", [&](World& w, const Trigger<ComponentChange>& t) {
            // to_string turns the bool into "1" or "0", so "has 1" in the expected list means the
            // value is still present when the observer runs.
            calls.push_back("observed remove, has " + std::to_string(w.has<Value>(*t.target)));
        });
    world.register_required_component<Value, Health>();
    const Entity e = world.spawn(Position{}, Value{1});
    EXPECT_TRUE(world.has<Health>(e)) << "required components follow";
    world.insert(e, Value{2});
    world.remove<Value>(e);
    world.insert(e, Value{3});
    world.despawn(e);
    // One life of a value with an overwrite logs seven entries, and one without logs five. In
    // both, the observer comes directly after the removal hook.
    EXPECT_EQ(calls, (std::vector<std::string>{"add=1", "insert=1", "replace=1", "insert=2", "replace=2", "remove=2",
                                               "observed remove, has 1", "add=3", "insert=3", "replace=3", "remove=3",
                                               "observed remove, has 1"}));
}

TYPED_TEST(ComponentStorageTest, ARemovalHookMayDespawnOrRemoveAgain) {
    // As ARemovalStepMayDespawnItsOwnEntity, with the value in either storage: the entity
    // goes once, the hook runs once, every removal is recorded once.
    using Value = typename TestFixture::Value;
    // The nested loops cover four combinations: the outer call removes or despawns, and the hook
    // then does either one to the same entity.
    for (const bool despawn_first : {false, true}) {
        for (const bool hook_despawns : {false, true}) {
            SCOPED_TRACE(std::string(despawn_first ? "despawn" : "remove") + ", hook " +
                         (hook_despawns ? "despawns" : "removes"));
            World world;
            int runs = 0;
            world.register_component<Value>(ComponentDesc{.hooks = {.on_remove = [&](World& w, Entity e) {
                                                              // Counted before the nested call, so a hook that
                                                              // re-entered itself through that call would push the
                                                              // count past one.
                                                              ++runs;
                                                              if (hook_despawns) {
                                                                  w.despawn(e);
                                                              } else {
                                                                  w.remove<Value>(e);
                                                              }
                                                          }}});
            const Entity e = world.spawn(Value{1}, Health{});
            const Entity other = world.spawn(Value{2});
            Cursor cursor;
            world.read_removed<Value>(cursor);
            if (despawn_first) {
                world.despawn(e);
            } else {
                world.remove<Value>(e);
            }
            EXPECT_EQ(runs, 1);
            // The entity survives only when neither side despawns it, that is, when a removal is
            // met by a hook that removes again.
            EXPECT_EQ(world.contains(e), !despawn_first && !hook_despawns);
            EXPECT_FALSE(world.has<Value>(e));
            EXPECT_EQ(world.get<Value>(other)->value, 2);
            EXPECT_EQ(world.read_removed<Value>(cursor), std::vector<Entity>{e});
        }
    }
}

TYPED_TEST(ComponentStorageTest, TicksAndRemovalRecordsFollowEveryChange) {
    using Value = typename TestFixture::Value;
    World world;
    Cursor cursor;
    // Nothing has used Value in this world yet; reading its removals gives an empty list instead
    // of failing.
    EXPECT_TRUE(world.read_removed<Value>(cursor).empty());
    const Entity a = world.spawn(Position{});
    const Entity b = world.spawn(Position{}, Velocity{});
    // Inserting does not advance the change tick, so this one value stands for both inserts that
    // follow.
    const Tick inserted = world.change_tick();
    world.insert(a, Value{1});
    world.insert(b, Value{2});
    world.increment_change_tick();
    world.insert(a, Value{10});  // replaces: added kept, changed stamped
    EXPECT_EQ(world.component_ticks<Value>(a)->added, inserted);
    EXPECT_EQ(world.component_ticks<Value>(a)->changed, world.change_tick());
    EXPECT_EQ(world.component_ticks<Value>(b)->changed, inserted);
    world.increment_change_tick();
    // Asking for mutable access marks the value as changed at the current tick; the tick at which
    // it was added stays.
    world.get_mut<Value>(b)->value = 20;
    EXPECT_EQ(world.component_ticks<Value>(b)->changed, world.change_tick());
    EXPECT_EQ(world.component_ticks<Value>(b)->added, inserted);

    // take hands back the value and counts as a removal. The remove after it finds nothing and
    // records nothing, so the entity shows up once in the list read below.
    EXPECT_EQ(world.take<Value>(a), (Value{10}));
    EXPECT_FALSE(world.has<Value>(a));
    EXPECT_FALSE(world.remove<Value>(a)) << "already gone";
    EXPECT_EQ(world.get<Value>(b)->value, 20) << "the other value stays";
    world.despawn(b);
    EXPECT_EQ(world.read_removed<Value>(cursor), (std::vector<Entity>{a, b}));

    // Clamping reaches the values too.
    const Entity c = world.spawn(Value{3}, Position{});
    const Tick spawned = world.change_tick();
    // Moves the tick far enough that the stored ticks exceed the maximum age and get pulled
    // forward. The added tick thus differs from the one at spawn, and Value must land on the same
    // ticks as Position, which was stamped with it.
    world.skip_change_ticks(std::uint64_t{MAX_CHANGE_AGE} + CHECK_TICK_THRESHOLD);
    EXPECT_NE(world.component_ticks<Value>(c)->added, spawned);
    EXPECT_EQ(world.component_ticks<Value>(c)->added, world.component_ticks<Position>(c)->added);
    EXPECT_EQ(world.component_ticks<Value>(c)->changed, world.component_ticks<Position>(c)->changed);
}

TYPED_TEST(ComponentStorageTest, DespawnDropsEachValueOnceAndSlotsComeBackEmpty) {
    using Counted = typename TestFixture::Counted;
    // The counter is static and outlives a world, so it is cleared before counting.
    Counted::live = 0;
    {
        World world;
        std::vector<Entity> entities;
        for (int i = 0; i < 5; ++i) {
            // Even numbers go with Position and odd ones with Velocity, so the values are spread
            // over two archetypes: 0, 2 and 4 in one, 1 and 3 in the other.
            entities.push_back(i % 2 == 0 ? world.spawn(Position{}, Counted("v" + std::to_string(i)))
                                          : world.spawn(Velocity{}, Counted("v" + std::to_string(i))));
        }
        EXPECT_EQ(Counted::live, 5);
        world.despawn(entities[1]);
        world.despawn(entities[4]);
        EXPECT_EQ(Counted::live, 3);
        EXPECT_EQ(world.get<Counted>(entities[0])->value, "v0");
        EXPECT_EQ(world.get<Counted>(entities[2])->value, "v2");
        EXPECT_EQ(world.get<Counted>(entities[3])->value, "v3");
        // Entity 4 was despawned last, and its slot is the first to be handed out again.
        const Entity reused = world.spawn(Position{});
        EXPECT_EQ(reused.index(), entities[4].index()) << "the freed slot is taken again";
        EXPECT_FALSE(world.has<Counted>(reused)) << "a new entity in an old slot holds nothing of the old one";
        EXPECT_FALSE(world.has<Counted>(entities[4]));

        // A whole archetype at once, as despawn_many drops it.
        QueryState<Entity, With<Position>> positioned;
        std::vector<Entity> all;
        // The entities are gathered first and despawned after the query has finished, so nothing
        // is removed during iteration. The list holds entities 0 and 2 and the reused one.
        positioned.for_each(world, [&](Entity e) { all.push_back(e); });
        Cursor cursor;
        // Moves the cursor past the removals of entities 1 and 4, which are already recorded.
        world.read_removed<Counted>(cursor);
        EXPECT_EQ(world.despawn_many(all), all.size());
        // Only entity 3 is left, in the Velocity archetype. The reused entity never had a Counted
        // value, so it is missing from the removal list below.
        EXPECT_EQ(Counted::live, 1);
        EXPECT_EQ(world.read_removed<Counted>(cursor), (std::vector<Entity>{entities[0], entities[2]}));
    }
    EXPECT_EQ(Counted::live, 0) << "the world destroys what is left";
}

TYPED_TEST(ComponentStorageTest, SpawnsInsertsAndCopiesReachTheValues) {
    using Value = typename TestFixture::Value;
    World world;
    const Entity spawned = world.spawn(Value{1}, Position{1, 1});
    const Entity many = world.spawn();
    world.insert(many, Health{2}, Value{2});
    Entity deferred;
    {
        // The handle goes out of scope before the flush; the queued spawn survives because the
        // world holds the queue.
        Commands commands = world.commands();
        deferred = commands.spawn(Value{3}, Velocity{}).id();
    }
    world.flush_commands();
    ComponentBatch batch;
    batch.push(world, Value{4});
    batch.push(world, Health{4});
    const Entity batched = world.reserve_entity();
    ASSERT_TRUE(BulkLoader(world).spawn_reserved_batch(batched, batch));
    const Entity boxed = world.spawn();
    world.insert_boxed(boxed, BoxedComponent(Value{5}));
    // Cloned while the source holds 1, so the copy is checked on its own below, outside the run of
    // values 1 to 5.
    const Entity copy = world.clone_entity(spawned);

    int expected = 1;
    // The order of this list must match the values given above: spawn 1, insert 2, commands 3,
    // batch 4, boxed 5.
    for (const Entity e : {spawned, many, deferred, batched, boxed}) {
        ASSERT_TRUE(world.has<Value>(e)) << to_string(e);
        EXPECT_EQ(world.get<Value>(e)->value, expected++);
    }
    EXPECT_EQ(world.get<Value>(copy)->value, 1);
    EXPECT_EQ(*world.get<Position>(copy), (Position{1, 1}));

    const ComponentId value_id = *world.find_component_id<Value>();
    const ComponentId position_id = *world.find_component_id<Position>();
    std::vector<ComponentId> ids{value_id, position_id};
    // Both ways of listing components give ids in ascending order, whatever order the bundle named
    // them in, so the expected list is sorted as well.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(world.entity_components(spawned), ids);
    std::vector<ComponentId> visited;
    world.for_each_entity([&](Entity e, std::span<const ComponentId> components) {
        if (e == spawned) visited.assign(components.begin(), components.end());
    });
    EXPECT_EQ(visited, ids);
}

}  // namespace
}  // namespace quillon_ecs
