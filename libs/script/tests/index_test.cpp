// The save-id index: created on first use from every save id of the world, then kept up to
// date from the insertions and removals since its last update.
#include "quillon_script/index.hpp"

#include <gtest/gtest.h>

namespace {

using quillon_ecs::Entity;
using quillon_ecs::World;
using quillon_save::SaveId;
using quillon_script::index::SaveIdIndex;
using quillon_script::index::update_save_id_index;

struct Tag {
    static constexpr std::string_view type_path = "quillon_script::testing::Tag";
};

// Both maps hold the same pairs.
void expect_pairs(const World& world, const std::map<std::uint64_t, Entity>& expected) {
    const SaveIdIndex& index = world.resource<SaveIdIndex>();
    EXPECT_EQ(index.by_id.size(), expected.size());
    EXPECT_EQ(index.by_entity.size(), expected.size());
    for (const auto& [id, entity] : expected) {
        ASSERT_NE(index.find(id), nullptr) << id;
        EXPECT_EQ(*index.find(id), entity) << id;
        ASSERT_TRUE(index.by_entity.contains(entity)) << id;
        EXPECT_EQ(index.by_entity.at(entity), id);
    }
}

TEST(SaveIdIndex, TheFirstUpdateIndexesEverySaveId) {
    World world;
    const Entity a = world.spawn(SaveId{10});
    const Entity b = world.spawn(SaveId{11}, Tag{});
    world.spawn(Tag{});
    const Entity c = world.spawn(SaveId{12});
    EXPECT_FALSE(world.contains_resource<SaveIdIndex>());
    update_save_id_index(world);
    expect_pairs(world, {{10, a}, {11, b}, {12, c}});
    update_save_id_index(world);
    expect_pairs(world, {{10, a}, {11, b}, {12, c}});  // nothing changed
}

TEST(SaveIdIndex, LaterUpdatesFollowAdditionsRemovalsAndNewValues) {
    World world;
    const Entity a = world.spawn(SaveId{1});
    const Entity b = world.spawn(SaveId{2});
    update_save_id_index(world);

    world.despawn(a);
    const Entity c = world.spawn(SaveId{3});
    world.remove<SaveId>(b);
    world.insert(b, SaveId{20});
    update_save_id_index(world);
    expect_pairs(world, {{20, b}, {3, c}});
    EXPECT_EQ(world.resource<SaveIdIndex>().find(2), nullptr) << "the old value of b is gone";

    world.remove<SaveId>(c);
    update_save_id_index(world);
    expect_pairs(world, {{20, b}});

    // A value replaced in place, an id taken over by another entity, an entity that came
    // and went between two updates.
    world.insert(b, SaveId{21});
    const Entity d = world.spawn(SaveId{7});
    const Entity e = world.spawn(SaveId{8});
    world.despawn(e);
    update_save_id_index(world);
    expect_pairs(world, {{21, b}, {7, d}});
    world.remove<SaveId>(d);
    const Entity f = world.spawn(SaveId{7});
    update_save_id_index(world);
    expect_pairs(world, {{21, b}, {7, f}});
    EXPECT_TRUE(world.resource<SaveIdIndex>().tracker.inserted.empty());
}

TEST(SaveIdIndex, ATrackerOfAnotherWorldIsABrokenInvariant) {
    World first;
    first.spawn(SaveId{1});
    update_save_id_index(first);
    World second;
    second.insert_resource(std::move(*first.remove_resource<SaveIdIndex>()));
    EXPECT_THROW(update_save_id_index(second), quillon::Panic);
}

}  // namespace
