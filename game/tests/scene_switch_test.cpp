// Switching scenes in the demo built from the repository's mods: the start-up entry, the
// next-scene action through whole frames, the user order of the cycle, every scene entered
// headless for a few frames, and the respawn after a reload.
#include "quillon_demo/scene_switch.hpp"

#include "demo_mods_fixture.hpp"
#include "quillon_demo/sprites_scene.hpp"

#include "quillon_test/log_capture.hpp"

#include <quillon/content.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_input/state/input.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace quillon_demo;
using namespace quillon_demo::scenes;
using quillon_demo::testing::BuiltDemo;
using quillon_demo::testing::few_sprites;
using quillon_input::mapping::Key;
using quillon_input::state::Input;
using quillon_input::state::KeyInput;
using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

using quillon_demo::testing::count_from_def;

// Keeps the log's order and its repeats, so a scene entered twice is listed twice.
std::vector<std::string> entered_scenes(const std::vector<std::string>& lines) {
    std::vector<std::string> scenes;
    for (const auto& line : lines) {
        // 33 is the length of the prefix just matched, including its final space, so "Scene: city"
        // leaves "city". Both must change together if the log format does.
        if (line.starts_with("INFO quillon_demo::scenes Scene: ")) scenes.push_back(line.substr(33));
    }
    return scenes;
}

TEST(SceneSwitch, TheNextSceneFollowsTheUserOrderAndWraps) {
    // The Mesh3d case is the wrap from the end of the order back to Sprites; the others are steps
    // inside it.
    const std::vector<std::pair<Scene, Scene>> cases = {
        {Scene::Mesh3d, Scene::Sprites},    {Scene::Tweens, Scene::City}, {Scene::Saves, Scene::Mesh3d},
        {Scene::Sprites, Scene::Collision}, {Scene::City, Scene::Ui},
    };
    for (const auto& [from, to] : cases) EXPECT_EQ(next_scene(from), to) << scene_name(from);
}

// Tab and F1 (the key the usage text names) both switch scenes.
TEST(SceneSwitch, OnePressOfTheActionMovesOnByOneScene) {
    for (const Key key : {Key::Tab, Key::F1}) {
        // A new demo for each key, so that the Tab still held in the first pass cannot affect the
        // F1 pass.
        BuiltDemo demo(few_sprites());
        auto& world = demo.world();
        auto& input = world.resource_mut<Input>();
        input.push_event(KeyInput{key, true});
        // The pushed event has to be taken in by update_fixed before tick can see it as a press.
        input.update_fixed();
        // Two fixed steps of the frame of the press queue the same scene.
        scenes::tick(world);
        // No update_fixed lies between the two ticks, so both see the same press. If the second
        // counted on from the queued scene instead of the current one, the value would be the
        // scene after Collision.
        scenes::tick(world);
        EXPECT_EQ(world.resource<NextScene>().value, Scene::Collision) << static_cast<int>(key);

        // Emptied by hand, so that a value found after the next tick could only have been queued
        // by that tick.
        world.resource_mut<NextScene>().value.reset();
        world.resource_mut<Input>().update_fixed();  // still held: no new press
        scenes::tick(world);
        EXPECT_FALSE(world.resource<NextScene>().value) << static_cast<int>(key);
    }
}

TEST(SceneSwitch, FramesEnterTheFirstSceneThenCycleThroughAllThirteen) {
    // The capture starts before the first frame because the start-up entry is part of the expected
    // list.
    quillon_test::LogCapture log;
    BuiltDemo demo(few_sprites());
    auto& world = demo.world();
    demo.frame();
    EXPECT_EQ(current_scene(world), Scene::Sprites);
    // The count of four below relies on the rover, so the test stops here if its definition is not
    // in the database.
    const auto rover = world.resource<quillon::content::Defs>().database->find(sprites::ROVER_KEY);
    ASSERT_TRUE(rover);
    EXPECT_EQ(count_from_def(world), 4u);  // three prototypes and the rover

    // One press for each scene in the order, two frames per press, which leads from Sprites
    // through the whole cycle and back to it.
    for (std::size_t i = 0; i < USER_ORDER.size(); ++i) {
        world.resource_mut<Input>().push_event(KeyInput{Key::Tab, true});
        demo.frame();  // the press is seen, the next scene queued
        // The release is needed for the next round: a key that stays held gives no new press.
        world.resource_mut<Input>().push_event(KeyInput{Key::Tab, false});
        demo.frame();  // the transition
    }
    std::vector<std::string> expected;
    for (Scene scene : USER_ORDER) expected.emplace_back(scene_name(scene));
    // The list is one longer than USER_ORDER: the start-up entry of Sprites, then one entry per
    // press, the last of them wrapping to Sprites.
    expected.emplace_back("sprites");
    EXPECT_THAT(entered_scenes(log.lines), ElementsAreArray(expected));
    EXPECT_EQ(current_scene(world), Scene::Sprites);
    // Back in the sprites scene: the entities of the earlier visit are gone, the new ones here.
    EXPECT_EQ(count_from_def(world), 4u);
}

TEST(SceneSwitch, EveryBuiltSceneRunsHeadlessForAFewFrames) {
    for (Scene scene : USER_ORDER) {
        // A capture for each pass, so an ERROR line counts against the scene that logged it.
        quillon_test::LogCapture log;
        DemoOptions options;
        options.sprites = 3;
        // Each scene is the start-up scene of its own demo, so it is entered without another scene
        // having run before it.
        options.scene = scene;
        BuiltDemo demo(options);
        for (int i = 0; i < 5; ++i) demo.frame();
        EXPECT_EQ(current_scene(demo.world()), scene);
        EXPECT_THAT(log.lines, Contains(fmt::format("INFO quillon_demo::scenes Scene: {}", scene_name(scene))));
        EXPECT_THAT(log.lines, Not(Contains(HasSubstr("ERROR")))) << scene_name(scene);
    }
}

TEST(SceneSwitch, QueuingTheCurrentSceneRestartsIt) {
    BuiltDemo demo(few_sprites());
    auto& world = demo.world();
    demo.frame();
    quillon_ecs::QueryState<quillon_ecs::Entity, quillon_ecs::With<quillon::content::FromDef>> query;
    std::vector<quillon_ecs::Entity> first;
    query.for_each(world, [&](quillon_ecs::Entity e) { first.push_back(e); });
    queue_scene(world, Scene::Sprites);
    demo.frame();
    // The equal count below would also hold if the request had been ignored; that the old entities
    // are gone is what shows a restart.
    for (quillon_ecs::Entity entity : first) EXPECT_FALSE(world.contains(entity));
    EXPECT_EQ(count_from_def(world), first.size());
}

// Builds a reload by hand from the world's current database and a list of changed names. No
// definition really differs, so whatever spawn_scene does follows from the names alone.
quillon::reload::ReloadedContent reload_changing(quillon_ecs::World& world, std::vector<std::string> changed) {
    quillon::reload::ReloadedContent content;
    content.defs = world.resource<quillon::content::Defs>().database;
    content.changes.changed = std::move(changed);
    return content;
}

TEST(SceneRespawn, AChangedPrototypeRespawnsTheCurrentScene) {
    quillon_test::LogCapture log;
    BuiltDemo demo(few_sprites());
    auto& world = demo.world();
    demo.frame();
    std::vector<quillon_ecs::Entity> before;
    quillon_ecs::QueryState<quillon_ecs::Entity, quillon_ecs::With<quillon::content::FromDef>> query;
    query.for_each(world, [&](quillon_ecs::Entity e) { before.push_back(e); });
    // A definition that is no prototype (a font, an action) changes nothing.
    EXPECT_EQ(spawn_scene(world, reload_changing(world, {"core:ui_font", "core:scene_next", "core:gone"})), 0u);
    for (quillon_ecs::Entity entity : before) EXPECT_TRUE(world.contains(entity));

    // Drops the lines of the first entry, so that the Spawned line checked below can come only
    // from the respawn.
    log.lines.clear();
    // One prototype among the changed names is enough, and it replaces every entity the scene had
    // from definitions, not just the scout. The result is the number spawned.
    EXPECT_EQ(spawn_scene(world, reload_changing(world, {"core:ui_font", "core:scout"})), before.size());
    for (quillon_ecs::Entity entity : before) EXPECT_FALSE(world.contains(entity));
    EXPECT_EQ(count_from_def(world), before.size());
    quillon_ecs::QueryState<const SceneScoped, quillon_ecs::With<quillon::content::FromDef>> scoped;
    // These entities come from spawn_scene and not from a scene transition, and they must carry
    // the current scene's scope all the same.
    scoped.for_each(world, [](const SceneScoped& scope) { EXPECT_EQ(scope.value, Scene::Sprites); });
    EXPECT_THAT(log.lines, Contains("INFO quillon_demo Spawned core:scout at (-140, 0), label=core:scout"));
}

TEST(SceneRespawn, TheCityGetsOnlyItsThreeDemoSpritesBack) {
    DemoOptions options;
    options.scene = Scene::City;
    BuiltDemo demo(options);
    auto& world = demo.world();
    demo.frame();
    // A change to the trader alone brings back all three prototypes. The sprites scene counts four
    // because the rover is added there.
    EXPECT_EQ(spawn_scene(world, reload_changing(world, {"core:trader"})), 3u);
    EXPECT_EQ(count_from_def(world), 3u);
}

}  // namespace
