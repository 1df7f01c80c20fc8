// What a save of each demo scene holds, checked over the scene as it runs: every component
// of a saved entity is one that saves carry (a codec) or one that a load makes again (a
// recomputed type); derived entities are never saved; and saving and loading over and over
// neither adds entities nor grows the file.
#include "scene_run.hpp"

#include <quillon/saves.hpp>
#include <quillon_collision/components.hpp>
#include <quillon_ecs/hierarchy.hpp>
#include <quillon_save/ids.hpp>
#include <quillon_tilemap/colliders.hpp>
#include <quillon_vfs/user_storage.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace quillon_demo;
using quillon_demo::scenes::Scene;
using quillon_demo::testing::replay_storage;
using quillon_demo::testing::same_saved_world;
using quillon_demo::testing::scene_label;
using quillon_demo::testing::SceneRun;

std::size_t entity_count(const quillon_ecs::World& world) {
    std::size_t count = 0;
    world.for_each_entity([&](quillon_ecs::Entity, std::span<const quillon_ecs::ComponentId>) { ++count; });
    return count;
}

// Component types that saved entities carry and saves leave out on purpose, each with the
// reason.
const std::map<std::string, std::string, std::less<>> NOT_SAVED = {
    {"quillon_render::assets::SpriteDef",
     "a sprite asset's definition on the marker entities spawned from the same definition: the render assets "
     "are built from the definition database, nothing reads it from an entity"},
};

// The component types on entities with a save id that the world's save registry neither
// saves nor recomputes, with how many entities carry each.
std::map<std::string, std::size_t> uncovered_types(quillon_ecs::World& world) {
    const auto& registry = world.resource<quillon::saves::Saves>().registry;
    std::map<std::string, std::size_t> uncovered;
    const auto save_id = world.find_component_id<quillon_save::SaveId>();
    if (!save_id) return uncovered;
    world.for_each_entity([&](quillon_ecs::Entity, std::span<const quillon_ecs::ComponentId> ids) {
        if (std::find(ids.begin(), ids.end(), *save_id) == ids.end()) return;
        for (const quillon_ecs::ComponentId id : ids) {
            const quillon_ecs::ComponentInfo& info = world.component_info(id);
            if (id == *save_id || registry.find_component_of(info.type) != nullptr ||
                registry.find_recomputed(info.type) != nullptr || NOT_SAVED.contains(info.name)) {
                continue;
            }
            ++uncovered[info.name];
        }
    });
    return uncovered;
}

class SceneSaves : public ::testing::TestWithParam<Scene> {};

// After the scene's set-up and a few steps, and after a save gave every savable entity its
// id, each component type of a saved entity is covered.
TEST_P(SceneSaves, EveryComponentOfASavedEntityIsSavedOrRecomputed) {
    const quillon_test::TempDir dir;
    SceneRun run(GetParam(), 1, replay_storage(dir));
    run.frames_until(20);
    run.save("check");
    const auto uncovered = uncovered_types(run.world());
    std::vector<std::string> named;
    for (const auto& [type, count] : uncovered) named.push_back(fmt::format("{} ({} entities)", type, count));
    EXPECT_TRUE(named.empty()) << scenes::scene_name(GetParam()) << ": no codec for "
                               << fmt::format("{}", fmt::join(named, ", "));
}

// Five quick saves and loads over the running scene: as many entities after each as before
// the first, and the same file each time (the loaded game stands paused, so the world is
// the one saved first).
TEST_P(SceneSaves, FiveSaveLoadCyclesKeepTheEntitiesAndTheSave) {
    const quillon_test::TempDir dir;
    SceneRun run(GetParam(), 1, replay_storage(dir));
    run.frames_until(10);
    run.pause();
    const SceneRun::Saved first = run.save("cycle");
    const std::size_t entities = entity_count(run.world());
    for (int cycle = 1; cycle <= 5; ++cycle) {
        run.load("cycle");
        run.frame();
        EXPECT_EQ(entity_count(run.world()), entities) << "after load " << cycle;
        const SceneRun::Saved again = run.save("cycle");
        // The 3D scene's spin follows the frames drawn, so its bytes (not its records, see
        // same_saved_world) change with every frame.
        if (first.spun_3d.empty()) {
            EXPECT_EQ(again.file.size(), first.file.size()) << "save " << cycle + 1;
        }
        EXPECT_TRUE(same_saved_world(first, again)) << "save " << cycle + 1;
    }
}

// A save written while tile colliders still got save ids holds a copy of each without its
// marker: a load drops those copies beside the colliders it rebuilds, so the world and its
// next save are those of a save without them.
TEST(OldSaves, CopiesOfTileCollidersAreDroppedAtALoad) {
    const quillon_test::TempDir dir;
    SceneRun run(Scene::Tiles, 1, replay_storage(dir));
    run.frames_until(10);
    run.pause();
    const SceneRun::Saved clean = run.save("clean");
    const std::size_t entities = entity_count(run.world());
    auto& world = run.world();
    quillon_ecs::QueryState<quillon_ecs::With<quillon_collision::Collider>, quillon_ecs::With<quillon_save::SaveId>>
        saved_colliders;
    const std::size_t saved_before = saved_colliders.count(world);
    std::vector<quillon_ecs::Entity> generated;
    quillon_ecs::QueryState<quillon_ecs::Entity, quillon_ecs::With<quillon_tilemap::colliders::TileCollider>> query;
    query.for_each(world, [&](quillon_ecs::Entity e) { generated.push_back(e); });
    ASSERT_FALSE(generated.empty());
    for (const quillon_ecs::Entity e : generated) {
        world.spawn(*world.get<quillon_ecs::ChildOf>(e), *world.get<quillon_core::transform::Transform2d>(e),
                    *world.get<quillon_collision::Collider>(e), *world.get<quillon_collision::CollisionLayers>(e));
    }
    // A copy elsewhere, and one that carries more than a collider, are the game's own.
    auto moved = *world.get<quillon_core::transform::Transform2d>(generated[0]);
    moved.translation.x += 1.0f;
    world.spawn(*world.get<quillon_ecs::ChildOf>(generated[0]), moved,
                *world.get<quillon_collision::Collider>(generated[0]),
                *world.get<quillon_collision::CollisionLayers>(generated[0]));
    world.spawn(*world.get<quillon_ecs::ChildOf>(generated[0]),
                *world.get<quillon_core::transform::Transform2d>(generated[0]),
                *world.get<quillon_collision::Collider>(generated[0]),
                *world.get<quillon_collision::CollisionLayers>(generated[0]), quillon_collision::Sensor{});
    const SceneRun::Saved old = run.save("old");
    ASSERT_GT(old.file.size(), clean.file.size());

    run.load("old");
    run.frame();
    EXPECT_EQ(entity_count(run.world()), entities + 2) << "the copies go, the game's own two stay";
    EXPECT_EQ(query.count(run.world()), generated.size()) << "the colliders rebuilt once";
    EXPECT_EQ(saved_colliders.count(run.world()), saved_before + 2);
    // And a second load of the same old save leaves the same world.
    run.load("old");
    run.frame();
    EXPECT_EQ(entity_count(run.world()), entities + 2);
}

INSTANTIATE_TEST_SUITE_P(EveryScene, SceneSaves, ::testing::ValuesIn(scenes::USER_ORDER), scene_label);

}  // namespace
