// `apply_reload` and `diff_defs`: content rebuilt from the edited mods and swapped in, the
// entities of changed definitions spawned again, and failures that leave everything as it was.
#include "quillon/reload_apply.hpp"

#include "game_held_ui.hpp"
#include "mods_tree.hpp"

#include "quillon/content_install.hpp"
#include "quillon/drive/ui.hpp"
#include "quillon/plugins/engine_plugins.hpp"
#include "quillon/reload_content.hpp"
#include "quillon/reload_hooks.hpp"
#include "quillon/spawn.hpp"

#include <quillon_debug/resources.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_render/scene.hpp>
#include <quillon_render/text.hpp>
#include <quillon_test/log_capture.hpp>
#include <quillon_ui/def/factories.hpp>
#include <quillon_ui/model.hpp>
#include <quillon_ui/system.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

namespace {

using quillon::content::FromDef;
using quillon::reload::apply_reload;
using quillon::testing::ModsTree;
using quillon_core::app::App;
using quillon_ecs::Entity;
using quillon_ecs::World;

using quillon::testing::DEJAVU;

// Yields just the components part of a definition; the mod and the name go to `write_def`
// separately. `at(7)` describes a `Transform2d` with x = 7. The doubled braces are how fmt writes
// a literal one.
std::string at(float x) { return fmt::format("components: {{\"Transform2d\": (x: {})}}", x); }

// An engine application over a mods tree with the definitions core:a and core:b, each
// spawned once, and one entity of no definition.
struct ReloadFixture {
    // Declared before the app and so destroyed after it: the directory outlives the application
    // that loads from it.
    ModsTree tree;
    App app = App::create(quillon_core::time::SimulationConfig{}).value();
    Entity a{}, b{}, plain{};

    // The order matters: the files must exist before the content is loaded, and content must be
    // installed before a definition can be spawned. The checks are `EXPECT` because gtest's
    // `ASSERT` macros return from the function, which a constructor does not allow.
    ReloadFixture() {
        tree.add_mod("core");
        tree.write_def("core", "a", at(1));
        tree.write_def("core", "b", at(2));
        EXPECT_TRUE(app.add_plugins(quillon::plugins::engine_plugins()));
        auto content = quillon::content::load_content(tree.setup());
        EXPECT_TRUE(content) << content.error()->display();
        EXPECT_TRUE(quillon::content::install_content(app, std::move(*content)));
        a = quillon::content::spawn_def(world(), "core:a").value();
        b = quillon::content::spawn_def(world(), "core:b").value();
        // Carries no `FromDef`, so `by_key` does not list it and a reload has no definition to
        // spawn it from.
        plain = world().spawn();
    }
    World& world() { return app.world(); }
    // The address identifies the installed database. Tests keep an earlier result just to compare
    // it, as a reload may free the object behind it.
    const quillon_defs::database::DefDatabase* defs() {
        return world().resource<quillon::content::Defs>().database.get();
    }
    // Groups the live entities by the definition they came from. A key without entities is absent,
    // so `at` throws for it and `count` gives 0.
    std::map<std::string, std::vector<Entity>> by_key() {
        std::map<std::string, std::vector<Entity>> out;
        quillon_ecs::QueryState<Entity, const FromDef> query;
        query.for_each(world(), [&](Entity e, const FromDef& from) { out[from.key].push_back(e); });
        return out;
    }
};

TEST(ApplyReload, AChangedComponentRespawnsOnlyThatDefinitionsEntities) {
    ReloadFixture f;
    f.tree.write_def("core", "a", at(7));
    auto summary = apply_reload(f.world());
    ASSERT_TRUE(summary) << summary.error()->display();
    EXPECT_EQ(*summary, "1 changed, 0 added, 0 removed definitions; 1 entities recreated");
    const auto keys = f.by_key();
    ASSERT_EQ(keys.at("core:a").size(), 1u);
    // A respawn creates a new entity instead of editing the old one, so handles kept from before
    // the reload no longer name anything.
    EXPECT_NE(keys.at("core:a")[0], f.a);
    EXPECT_FALSE(f.world().contains(f.a));
    EXPECT_EQ(f.world().get<quillon_core::transform::Transform2d>(keys.at("core:a")[0])->translation.x, 7.0f);
    // The same handle as before, which shows that this entity was left alone and not replaced by
    // an equal one.
    EXPECT_EQ(keys.at("core:b"), std::vector<Entity>{f.b});
    EXPECT_TRUE(f.world().contains(f.plain));
}

TEST(ApplyReload, NothingChangedKeepsEveryEntity) {
    ReloadFixture f;
    // New line breaks only: the same definition.
    f.tree.dir.write(ModsTree::def_path("core", "b"), "(id: \"core:b\",\n\n components: {\"Transform2d\": (x: 2)})");
    const auto* before = f.defs();
    auto summary = apply_reload(f.world());
    ASSERT_TRUE(summary) << summary.error()->display();
    EXPECT_EQ(*summary, "0 changed, 0 added, 0 removed definitions; entities kept");
    // The database is swapped even when no definition differs; what is skipped is the respawn.
    EXPECT_NE(f.defs(), before);
    // The debug resource holds its own reference to the database and has to move along with the
    // swap, or it would go on showing the old one.
    EXPECT_EQ(f.world().resource<quillon_debug::DebugDefs>().database.get(), f.defs());
    EXPECT_EQ(f.by_key(), (std::map<std::string, std::vector<Entity>>{{"core:a", {f.a}}, {"core:b", {f.b}}}));
}

// An entity can be respawned although its own definition is the same, because the position of that
// definition in the database has moved.
TEST(ApplyReload, AnAddedDefinitionMovesIndicesAndRespawnsEveryDefinitionEntity) {
    ReloadFixture f;
    // A digit sorts before letters, so the new key comes first: `core:a` moves from 0 to 1 and
    // `core:b` from 1 to 2.
    f.tree.write_def("core", "0first", at(0));
    auto summary = apply_reload(f.world());
    ASSERT_TRUE(summary) << summary.error()->display();
    EXPECT_EQ(*summary, "0 changed, 1 added, 0 removed definitions; 2 entities recreated");
    EXPECT_FALSE(f.world().contains(f.a));
    EXPECT_FALSE(f.world().contains(f.b));
    EXPECT_TRUE(f.world().contains(f.plain));
}

TEST(ApplyReload, ARemovedDefinitionsEntitiesGoWithAWarningEach) {
    ReloadFixture f;
    // `core:b` is last in the order, so taking it away does not move `core:a`, whose entity is not
    // among those counted below.
    std::filesystem::remove(f.tree.dir / ModsTree::def_path("core", "b"));
    // Started after the fixture is built, so it holds the lines of the reload and none from the
    // setup.
    quillon_test::LogCapture log;
    auto summary = apply_reload(f.world());
    ASSERT_TRUE(summary) << summary.error()->display();
    EXPECT_EQ(*summary, "0 changed, 0 added, 1 removed definitions; 1 entities recreated");
    EXPECT_FALSE(f.world().contains(f.b));
    EXPECT_EQ(f.by_key().count("core:b"), 0u);
    // One entity of the removed definition gives exactly one line. The position `<spawn>:1:1`
    // shows that the message comes from the attempt to spawn it, not from reading the mods.
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(),
                         "WARN quillon::reload Hot reload: could not respawn 'core:b': [mod <runtime>] <spawn>:1:1: "
                         "no def 'core:b' in the loaded set"),
              1);
}

TEST(ApplyReload, ASyntaxErrorFailsAndLeavesEverythingRunning) {
    ReloadFixture f;
    // Written directly because the text has to be broken: neither the brace nor the parenthesis is
    // closed.
    f.tree.dir.write(ModsTree::def_path("core", "a"), "(id: \"core:a\", components: {");
    const auto* before = f.defs();
    auto summary = apply_reload(f.world());
    ASSERT_FALSE(summary);
    // The mod, the file and the first line are fixed by the check; the column is left open.
    EXPECT_NE(summary.error()->display().find("[mod core] core/defs/a.ron:1:"), std::string::npos)
        << summary.error()->display();
    // The new content is read completely before anything is replaced, so an error at this stage
    // leaves both the database and the entities untouched.
    EXPECT_EQ(f.defs(), before);
    EXPECT_EQ(f.by_key(), (std::map<std::string, std::vector<Entity>>{{"core:a", {f.a}}, {"core:b", {f.b}}}));
}

TEST(ApplyReload, APrepareHookVetoesAndARespawnHookReplacesTheEnginesRespawn) {
    ReloadFixture f;
    f.tree.write_def("core", "a", at(9));
    std::vector<std::string> calls;
    auto& hooks = f.world().resource_mut<quillon::reload::ReloadHooks>();
    // Captured by reference, so that the same hook refuses the first reload and lets the second
    // one pass.
    bool veto = true;
    // Runs before the swap with the new content and its changes in hand. An error returned from
    // here ends the reload and becomes its result.
    hooks.add_prepare_hook([&](World&, const quillon::reload::ReloadedContent& c) -> quillon::reload::PrepareResult {
        calls.push_back("prepare " + std::to_string(c.changes.changed.size()));
        if (veto) return quillon::unexpected(quillon::make_error<quillon::MessageError>("not now"));
        return {};
    });
    hooks.add_apply_hook([&](World& w, const quillon::reload::ReloadedContent& c) {
        // Compares the installed database with the new one, so "applied" is recorded only if the
        // hook runs after the swap.
        calls.push_back(w.resource<quillon::content::Defs>().database == c.defs ? "applied" : "applied early");
    });
    hooks.add_finish_hook([&](World&, const quillon::reload::ReloadedContent&) { calls.push_back("finished"); });
    // The returned number goes into the summary as it is: 5, although a single entity belongs to
    // the changed definition.
    hooks.set_respawn_hook([&](World&, const quillon::reload::ReloadedContent&) {
        calls.push_back("respawn");
        return std::size_t{5};
    });
    const auto* before = f.defs();
    auto vetoed = apply_reload(f.world());
    ASSERT_FALSE(vetoed);
    EXPECT_EQ(vetoed.error()->display(), "not now");
    EXPECT_EQ(f.defs(), before);

    veto = false;
    // The edit is still on disk and the refused reload installed nothing, so the same change is
    // found again.
    auto summary = apply_reload(f.world());
    ASSERT_TRUE(summary) << summary.error()->display();
    EXPECT_EQ(*summary, "1 changed, 0 added, 0 removed definitions; 5 entities recreated");
    // The first entry is all that the refused reload left behind; the other four are one full pass
    // in order.
    EXPECT_EQ(calls, (std::vector<std::string>{"prepare 1", "prepare 1", "applied", "respawn", "finished"}));
    // With a respawn hook set, the engine does not despawn either, so the old entity of the
    // changed definition is still there.
    EXPECT_TRUE(f.world().contains(f.a));
}

TEST(ApplyReload, TextureHandlesStayValidAndNoGlyphTextureIsLeft) {
    ModsTree tree;
    tree.add_mod("core");
    std::filesystem::create_directories(tree.dir / "core/assets/fonts");
    std::filesystem::copy_file(DEJAVU, tree.dir / "core/assets/fonts/sans.ttf");
    // The path is relative to the mod's assets directory, where the font was copied just above.
    tree.write_def("core", "font", "components: {\"FontDef\": (family: \"DejaVu Sans\", path: \"fonts/sans.ttf\")}");
    App app = App::create(quillon_core::time::SimulationConfig{}).value();
    ASSERT_TRUE(app.add_plugins(quillon::plugins::engine_plugins()));
    auto content = quillon::content::load_content(tree.setup());
    ASSERT_TRUE(content) << content.error()->display();
    ASSERT_TRUE(quillon::content::install_content(app, std::move(*content)));
    World& world = app.world();

    // A texture a live sprite holds, and glyphs a live label holds.
    auto& atlas = world.resource_mut<quillon_render::RenderScene>().assets.atlas;
    // 2 x 2 pixels with 4 bytes each make the 16 bytes.
    const auto hero = atlas.register_texture("hero", 2, 2, quillon::Bytes(16, 255)).value();
    auto& text = world.resource_mut<quillon_render::text::TextSystem>();
    // Laying out text places glyph textures in the same atlas that holds `hero`, so both kinds are
    // present when the reload begins.
    const auto laid = quillon_render::text::layout_text(
                          text, atlas, {.text = "Hi", .family = "DejaVu Sans", .size = 16, .line_height = 20})
                          .value();
    // Must stop the test on failure, since `front()` on an empty list is undefined.
    ASSERT_FALSE(laid.glyphs.empty());
    const auto glyph = laid.glyphs.front().texture;
    const auto evictions = text.evictions();
    const auto* text_before = &text;

    auto summary = apply_reload(world);
    ASSERT_TRUE(summary) << summary.error()->display();
    // Looked up again instead of using `atlas`, as the reload may have put another atlas in its
    // place.
    const auto& fresh = world.resource<quillon_render::RenderScene>().assets.atlas;
    // Sprites keep the handle and not the name, so the registered texture must come back under the
    // same handle.
    EXPECT_EQ(fresh.texture_handle("hero"), hero);
    EXPECT_TRUE(fresh.texture_size(hero));
    // Glyph textures are treated the other way: their handles stop resolving, and the text system
    // must forget them too or it would draw with handles that lead nowhere.
    EXPECT_FALSE(fresh.texture_size(glyph));
    const auto& text_after = world.resource<quillon_render::text::TextSystem>();
    // The text system is emptied in place and not replaced. One eviction clears its glyphs, while
    // the font family is still known afterwards.
    EXPECT_EQ(&text_after, text_before);
    EXPECT_EQ(text_after.evictions(), evictions + 1);
    EXPECT_TRUE(text_after.glyphs().empty());
    EXPECT_TRUE(text_after.has_family("DejaVu Sans"));
}

TEST(DiffDefs, PositionsDoNotCountAndRemovalsAndAdditionsMoveTheOrder) {
    ReloadFixture f;
    // A copy of the shared pointer keeps the old database alive past the reload; the raw pointer
    // from `defs()` would not.
    const auto old_defs = f.world().resource<quillon::content::Defs>().database;
    // x stays 1 and a second component is added, so `core:a` counts as changed even though no
    // existing value differs.
    f.tree.write_def("core", "a", "components: {\"Transform2d\": (x: 1), \"Visibility\": Hidden}");
    std::filesystem::remove(f.tree.dir / ModsTree::def_path("core", "b"));
    f.tree.write_def("core", "c", at(3));
    ASSERT_TRUE(apply_reload(f.world()));
    const auto new_defs = f.world().resource<quillon::content::Defs>().database;
    // The lists are, in order, the added, the removed and the changed keys.
    EXPECT_EQ(quillon::reload::diff_defs(*old_defs, *new_defs),
              (quillon::reload::DefChanges{{"core:c"}, {"core:b"}, {"core:a"}, false}));
    // A database compared with itself gives the empty result, the base case of the comparison.
    EXPECT_EQ(quillon::reload::diff_defs(*new_defs, *new_defs), quillon::reload::DefChanges{});
}

using quillon::testing::GameHeldUi;

TEST(ApplyReload, TheUiSystemIsReloadedWithTheRunningWindowsState) {
    // Wherever the running UI lives (the engine's resource, or a game resource named by a
    // UiHome), the reloaded one replaces it there with the player's windows kept.
    for (const bool held_by_game : {false, true}) {
        // Names the current case in a failure message, since both run through the same lines.
        SCOPED_TRACE(held_by_game ? "held by the game" : "engine resource");
        ModsTree tree;
        tree.add_mod("core");
        tree.write_def("core", "theme", "components: {\"UiThemeDef\": (styles: {})}");
        // `open: true` is set here and not on the menu, so the first window list holds the hud
        // alone.
        tree.write_def("core", "hud",
                       "components: {\"UiWindowDef\": (theme: \"core:theme\", open: true, root: Panel())}");
        tree.write_def("core", "menu", "components: {\"UiWindowDef\": (theme: \"core:theme\", root: Panel())}");
        // The UI plugin of the engine plugin set registers the UI definition types.
        quillon::content::ReloadSetup setup = tree.setup();
        App app = App::create(quillon_core::time::SimulationConfig{}).value();
        ASSERT_TRUE(app.add_plugins(quillon::plugins::engine_plugins()));
        auto content = quillon::content::load_content(std::move(setup));
        ASSERT_TRUE(content) << content.error()->display();
        ASSERT_TRUE(quillon::content::install_content(app, std::move(*content)));
        World& world = app.world();
        ASSERT_TRUE(world.contains_resource<quillon_ui::model::UiModel>());
        if (held_by_game) {
            // The system is moved out of the engine's resource, so there is still just one and it
            // now lives inside the game's.
            world.insert_resource(GameHeldUi{*world.remove_resource<quillon_ui::system::UiSystem>()});
            // Both functions must lead to the same object: the const one serves readers, the other
            // whoever changes or replaces the UI.
            world.insert_resource(quillon::drive::ui::UiHome{
                .find = [](const World& w) -> const quillon_ui::system::UiSystem* {
                    return &w.resource<GameHeldUi>().ui;
                },
                .find_mut = [](World& w) -> quillon_ui::system::UiSystem* { return &w.resource_mut<GameHeldUi>().ui; },
            });
        }
        // Asking through the lookup, not for a fixed resource, lets the same lines serve both
        // cases.
        auto& ui = *quillon::drive::ui::find_ui_system_mut(world);
        EXPECT_EQ(ui.open_windows, std::vector<std::string>{"core:hud"});
        // The player swapped the windows; a reload keeps that, and takes the new definitions.
        ui.open_windows = {"core:menu"};
        // An extra window makes the definitions differ, so the check on `window_defs` can tell a
        // rebuilt UI from one that was merely kept.
        tree.write_def("core", "extra", "components: {\"UiWindowDef\": (theme: \"core:theme\", root: Panel())}");
        auto summary = apply_reload(world);
        ASSERT_TRUE(summary) << summary.error()->display();
        // When the game holds the UI, the reload must not create a second one as an engine
        // resource.
        EXPECT_EQ(world.contains_resource<quillon_ui::system::UiSystem>(), !held_by_game);
        const auto& reloaded = *quillon::drive::ui::find_ui_system(world);
        // The running state wins over the definitions: the hud still says `open: true` but stays
        // closed, and the menu stays open.
        EXPECT_EQ(reloaded.open_windows, std::vector<std::string>{"core:menu"});
        EXPECT_EQ(reloaded.window_defs.count("core:extra"), 1u);
    }
}

}  // namespace
