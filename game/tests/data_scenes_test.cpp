// The physics, tiles and particles scenes entered over the repository's mods (and a copy
// with a stray joint): their joints, gravity, tile maps and effects.
#include "quillon_demo/data_scenes.hpp"

#include "demo_mods_fixture.hpp"
#include "quillon_demo/overlays.hpp"
#include "quillon_demo/scene_state.hpp"

#include "quillon_test/log_capture.hpp"

#include <quillon/content.hpp>
#include <quillon_collision/world.hpp>
#include <quillon_defs/database.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_physics/components.hpp>
#include <quillon_physics/defs.hpp>
#include <quillon_render/particle_defs.hpp>
#include <quillon_render/scene.hpp>
#include <quillon_tilemap/colliders.hpp>
#include <quillon_tilemap/map.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace quillon_demo;
using quillon_demo::testing::BuiltDemo;
using quillon_demo::testing::few_sprites;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// The root entity spawned from definition `key`.
std::optional<quillon_ecs::Entity> spawned_from(quillon_ecs::World& world, std::string_view key) {
    std::optional<quillon_ecs::Entity> found;
    quillon_ecs::QueryState<quillon_ecs::Entity, const quillon::content::FromDef> query;
    query.for_each(world, [&](quillon_ecs::Entity e, const quillon::content::FromDef& from) {
        if (from.key == key) found = e;
    });
    return found;
}

TEST(PhysicsScene, JointsTieTheSpawnedBodiesAndTheGravityIsSet) {
    BuiltDemo demo(few_sprites(scenes::Scene::Physics), [](const std::filesystem::path& mods) {
        // A joint to a definition outside the scene.
        std::ofstream(mods / "core/defs/physics/physics_stray.ron")
            << "(id: \"core:physics_stray\", components: {\"PhysicsScene\": (), \"Transform2d\": (), "
               "\"RigidBody\": (kind: Dynamic), \"Joint\": JointDef(other: \"core:marker\", kind: Fixed)})\n";
    });
    auto& world = demo.world();
    world.insert_resource(quillon_physics::step::PhysicsSettings{.gravity = {0.0f, -10.0f}});
    quillon_test::LogCapture log;
    demo.frame();

    const auto bob = spawned_from(world, "core:physics_bob");
    const auto pivot = spawned_from(world, "core:physics_pivot");
    const auto weight = spawned_from(world, "core:physics_spring_weight");
    const auto top = spawned_from(world, "core:physics_spring_top");
    const auto stray = spawned_from(world, "core:physics_stray");
    ASSERT_TRUE(bob && pivot && weight && top && stray);
    EXPECT_EQ(world.get<quillon_physics::Joint>(*bob)->other, *pivot);
    EXPECT_TRUE(std::holds_alternative<quillon_physics::Revolute>(world.get<quillon_physics::Joint>(*bob)->kind));
    EXPECT_EQ(world.get<quillon_physics::Joint>(*weight)->other, *top);
    EXPECT_FALSE(world.has<quillon_physics::Joint>(*stray));
    quillon_ecs::QueryState<quillon_ecs::With<quillon_physics::defs::JointDef>> left;
    EXPECT_EQ(left.count(world), 0u);
    EXPECT_THAT(log.lines, Contains(fmt::format("WARN quillon_physics::defs joint on {}: def 'core:marker' was not in "
                                                "the spawned map",
                                                *stray)));
    EXPECT_EQ(world.resource<quillon_physics::step::PhysicsSettings>(), physics::SCENE_PHYSICS);

    // The bodies fall under the scene's gravity (y grows downwards).
    const auto box = spawned_from(world, "core:physics_box_3");
    ASSERT_TRUE(box);
    const float y = world.get<quillon_core::transform::Transform2d>(*box)->translation.y;
    for (int i = 0; i < 10; ++i) demo.frame();
    EXPECT_GT(world.get<quillon_core::transform::Transform2d>(*box)->translation.y, y);
}

TEST(TilesScene, TheMapKnowsItsDefinitionAndItsWallsAreAutotiled) {
    BuiltDemo demo(few_sprites(scenes::Scene::Tiles));
    auto& world = demo.world();
    demo.frame();
    const auto entity = spawned_from(world, "core:tiles_map");
    ASSERT_TRUE(entity);
    const auto& map = *world.get<quillon_tilemap::map::TileMap>(*entity);
    ASSERT_TRUE(map.base_def);
    EXPECT_EQ(map.base_def->id, "core:tiles_map");
    // Written as 3 everywhere; the wall cell with walls on all four sides becomes 4.
    EXPECT_EQ(map.tile_at(1, 4, 4), 4u);
    EXPECT_EQ(map.tile_at(1, 3, 3), 3u);
    EXPECT_EQ(map.tile_at(1, 1, 1), 0u);
}

TEST(TilesScene, TheCourtyardIsImportedFromItsTiledMapAutotiledAndItsCollidersOutlined) {
    BuiltDemo demo(few_sprites(scenes::Scene::Tiles));
    auto& world = demo.world();
    quillon_test::LogCapture log;
    for (int i = 0; i < 3; ++i) demo.frame();
    for (const std::string& line : log.lines) EXPECT_THAT(line, Not(HasSubstr("tiled"))) << "imported cleanly";
    const auto entity = spawned_from(world, "core:tiles_courtyard");
    ASSERT_TRUE(entity);
    const auto& map = *world.get<quillon_tilemap::map::TileMap>(*entity);
    EXPECT_TRUE(map.source_imported);
    // Cells as the file has them (Tiled id = tile id with the tile set's first id 1): the
    // dirt path, a wall, the doorway; the middle of the 3 × 3 wall block autotiled to 4.
    EXPECT_EQ(map.tile_at(0, 3, 4), 2u);
    EXPECT_EQ(map.tile_at(0, 5, 4), 1u);
    EXPECT_EQ(map.tile_at(1, 0, 0), 3u);
    EXPECT_EQ(map.tile_at(1, 0, 4), 0u);
    EXPECT_EQ(map.tile_at(1, 5, 4), 4u);
    EXPECT_EQ(map.tile_at(1, 4, 4), 3u);

    // Its walls collide, and the scene outlines the tile colliders of both maps.
    std::size_t courtyard_colliders = 0;
    quillon_ecs::QueryState<const quillon_tilemap::colliders::TileCollider> colliders;
    colliders.for_each(world, [&](const quillon_tilemap::colliders::TileCollider& c) {
        courtyard_colliders += c.map == *entity && c.layer == 1;
    });
    EXPECT_GT(courtyard_colliders, 0u);
    quillon_render::RenderScene scene;
    overlays::draw_scene_overlay(world, scene);
    // Four edges per rectangle, one rectangle per collider.
    EXPECT_EQ(scene.debug_lines.size(), 4 * world.resource<quillon_collision::world::CollisionWorld>().entries.size());
    std::size_t right_of_the_first_map = 0;
    for (const auto& line : scene.debug_lines) right_of_the_first_map += line.from[0] >= 224.0f;
    EXPECT_GE(right_of_the_first_map, 4 * courtyard_colliders);
}

TEST(ParticlesScene, ItsEffectsSpawnAndPlay) {
    BuiltDemo demo(few_sprites(scenes::Scene::Particles));
    auto& world = demo.world();
    // Particles move with the frame drivers, after the fixed steps.
    for (int i = 0; i < 10; ++i) {
        demo.frame();
        demo.app->render_frame();
    }
    std::vector<std::size_t> alive;
    quillon_ecs::QueryState<const quillon_render::particles::ParticleEffect,
                            quillon_ecs::With<quillon::content::FromDef>>
        effects;
    effects.for_each(world,
                     [&](const quillon_render::particles::ParticleEffect& e) { alive.push_back(e.particles.size()); });
    ASSERT_EQ(alive.size(), 2u);
    for (std::size_t count : alive) EXPECT_GT(count, 0u);
}

}  // namespace
