/*
 * Checks how one batch holds component values of unrelated types: they are pushed into a shared
 * buffer, moved as it grows, then handed to an entity by the world or destroyed by the batch.
 * Tracked::live is shared by the tests, so each resets it first; its count shows whether a value
 * was leaked or destroyed twice.
 */
#include "quillon_ecs/component_batch.hpp"

#include "test_types.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace quillon_ecs {
namespace {

using namespace test;

struct Text {
    static constexpr std::string_view type_path = "test::Text";
    std::string short_text;  // held inside the string object: a byte copy would break it
    std::string long_text;
};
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
        bulky.words[199] = 42;
        batch.push(world, bulky);  // past the first buffer: the values before it move
        Aligned aligned;
        aligned.lanes[15] = 3.5f;
        batch.push(world, aligned);  // a stricter alignment: they move again
        // The entity already has a Health of 1, so inserting this one must replace it.
        batch.push(world, Health{2});
        EXPECT_EQ(batch.size(), 5u);
        // The temporary passed to push is gone by now, so only the value held in the batch counts,
        // however often growth has moved it.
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
        // Both types were already on the entity, so Tracked 7 must give way to Tracked 8 for the
        // count to stay at 1.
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
        // The held value changes owner here: it must count once, and the source must not destroy
        // it again when both batches leave scope.
        ComponentBatch moved(std::move(batch));
        EXPECT_EQ(moved.size(), 1u);
        EXPECT_EQ(Tracked::live, 1);
    }
    EXPECT_EQ(Tracked::live, 0);
    const Entity e = world.spawn();
    ComponentBatch empty;
    world.insert_batch(e, empty);
    EXPECT_TRUE(world.entity_components(e).empty());
}

}  // namespace
}  // namespace quillon_ecs
