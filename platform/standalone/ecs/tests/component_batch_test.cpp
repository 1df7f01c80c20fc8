/*
 * Exercises a batch that holds values of differing component types until they are given to an
 * entity in one step. Values enter by push or emplace, may be relocated while the buffer grows,
 * and leave through insert_batch or spawn_reserved_batch, both of which empty the batch for reuse.
 * Tracked::live is a static counter shared between cases, so a case that relies on it resets it
 * first and then uses it to show that no value is leaked or destroyed twice.
 */
#include "quillon_ecs/component_batch.hpp"

#include "quillon_ecs/bulk_load.hpp"
#include "test_types.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace quillon_ecs {
namespace {

using namespace test;

struct Text {
    static constexpr std::string_view type_path = "test::Text";
    std::string short_text;  // held inside the string object: a byte copy would break it
    std::string long_text;
};
// 200 words of 4 bytes make 800 bytes, enough to force the buffer to grow while earlier values are
// in it.
struct Bulky {
    static constexpr std::string_view type_path = "test::Bulky";
    std::array<std::uint32_t, 200> words{};
};
struct alignas(64) Aligned {
    static constexpr std::string_view type_path = "test::Aligned";
    float lanes[16] = {};
};

TEST(ComponentBatch, ValuesSurviveTheBufferGrowingAndReachTheEntity) {
    Tracked::live = 0;
    {
        World world;
        const Entity e = world.spawn(Health{1});
        ComponentBatch batch;
        const std::string long_text(100, 'x');
        batch.push(world, Text{"short", long_text});
        batch.push(world, Tracked{7});
        Bulky bulky;
        // The last word is the one set, so a copy that stopped short of the full size would show
        // up in the check after insertion.
        bulky.words[199] = 42;
        batch.push(world, bulky);  // past the first buffer: the values before it move
        Aligned aligned;
        aligned.lanes[15] = 3.5f;
        batch.push(world, aligned);  // a stricter alignment: they move again
        batch.push(world, Health{2});
        EXPECT_EQ(batch.size(), 5u);
        // Growth has moved the Tracked value twice by now; a count of one means each move also
        // destroyed the object it moved from.
        EXPECT_EQ(Tracked::live, 1);

        world.insert_batch(e, batch);
        EXPECT_TRUE(batch.empty());
        EXPECT_EQ(Tracked::live, 1) << "the moved-from value is destroyed, the inserted one lives";
        EXPECT_EQ(world.get<Text>(e)->short_text, "short");
        EXPECT_EQ(world.get<Text>(e)->long_text, long_text);
        EXPECT_EQ(world.get<Tracked>(e)->value, 7);
        EXPECT_EQ(world.get<Bulky>(e)->words[199], 42u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(world.get<Aligned>(e)) % 64, 0u);
        EXPECT_EQ(world.get<Aligned>(e)->lanes[15], 3.5f);
        EXPECT_EQ(world.get<Health>(e)->value, 2) << "replaced";

        // Reused: the second round fits the kept buffer.
        batch.push(world, Tracked{8});
        batch.push(world, Text{"again", long_text});
        world.insert_batch(e, batch);
        EXPECT_EQ(world.get<Tracked>(e)->value, 8);
        EXPECT_EQ(world.get<Text>(e)->short_text, "again");
        // Value 8 replaced value 7 on the entity, so the count stays at one across the second
        // round.
        EXPECT_EQ(Tracked::live, 1);
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST(ComponentBatch, ClearAndDestructionDestroyWhatIsHeld) {
    Tracked::live = 0;
    World world;
    {
        ComponentBatch batch;
        batch.push(world, Tracked{1});
        batch.push(world, Position{});
        batch.clear();
        EXPECT_TRUE(batch.empty());
        EXPECT_EQ(Tracked::live, 0);
        batch.push(world, Tracked{2});
        // The held value changes owner without a second live object appearing. Both batches end
        // with this scope, and the count of 0 afterwards shows the value was destroyed exactly
        // once.
        ComponentBatch moved(std::move(batch));
        EXPECT_EQ(moved.size(), 1u);
        EXPECT_EQ(Tracked::live, 1);
    }
    EXPECT_EQ(Tracked::live, 0);
    const Entity e = world.spawn();
    ComponentBatch empty;
    // An empty batch is accepted and leaves the entity without components.
    world.insert_batch(e, empty);
    EXPECT_TRUE(world.entity_components(e).empty());
}

TEST(ComponentBatch, EmplacedValuesAreFilledInPlaceAndTheLastCanBeDropped) {
    Tracked::live = 0;
    World world;
    const Entity e = world.spawn();
    ComponentBatch batch;
    // emplace returns a reference to the value inside the batch, so the field is written before
    // anything reaches the entity.
    batch.emplace<Position>(world).x = 4;
    batch.emplace<Tracked>(world).value = 9;
    EXPECT_EQ(Tracked::live, 1);
    batch.pop_back();  // the Tracked goes, destroyed
    EXPECT_EQ(Tracked::live, 0);
    EXPECT_EQ(batch.size(), 1u);
    batch.emplace<Text>(world).long_text = std::string(80, 'y');  // in the dropped value's room
    world.insert_batch(e, batch);
    EXPECT_EQ(world.get<Position>(e)->x, 4);
    EXPECT_EQ(world.get<Text>(e)->long_text, std::string(80, 'y'));
    EXPECT_FALSE(world.has<Tracked>(e));
    ComponentBatch empty;
    // Dropping the last value of an empty batch does nothing.
    empty.pop_back();
    EXPECT_TRUE(empty.empty());
}

// Spawning a reserved entity with a batch gives what spawn_reserved then insert_batch give:
// the values with their ticks, and the hooks of types that have them, in batch order.
TEST(ComponentBatch, SpawnsReservedEntitiesWithTheirValues) {
    World world;
    std::vector<std::string> steps;
    // The hook records whether Position is already there when Score is added. Score is pushed
    // first, so "absent" proves that hooked values arrive one at a time in batch order. It must be
    // registered before the first use of Score in this world.
    world.register_component<Score>(ComponentDesc{.hooks = {.on_add = [&](World& w, Entity e) {
                                                      steps.push_back(std::string("score added, position ") +
                                                                      (w.has<Position>(e) ? "present" : "absent"));
                                                  }}});
    for (const bool hooked : {false, true}) {
        SCOPED_TRACE(hooked ? "with a hook" : "plain");
        steps.clear();
        const Entity reserved = world.reserve_entity();
        ComponentBatch batch;
        if (hooked) batch.push(world, Score{});
        batch.push(world, Position{1, 2});
        batch.push(world, Health{3});
        // A batch is plain when adding its values would run nothing; the Score hook alone turns
        // the answer to false. The spawn below succeeds either way.
        EXPECT_EQ(BulkLoader(world).inserts_plainly(batch), !hooked);
        ASSERT_TRUE(BulkLoader(world).spawn_reserved_batch(reserved, batch));
        EXPECT_TRUE(batch.empty());
        ASSERT_TRUE(world.contains(reserved));
        EXPECT_EQ(*world.get<Position>(reserved), (Position{1, 2}));
        EXPECT_EQ(world.get<Health>(reserved)->value, 3);
        EXPECT_EQ(world.component_ticks<Health>(reserved)->added, world.change_tick());
        EXPECT_EQ(steps,
                  hooked ? std::vector<std::string>{"score added, position absent"} : std::vector<std::string>{});

        // Only a reserved, not yet spawned identifier: the values are dropped.
        batch.push(world, Health{4});
        // The first call already spawned this identifier, so it is no longer merely reserved. The
        // call reports false, still empties the batch, and Health stays 3 instead of becoming 4.
        EXPECT_FALSE(BulkLoader(world).spawn_reserved_batch(reserved, batch));
        EXPECT_TRUE(batch.empty());
        EXPECT_EQ(world.get<Health>(reserved)->value, 3);
    }
    ComponentBatch twice;
    twice.push(world, Health{1});
    twice.push(world, Health{2});
    // A repeated type also makes a batch not plain, though spawning it still works: 1 goes in
    // first and 2 replaces it.
    EXPECT_FALSE(BulkLoader(world).inserts_plainly(twice));
    const Entity reserved = world.reserve_entity();
    ASSERT_TRUE(BulkLoader(world).spawn_reserved_batch(reserved, twice));
    EXPECT_EQ(world.get<Health>(reserved)->value, 2) << "the later value replaces";
}

}  // namespace
}  // namespace quillon_ecs
