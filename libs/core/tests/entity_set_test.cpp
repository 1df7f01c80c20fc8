/*
 * Checks that an entity set keeps members apart by entity, refuses a repeated insert and can be
 * refilled after a clear.
 */
#include "quillon_core/entity_set.hpp"

#include <gtest/gtest.h>

namespace {

using quillon_core::EntitySet;
using quillon_ecs::Entity;

TEST(EntitySet, InsertContainsAndClear) {
    EntitySet set;
    const Entity near = Entity::from_parts(3, 0);
    const Entity far = Entity::from_parts(100'000, 2);  // grows the bits on demand
    const Entity neighbour = Entity::from_parts(4, 0);
    // Asking for index 100,000 before anything is stored must answer false.
    EXPECT_FALSE(set.contains(far));
    EXPECT_TRUE(set.insert(near));
    EXPECT_FALSE(set.insert(near));
    EXPECT_TRUE(set.insert(far));
    EXPECT_TRUE(set.contains(near));
    EXPECT_TRUE(set.contains(far));
    // Index 4 lies next to the stored 3, so inserting one index must not mark the following one.
    EXPECT_FALSE(set.contains(neighbour));
    EXPECT_EQ(set.size(), 2u);

    set.clear();
    EXPECT_TRUE(set.empty());
    EXPECT_FALSE(set.contains(near));
    EXPECT_FALSE(set.contains(far));
    EXPECT_TRUE(set.insert(neighbour));
    EXPECT_TRUE(set.insert(near));  // a cleared member can join again
    EXPECT_EQ(set.size(), 2u);
}

}  // namespace
