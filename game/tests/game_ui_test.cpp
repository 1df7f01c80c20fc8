// The game UI's construction (its UI system, the initial model, the missing actions), the
// agent's view of it, and the statistics window toggle.
#include "quillon_demo/game_ui.hpp"

#include "defs_fixture.hpp"
#include "game_ui_fixture.hpp"

#include "quillon_demo/scenes.hpp"
#include "quillon_demo/text.hpp"

#include <quillon/agent/ui_access.hpp>
#include <quillon_ui/def/factories.hpp>
#include <quillon_ui/scale.hpp>
#include <quillon_ui/system/windows.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <limits>

namespace {

using namespace quillon_demo;
namespace fixture = quillon_demo::testing;
using fixture::LANGUAGE_ACTION;
using fixture::STATS_ACTION;
using quillon_ui::model::UiModel;
using quillon_ui::model::UiValue;
using ::testing::ElementsAre;

// A missing key is recorded as a failure and an empty value is returned, so the caller can go on
// comparing other keys. That value is static because the function returns a reference. Otherwise
// the reference points into the model, which must outlive it.
const UiValue& value_at(const UiModel& model, std::string_view key) {
    const UiValue* value = quillon_ui::model::model_get(model, key);
    if (value == nullptr) ADD_FAILURE() << "no key " << key;
    static const UiValue none{};
    return value != nullptr ? *value : none;
}

TEST(GameUiModel, StartsWithEveryBoundKeyOnce) {
    const UiModel model = ui::initial_ui_model();
    // A key added to the initial model changes this count, the revision below and the revision
    // expected after the full build.
    EXPECT_EQ(model.values().size(), 77u);
    EXPECT_EQ(model.revision(), 77u);  // one step per stored key: no key written twice
    // Each scene has two keys, its text and its "on" flag, and both start out empty or false.
    for (const scenes::Scene scene : scenes::USER_ORDER) {
        const std::string name(scenes::scene_name(scene));
        EXPECT_EQ(value_at(model, "scene." + name), UiValue::text("")) << name;
        EXPECT_EQ(value_at(model, "scene.on." + name), UiValue::boolean(false)) << name;
    }
    struct Case {
        const char* key;
        UiValue value;
    };
    const std::vector<Case> cases = {
        {"stats.tab", UiValue::text("stats")},         {"ui.reduce_motion", UiValue::boolean(false)},
        {"ui.fps", UiValue::text("-- fps")},           {"stats.open", UiValue::text("active")},
        {"saves.keep", UiValue::number(3.0)},          {"saves.autosave", UiValue::boolean(false)},
        {"gallery.color", UiValue::text("#3B82F6C0")}, {"gallery.people.sel", UiValue::number(-1.0)},
        {"gallery.tree.sel", UiValue::number(-1.0)},   {"gallery.stick", UiValue::pair(0.0f, 0.0f)},
        {"gallery.split", UiValue::number(0.35)},      {"ui.theme_name", UiValue::text("Dark")},
        {"vp3d.width", UiValue::number(920.0)},        {"vp3d.wireframe", UiValue::boolean(true)},
    };
    for (const Case& c : cases) EXPECT_EQ(value_at(model, c.key), c.value) << c.key;

    const auto* palette = value_at(model, "gallery.palette").as<UiValue::List>();
    // Stops the test here if the value is not a list, because the next lines read through the
    // pointer.
    ASSERT_NE(palette, nullptr);
    EXPECT_THAT(palette->items, ElementsAre("#EF4444", "#F59E0B", "#10B981", "#3B82F6", "#8B5CF6", "#EC4899"));
    // The starting colour carries an alpha part, C0, while the palette holds the same blue without
    // one, so the selected colour matches no palette entry.
    EXPECT_THAT(palette->items, ::testing::Not(::testing::Contains("#3B82F6C0")));
    const auto* items = value_at(model, "gallery.items").as<UiValue::List>();
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->items.size(), 8u);
}

/// A world ready for the build: render scene, `input` and the text setup's `TextUi`.
quillon_ecs::World construction_world(quillon_input::state::Input input) {
    quillon_ecs::World world;
    world.insert_resource(quillon_render::RenderScene{});
    world.insert_resource(std::move(input));
    // The text resource is put in by hand instead of through text::setup_text_ui, so a world made
    // here already has its language action and font family.
    world.insert_resource(
        text::TextUi{.font_family = "DejaVu Sans", .language_action = LANGUAGE_ACTION.id, .cache = {}});
    return world;
}

/// Definitions with a theme and the windows "core:ui_stats" and "core:ui_stagebar" (open).
quillon::content::Defs ui_defs() {
    auto registry = fixture::demo_registry();
    // The UI types must be registered before the registry is moved into the build, as the
    // definitions below use them.
    EXPECT_TRUE(quillon_ui::def::register_ui_def_types(registry));
    auto built = fixture::build_defs(
        {
            {"ui_theme_dark", R"("UiThemeDef": (styles: {}))"},
            {"ui_stats", R"("UiWindowDef": (theme: "core:ui_theme_dark", root: Panel()))"},
            {"ui_stagebar", R"("UiWindowDef": (theme: "core:ui_theme_dark", open: true, root: Panel()))"},
        },
        std::move(registry));
    // An ASSERT cannot be used in a function that returns a value. A failed build is therefore
    // recorded here, and an empty database is returned so that the optional is not read while
    // empty.
    EXPECT_TRUE(built.database) << built.errors;
    return quillon::content::Defs{std::make_shared<const quillon_defs::database::DefDatabase>(
        built.database ? std::move(*built.database) : quillon_defs::database::DefDatabase{})};
}

TEST(GameUiBuild, LoadsTheWindowsAndInsertsTheUiResources) {
    quillon_ecs::World world = construction_world(fixture::ui_input({LANGUAGE_ACTION, STATS_ACTION}));
    world.insert_resource(quillon_ui::scale::UiScale{2.5f});  // an earlier value is replaced
    ASSERT_TRUE(ui::build_game_ui_model(world, ui_defs()));

    EXPECT_EQ(world.resource<quillon_ui::scale::UiScale>().value, 1.0f);
    const ui::GameUi& game_ui = world.resource<ui::GameUi>();
    EXPECT_EQ(game_ui.ui.default_font_family, "DejaVu Sans");
    EXPECT_EQ(game_ui.ui.window_names.count("core:ui_stats"), 1u);
    // Both windows are loaded, but only the stage bar's definition says "open: true", so it alone
    // is open at the start.
    EXPECT_THAT(game_ui.ui.open_windows, ElementsAre("core:ui_stagebar"));
    EXPECT_EQ(game_ui.stats_toggle_action, STATS_ACTION.id);
    EXPECT_EQ(game_ui.model.revision(), 77u);
    EXPECT_TRUE(game_ui.events.empty());
    EXPECT_FALSE(game_ui.pointer_snapshot);
    EXPECT_EQ(game_ui.slot_list_timer, std::numeric_limits<float>::max());
    EXPECT_FALSE(game_ui.disabled);
    EXPECT_FALSE(game_ui.reduce_motion_override);

    // The agent sees the fresh system before its first frame (an empty tree, not nothing),
    // and its requests reach the game UI.
    auto& access = world.resource<quillon::agent::UiAccess>();
    // Both sides are compared as whole values: before a frame has run, the semantics must equal a
    // default-made one.
    EXPECT_EQ(access.semantics(world), quillon::agent::UiSemantics{});
    // A request is only queued here. It waits in the UI system's list, as no frame runs in this
    // test to take it.
    access.request(world, quillon::agent::UiRequest::Focus{"core:ui_stagebar/0"});
    EXPECT_EQ(world.resource<ui::GameUi>().ui.ui_requests.size(), 1u);
    // Compares addresses, not contents: the engine's lookup must find the very UI system inside
    // the game UI and not a copy.
    EXPECT_EQ(quillon::drive::ui::find_ui_system(world), &world.resource<ui::GameUi>().ui);
}

TEST(GameUiBuild, TakesTheUiSystemTheContentInstalled) {
    // Installed content with UI definitions leaves a UiSystem resource, which the engine's
    // UI driver would draw: the game UI takes it over, so only one UI is drawn.
    quillon_ecs::World world = construction_world(fixture::ui_input({LANGUAGE_ACTION, STATS_ACTION}));
    // This window name does not occur in the definitions passed to the build. Finding it alone
    // afterwards proves that the installed system was taken over and that no second one was built
    // from those definitions.
    world.insert_resource(fixture::ui_with_windows({"core:installed"}));
    ASSERT_TRUE(ui::build_game_ui_model(world, ui_defs()));
    EXPECT_FALSE(world.contains_resource<quillon_ui::system::UiSystem>());
    EXPECT_THAT(world.resource<ui::GameUi>().ui.window_names, ElementsAre("core:installed"));
    EXPECT_TRUE(world.contains_resource<quillon::drive::ui::UiHome>());
}

TEST(GameUiBuild, NamesTheFirstMissingAction) {
    struct Case {
        std::vector<fixture::UiTestAction> actions;
        const char* error;
    };
    // With both actions missing, the language action is the one reported, because the text setup
    // looks it up before the UI build looks for the statistics action.
    const std::vector<Case> cases = {
        {{STATS_ACTION}, "demo requires ActionDef 'core:language'"},
        {{}, "demo requires ActionDef 'core:language'"},
        {{LANGUAGE_ACTION}, "demo requires ActionDef 'core:ui_stats_toggle'"},
    };
    for (const Case& c : cases) {
        quillon_ecs::World world;
        world.insert_resource(quillon_render::RenderScene{});
        world.insert_resource(fixture::ui_input(c.actions));
        auto built = text::setup_text_ui(world, "DejaVu Sans");
        // The build runs only after a successful text setup, so "built" keeps the error of
        // whichever step failed first.
        if (built) built = ui::build_game_ui_model(world, ui_defs());
        ASSERT_FALSE(built);
        EXPECT_EQ(built.error(), c.error);
        // A failed start must leave none of these resources behind, as other code takes their
        // presence as a sign that the UI exists.
        EXPECT_FALSE(world.contains_resource<ui::GameUi>());
        EXPECT_FALSE(world.contains_resource<quillon_ui::scale::UiScale>());
        EXPECT_FALSE(world.contains_resource<quillon::agent::UiAccess>());
    }
}

TEST(GameUiBuild, AWindowThatDoesNotLoadIsTheError) {
    quillon_ecs::World world = construction_world(fixture::ui_input({LANGUAGE_ACTION, STATS_ACTION}));
    auto registry = fixture::demo_registry();
    ASSERT_TRUE(quillon_ui::def::register_ui_def_types(registry));
    auto built = fixture::build_defs({{"ui_stats", R"("UiWindowDef": (theme: "core:no_theme", root: Panel()))"}},
                                     std::move(registry));
    // The definitions themselves build, although the window names a theme that does not exist. The
    // error must therefore come from loading the window in the next call.
    ASSERT_TRUE(built.database) << built.errors;
    auto loaded = ui::build_game_ui_model(
        world, {std::make_shared<const quillon_defs::database::DefDatabase>(std::move(*built.database))});
    ASSERT_FALSE(loaded);
    EXPECT_THAT(loaded.error(), ::testing::HasSubstr("core:no_theme"));
    EXPECT_FALSE(world.contains_resource<ui::GameUi>());
}

TEST(GameUiTick, EachPressOfTheStatisticsActionTogglesItsWindow) {
    quillon_ecs::World world = fixture::game_ui_world(fixture::ui_with_windows({"core:ui_stagebar", "core:ui_stats"}));
    quillon_ui::system::open_window(world.resource_mut<ui::GameUi>().ui, "core:ui_stagebar");
    // Refers to the list inside the world's game UI, so the checks below see each change without
    // fetching it again.
    const auto& open = world.resource<ui::GameUi>().ui.open_windows;

    // The key event goes through one fixed input step before the tick, and the tick acts on the
    // press found by that step.
    fixture::fixed_key(world, STATS_ACTION.key, true);
    ui::tick(world);
    EXPECT_THAT(open, ElementsAre("core:ui_stagebar", "core:ui_stats"));
    fixture::fixed_step(world);  // still held: no second press
    ui::tick(world);
    EXPECT_THAT(open, ElementsAre("core:ui_stagebar", "core:ui_stats"));
    // The key must be seen as released before it can count as pressed again. The release itself
    // changes no window.
    fixture::fixed_key(world, STATS_ACTION.key, false);
    ui::tick(world);
    fixture::fixed_key(world, STATS_ACTION.key, true);
    ui::tick(world);
    // The second press closes only the statistics window; the stage bar, opened separately, stays.
    EXPECT_THAT(open, ElementsAre("core:ui_stagebar"));
}

}  // namespace
