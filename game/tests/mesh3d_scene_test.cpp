// The 3D scene entered headless over the repository's mods and over edited copies, left
// again, and respawned after a reload.
#include "quillon_demo/mesh3d_scene.hpp"

#include "demo_mods_fixture.hpp"
#include "quillon_demo/markers.hpp"
#include "quillon_demo/scene_state.hpp"
#include "quillon_demo/scene_switch.hpp"

#include "quillon_test/log_capture.hpp"

#include <quillon/content.hpp>
#include <quillon_ecs/hierarchy.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_render/camera3d.hpp>
#include <quillon_render/scene.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace quillon_demo;
using namespace quillon_demo::mesh3d;
using quillon_demo::scenes::Scene;
using quillon_demo::testing::BuiltDemo;
using quillon_render::mesh3d::Camera3d;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

std::size_t scene3d_entities(quillon_ecs::World& world) {
    quillon_ecs::QueryState<quillon_ecs::With<Scene3d>> query;
    return query.count(world);
}

bool alive(quillon_ecs::World& world, const std::optional<quillon_ecs::Entity>& entity) {
    return entity && world.contains(*entity);
}

// A render scene with 3D content of an earlier frame, as the renderer's collection leaves it.
void leave_3d_content(quillon_ecs::World& world) {
    auto& scene = world.resource_mut<quillon_render::RenderScene>();
    scene.camera3d = Camera3d{};
    scene.fog3d = quillon_render::mesh3d::Fog3d{};
    scene.lighting3d.sun_intensity = 7.0f;
    scene.draws3d.emplace_back();
    scene.labels3d.emplace_back();
    scene.viewport = quillon_render::ViewportRect{10.0f, 20.0f, 300.0f, 200.0f};
}

void expect_no_3d_content(quillon_ecs::World& world) {
    const auto& scene = world.resource<quillon_render::RenderScene>();
    EXPECT_FALSE(scene.camera3d.has_value());
    EXPECT_FALSE(scene.fog3d.has_value());
    EXPECT_EQ(scene.lighting3d, quillon_render::mesh3d::Lighting3d{});
    EXPECT_TRUE(scene.draws3d.empty());
    EXPECT_TRUE(scene.labels3d.empty());
    EXPECT_FALSE(scene.viewport.has_value());
}

void write_file(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

TEST(Mesh3dScene, TheShippedSceneSpawnsItsBodiesAndItsOrbitCamera) {
    quillon_test::LogCapture log;
    BuiltDemo demo(quillon_demo::testing::few_sprites(Scene::Mesh3d));
    auto& world = demo.world();
    for (int i = 0; i < 3; ++i) demo.frame();

    const auto* demo3d = world.get_resource<Demo3d>();
    ASSERT_NE(demo3d, nullptr);
    ASSERT_TRUE(alive(world, demo3d->body));
    ASSERT_TRUE(alive(world, demo3d->satellite));
    ASSERT_TRUE(alive(world, demo3d->camera));
    const auto* link = world.get<quillon_ecs::ChildOf>(*demo3d->satellite);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->parent, *demo3d->body);
    EXPECT_EQ(world.get<quillon::content::FromDef>(*demo3d->body)->key, "core:mesh3d_body");
    // The body, the satellite, the camera and the light, all scoped to the scene.
    EXPECT_EQ(scene3d_entities(world), 4u);
    quillon_ecs::QueryState<const scenes::SceneScoped, quillon_ecs::With<Scene3d>> scoped;
    scoped.for_each(world, [](const scenes::SceneScoped& scope) { EXPECT_EQ(scope.value, Scene::Mesh3d); });

    // The camera definition: radius 6, yaw 30°, pitch 20°, field of view 0.9.
    const auto* camera = world.get<Camera3d>(*demo3d->camera);
    ASSERT_NE(camera, nullptr);
    EXPECT_NEAR(demo3d->orbit.radius, 6.0f, 1e-4f);
    EXPECT_NEAR(demo3d->orbit.yaw, 0.5235988f, 1e-4f);
    EXPECT_NEAR(demo3d->orbit.pitch, 0.3490659f, 1e-4f);
    EXPECT_FLOAT_EQ(demo3d->orbit.fov_y, 0.9f);
    EXPECT_FLOAT_EQ(demo3d->orbit.far, 200.0f);
    ASSERT_TRUE(demo3d->orbit_start.has_value());
    EXPECT_EQ(demo3d->orbit_start->radius, demo3d->orbit.radius);
    EXPECT_EQ(demo3d->orbit_start->yaw, demo3d->orbit.yaw);
    EXPECT_EQ(demo3d->orbit_controller.rotate_button, 1u);
    EXPECT_EQ(demo3d->orbit_controller.pan_button, 2u);
    EXPECT_FALSE(demo3d->picked.has_value());
    EXPECT_FALSE(demo3d->pick_button_latch);

    EXPECT_THAT(log.lines, Contains("INFO quillon_demo::scenes Scene: mesh3d"));
    EXPECT_THAT(log.lines, Not(Contains(HasSubstr("quillon_demo::mesh3d"))));
}

TEST(Mesh3dScene, LeavingTheSceneLeavesNoThreeDState) {
    BuiltDemo demo(quillon_demo::testing::few_sprites(Scene::Mesh3d));
    auto& world = demo.world();
    demo.frame();
    ASSERT_TRUE(world.contains_resource<Demo3d>());
    leave_3d_content(world);
    scenes::queue_scene(world, Scene::Sprites);
    demo.frame();
    EXPECT_EQ(scenes::current_scene(world), Scene::Sprites);
    EXPECT_FALSE(world.contains_resource<Demo3d>());
    EXPECT_EQ(scene3d_entities(world), 0u);
    quillon_ecs::QueryState<quillon_ecs::With<Camera3d>> cameras;
    EXPECT_EQ(cameras.count(world), 0u);
    expect_no_3d_content(world);

    // And back: the scene is set up afresh.
    scenes::queue_scene(world, Scene::Mesh3d);
    demo.frame();
    ASSERT_TRUE(world.contains_resource<Demo3d>());
    EXPECT_TRUE(alive(world, world.resource<Demo3d>().body));
    EXPECT_EQ(scene3d_entities(world), 4u);
}

TEST(Mesh3dScene, TheRespawnSetsTheSceneUpAgainOverLiveEntities) {
    BuiltDemo demo(quillon_demo::testing::few_sprites(Scene::Mesh3d));
    auto& world = demo.world();
    demo.frame();
    const Demo3d before = world.resource<Demo3d>();
    world.resource_mut<Demo3d>().picked = before.body;
    leave_3d_content(world);

    quillon::reload::ReloadedContent content;
    content.defs = world.resource<quillon::content::Defs>().database;
    content.changes.changed = {"core:scout"};
    EXPECT_GT(scenes::spawn_scene(world, content), 0u);

    EXPECT_FALSE(world.contains(*before.body));
    EXPECT_FALSE(world.contains(*before.camera));
    const auto& after = world.resource<Demo3d>();
    ASSERT_TRUE(alive(world, after.body));
    ASSERT_TRUE(alive(world, after.satellite));
    ASSERT_TRUE(alive(world, after.camera));
    EXPECT_FALSE(after.picked.has_value());
    EXPECT_EQ(world.get<quillon_ecs::ChildOf>(*after.satellite)->parent, *after.body);
    EXPECT_NE(world.get<Camera3d>(*after.camera), nullptr);
    EXPECT_EQ(scene3d_entities(world), 4u);
    expect_no_3d_content(world);
    demo.frame();
    EXPECT_TRUE(alive(world, world.resource<Demo3d>().body));
}

// Without the body and the camera, with an abstract scene definition.
void edit_mods(const std::filesystem::path& mods) {
    const auto dir = mods / "core" / "defs" / "mesh3d";
    std::filesystem::remove(dir / "mesh3d_body.ron");
    std::filesystem::remove(dir / "mesh3d_cam.ron");
    write_file(dir / "mesh3d_template.ron",
               "(id: \"core:mesh3d_template\", abstract: true, components: {\"Scene3d\": (), \"Transform3d\": ()})\n");
}

TEST(Mesh3dScene, AnIncompleteSceneStillOpensWithTheDefaultOrbit) {
    quillon_test::LogCapture log;
    BuiltDemo demo(quillon_demo::testing::few_sprites(Scene::Mesh3d), edit_mods);
    auto& world = demo.world();
    demo.frame();
    const auto* demo3d = world.get_resource<Demo3d>();
    ASSERT_NE(demo3d, nullptr);
    EXPECT_FALSE(demo3d->body.has_value());
    EXPECT_FALSE(demo3d->camera.has_value());
    ASSERT_TRUE(alive(world, demo3d->satellite));
    EXPECT_EQ(world.get<quillon_ecs::ChildOf>(*demo3d->satellite), nullptr);
    EXPECT_FLOAT_EQ(demo3d->orbit.radius, 5.0f);
    EXPECT_FLOAT_EQ(demo3d->orbit.pitch, 0.35f);
    EXPECT_FLOAT_EQ(demo3d->orbit.fov_y, 1.0471976f);
    EXPECT_FALSE(demo3d->orbit_start.has_value());
    EXPECT_EQ(demo3d->orbit_controller.rotate_button, 0u);
    // The satellite and the light, not the abstract one.
    EXPECT_EQ(scene3d_entities(world), 2u);
    EXPECT_THAT(log.lines, Contains("WARN quillon_demo::mesh3d mesh3d scene defs are incomplete (body/satellite)"));
    EXPECT_THAT(log.lines, Not(Contains(HasSubstr("core:mesh3d_template"))));
}

}  // namespace
