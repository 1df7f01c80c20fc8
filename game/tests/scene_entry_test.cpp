// Entering and leaving scenes over the demo built from the repository's mods: the view
// reset, the UI keys and windows, the scene hooks, the scoping and the city map's parking.
#include "quillon_demo/scene_entry.hpp"

#include "demo_mods_fixture.hpp"
#include "quillon_demo/actions.hpp"
#include "quillon_demo/game_ui.hpp"

#include "quillon_test/log_capture.hpp"

#include <quillon/content.hpp>
#include <quillon_render/scene.hpp>
#include <quillon_ui/system/windows.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace quillon_demo;
using namespace quillon_demo::scenes;
using quillon_demo::testing::BuiltDemo;
using quillon_demo::testing::few_sprites;
using quillon_ui::model::UiValue;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

// A game UI that knows the stage bar and the gallery window only.
ui::GameUi game_ui_with_two_windows() {
    ui::GameUi game_ui;
    // The definitions stay empty because the tests compare only the names in open_windows. Leaving
    // core:ui_audio out is what lets the Audio entry below reach the unknown-window warning.
    game_ui.ui.window_defs["core:ui_stagebar"] = {};
    game_ui.ui.window_defs["core:ui_gallery"] = {};
    return game_ui;
}

// Looks the path up afresh in the world's GameUi, so a check after enter_scene reads what that
// entry left there. The tests dereference the result without a null check, so they may ask only
// for paths that are present in the model.
const UiValue* key(quillon_ecs::World& world, std::string_view path) {
    return quillon_ui::model::model_get(world.resource<ui::GameUi>().model, path);
}

TEST(SceneEntry, TheSceneChoiceIsPublishedAndOnlyForeignWindowsClose) {
    BuiltDemo demo(few_sprites());
    auto& world = demo.world();
    world.insert_resource(game_ui_with_two_windows());
    quillon_test::LogCapture log;

    enter_scene(world, Scene::Sprites);
    EXPECT_THAT(world.resource<ui::GameUi>().ui.open_windows, ElementsAre("core:ui_stagebar"));
    // Sprites and Collision both end with the stage bar, listed once: a window that the next scene
    // also uses is neither lost nor opened twice.
    enter_scene(world, Scene::Collision);
    EXPECT_THAT(world.resource<ui::GameUi>().ui.open_windows, ElementsAre("core:ui_stagebar"));
    enter_scene(world, Scene::Ui);
    EXPECT_THAT(world.resource<ui::GameUi>().ui.open_windows, ElementsAre("core:ui_gallery"));
    // The audio window is not loaded: only warned about.
    enter_scene(world, Scene::Audio);
    // The gallery was still open from the Ui scene, so the empty list shows that foreign windows
    // close even when the scene's own window cannot be opened.
    EXPECT_TRUE(world.resource<ui::GameUi>().ui.open_windows.empty());
    EXPECT_THAT(log.lines, Contains("WARN quillon_demo::scenes scene window 'core:ui_audio' is unknown"));

    enter_scene(world, Scene::Tweens);
    EXPECT_EQ(*key(world, "scene.tweens"), UiValue::text("active"));
    EXPECT_EQ(*key(world, "scene.sprites"), UiValue::text(""));
    // Each scene has its own boolean beside the text key, and exactly one may be true. Sprites,
    // Collision, Ui and Audio were entered earlier, so a flag left over from any of them fails
    // here.
    for (Scene scene : USER_ORDER) {
        EXPECT_EQ(*key(world, fmt::format("scene.on.{}", scene_name(scene))), UiValue::boolean(scene == Scene::Tweens))
            << scene_name(scene);
    }
    EXPECT_EQ(*key(world, "scene.current"), UiValue::text("tweens"));
    // The index is text padded to two digits. City, the next scene in the user order, gets 09 in
    // the test below.
    EXPECT_EQ(*key(world, "scene.index"), UiValue::text("08"));
    EXPECT_EQ(*key(world, "map.present"), UiValue::boolean(false));
    EXPECT_THAT(log.lines, Contains("INFO quillon_demo::scenes Scene: tweens"));
}

TEST(SceneEntry, TheCityLeavesTheMapFlagAloneAndWidensTheZoomRange) {
    BuiltDemo demo(few_sprites());
    auto& world = demo.world();
    world.insert_resource(game_ui_with_two_windows());
    // Set by hand before the entry, so that finding it still true afterwards shows that City did
    // not write it. Entering Tweens, in the test above, ends with false.
    quillon_ui::model::model_set(world.resource_mut<ui::GameUi>().model, "map.present", UiValue::boolean(true));

    auto& controls = world.resource_mut<controls::Controls>();
    // 3.0 lies inside both the City range (0.1 to 50) and the usual one (0.25 to 4), so a zoom of
    // 1.0 afterwards comes from a reset and not from clamping.
    controls.zoom = 3.0f;
    controls.camera = {5.0f, 6.0f};
    // The local variable does not hide the namespace of the same name, because lookup before ::
    // considers only namespaces and types.
    controls.selection = controls::Selection{};
    enter_scene(world, Scene::City);
    const auto& after = world.resource<controls::Controls>();
    EXPECT_EQ(after.min_zoom, 0.1f);
    EXPECT_EQ(after.max_zoom, 50.0f);
    EXPECT_EQ(after.zoom, 1.0f);
    // The outer parentheses keep the commas of the array type and its initializer from splitting
    // the macro's arguments.
    EXPECT_EQ(after.camera, (std::array<float, 2>{0.0f, 0.0f}));
    EXPECT_FALSE(after.selection);
    EXPECT_EQ(*key(world, "map.present"), UiValue::boolean(true));
    EXPECT_EQ(*key(world, "scene.index"), UiValue::text("09"));

    // 2.0 is valid in the narrower range as well, so again only a reset can bring it to 1.0.
    world.resource_mut<controls::Controls>().zoom = 2.0f;
    enter_scene(world, Scene::Sprites);
    EXPECT_EQ(world.resource<controls::Controls>().min_zoom, 0.25f);
    EXPECT_EQ(world.resource<controls::Controls>().max_zoom, 4.0f);
    EXPECT_EQ(world.resource<controls::Controls>().zoom, 1.0f);
}

TEST(SceneEntry, HooksRunAroundTheDemoSpritesAndTheirEntitiesAreScoped) {
    BuiltDemo demo(few_sprites());
    auto& world = demo.world();
    std::vector<std::string> steps;
    quillon_ecs::Entity own;
    scene_hooks(world).set(Scene::Saves,
                           {
                               .enter =
                                   [&](quillon_ecs::World& w) {
                                       // The count is compared with the one taken before
                                       // enter_scene, which proves that the enter hook runs before
                                       // any of the demo sprites are spawned.
                                       steps.push_back(fmt::format("enter with {} entities", w.entity_count()));
                                   },
                               .spawn =
                                   [&](quillon_ecs::World& w) {
                                       // The entity gets FromDef but no SceneScoped, so the scope
                                       // checked at the end must have been added by enter_scene
                                       // after this hook ran.
                                       own = w.spawn(quillon::content::FromDef{"test:own"});
                                       steps.push_back("spawn");
                                   },
                               .exit = [&](quillon_ecs::World&) { steps.push_back("exit"); },
                           });
    const std::size_t before = world.entity_count();
    world.resource_mut<SceneState>().value = Scene::Saves;
    enter_scene(world, Scene::Saves);
    // Leaving runs the exit hook but removes nothing by itself: the query below still finds all
    // four entities.
    exit_scene(world, Scene::Saves);
    EXPECT_THAT(steps, ElementsAre(fmt::format("enter with {} entities", before), "spawn", "exit"));
    // The three prototypes and the scene's own entity, all scoped to the saves scene.
    quillon_ecs::QueryState<const SceneScoped, quillon_ecs::With<quillon::content::FromDef>> scoped;
    std::vector<Scene> scopes;
    scoped.for_each(world, [&](const SceneScoped& scope) { scopes.push_back(scope.value); });
    EXPECT_THAT(scopes, ElementsAre(Scene::Saves, Scene::Saves, Scene::Saves, Scene::Saves));
    EXPECT_EQ(world.get<SceneScoped>(own)->value, Scene::Saves);
}

TEST(SceneEntry, ScopingKeepsExistingScopesAndSkipsEntitiesNotFromDefinitions) {
    quillon_ecs::World world;
    const auto fresh = world.spawn(quillon::content::FromDef{"a:b"});
    const auto elsewhere = world.spawn(quillon::content::FromDef{"a:c"}, SceneScoped{Scene::Physics});
    const auto plain = world.spawn(quillon_core::transform::Transform2d{});
    // Only a:b gets the Sprites scope. a:c comes from a definition too but keeps Physics, so
    // entities of another scene are not taken over, and the entity without FromDef stays unscoped.
    scope_scene_entities(world, Scene::Sprites);
    EXPECT_EQ(world.get<SceneScoped>(fresh)->value, Scene::Sprites);
    EXPECT_EQ(world.get<SceneScoped>(elsewhere)->value, Scene::Physics);
    EXPECT_FALSE(world.has<SceneScoped>(plain));
}

}  // namespace
