/*
 * Covers how entities get their save ids from the SaveIds counter in the world. ensure_save_id
 * creates the counter when it is absent, gives the entity the next id and does nothing if it
 * already has one.
 */
#include "quillon_save/ids.hpp"

#include "quillon_ecs/world.hpp"

#include <gtest/gtest.h>

namespace quillon_save {
namespace {

using quillon_ecs::Entity;
using quillon_ecs::World;

TEST(SaveIds, EnsureSaveIdHandsOutTheCounter) {
    World world;
    const Entity a = world.spawn();
    const Entity b = world.spawn();
    ensure_save_id(world, a);
    EXPECT_EQ(world.get<SaveId>(a)->value, 0u);
    EXPECT_EQ(world.resource<SaveIds>().next, 1u);
    ensure_save_id(world, a);
    EXPECT_EQ(world.get<SaveId>(a)->value, 0u);
    EXPECT_EQ(world.resource<SaveIds>().next, 1u);
    ensure_save_id(world, b);
    EXPECT_EQ(world.get<SaveId>(b)->value, 1u);
    EXPECT_EQ(world.resource<SaveIds>().next, 2u);
}

TEST(SaveIds, MissingEntityIsABrokenInvariant) {
    World world;
    const Entity gone = world.spawn();
    world.despawn(gone);
    // Id 5 is taken before the entity is found missing, so the counter ends at 6 and that id goes
    // unused.
    world.insert_resource(SaveIds{5});
    EXPECT_THROW(ensure_save_id(world, gone), quillon::Panic);
    EXPECT_EQ(world.resource<SaveIds>().next, 6u) << "the counter has already moved on";
}

TEST(SaveIds, ExhaustedCounterStaysAtItsLimit) {
    World world;
    world.insert_resource(SaveIds{UINT64_MAX});
    // The counter does not wrap to 0, which would hand out ids from the start again.
    EXPECT_EQ(take_next_save_id(world), UINT64_MAX);
    EXPECT_EQ(world.resource<SaveIds>().next, UINT64_MAX);
}

}  // namespace
}  // namespace quillon_save
