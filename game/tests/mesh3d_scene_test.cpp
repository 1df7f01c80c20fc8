// The 3D scene entered headless over the repository's mods and over edited copies, left
// again, respawned after a reload, and saved and loaded.
#include "quillon_demo/mesh3d_scene.hpp"

#include "demo_mods_fixture.hpp"
#include "quillon_demo/markers.hpp"
#include "quillon_demo/scene_state.hpp"
#include "quillon_demo/scene_switch.hpp"

#include "quillon_test/log_capture.hpp"

#include <quillon/content.hpp>
#include <quillon/saves.hpp>
#include <quillon/window_state.hpp>
#include <quillon_ecs/hierarchy.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_render/camera3d.hpp>
#include <quillon_render/lighting3d.hpp>
#include <quillon_render/scene.hpp>
#include <quillon_render/transform3d.hpp>
#include <quillon_vfs/user_storage.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace {

using namespace quillon_demo;
using namespace quillon_demo::mesh3d;
using quillon_demo::scenes::Scene;
using quillon_demo::testing::BuiltDemo;
using quillon_demo::testing::PresentedDemo;
using quillon_render::mesh3d::Camera3d;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// Counts by the Scene3d component alone, so entities of the scene that Demo3d doesn't name, such
// as the light, are included.
std::size_t scene3d_entities(quillon_ecs::World& world) {
    quillon_ecs::QueryState<quillon_ecs::With<Scene3d>> query;
    return query.count(world);
}

// False for an empty optional as well as for an entity that has since been despawned, so callers
// can dereference the optional after asserting this.
bool alive(quillon_ecs::World& world, const std::optional<quillon_ecs::Entity>& entity) {
    return entity && world.contains(*entity);
}

// A render scene with 3D content of an earlier frame, as the renderer's collection leaves it.
void leave_3d_content(quillon_ecs::World& world) {
    // Each field that expect_no_3d_content looks at is filled in here, so that check can't pass
    // merely because nothing was ever there. A field added to one of the two belongs in the other.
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
    // The lighting is a plain value with no empty state, so cleared means equal to a
    // default-constructed one.
    EXPECT_EQ(scene.lighting3d, quillon_render::mesh3d::Lighting3d{});
    EXPECT_TRUE(scene.draws3d.empty());
    EXPECT_TRUE(scene.labels3d.empty());
    EXPECT_FALSE(scene.viewport.has_value());
}

// Replaces a file that already exists, and binary mode keeps the line ends as given.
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
    // The satellite hangs below the body through ChildOf, so its transform is local to the body.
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
    // The orbit keeps its angles in radians: 30° is 0.5235988 and 20° is 0.3490659.
    EXPECT_NEAR(demo3d->orbit.yaw, 0.5235988f, 1e-4f);
    EXPECT_NEAR(demo3d->orbit.pitch, 0.3490659f, 1e-4f);
    EXPECT_FLOAT_EQ(demo3d->orbit.fov_y, 0.9f);
    EXPECT_FLOAT_EQ(demo3d->orbit.far, 200.0f);
    // The start is a second copy of the orbit as the scene was entered with; right after entering,
    // the two agree.
    ASSERT_TRUE(demo3d->orbit_start.has_value());
    EXPECT_EQ(demo3d->orbit_start->radius, demo3d->orbit.radius);
    EXPECT_EQ(demo3d->orbit_start->yaw, demo3d->orbit.yaw);
    EXPECT_EQ(demo3d->orbit_controller.rotate_button, 1u);
    EXPECT_EQ(demo3d->orbit_controller.pan_button, 2u);
    EXPECT_FALSE(demo3d->picked.has_value());
    EXPECT_FALSE(demo3d->pick_button_latch);

    EXPECT_THAT(log.lines, Contains("INFO quillon_demo::scenes Scene: mesh3d"));
    // A scene with its definitions in place logs nothing under the mesh3d target; the incomplete
    // one further down does.
    EXPECT_THAT(log.lines, Not(Contains(HasSubstr("quillon_demo::mesh3d"))));
}

TEST(Mesh3dScene, LeavingTheSceneLeavesNoThreeDState) {
    BuiltDemo demo(quillon_demo::testing::few_sprites(Scene::Mesh3d));
    auto& world = demo.world();
    demo.frame();
    ASSERT_TRUE(world.contains_resource<Demo3d>());
    leave_3d_content(world);
    // Queueing only notes the wanted scene. The switch happens in the frame that follows, so
    // nothing may be checked before it.
    scenes::queue_scene(world, Scene::Sprites);
    demo.frame();
    EXPECT_EQ(scenes::current_scene(world), Scene::Sprites);
    EXPECT_FALSE(world.contains_resource<Demo3d>());
    EXPECT_EQ(scene3d_entities(world), 0u);
    // Cameras are counted apart from Scene3d, so one left behind without that component would
    // still be found.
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
    // This has to be a copy: the respawn sets the resource up anew, and the old entities are
    // needed afterwards to see that they are gone.
    const Demo3d before = world.resource<Demo3d>();
    // The pick names an entity that the respawn despawns, so it must be cleared with it or it
    // would point at a dead body.
    world.resource_mut<Demo3d>().picked = before.body;
    leave_3d_content(world);

    // The reload is put together by hand from the database the world already uses, with one key
    // listed as changed, so no file has to be edited.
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
    // One more frame shows that the respawned scene also survives the regular systems.
    demo.frame();
    EXPECT_TRUE(alive(world, world.resource<Demo3d>().body));
}

// What a load must bring back of the scene's 3D entities, by role: each one's local
// transform, camera and light.
struct Placed3d {
    // Each part is optional, so a component that is missing on one side and present on the other
    // counts as a difference.
    std::optional<quillon_render::mesh3d::math::Transform3d> transform;
    std::optional<Camera3d> camera;
    std::optional<quillon_render::mesh3d::Lighting3d> light;
    // The comparison is exact, floats included: a load has to bring back the very values that were
    // saved.
    friend bool operator==(const Placed3d&, const Placed3d&) = default;
};

std::optional<Placed3d> placed(quillon_ecs::World& world, std::optional<quillon_ecs::Entity> entity) {
    // A missing entity gives nothing, which differs from a living entity that has none of the
    // three components.
    if (!entity || !world.contains(*entity)) return std::nullopt;
    Placed3d out;
    if (const auto* t = world.get<quillon_render::mesh3d::math::Transform3d>(*entity)) out.transform = *t;
    if (const auto* c = world.get<Camera3d>(*entity)) out.camera = *c;
    if (const auto* l = world.get<quillon_render::mesh3d::Lighting3d>(*entity)) out.light = *l;
    return out;
}

std::map<std::string, std::optional<Placed3d>> scene_by_role(quillon_ecs::World& world) {
    // Entities are keyed by role because their ids may differ after a load, while the role and the
    // values must not.
    const Demo3d& demo = world.resource<Demo3d>();
    std::map<std::string, std::optional<Placed3d>> roles = {{"body", placed(world, demo.body)},
                                                            {"satellite", placed(world, demo.satellite)},
                                                            {"camera", placed(world, demo.camera)}};
    quillon_ecs::QueryState<quillon_ecs::Entity, quillon_ecs::With<quillon_render::mesh3d::Lighting3d>> lights;
    // Demo3d has no field for the light, so it is found by its component. Without a light the key
    // is absent from the map altogether; with several, the last one visited would win.
    lights.for_each(world, [&](quillon_ecs::Entity light) { roles["light"] = placed(world, light); });
    return roles;
}

// One presented frame with the pointer at the 3D viewport's centre, pointer button 0 held
// or not.
void frame_pointing_at_the_centre(PresentedDemo& shown, bool held) {
    auto& world = shown.demo.world();
    const auto& viewport = world.resource<quillon_render::RenderScene>().viewport;
    // The viewport exists only once the 3D view has been laid out, so frames must have been shown
    // before this is called. A failure here ends this helper, not the test that called it.
    ASSERT_TRUE(viewport.has_value());
    auto& input = world.resource_mut<quillon_input::state::Input>();
    // The centre counts from the viewport's own corner: one at (10, 20) of 300 by 200 would put
    // the pointer at (160, 120).
    input.push_event(quillon_input::state::PointerMoved{.x = viewport->x + viewport->width / 2.0f,
                                                        .y = viewport->y + viewport->height / 2.0f});
    input.push_event(
        quillon_input::state::MouseButtonInput{.pressed = held, .button = quillon_input::mapping::MouseButton::left()});
    // The events are queued before the frame, which is the one that reads them.
    shown.frames(1);
}

// A save, the scene left and entered again (fresh entities, the orbit back at its start)
// and shown for a few frames, and a load: the same body, satellite, camera and light as at the save, the orbit where it
// stood then, the satellite still below the body; and a click at the viewport's centre,
// where the orbit looks at the body, picks the loaded body.
TEST(Mesh3dScene, ALoadBringsTheSceneBackAndPickingWorksOnIt) {
    PresentedDemo shown(Scene::Mesh3d);
    auto& world = shown.demo.world();
    world.insert_resource(quillon::runtime::WindowState{.scale_factor = 1.0, .width = 800, .height = 600});
    const quillon_test::TempDir saves;
    // Saves go to a temporary directory, so the test neither reads nor writes the player's own
    // slots.
    quillon::saves::Saves::set_storage(world, std::make_shared<quillon_vfs::DiskUserStorage>(saves.path()));
    shown.frames(12);  // the top bar slid in, the 3D viewport laid out below it
    {
        // The orbit turned away from its start, and the camera with it.
        auto& demo = world.resource_mut<Demo3d>();
        // The yaw goes from about 0.524 to 1.024 and the radius from 6 to 4.5. Had the orbit
        // stayed at its start, a load that restored nothing would pass unnoticed.
        demo.orbit.yaw += 0.5f;
        demo.orbit.radius = 4.5f;
        *world.get_mut<Camera3d>(*demo.camera) = demo.orbit.to_camera().value();
    }
    ASSERT_TRUE(world.resource<quillon_render::RenderScene>().viewport.has_value()) << "the 3D view is laid out";
    // Both snapshots are copies, taken before the save and compared once the scene has been torn
    // down, rebuilt and loaded.
    const auto before = scene_by_role(world);
    const auto orbit = world.resource<Demo3d>().orbit;
    // The three named roles are in the map even when their entity is missing, so their values are
    // tested; the light's key exists only if a light was found.
    ASSERT_TRUE(before.at("body") && before.at("satellite") && before.at("camera") && before.contains("light"));
    ASSERT_TRUE(quillon::saves::save_world_to_slot(world, "mesh3d"));

    scenes::queue_scene(world, Scene::Sprites);
    shown.frames(1);
    scenes::queue_scene(world, Scene::Mesh3d);
    shown.frames(1);
    // Entering afresh must have reset the orbit, or the comparison after the load would prove
    // nothing.
    ASSERT_NE(world.resource<Demo3d>().orbit.yaw, orbit.yaw) << "the scene entered afresh";
    shown.frames(3);

    auto loaded = quillon::saves::load_world_from_slot(world, "mesh3d");
    ASSERT_TRUE(loaded) << loaded.error().display();
    EXPECT_EQ(scene_by_role(world), before);
    // The reference is taken after the load, so it reads the Demo3d that the load left in the
    // world.
    const Demo3d& demo = world.resource<Demo3d>();
    EXPECT_EQ(demo.orbit.target, orbit.target);
    EXPECT_EQ(demo.orbit.radius, orbit.radius);
    EXPECT_EQ(demo.orbit.yaw, orbit.yaw);
    EXPECT_EQ(demo.orbit.pitch, orbit.pitch);
    EXPECT_FALSE(demo.picked.has_value());
    EXPECT_EQ(scene3d_entities(world), 4u) << "the loaded scene replaces the entered one";
    ASSERT_NE(world.get<quillon_ecs::ChildOf>(*demo.satellite), nullptr);
    // The parent must be the loaded body, so the link has to follow the entities the load created
    // and not the ids written at the save.
    EXPECT_EQ(world.get<quillon_ecs::ChildOf>(*demo.satellite)->parent, *demo.body);

    // The first frame moves the pointer there with the button up, so the second one holds a fresh
    // press and not a button that was already down.
    frame_pointing_at_the_centre(shown, false);
    frame_pointing_at_the_centre(shown, true);
    EXPECT_EQ(world.resource<Demo3d>().picked, world.resource<Demo3d>().body);
    // The pick must also reach the interface. The entry may be absent or hold another kind of
    // value, so both are checked before its text is read; the distance after the prefix is left
    // open.
    const auto* text = quillon_ui::model::model_get(shown.game_ui().model, "vp3d.picked");
    ASSERT_NE(text, nullptr);
    ASSERT_NE(text->as<quillon_ui::model::UiValue::Text>(), nullptr);
    EXPECT_THAT(text->as<quillon_ui::model::UiValue::Text>()->text, ::testing::StartsWith("picked body — dist "));
}

// Without the body and the camera, with an abstract scene definition.
void edit_mods(const std::filesystem::path& mods) {
    const auto dir = mods / "core" / "defs" / "mesh3d";
    std::filesystem::remove(dir / "mesh3d_body.ron");
    std::filesystem::remove(dir / "mesh3d_cam.ron");
    // The template carries Scene3d, so it would add to the entity count if it were spawned despite
    // being abstract.
    write_file(dir / "mesh3d_template.ron",
               "(id: \"core:mesh3d_template\", abstract: true, components: {\"Scene3d\": (), \"Transform3d\": ()})\n");
}

TEST(Mesh3dScene, AnIncompleteSceneStillOpensWithTheDefaultOrbit) {
    quillon_test::LogCapture log;
    // The edit is handed to the constructor, so the demo is built from the already changed copy of
    // the mods.
    BuiltDemo demo(quillon_demo::testing::few_sprites(Scene::Mesh3d), edit_mods);
    auto& world = demo.world();
    demo.frame();
    const auto* demo3d = world.get_resource<Demo3d>();
    ASSERT_NE(demo3d, nullptr);
    EXPECT_FALSE(demo3d->body.has_value());
    EXPECT_FALSE(demo3d->camera.has_value());
    ASSERT_TRUE(alive(world, demo3d->satellite));
    // With no body to hang below, the satellite is spawned without a parent and not dropped.
    EXPECT_EQ(world.get<quillon_ecs::ChildOf>(*demo3d->satellite), nullptr);
    // Without a camera definition the orbit falls back to its defaults: radius 5, pitch 0.35 and a
    // field of view of 1.0471976, which is 60°.
    EXPECT_FLOAT_EQ(demo3d->orbit.radius, 5.0f);
    EXPECT_FLOAT_EQ(demo3d->orbit.pitch, 0.35f);
    EXPECT_FLOAT_EQ(demo3d->orbit.fov_y, 1.0471976f);
    // There is no camera to take a start from, so it stays empty, and the rotate button is 0 where
    // the shipped camera gives 1.
    EXPECT_FALSE(demo3d->orbit_start.has_value());
    EXPECT_EQ(demo3d->orbit_controller.rotate_button, 0u);
    // The satellite and the light, not the abstract one.
    EXPECT_EQ(scene3d_entities(world), 2u);
    EXPECT_THAT(log.lines, Contains("WARN quillon_demo::mesh3d mesh3d scene defs are incomplete (body/satellite)"));
    // Being abstract is no fault, so the template must not turn up in the log either.
    EXPECT_THAT(log.lines, Not(Contains(HasSubstr("core:mesh3d_template"))));
}

}  // namespace
