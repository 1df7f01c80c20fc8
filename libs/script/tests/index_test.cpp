// The save-id index: created on first use from every save id of the world, then kept up to
// date from the insertions and removals since its last update.
#include "quillon_script/index.hpp"

#include <quillon_ecs/query.hpp>

#include <gtest/gtest.h>

#include <map>
#include <vector>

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

// Every SaveId of the world, as a fresh index would map them (the tests give no id twice).
std::map<std::uint64_t, Entity> saved_pairs(World& world) {
    std::map<std::uint64_t, Entity> pairs;
    quillon_ecs::QueryState<Entity, const SaveId> all;
    all.for_each(world, [&](Entity entity, const SaveId& id) { pairs.emplace(id.value, entity); });
    return pairs;
}

// Many rounds of changes without an update (a paused game loading again and again): what
// the index keeps for its next update stays within its size and the tracker's slack, and
// so does the world's removal record; the update after them, and the one after that, find
// the world as it is.
TEST(SaveIdIndex, ChangesThatOutgrowTheIndexAreNotKeptAndTheNextUpdateIndexesAfresh) {
    enum class Change { Respawn, RemoveAndAdd, Replace };
    constexpr std::size_t ENTITIES = 100;
    for (const Change change : {Change::Respawn, Change::RemoveAndAdd, Change::Replace}) {
        SCOPED_TRACE(static_cast<int>(change));
        World world;
        std::vector<Entity> entities;
        for (std::uint64_t i = 0; i < ENTITIES; ++i) entities.push_back(world.spawn(SaveId{i}, Tag{}));
        update_save_id_index(world);
        for (std::uint64_t round = 1; round <= 100; ++round) {
            for (std::size_t i = 0; i < ENTITIES; ++i) {
                const SaveId id{round * 1000 + i};
                switch (change) {
                    case Change::Respawn:
                        world.despawn(entities[i]);
                        entities[i] = world.spawn(id, Tag{});
                        break;
                    case Change::RemoveAndAdd:
                        world.remove<SaveId>(entities[i]);
                        world.insert(entities[i], id);
                        break;
                    case Change::Replace: world.insert(entities[i], id); break;
                }
            }
            const SaveIdIndex& index = world.resource<SaveIdIndex>();
            ASSERT_LE(index.tracker.inserted.size(), ENTITIES + quillon_script::index::SaveIdTracker::SLACK) << round;
            // Two records (SaveId's and Tag's), each of which may reach twice what it must
            // hold before it is trimmed.
            ASSERT_LE(world.removal_records_held(), 2 * 2 * (ENTITIES + quillon_script::index::SaveIdTracker::SLACK))
                << round;
        }
        EXPECT_TRUE(world.resource<SaveIdIndex>().tracker.rebuild);
        update_save_id_index(world);
        EXPECT_FALSE(world.resource<SaveIdIndex>().tracker.rebuild);
        expect_pairs(world, saved_pairs(world));
        // Followed change by change again.
        world.despawn(entities[0]);
        world.insert(entities[1], SaveId{5});
        world.spawn(SaveId{6});
        update_save_id_index(world);
        expect_pairs(world, saved_pairs(world));
    }
}

// Random changes with updates at random moments, some after more changes than the index
// holds: after every update the index holds what a fresh one would.
TEST(SaveIdIndex, EveryUpdateAgreesWithAFreshIndex) {
    World world;
    std::vector<Entity> entities;
    std::uint64_t next_id = 0;
    std::uint64_t state = 12345;
    const auto random = [&](std::uint64_t bound) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (state >> 33) % bound;
    };
    // Updates come after a few changes or after thousands, more than the index holds.
    std::size_t rebuilds = 0;
    std::uint64_t next_update = 0;
    for (std::uint64_t step = 0; step < 40'000; ++step) {
        if (step == next_update) {
            if (const auto* index = world.get_resource<SaveIdIndex>(); index && index->tracker.rebuild) ++rebuilds;
            update_save_id_index(world);
            ASSERT_NO_FATAL_FAILURE(expect_pairs(world, saved_pairs(world))) << step;
            next_update = step + 1 + (random(4) == 0 ? 2000 + random(4000) : random(60));
        }
        const std::uint64_t roll = random(100);
        if (entities.empty() || roll < 40) {
            entities.push_back(world.spawn(SaveId{next_id++}));
        } else if (roll < 60) {
            const std::size_t at = random(entities.size());
            world.despawn(entities[at]);
            entities[at] = entities.back();
            entities.pop_back();
        } else if (roll < 75) {
            world.remove<SaveId>(entities[random(entities.size())]);
        } else {
            world.insert(entities[random(entities.size())], SaveId{next_id++});
        }
    }
    EXPECT_GT(rebuilds, 0u) << "some updates came after more changes than the index held";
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
