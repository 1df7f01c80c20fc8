/*
 * Exercises World through its public calls: entities and components, bulk inserts, despawns and
 * reservations, resources, change ticks, removal records and introspection. Where a bulk call has
 * a one-by-one counterpart, both run on worlds built the same way, and the text written from each,
 * ending with storage_fingerprint, must be equal. Several tests first repeat an insert and a
 * remove, because the world remembers transitions between archetypes and a remembered one must act
 * like the first. Taking a fingerprint spawns an entity, so it has to be the last step on a world.
 */
#include "quillon_ecs/world.hpp"

#include "log_capture.hpp"
#include "quillon_ecs/bulk_load.hpp"
#include "quillon_ecs/component_batch.hpp"
#include "quillon_ecs/component_view.hpp"
#include "test_types.hpp"

#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillon_ecs {
namespace {

using namespace test;

// Walks one entity from Position to Position and Velocity, back again, and on to no components at
// all. Losing the last component does not end the entity, which is why contains is still true at
// the end.
TEST(World, SpawnInsertGetRemove) {
    World world;
    Entity e = world.spawn(Position{1, 2});
    EXPECT_EQ(world.entity_count(), 1u);
    ASSERT_NE(world.get<Position>(e), nullptr);
    EXPECT_EQ(*world.get<Position>(e), (Position{1, 2}));
    EXPECT_FALSE(world.has<Velocity>(e));

    world.insert(e, Velocity{3, 4});
    EXPECT_EQ(*world.get<Velocity>(e), (Velocity{3, 4}));
    EXPECT_EQ(*world.get<Position>(e), (Position{1, 2})) << "moving archetypes keeps other values";

    world.insert(e, Position{9, 9});
    EXPECT_EQ(*world.get<Position>(e), (Position{9, 9})) << "insert replaces";

    EXPECT_TRUE(world.remove<Velocity>(e));
    EXPECT_FALSE(world.remove<Velocity>(e));
    EXPECT_FALSE(world.has<Velocity>(e));
    EXPECT_EQ(world.take<Position>(e), (Position{9, 9}));
    EXPECT_FALSE(world.has<Position>(e));
    EXPECT_TRUE(world.contains(e));
}

TEST(World, RowMovesKeepEveryOtherEntityIntact) {
    // Swap-removal moves the last row into the hole; every entity must keep its values.
    World world;
    // Handles are kept by spawn number, so entities[i] must show Health i whatever row it ends up
    // in. Number 6 gains Velocity and stays, 15 gains it and is then despawned from the archetype
    // it moved to, and 7 is not touched itself, though its row may be moved.
    std::vector<Entity> entities;
    for (int i = 0; i < 100; ++i) entities.push_back(world.spawn(Health{i}, Position{float(i), 0}));
    for (int i = 0; i < 100; i += 3) world.insert(entities[i], Velocity{float(i), 0});
    for (int i = 0; i < 100; i += 5) world.despawn(entities[i]);
    for (int i = 0; i < 100; ++i) {
        // Despawned entities are skipped before the reads below, since get returns null for them
        // and the arrow would dereference it.
        if (i % 5 == 0) {
            EXPECT_FALSE(world.contains(entities[i]));
            continue;
        }
        EXPECT_EQ(world.get<Health>(entities[i])->value, i);
        EXPECT_EQ(world.get<Position>(entities[i])->x, float(i));
        EXPECT_EQ(world.has<Velocity>(entities[i]), i % 3 == 0);
    }
}

// Components of the sizes the storage copies specially (1, 4, 8, 12, 16 bytes) and of
// others, copied as bytes, beside strings, which must move through their type.
struct Tiny {
    // One byte, so check_row_moves compares it with the number cut to eight bits: entity 300 holds
    // 300 - 256 = 44.
    static constexpr std::string_view type_path = "test::Tiny";
    std::uint8_t value = 0;
};
struct Triple {
    static constexpr std::string_view type_path = "test::Triple";
    float a = 0, b = 0, c = 0;
    friend bool operator==(const Triple&, const Triple&) = default;
};
struct Pair64 {
    static constexpr std::string_view type_path = "test::Pair64";
    double a = 0, b = 0;
    friend bool operator==(const Pair64&, const Pair64&) = default;
};
// Three doubles make 24 bytes, a size outside the list above, so this type stands for the others.
struct Wide {
    static constexpr std::string_view type_path = "test::Wide";
    double a = 0, b = 0, c = 0;
    friend bool operator==(const Wide&, const Wide&) = default;
};
struct Named {
    static constexpr std::string_view type_path = "test::Named";
    std::string short_text;  // held inside the string object: a byte copy would break it
    std::string long_text;   // held on the heap
};

// Spawns `count` entities with every kind of component above (the strings only with
// STRINGS: without them every value is its bytes and rows move the quick way), moves their
// rows between archetypes in both directions, from the middle and the end, over transitions
// taken many times, and checks every value, tick and removal record.
template <bool STRINGS>
void check_row_moves(int count) {
    // How the steps below meet for a few numbers: 2 keeps Tiny and gets Velocity for good, 4 gets
    // Velocity and loses it, 5 gains and loses it twenty times, and 6 loses Tiny but keeps
    // Velocity.
    World world;
    std::vector<Entity> entities;
    // Each entity is spawned in a tick of its own, as the loop advances the tick after each spawn.
    // A row that took its ticks from a neighbour therefore shows up even where the values are
    // right.
    std::vector<Tick> spawned_at;
    const auto text = [](int i) { return "a text too long to sit inside the string " + std::to_string(i); };
    for (int i = 0; i < count; ++i) {
        const float f = float(i);
        spawned_at.push_back(world.change_tick());
        const Entity e = world.spawn(Tiny{std::uint8_t(i)}, Health{i}, Position{f, -f}, Triple{f, f + 1, f + 2},
                                     Pair64{f / 2, f}, Wide{f, f, -f});
        // Added before the increment below, so Named carries the same tick as the spawn and can be
        // checked against it. It also moves the new row to another archetype straight away.
        if constexpr (STRINGS) world.insert(e, Named{std::to_string(i), text(i)});
        entities.push_back(e);
        world.increment_change_tick();
    }
    // The first read happens while nothing has been removed, so the later read must return exactly
    // the Tiny removals made in between, in the order they were made.
    Cursor tiny_removals;
    EXPECT_TRUE(world.read_removed<Tiny>(tiny_removals).empty());
    // A Velocity that is still there at the end was inserted in this tick by the loop over even
    // numbers; the entities used in the rounds below lose theirs again.
    const Tick moved_at = world.change_tick();
    for (int i = 0; i < count; i += 2) world.insert(entities[i], Velocity{float(i), 0});
    std::vector<Entity> tiny_removed;
    for (int i = 0; i < count; i += 3) {
        EXPECT_TRUE(world.remove<Tiny>(entities[i]));
        tiny_removed.push_back(entities[i]);
    }
    for (int i = 0; i < count; i += 4) EXPECT_TRUE(world.remove<Velocity>(entities[i]));
    // The same transitions taken back and forth many times.
    for (int round = 0; round < 20; ++round) {
        // These numbers are odd and had no Velocity, so each round ends where it began. What it
        // changes is the order of the rows, which are swapped about between the archetypes again
        // and again.
        for (int i = 1; i < count; i += 4) world.insert(entities[i], Velocity{float(i), 0});
        for (int i = 1; i < count; i += 4) EXPECT_TRUE(world.remove<Velocity>(entities[i]));
    }
    // Starts at the last entity and steps back by 7, so rows leave from the end as well as the
    // middle. For a count of 60 that is 59, 52 and so on down to 3.
    for (int i = count - 1; i >= 0; i -= 7) {
        EXPECT_TRUE(world.despawn(entities[i]));
        // A multiple of 3 lost its Tiny earlier and was recorded then, so its despawn must not
        // record Tiny a second time.
        if (i % 3 != 0) tiny_removed.push_back(entities[i]);
    }
    EXPECT_EQ(world.read_removed<Tiny>(tiny_removals), tiny_removed);
    for (int i = 0; i < count; ++i) {
        const Entity e = entities[i];
        // Picks out the numbers the despawn loop visited: with a count of 60, number 52 gives 59 -
        // 52 = 7, a multiple of 7, so it is gone.
        if ((count - 1 - i) % 7 == 0) {
            EXPECT_FALSE(world.contains(e)) << i;
            continue;
        }
        const float f = float(i);
        const ComponentTicks spawned{spawned_at[i], spawned_at[i]};
        EXPECT_EQ(world.has<Tiny>(e), i % 3 != 0) << i;
        if (i % 3 != 0) {
            EXPECT_EQ(world.get<Tiny>(e)->value, std::uint8_t(i)) << i;
            // Adding and removing other components must leave these ticks alone, so they still
            // name the spawn, while Velocity carries the later moved_at.
            EXPECT_EQ(world.component_ticks<Tiny>(e), spawned) << i;
        }
        // Velocity went to even numbers and was then taken from multiples of 4, which leaves 2, 6,
        // 10 and so on.
        const bool velocity = i % 2 == 0 && i % 4 != 0;
        EXPECT_EQ(world.has<Velocity>(e), velocity) << i;
        if (velocity) {
            EXPECT_EQ(*world.get<Velocity>(e), (Velocity{f, 0})) << i;
            EXPECT_EQ(world.component_ticks<Velocity>(e), (ComponentTicks{moved_at, moved_at})) << i;
        }
        EXPECT_EQ(world.get<Health>(e)->value, i) << i;
        EXPECT_EQ(*world.get<Position>(e), (Position{f, -f})) << i;
        EXPECT_EQ(*world.get<Triple>(e), (Triple{f, f + 1, f + 2})) << i;
        EXPECT_EQ(*world.get<Pair64>(e), (Pair64{f / 2, f})) << i;
        EXPECT_EQ(*world.get<Wide>(e), (Wide{f, f, -f})) << i;
        EXPECT_EQ(world.component_ticks<Wide>(e), spawned) << i;
        EXPECT_EQ(world.component_ticks<Health>(e), spawned) << i;
        EXPECT_EQ(world.component_ticks<Position>(e), spawned) << i;
        if constexpr (STRINGS) {
            EXPECT_EQ(world.get<Named>(e)->short_text, std::to_string(i)) << i;
            EXPECT_EQ(world.get<Named>(e)->long_text, text(i)) << i;
            EXPECT_EQ(world.component_ticks<Named>(e), spawned) << i;
        }
    }
}

TEST(World, RowMovesKeepValuesAndTicksOfEveryKind) {
    // A few rows, and enough that the columns grow past the size from which their runs are
    // placed apart in their blocks (detail::Column::grow), rows already there moved along.
    for (const int count : {60, 5000}) {
        SCOPED_TRACE(count);
        {
            SCOPED_TRACE("with values that move through their type");
            check_row_moves<true>(count);
        }
        {
            SCOPED_TRACE("every value its bytes");
            check_row_moves<false>(count);
        }
    }
}

TEST(World, WorkAddedAfterATransitionWasTakenRunsOnItsNextUse) {
    // Inserts and removes remember the transition they took last; an observer or a
    // required component that comes later must run the next time, and not once it is gone.
    struct Case {
        const char* name;
        // Adds the work; returns the observer to remove afterwards, if any.
        std::function<std::optional<ObserverId>(World&, std::vector<std::string>&)> add;
        // What the observer should have pushed after one insert and one remove of Health. It is
        // empty for the required component, whose effect is checked through Velocity instead.
        std::vector<std::string> expected;
    };
    // Builds the step that adds an observer for one event. The label is a string literal, so the
    // stored callback can keep the bare pointer; seen is held by reference and belongs to the loop
    // below.
    const auto watch = [](ComponentEvent step, const char* label) {
        return [step, label](World& world, std::vector<std::string>& seen) -> std::optional<ObserverId> {
            return world.add_component_observer<Health>(
                step, label, [&seen, label](World&, const Trigger<ComponentChange>&) { seen.push_back(label); });
        };
    };
    const std::vector<Case> cases = {
        {"add observer", watch(ComponentEvent::Add, "add"), {"add"}},
        {"insert observer", watch(ComponentEvent::Insert, "insert"), {"insert"}},
        {"replace observer", watch(ComponentEvent::Replace, "replace"), {"replace"}},
        {"remove observer", watch(ComponentEvent::Remove, "remove"), {"remove"}},
        {"required component",
         [](World& world, std::vector<std::string>&) -> std::optional<ObserverId> {
             // By now Health has been inserted into this world several times without Velocity, so
             // the requirement arrives after the transition was taken. Returning nullopt tells the
             // loop that there is no observer to remove.
             world.register_required_component<Health, Velocity>();
             return std::nullopt;
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        // Three entities of one archetype, so they share the transition: the first takes it
        // repeatedly before the work is added, the second right afterwards, and the third once the
        // observer has been removed.
        const Entity before = world.spawn(Position{1, 0});
        const Entity after = world.spawn(Position{2, 0});
        const Entity last = world.spawn(Position{3, 0});
        for (int round = 0; round < 3; ++round) {
            world.insert(before, Health{round});
            ASSERT_TRUE(world.remove<Health>(before));
        }
        std::vector<std::string> seen;
        const std::optional<ObserverId> observer = c.add(world, seen);
        world.insert(after, Health{7});
        EXPECT_EQ(world.get<Health>(after)->value, 7);
        // The required component is the one case without an observer, so Velocity is expected
        // there and must be absent in the others.
        EXPECT_EQ(world.has<Velocity>(after), observer == std::nullopt);
        EXPECT_TRUE(world.remove<Health>(after));
        EXPECT_FALSE(world.has<Health>(after));
        // Exactly one label per observer, though an insert and a remove both ran. The replace
        // observer is expected to fire once as well, even though no value was overwritten by
        // another here.
        EXPECT_EQ(seen, c.expected);
        if (!observer) continue;
        EXPECT_TRUE(world.remove_observer(*observer));
        seen.clear();
        for (int round = 0; round < 3; ++round) {
            world.insert(last, Health{round});
            EXPECT_EQ(world.get<Health>(last)->value, round);
            ASSERT_TRUE(world.remove<Health>(last));
        }
        EXPECT_TRUE(seen.empty());
        EXPECT_EQ(*world.get<Position>(last), (Position{3, 0}));
    }
}

template <int N>
struct Numbered {
    static std::string type_path() { return "test::Numbered<" + std::to_string(N) + ">"; }
    int value = N;
};

// The fold asks for the component id of each Numbered<N> from left to right, and asking is what
// registers the type.
template <int... N>
void register_numbered(World& world, std::integer_sequence<int, N...>) {
    (world.component_id<Numbered<N>>(), ...);
}

TEST(World, RemovalsOverTransitionsTakenBeforeMoreTypesCameAreRecorded) {
    // Registering types moves the removal records; transitions taken before must still
    // record into them.
    World world;
    const Entity e = world.spawn(Position{1, 2});
    Cursor cursor;
    // Two rounds, so the transition has been both taken and taken again before more types come.
    // Reading the two records then puts the cursor past them.
    for (int round = 0; round < 2; ++round) {
        world.insert(e, Health{round});
        ASSERT_TRUE(world.remove<Health>(e));
    }
    EXPECT_EQ(world.read_removed<Health>(cursor), (std::vector<Entity>{e, e}));
    // Sixty-four types are registered between two reads of one cursor. The next read must give the
    // three later removals, with none lost and neither of the first two repeated.
    register_numbered(world, std::make_integer_sequence<int, 64>());
    for (int round = 0; round < 3; ++round) {
        world.insert(e, Health{round});
        ASSERT_TRUE(world.remove<Health>(e));
    }
    EXPECT_EQ(world.read_removed<Health>(cursor), (std::vector<Entity>{e, e, e}));
    EXPECT_EQ(*world.get<Position>(e), (Position{1, 2}));
}

TEST(World, IdentifiersItDoesNotHoldFindNothing) {
    // The world looks a slot up by the index masked to its table (a power of two of slots,
    // most of them unused here) and compares the slot's identifier: an index past the
    // table lands on a slot of another index, another generation on the right slot.
    World world;
    std::vector<Entity> held;
    // These take the indexes 0 to 9 and the despawned entity takes 10, which is why the list below
    // treats 3 and 5 as held slots and 11 as an unused one.
    for (int i = 0; i < 10; ++i) held.push_back(world.spawn(Position{float(i), 0}, Health{i}));
    const Entity despawned = world.spawn(Position{}, Health{});
    world.despawn(despawned);
    const Entity reused = world.spawn(Position{}, Health{});  // the despawned one's slot, generation 1
    ASSERT_EQ(reused.index(), despawned.index());
    const ComponentView<const Position> view(world);
    // With a table of 16 or 64 slots, 64 + 3 masks to 3, 128 + 5 to 5 and 1 << 20 to 0, all of
    // them slots held here. Only comparing the whole identifier tells such an entity from the one
    // in the slot.
    const std::vector<Entity> foreign = {
        Entity(),
        despawned,
        Entity::from_parts(3, 1),
        Entity::from_parts(3, UINT32_MAX),
        Entity::from_parts(11, 0),  // a slot never used
        Entity::from_parts(64 + 3, 0),
        Entity::from_parts(128 + 5, 0),
        Entity::from_parts(1u << 20, 0),
        Entity::from_parts(UINT32_MAX - 2, 7),
    };
    for (const Entity e : foreign) {
        SCOPED_TRACE(to_string(e));
        EXPECT_FALSE(world.contains(e));
        EXPECT_EQ(world.get<Position>(e), nullptr);
        EXPECT_EQ(view.get(e), nullptr);
        EXPECT_EQ(world.get_mut<Health>(e), nullptr);
        EXPECT_FALSE(world.component_ticks<Position>(e));
        EXPECT_FALSE(world.remove<Health>(e));
        EXPECT_FALSE(world.take<Position>(e));
        EXPECT_FALSE(world.try_insert(e, Velocity{}));
        EXPECT_FALSE(world.spawn_reserved(e, Velocity{}));
        EXPECT_TRUE(world.entity_components(e).empty());
    }
    // The refused calls must not have reached the slots they were masked to, so the held values
    // are read back. The count of 11 is the ten held entities and the reused one.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(view.get(held[i])->x, float(i));
        EXPECT_EQ(world.get<Health>(held[i])->value, i);
    }
    EXPECT_TRUE(world.contains(reused));
    EXPECT_EQ(world.entity_count(), 11u);
}

TEST(World, InsertCopiesAValueHeldByTheWorldBeforeMovingRows) {
    // The copied value sits in the column that the insert makes grow: it is copied before
    // the row moves, not read from the moved column afterwards.
    World world;
    // The number tells the values apart, and the length keeps the text on the heap, so a copy made
    // from an emptied string would not match.
    const auto named = [](int i) {
        return Named{"short", "a value long enough to live on the heap " + std::to_string(i)};
    };
    std::vector<Entity> full;
    // Seven rows; moved passes through this archetype below as the eighth and leaves again. The
    // last spawn then fills the eighth place, so the final insert is the ninth row and has to grow
    // the columns.
    for (int i = 0; i < 7; ++i) full.push_back(world.spawn(Position{}, named(i)));
    const Entity moved = world.spawn(Position{});
    world.insert(moved, Named{});
    world.remove<Named>(moved);                         // the transition is cached
    full.push_back(world.spawn(Position{}, named(7)));  // and the columns are full: 8 of 8
    // The argument refers into the very column that is about to grow, and the reference ends with
    // the old storage. Both the copy and its source are checked afterwards.
    world.insert(moved, *world.get<Named>(full[3]));
    EXPECT_EQ(world.get<Named>(moved)->long_text, "a value long enough to live on the heap 3");
    EXPECT_EQ(world.get<Named>(full[3])->long_text, "a value long enough to live on the heap 3");
}

// The count of living values runs 2 after the spawns, 2 after the move and the replacement, 1
// after the removal, 2 with the resource, 1 when the result of take is gone, 2 after the last
// insert, and 0 once the world is destroyed.
TEST(World, ValuesAreDestroyedExactlyOnce) {
    Tracked::live = 0;
    {
        World world;
        Entity a = world.spawn(Tracked{1});
        Entity b = world.spawn(Tracked{2}, Position{});
        world.insert(a, Position{});  // move between archetypes
        world.insert(b, Tracked{3});  // replace
        world.remove<Tracked>(a);
        EXPECT_EQ(Tracked::live, 1);
        world.insert_resource(Tracked{4});
        EXPECT_EQ(Tracked::live, 2);
        EXPECT_EQ(world.take<Tracked>(b)->value, 3);
        world.insert(b, Tracked{5});
    }
    // The block above has ended, so the component and the resource the world still held must have
    // been destroyed with it.
    EXPECT_EQ(Tracked::live, 0);
}

// The same situation gets two answers: insert panics and try_insert returns false. Neither may
// leave a value behind.
TEST(World, InsertIntoMissingEntityPanicsAndTryInsertRefuses) {
    World world;
    Entity e = world.spawn();
    world.despawn(e);
    EXPECT_THROW(world.insert(e, Position{}), quillon::Panic);
    EXPECT_FALSE(world.try_insert(e, Position{}));
    EXPECT_EQ(world.get<Position>(e), nullptr);
}

TEST(World, DespawnOfMissingEntityWarns) {
    LogCapture log;
    World world;
    Entity e = world.spawn();
    EXPECT_TRUE(world.despawn(e));
    EXPECT_FALSE(world.despawn(e));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], fmt::format("WARN quillon_ecs despawn called for entity {}, which does not exist", e));
}

// Spawn refuses a type given twice, while an insert of several components accepts it and ends with
// the later value, as the case "one type twice" below expects.
TEST(World, SpawnWithDuplicateTypesPanics) {
    World world;
    EXPECT_THROW(world.spawn(Position{}, Position{}), quillon::Panic);
}

// Everything storage order shows of a world: each entity in for_each_entity order with
// its components, the values and ticks of the test types, and the next identifier.
std::string storage_fingerprint(World& world) {
    // The last step spawns an entity to show which identifier comes next, so the call changes the
    // world. Two fingerprints can be compared only if both worlds were treated alike up to this
    // point.
    std::string out;
    world.for_each_entity([&](Entity e, std::span<const ComponentId> ids) {
        out += fmt::format("{}:", e);
        for (ComponentId id : ids) {
            // The ids come from the entity's own list, so its ticks are there to dereference. For
            // types other than the three read below, the name and ticks are all that the text
            // holds.
            const ComponentTicks ticks = *world.ticks_by_id(e, id);
            out += fmt::format(" {}@{}/{}", world.component_info(id).name, ticks.added.get(), ticks.changed.get());
        }
        if (const Health* h = world.get<Health>(e)) out += fmt::format(" health={}", h->value);
        if (const Position* p = world.get<Position>(e)) out += fmt::format(" position={},{}", p->x, p->y);
        if (const Named* n = world.get<Named>(e)) out += " named=" + n->short_text + "/" + n->long_text;
        out += "\n";
    });
    return out + fmt::format("next {}\n", world.spawn());
}

// Has no hook of its own; the tests that use it register the type with a hook before the first
// value of it is added.
struct Marked {
    static constexpr std::string_view type_path = "test::Marked";
    int value = 0;
};

TEST(World, InsertOfSeveralComponentsMatchesInsertsOneByOne) {
    // Each case inserts into an entity of a world holding a few others, then spawns into
    // an archetype the inserts pass through: the archetypes must exist in the same order.
    struct Case {
        std::string name;
        std::function<void(World&, Entity)> together;
        std::function<void(World&, Entity)> one_by_one;
    };
    // Shared by several cases through a reference. Being const, it cannot be moved away by one
    // side before the other side needs it.
    const Named named{"n", "a text too long to sit inside the string object"};
    const std::vector<Case> cases = {
        {"new types",
         [&](World& w, Entity e) {
             w.insert(e, Position{1, 2}, Velocity{3, 4}, named);
         },
         [&](World& w, Entity e) {
             w.insert(e, Position{1, 2});
             w.insert(e, Velocity{3, 4});
             w.insert(e, named);
         }},
        {"replacing and new",
         [](World& w, Entity e) {
             w.insert(e, Velocity{5, 6}, Health{7});
         },
         [](World& w, Entity e) {
             w.insert(e, Velocity{5, 6});
             w.insert(e, Health{7});
         }},
        {"replacing only",
         [](World& w, Entity e) {
             w.insert(e, Health{8}, Position{9, 9});
         },
         [](World& w, Entity e) {
             w.insert(e, Health{8});
             w.insert(e, Position{9, 9});
         }},
        {"one type twice", [](World& w, Entity e) { w.insert(e, Health{1}, Velocity{}, Health{2}); },
         [](World& w, Entity e) {
             // Health passes through 1 and ends as 2, so the single call that names Health twice
             // must also keep the later value.
             w.insert(e, Health{1});
             w.insert(e, Velocity{});
             w.insert(e, Health{2});
         }},
        {"a batch",
         [&](World& w, Entity e) {
             ComponentBatch batch;
             batch.push(w, Velocity{1, 1});
             batch.push(w, Health{4});
             // Pushes a copy, since named is used again by the other side. The batch is expected
             // to be empty once insert_batch has taken its values.
             batch.push(w, Named(named));
             w.insert_batch(e, batch);
             EXPECT_TRUE(batch.empty());
         },
         [&](World& w, Entity e) {
             w.insert(e, Velocity{1, 1});
             w.insert(e, Health{4});
             w.insert(e, named);
         }},
        {"a type with a hook", [](World& w, Entity e) { w.insert(e, Velocity{}, Marked{1}, Named{}); },
         [](World& w, Entity e) {
             // Marked comes between Velocity and Named, so its hook runs here when Named is not
             // there yet. The single call must show the hook the same picture, although it was
             // given Named from the start.
             w.insert(e, Velocity{});
             w.insert(e, Marked{1});
             w.insert(e, Named{});
         }},
    };
    for (const Case& c : cases) {
        std::string fingerprints[2];
        std::vector<std::string> hook_saw[2];
        // Side 0 makes the single call and side 1 the separate ones, each in a fresh world, so
        // identifiers, ticks and archetypes start out alike.
        for (int side = 0; side < 2; ++side) {
            World world;
            world.register_component<Marked>(ComponentDesc{.hooks = {.on_add = [&, side](World& w, Entity e) {
                                                               hook_saw[side].push_back(w.has<Named>(e) ? "named"
                                                                                                        : "no named");
                                                           }}});
            world.spawn(Position{});
            // Shares its archetype with the entity spawned next, whose row has to move when e
            // leaves.
            const Entity e = world.spawn(Health{1}, Position{0, 1});
            world.spawn(Health{2}, Position{2, 3});
            // Puts the inserts in a later tick than the spawns. The fingerprint then tells a
            // replaced value, with its old added tick and new changed tick, from one that was
            // newly added.
            world.increment_change_tick();
            (side == 0 ? c.together : c.one_by_one)(world, e);
            world.increment_change_tick();
            // Separate inserts in the first case take e through Health, Position and Velocity
            // before Named joins. If the single call created archetypes in another order, the walk
            // in the fingerprint would list this entity in another place.
            world.spawn(Health{3}, Position{4, 5}, Velocity{});
            fingerprints[side] = storage_fingerprint(world);
        }
        EXPECT_EQ(fingerprints[0], fingerprints[1]) << c.name;
        EXPECT_EQ(hook_saw[0], hook_saw[1]) << c.name;
    }
}

TEST(World, InsertOfSeveralComponentsCopiesLvaluesAndChecksTheEntity) {
    World world;
    const Entity e = world.spawn();
    const Position position{1, 2};
    Named named{"a", "a text too long to sit inside the string object"};
    // Two lvalues and a temporary in one call. The long text is compared afterwards because a
    // string that had been moved from would no longer hold it.
    world.insert(e, position, named, Velocity{3, 4});
    EXPECT_EQ(*world.get<Position>(e), position);
    EXPECT_EQ(named.long_text, "a text too long to sit inside the string object") << "an lvalue is copied";
    EXPECT_EQ(world.get<Named>(e)->long_text, named.long_text);
    world.despawn(e);
    EXPECT_THROW(world.insert(e, Position{}, Velocity{}), quillon::Panic);
    ComponentBatch batch;
    batch.push(world, Position{});
    EXPECT_THROW(world.insert_batch(e, batch), quillon::Panic);
}

TEST(World, DespawnManyMatchesDespawnsOneByOne) {
    // Each case despawns a list of entities from the same world; what the world keeps,
    // what the removal records say, the warnings and the reuse of slots must not differ.
    struct Fixture {
        std::vector<Entity> plain;  // one archetype, stored order
        std::vector<Entity> other;  // another archetype
        Entity parent;
        Entity child;
        Entity hooked;
    };
    struct Case {
        std::string name;
        std::function<std::vector<Entity>(const Fixture&)> list;
    };
    const auto join = [](std::vector<Entity> a, const std::vector<Entity>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<Case> cases = {
        {"whole archetypes", [&](const Fixture& f) { return join(f.other, f.plain); }},
        {"reversed", [](const Fixture& f) { return std::vector<Entity>(f.plain.rbegin(), f.plain.rend()); }},
        {"part of an archetype",
         [](const Fixture& f) { return std::vector<Entity>(f.plain.begin(), f.plain.begin() + 3); }},
        {"an entity twice", [&](const Fixture& f) { return join(join(f.plain, f.plain), f.other); }},
        {"a parent, its child, a hooked entity",
         [&](const Fixture& f) {
             // The child is listed after its parent, so whatever the parent's despawn does to it
             // has already happened when the list reaches it.
             return join({f.parent, f.child, f.hooked}, f.plain);
         }},
    };
    for (const Case& c : cases) {
        std::string results[2];
        for (int side = 0; side < 2; ++side) {
            LogCapture log;
            World world;
            // Both cursors are read once on the empty world, so the reads after the despawns give
            // the removals made since, that of the Health{99} entity included.
            Cursor health_cursor;
            Cursor position_cursor;
            (void)world.read_removed<Health>(health_cursor);
            (void)world.read_removed<Position>(position_cursor);
            // The hook writes to the captured log, so its calls and the warnings land in one list
            // and their order is compared too.
            world.register_component<Marked>(
                ComponentDesc{.hooks = {.on_remove = [](World&, Entity e) { quillon::log::info("test", "{}", e); }}});
            Fixture f;
            for (int i = 0; i < 5; ++i) f.plain.push_back(world.spawn(Health{i}, Position{float(i), 0}));
            for (int i = 0; i < 3; ++i) f.other.push_back(world.spawn(Position{float(i), 1}));
            f.parent = world.spawn(Health{10});
            f.child = world.spawn(Health{11}, ChildOf(f.parent));
            f.hooked = world.spawn(Marked{}, Health{12});
            world.despawn(world.spawn(Health{99}));  // a free slot before the despawns
            const std::vector<Entity> list = c.list(f);
            std::size_t count = 0;
            if (side == 0) {
                // For the first three of five rows, single despawns turn 0 1 2 3 4 into 4 1 2 3,
                // then 4 3 2, then 4 3, as the last row fills each hole. The bulk call must leave
                // the same order, which the fingerprint shows.
                count = world.despawn_many(list);
            } else {
                // An entity listed twice counts once: its second despawn returns false and logs a
                // warning.
                for (Entity e : list) count += world.despawn(e) ? 1 : 0;
            }
            std::string& out = results[side];
            out = fmt::format("{} despawned\n", count);
            for (Entity e : world.read_removed<Health>(health_cursor)) out += fmt::format("health gone {}\n", e);
            for (Entity e : world.read_removed<Position>(position_cursor)) out += fmt::format("position gone {}\n", e);
            for (const std::string& line : log.lines) out += line + "\n";
            // Spawning into the freed slots shows the order in which they are handed out again. It
            // has to come before the fingerprint, which takes a slot as well.
            for (int i = 0; i < 4; ++i) out += fmt::format("reuses {}\n", world.spawn(Position{}));
            out += storage_fingerprint(world);
        }
        EXPECT_EQ(results[0], results[1]) << c.name;
    }
}

// Despawns the entities of a query over `Filters`, at once (`matching`) or as
// despawn_many() of the list the query gives.
template <typename... Filters>
std::function<std::size_t(World&, bool)> despawning() {
    return [](World& world, bool matching) -> std::size_t {
        QueryState<Entity, Filters...> query;
        if (matching) return query.despawn_matching(world);
        // The list is finished before the first despawn, since despawning moves the rows that the
        // query is walking over.
        std::vector<Entity> listed;
        query.for_each(world, [&](Entity e) { listed.push_back(e); });
        return world.despawn_many(listed);
    };
}

TEST(World, DespawnMatchingDespawnsWhatDespawnManyOfTheQueriedEntitiesDoes) {
    // Queries over archetypes that despawn plainly, over ones with hooks or children, with
    // filters on rows and on sparse-set values; the world afterwards must not differ.
    using Sparse = Stored<ComponentStorage::SparseSet>;
    struct Case {
        std::string name;
        std::function<std::size_t(World&, bool)> despawn;
    };
    // With<Velocity> matches the three moving entities; With<Position> matches those, the five
    // plain ones and an archetype left empty. The sparse-set filter matches plain[1] and
    // moving[2], and joined with Velocity it gives plain[1] and all three moving ones.
    // With<Frozen> finds an archetype but no entity in it.
    const std::vector<Case> cases = {
        {"one plain archetype", despawning<With<Velocity>>()},
        {"plain archetypes, one of them empty", despawning<With<Position>>()},
        {"an or of plain filters", despawning<Or<With<Velocity>, With<Tracked>>>()},
        {"a hooked archetype among plain ones", despawning<Or<With<Marked>, With<Tracked>>>()},
        {"parents, children and a hooked entity", despawning<With<Health>>()},
        {"a filter on rows", despawning<Or<With<Velocity>, Changed<Health>>>()},
        {"a sparse-set filter", despawning<With<Sparse>>()},
        {"an or with a sparse-set part", despawning<Or<With<Sparse>, With<Velocity>>>()},
        {"nothing matching", despawning<With<Frozen>>()},
    };
    for (const Case& c : cases) {
        std::string results[2];
        for (int side = 0; side < 2; ++side) {
            // The counter is static, so each side starts it again. The log and the output string
            // stand outside the inner block and outlive the world, whose values can then be
            // counted after it is gone.
            Tracked::live = 0;
            LogCapture log;
            std::string& out = results[side];
            {
                World world;
                Cursor health_cursor;
                Cursor position_cursor;
                (void)world.read_removed<Health>(health_cursor);
                (void)world.read_removed<Position>(position_cursor);
                world.register_component<Marked>(ComponentDesc{
                    .hooks = {.on_remove = [](World&, Entity e) { quillon::log::info("test", "{}", e); }}});
                std::vector<Entity> plain;
                // Every plain entity carries a Tracked, so the tracked count written after the
                // despawns shows whether the values of the dropped rows were destroyed.
                for (int i = 0; i < 5; ++i) plain.push_back(world.spawn(Health{i}, Position{float(i), 0}, Tracked{i}));
                std::vector<Entity> moving;
                for (int i = 0; i < 3; ++i) moving.push_back(world.spawn(Position{float(i), 1}, Velocity{}));
                world.despawn(world.spawn(Position{}, Frozen{}));  // leaves an empty archetype
                const Entity parent = world.spawn(Health{10});
                world.spawn(Health{11}, ChildOf(parent));
                world.spawn(Marked{}, Health{12}, Tracked{12});
                // One of the five plain entities and one of the three moving ones get a sparse-set
                // value, so a filter on it must pick single entities and not whole groups.
                world.insert(plain[1], Sparse{1});
                world.insert(moving[2], Sparse{2});
                world.despawn(world.spawn(Health{99}));  // a free slot before the despawns
                // The tick moves on first, so the write to plain[3] is stamped later than the
                // Health values spawned above. That gives the Changed<Health> filter a row that
                // differs from its neighbours.
                world.increment_change_tick();
                world.get_mut<Health>(plain[3])->value = 33;

                out = fmt::format("{} despawned\n", c.despawn(world, side == 0));
                for (Entity e : world.read_removed<Health>(health_cursor)) out += fmt::format("health gone {}\n", e);
                for (Entity e : world.read_removed<Position>(position_cursor))
                    out += fmt::format("position gone {}\n", e);
                for (const std::string& line : log.lines) out += line + "\n";
                out += fmt::format("{} tracked\n", Tracked::live);
                for (int i = 0; i < 4; ++i) out += fmt::format("reuses {}\n", world.spawn(Position{}));
                out += storage_fingerprint(world);
            }
            // Checks each side by itself that creations and destructions balance, which two equal
            // texts alone would not prove.
            EXPECT_EQ(Tracked::live, 0) << c.name;
        }
        EXPECT_EQ(results[0], results[1]) << c.name;
    }
}

TEST(World, ReservingManyHandsOutWhatReservingOneByOneDoes) {
    // A fresh world, and one with free slots of several generations; fewer entities than
    // there are free slots, as many, and more.
    struct Case {
        std::string name;
        bool with_free_slots;
        std::size_t count;
    };
    // The prepared world has five free slots: of eight spawned entities, 6, 1, 3, 0 and 7 are
    // despawned, and the two extra spawns go again. So 2 is fewer, 5 is as many, and 9 uses them
    // all and needs 4 new slots.
    const std::vector<Case> cases = {
        {"none from a fresh world", false, 0}, {"a fresh world", false, 6},      {"none", true, 0},
        {"fewer than are free", true, 2},      {"as many as are free", true, 5}, {"more than are free", true, 9},
    };
    for (const Case& c : cases) {
        std::string results[2];
        for (int side = 0; side < 2; ++side) {
            World world;
            if (c.with_free_slots) {
                std::vector<Entity> spawned;
                for (int i = 0; i < 8; ++i) spawned.push_back(world.spawn(Health{i}));
                // Slots are freed out of index order, so the order in which they are handed out
                // cannot be mistaken for the order of their indexes.
                for (int i : {6, 1, 3}) world.despawn(spawned[i]);
                // Two of them come back and go again: their generation moves on twice.
                world.despawn(world.spawn(Position{}));
                world.despawn(world.spawn(Position{}));
                for (int i : {0, 7}) world.despawn(spawned[i]);
            }
            const std::vector<Entity> reserved = [&] {
                if (side == 0) return BulkLoader(world).reserve_entities(c.count);
                std::vector<Entity> one_by_one;
                for (std::size_t i = 0; i < c.count; ++i) one_by_one.push_back(world.reserve_entity());
                return one_by_one;
            }();
            std::string& out = results[side];
            out = fmt::format("reserved {}\n", fmt::join(reserved, " "));
            for (std::size_t i = 0; i < reserved.size(); ++i) {
                // Written before the spawn, to show what contains says of an entity that is only
                // reserved. Even positions are then spawned and odd ones are not, so 9
                // reservations give 5 spawned entities and leave 4 waiting.
                out += fmt::format("contains {}\n", world.contains(reserved[i]));
                if (i % 2 == 0) out += fmt::format("spawned {}\n", world.spawn_reserved(reserved[i], Health{int(i)}));
            }
            // One more reservation shows where the world goes on after the batch, and the spawn in
            // the fingerprint shows the same for spawning.
            out += fmt::format("another {}\n", world.reserve_entity());
            out += fmt::format("{} entities\n", world.entity_count());
            out += storage_fingerprint(world);
        }
        EXPECT_EQ(results[0], results[1]) << c.name;
    }
}

// ------------------------------------------------------------------ resources

TEST(World, ResourceInsertReplaceIfAbsentInitRemove) {
    World world;
    EXPECT_FALSE(world.contains_resource<Score>());
    world.insert_resource(Score{1});
    EXPECT_EQ(world.resource<Score>().points, 1);
    world.insert_resource(Score{2});
    EXPECT_EQ(world.resource<Score>().points, 2);
    EXPECT_FALSE(world.insert_resource_if_absent(Score{3}));
    EXPECT_EQ(world.resource<Score>().points, 2);
    EXPECT_EQ(world.init_resource<Score>().points, 2) << "init keeps a present value";
    EXPECT_EQ(world.remove_resource<Score>()->points, 2);
    EXPECT_FALSE(world.remove_resource<Score>().has_value());
    // The earlier value was removed, so init makes a default one with 0 points instead of bringing
    // back the 2.
    EXPECT_EQ(world.init_resource<Score>().points, 0);
    EXPECT_TRUE(world.insert_resource_if_absent(Log{}));
}

TEST(World, MissingResourcePanicNamesTheTypePath) {
    World world;
    // Caught by hand because the message is checked as well as the type. FAIL ends the test if no
    // panic comes.
    try {
        (void)world.resource<Score>();
        FAIL() << "no panic";
    } catch (const quillon::Panic& p) {
        EXPECT_STREQ(p.what(), "Resource does not exist: test::Score");
    }
    EXPECT_THROW(world.resource_mut<Score>(), quillon::Panic);
    EXPECT_THROW(world.resource_scope<Score>([](World&, Score&) {}), quillon::Panic);
    EXPECT_EQ(world.get_resource<Score>(), nullptr);
}

// The body's result is handed through, and its write reaches the value that is put back, so both
// checks see 5 + 1 = 6.
TEST(World, ResourceScopeTakesOutAndPutsBack) {
    World world;
    world.insert_resource(Score{5});
    int seen = world.resource_scope<Score>([](World& w, Score& score) {
        EXPECT_FALSE(w.contains_resource<Score>()) << "taken out while the body runs";
        score.points += 1;
        return score.points;
    });
    EXPECT_EQ(seen, 6);
    EXPECT_EQ(world.resource<Score>().points, 6);
}

// The resource is outside the world while the body runs, so a panic that skipped putting it back
// would lose it.
TEST(World, ResourceScopePutsBackWhenTheBodyPanics) {
    World world;
    world.insert_resource(Score{5});
    EXPECT_THROW(world.resource_scope<Score>([](World&, Score&) { quillon::panic("boom"); }), quillon::Panic);
    EXPECT_EQ(world.resource<Score>().points, 5);
}

TEST(World, ResourceInsertedDuringScopeIsOverwrittenWithWarning) {
    LogCapture log;
    World world;
    world.insert_resource(Score{1});
    // The body inserts 99 while the value 1 is held outside the world. Putting the 1 back wins,
    // and since that drops a value, a warning is expected.
    world.resource_scope<Score>([](World& w, Score&) { w.insert_resource(Score{99}); });
    EXPECT_EQ(world.resource<Score>().points, 1);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0],
              "WARN quillon_ecs resource test::Score was inserted while it was taken out; the inserted value is "
              "overwritten");
}

TEST(World, TryResourceScopeDoesNothingWhenAbsent) {
    World world;
    bool ran = false;
    // With no Score the call gives a false result and leaves the body alone; with one it gives
    // what the body returns, here 2 * 10 = 20.
    EXPECT_FALSE(world.try_resource_scope<Score>([&](World&, Score&) { ran = true; }));
    EXPECT_FALSE(ran);
    world.insert_resource(Score{2});
    EXPECT_EQ(world.try_resource_scope<Score>([](World&, Score& s) { return s.points * 10; }), 20);
}

// ------------------------------------------------------------------ change ticks

TEST(World, WriteAccessStampsChangedAndReplaceKeepsAdded) {
    World world;
    Entity e = world.spawn(Health{1});
    // The reference for the whole test. The tick is advanced between the steps, because otherwise
    // a new stamp would equal this one and the checks could not tell a stamp from none.
    const Tick added = world.component_ticks<Health>(e)->added;
    world.increment_change_tick();
    world.increment_change_tick();
    (void)world.get<Health>(e);
    EXPECT_EQ(world.component_ticks<Health>(e)->changed, added) << "reading does not stamp";
    world.get_mut<Health>(e)->value = 2;
    EXPECT_EQ(world.component_ticks<Health>(e)->changed, world.change_tick());
    world.increment_change_tick();
    world.insert(e, Health{3});
    EXPECT_EQ(world.component_ticks<Health>(e)->added, added);
    EXPECT_EQ(world.component_ticks<Health>(e)->changed, world.change_tick());
    world.increment_change_tick();
    // Marks the value as changed without writing to it, and reports that the entity had one.
    EXPECT_TRUE(world.stamp_changed<Health>(e));
    EXPECT_EQ(world.component_ticks<Health>(e)->changed, world.change_tick());
}

TEST(World, ValuesAddedCarryTheChangeTickOfTheirInsertHoweverItAdvanced) {
    // Every way the change tick moves on, then every way a value is added (the quick
    // transition among them, taken twice before): its added and changed ticks are the
    // change tick at the insert.
    struct Advance {
        const char* name;
        void (*run)(World&);
    };
    const Advance advances[] = {
        {"increment_change_tick", [](World& w) { w.increment_change_tick(); }},
        {"a system run",
         [](World& w) {
             Tick last{};
             w.run_system([](World&) {}, last);
         }},
        {"a run condition",
         [](World& w) {
             Tick last{};
             w.run_condition([](World&) { return true; }, last);
         }},
        {"a system run within a system run",
         [](World& w) {
             Tick outer{};
             w.run_system(
                 [](World& inner) {
                     Tick last{};
                     inner.run_system([](World&) {}, last);
                 },
                 outer);
         }},
        {"skip_change_ticks", [](World& w) { w.skip_change_ticks(3); }},
    };
    using Sparse = Stored<ComponentStorage::SparseSet>;
    World world;
    const Entity warm = world.spawn(Position{});
    // Takes the step from Position to Position and Health twice, so the insert of Health{1} below
    // uses a remembered transition from the first pass on.
    for (int round = 0; round < 2; ++round) {
        world.insert(warm, Health{});
        world.remove<Health>(warm);
    }
    for (const Advance& advance : advances) {
        SCOPED_TRACE(advance.name);
        advance.run(world);
        // Read after the advance. The inserts that follow do not move the tick, so this one pair
        // is expected for all of them.
        const Tick now = world.change_tick();
        const ComponentTicks fresh{now, now};
        const Entity spawned = world.spawn(Position{}, Sparse{});
        const Entity e = world.spawn(Position{});
        world.insert(e, Health{1});
        world.insert(e, Velocity{}, Frozen{});
        world.insert(e, Sparse{});
        // An earlier pass leaves a Score behind. It is removed so that the insert adds a value
        // anew and its added tick is fresh; on the first pass there is nothing to remove.
        world.remove_resource<Score>();
        world.insert_resource(Score{});
        EXPECT_EQ(world.component_ticks<Position>(spawned), fresh);
        EXPECT_EQ(world.component_ticks<Sparse>(spawned), fresh);
        EXPECT_EQ(world.component_ticks<Health>(e), fresh);
        EXPECT_EQ(world.component_ticks<Velocity>(e), fresh);
        EXPECT_EQ(world.component_ticks<Frozen>(e), fresh);
        EXPECT_EQ(world.component_ticks<Sparse>(e), fresh);
        EXPECT_EQ(world.resource_ticks<Score>(), fresh);
    }
}

TEST(World, ResourceChangeDetectionFollowsSystemRuns) {
    World world;
    // Set back by the greatest age, so the first run sees the insert as both added and changed.
    // run_system then moves last_run on, and each later run reports only what happened since the
    // one before.
    Tick last_run = world.change_tick().minus(MAX_CHANGE_AGE);
    world.insert_resource(Score{});
    std::vector<std::pair<bool, bool>> seen;  // (added, changed) per run
    auto system = [&](World& w) { seen.emplace_back(w.is_resource_added<Score>(), w.is_resource_changed<Score>()); };
    world.run_system(system, last_run);
    world.run_system(system, last_run);
    // Mutable access marks the resource as changed but not added, hence {false, true} in the third
    // run. The plain read before the fourth run marks nothing.
    world.resource_mut<Score>().points = 1;
    world.run_system(system, last_run);
    (void)world.resource<Score>();
    world.run_system(system, last_run);
    EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{{true, true}, {false, false}, {false, true}, {false, false}}));
}

TEST(World, OldChangesStayOldAcrossWrapAround) {
    World world;
    Entity e = world.spawn(Health{});
    world.insert_resource(Score{});
    // The 20 steps must exceed the 10 used in the jump below. With the spawn at tick T, the system
    // runs at about T + 20, and the jump wraps round to about T + 10. Unclamped, the change would
    // seem 10 ticks old and the last run almost 2^32, so the change would look new.
    for (int i = 0; i < 20; ++i) world.increment_change_tick();
    Tick last_run = world.change_tick().minus(MAX_CHANGE_AGE);
    bool changed = false;
    bool resource_changed = false;
    auto system = [&](World& w) {
        changed = w.component_ticks<Health>(e)->is_changed(w.last_change_tick(), w.change_tick());
        resource_changed = w.is_resource_changed<Score>();
    };
    world.run_system(system, last_run);
    EXPECT_TRUE(changed);
    // Almost once around the 32-bit clock: "now" lands just before the system's last run,
    // so an unclamped old change tick would look newer than it.
    world.skip_change_ticks((1ull << 32) - 10);
    world.run_system(system, last_run);
    EXPECT_FALSE(changed);
    EXPECT_FALSE(resource_changed);
    // A fresh write after the jump must still be seen, which shows that the old change has aged
    // and that detection goes on working.
    world.get_mut<Health>(e)->value = 1;
    world.run_system(system, last_run);
    EXPECT_TRUE(changed);
}

// ------------------------------------------------------------------ removal records

TEST(World, RemovalRecordSeesEveryRemovalOnceWhateverTheGap) {
    World world;
    Cursor cursor;
    EXPECT_TRUE(world.read_removed<Health>(cursor).empty());
    Entity a = world.spawn(Health{});
    Entity b = world.spawn(Health{});
    Entity c = world.spawn(Health{}, Position{});
    world.remove<Health>(a);
    world.despawn(c);
    world.despawn(world.spawn(Position{}));  // no Health: not recorded
    // The removal from a and the despawn of c are both recorded, in the order in which they
    // happened.
    EXPECT_EQ(world.read_removed<Health>(cursor), (std::vector<Entity>{a, c}));
    EXPECT_TRUE(world.read_removed<Health>(cursor).empty()) << "nothing twice";
    // Many removals between two reads, far more than any internal batch.
    std::vector<Entity> expected;
    for (int i = 0; i < 5000; ++i) {
        Entity e = world.spawn(Health{i});
        world.despawn(e);
        expected.push_back(e);
    }
    // b was spawned before the 5000 but loses its Health after them, so it stands last: the
    // records follow removals, not spawns.
    world.remove<Health>(b);
    expected.push_back(b);
    EXPECT_EQ(world.read_removed<Health>(cursor), expected);
}

TEST(World, RemovalRecordsOfIndependentReaders) {
    World world;
    // Each reader has its own place in the records. One reads after each removal and the other
    // once at the end, and reading through the first must take nothing from the second.
    Cursor early, late;
    (void)world.read_removed<Health>(early);
    (void)world.read_removed<Health>(late);
    Entity a = world.spawn(Health{});
    world.remove<Health>(a);
    EXPECT_EQ(world.read_removed<Health>(early), std::vector<Entity>{a});
    Entity b = world.spawn(Health{});
    world.remove<Health>(b);
    EXPECT_EQ(world.read_removed<Health>(early), std::vector<Entity>{b});
    EXPECT_EQ(world.read_removed<Health>(late), (std::vector<Entity>{a, b}));
}

// What the removal records hold over time, through each way of removing (one despawn, a
// bulk despawn, a removal): everything after a registered cursor that has not read, and
// then no more than the trimming allows once it reads often or is gone.
TEST(World, RemovalRecordsHoldWhatALiveCursorHasNotReadAndNoMore) {
    enum class Way { Despawn, DespawnMatching, Remove };
    for (const Way way : {Way::Despawn, Way::DespawnMatching, Way::Remove}) {
        SCOPED_TRACE(static_cast<int>(way));
        World world;
        QueryState<Entity, With<Health>> all_health;
        // One round adds 100 Health records whichever way is used. With Remove, the entities
        // themselves stay in the world without components.
        const auto round = [&] {
            std::vector<Entity> spawned;
            for (int i = 0; i < 100; ++i) spawned.push_back(world.spawn(Health{i}));
            switch (way) {
                case Way::Despawn:
                    for (Entity e : spawned) world.despawn(e);
                    break;
                case Way::DespawnMatching: all_health.despawn_matching(world); break;
                case Way::Remove:
                    for (Entity e : spawned) world.remove<Health>(e);
                    break;
            }
        };
        // Held by a pointer so that it can be destroyed in the middle of the test while the world
        // lives on.
        auto cursor = std::make_unique<Cursor>();
        (void)world.read_removed<Health>(*cursor);
        // 50 rounds of 100 give the 5000 records expected next, none of them trimmed because the
        // cursor stands before them all.
        for (int i = 0; i < 50; ++i) round();
        EXPECT_EQ(world.removal_records_held(), 5000u) << "a cursor that has not read keeps everything";
        std::size_t most = 0;
        // The first read catches up on 5000 records and each later one finds the 100 of the round
        // before. The peak is measured after a round, when unread records are held too; its bound
        // is 2 * 5100 = 10200.
        for (int i = 0; i < 500; ++i) {
            ASSERT_EQ(world.read_removed<Health>(*cursor).size(), i == 0 ? 5000u : 100u);
            round();
            most = std::max(most, world.removal_records_held());
        }
        EXPECT_LE(most, 2 * (5000u + 100u)) << "kept at most twice what the reader once lagged by";
        for (int i = 0; i < 200; ++i) {
            (void)world.read_removed<Health>(*cursor);
            round();
        }
        EXPECT_LE(world.removal_records_held(), 1024u) << "a reader that keeps up holds the trimming's floor";
        cursor.reset();
        // These rounds make 50000 records that have no reader, so ending at 1024 or fewer shows
        // that they are dropped along the way.
        for (int i = 0; i < 500; ++i) round();
        EXPECT_LE(world.removal_records_held(), 1024u) << "with no reader left, only what awaits a trim";
    }
}

// ------------------------------------------------------------------ introspection

TEST(World, IntrospectionListsTypesResourcesAndEntities) {
    World world;
    world.insert_resource(Log{});
    world.insert_resource(Score{});
    // Removing the value leaves the type known: Log is missing from the present names, yet
    // resource_types still counts it beside Score.
    world.remove_resource<Log>();
    // Velocity is named first and so comes before Position in the list of components. ChildOf and
    // Children lead that list although nothing here uses them, and the resource types do not
    // appear in it.
    Entity a = world.spawn(Velocity{}, Position{});
    Entity b = world.spawn(Position{});
    Entity c = world.spawn(Position{});

    std::vector<std::string_view> names;
    for (const ComponentInfo& info : world.components()) names.push_back(info.name);
    EXPECT_EQ(names, (std::vector<std::string_view>{"quillon_ecs::ChildOf", "quillon_ecs::Children", "test::Velocity",
                                                    "test::Position"}));
    EXPECT_EQ(world.present_resource_names(), std::vector<std::string_view>{"test::Score"});
    EXPECT_EQ(world.resource_types().size(), 2u);

    std::vector<std::pair<Entity, std::vector<std::string>>> visited;
    // a is alone in its archetype and comes first; b and c share the one created after it and
    // follow in the order they were spawned.
    world.for_each_entity([&](Entity e, std::span<const ComponentId> ids) {
        std::vector<std::string> types;
        for (ComponentId id : ids) types.push_back(world.component_info(id).name);
        visited.emplace_back(e, types);
    });
    using Row = std::pair<Entity, std::vector<std::string>>;
    EXPECT_EQ(visited,
              (std::vector<Row>{
                  {a, {"test::Velocity", "test::Position"}}, {b, {"test::Position"}}, {c, {"test::Position"}}}));
    EXPECT_TRUE(world.entity_components(Entity()).empty());
}

}  // namespace
}  // namespace quillon_ecs
