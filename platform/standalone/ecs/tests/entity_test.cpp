/*
 * Pins down how an entity handle is packed into 64 bits, ordered, printed and checked against a
 * world. The index is stored complemented in the low half and the generation in the high half, and
 * both the sort order and the rejected bit patterns follow from that. The last test shows what the
 * generation is for: telling an old handle from the slot's new occupant.
 */
#include "quillon_ecs/entity.hpp"
#include "quillon_ecs/entity_format.hpp"

#include "quillon_ecs/world.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace quillon_ecs {
namespace {

TEST(Entity, BitsHoldGenerationHighAndComplementedIndexLow) {
    Entity e = Entity::from_parts(12, 3);
    // Index 12 is stored as 0xFFFFFFF3, so with generation 3 the bits are 0x00000003FFFFFFF3.
    EXPECT_EQ(e.to_bits(), (std::uint64_t{3} << 32) | std::uint64_t{~std::uint32_t{12}});
    EXPECT_EQ(e.index(), 12u);
    EXPECT_EQ(e.generation(), 3u);
    EXPECT_EQ(Entity::from_bits(e.to_bits()), e);
}

TEST(Entity, OrderIsAscendingBits) {
    // Lower generations first; within a generation the higher slot first.
    std::vector<Entity> entities{Entity::from_parts(0, 1), Entity::from_parts(5, 0), Entity::from_parts(0, 0),
                                 Entity::from_parts(9, 0)};
    std::sort(entities.begin(), entities.end());
    // In generation 0 the low halves for slots 9, 5 and 0 are 0xFFFFFFF6, 0xFFFFFFFA and
    // 0xFFFFFFFF, hence the descending slots.
    EXPECT_EQ(entities, (std::vector<Entity>{Entity::from_parts(9, 0), Entity::from_parts(5, 0),
                                             Entity::from_parts(0, 0), Entity::from_parts(0, 1)}));
}

TEST(Entity, TextForm) {
    struct Case {
        Entity entity;
        const char* text;
    };
    const Case cases[] = {
        {Entity::from_parts(12, 0), "12v0"},
        {Entity::from_parts(7, 42), "7v42"},
        {Entity(), "4294967295v0"},
        {Entity::from_parts(0, UINT32_MAX), "0v4294967295"},
        {Entity::from_parts(UINT32_MAX - 1, UINT32_MAX), "4294967294v4294967295"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_string(c.entity), c.text);
        EXPECT_EQ(fmt::format("{}", c.entity), c.text);
    }
    EXPECT_EQ(fmt::format("[{:>6}]", Entity::from_parts(7, 42)), "[  7v42]");
    EXPECT_EQ(fmt::format("[{:<6}]", Entity::from_parts(7, 42)), "[7v42  ]");
}

TEST(Entity, BitsWithZeroLowHalfAreNoEntity) {
    // A zero low half is the complement of index 4294967295, whatever the generation above it.
    EXPECT_FALSE(Entity::from_bits(0).has_value());
    EXPECT_FALSE(Entity::from_bits(std::uint64_t{5} << 32).has_value());
    EXPECT_TRUE(Entity().is_placeholder());
}

TEST(Entity, DespawnedSlotIsReusedWithNextGeneration) {
    World world;
    Entity first = world.spawn();
    ASSERT_TRUE(world.despawn(first));
    Entity second = world.spawn();
    EXPECT_EQ(second.index(), first.index());
    EXPECT_EQ(second.generation(), first.generation() + 1);
    EXPECT_FALSE(world.contains(first));
    EXPECT_TRUE(world.contains(second));
    EXPECT_FALSE(world.contains(Entity()));
}

}  // namespace
}  // namespace quillon_ecs
