// Installing loaded content into an application: the resources it inserts, what it keeps,
// and its two failures.
#include "quillon/content_install.hpp"

#include "test_app.hpp"

#include "mods_tree.hpp"

#include "quillon/plugins/engine_plugins.hpp"
#include "quillon/reload_hooks.hpp"
#include "reload_state.hpp"

#include <quillon_audio/system.hpp>
#include <quillon_debug/resources.hpp>
#include <quillon_input/state/input.hpp>
#include <quillon_render/scene.hpp>
#include <quillon_test/log_capture.hpp>
#include <quillon_tilemap/set.hpp>
#include <quillon_ui/model.hpp>
#include <quillon_ui/system.hpp>

#include <gtest/gtest.h>

namespace {

using quillon::content::install_content;
using quillon::content::load_content;
using quillon::testing::ModsTree;
using quillon_core::app::App;

using quillon::testing::engine_app;

// The returned registrar ignores the registry it is given and fails with the text. The text is
// captured by value, so the registrar can outlive this call, and it serves as a label: calling a
// stored registrar tells which one it is.
quillon::content::Registrar refusing_registrar(std::string text) {
    return [text](quillon_defs::registry::ComponentRegistry&)
               -> quillon::Expected<void, quillon_defs::registry::RegistryError> {
        return quillon::unexpected(quillon_defs::registry::RegistryError(text));
    };
}

TEST(InstallContent, InsertsTheContentResourcesAndKeepsWhatWasThere) {
    ModsTree tree;
    tree.add_mod("core", "1.2.3");
    tree.write_def("core", "crate", "components: {\"Transform2d\": (x: 1)}");
    App app = engine_app();
    quillon_ecs::World& world = app.world();
    // The zoom of 3 and the reload count of 4 below are marks: if the install put fresh resources
    // in their place, the checks at the end would not find these numbers.
    world.resource_mut<quillon_render::RenderScene>().camera.zoom = 3.0f;
    world.insert_resource(quillon_debug::HotReloadStatus{"earlier", std::nullopt, 4});
    quillon::reload::ReloadHooks hooks;
    // The hook does nothing when called; the test only counts that it is still there.
    hooks.add_apply_hook([](quillon_ecs::World&, const quillon::reload::ReloadedContent&) {});
    world.insert_resource(std::move(hooks));
    world.insert_resource(quillon::content::DefComponentRegistrars{{refusing_registrar("first")}});

    // The setup with the refusing registrar is kept apart from the load, because load_content runs
    // the registrars and would fail with "second". It is swapped into the loaded content
    // afterwards, so that the install can store the registrar without the load having called it.
    quillon::content::ReloadSetup setup = tree.setup();
    setup.registrars.push_back(refusing_registrar("second"));
    auto content = load_content(tree.setup());
    ASSERT_TRUE(content) << content.error()->display();
    content->reload = std::move(setup);
    ASSERT_TRUE(install_content(app, std::move(*content)));

    EXPECT_EQ(world.resource<quillon_render::RenderScene>().camera.zoom, 3.0f);
    const auto& defs = world.resource<quillon::content::Defs>();
    ASSERT_TRUE(defs.database);
    EXPECT_TRUE(defs.database->find("core:crate"));
    // The debug tools must look at the same database as the rest of the engine, not at one of
    // their own.
    EXPECT_EQ(world.resource<quillon_debug::DebugDefs>().database, defs.database);
    EXPECT_EQ(world.resource<quillon::content::LoadedMods>().mods,
              (std::vector<quillon::content::LoadedModEntry>{{"core", "1.2.3"}}));
    EXPECT_EQ(world.resource<quillon::content::ContentReport>().def_count, 1u);
    EXPECT_TRUE(world.resource<quillon::content::ModAssets>().source);
    EXPECT_TRUE(world.contains_resource<quillon_input::state::Input>());
    EXPECT_TRUE(world.contains_resource<quillon_localization::Localization>());
    EXPECT_TRUE(world.contains_resource<quillon_tilemap::set::TileSets>());
    // The mod has no UI content, so no UI system is made, while the model checked next exists
    // without it. Code that needs the system cannot take the model as a sign that it is there.
    EXPECT_FALSE(world.contains_resource<quillon_ui::system::UiSystem>());
    EXPECT_TRUE(world.contains_resource<quillon_ui::model::UiModel>());  // the UI plugin's, empty
    EXPECT_EQ(world.resource<quillon_ui::model::UiModel>().revision(), 0u);
    EXPECT_FALSE(world.contains_resource<quillon_audio::system::AudioSystem>());
    EXPECT_EQ(world.resource<quillon_debug::HotReloadStatus>().reload_count, 4u);
    EXPECT_EQ(world.resource<quillon::reload::ReloadHooks>().apply.size(), 1u);
    // The game's registrars come after those already there.
    const auto& registrars = world.resource<quillon::content::DefComponentRegistrars>().registrars;
    // This has to stop the test on a wrong size, because the second element is used below.
    ASSERT_EQ(registrars.size(), 2u);
    quillon_defs::registry::ComponentRegistry registry;
    // The registrar is called on a throwaway registry just to read its label. "second" at index 1
    // shows that the new registrar was appended after "first" and did not replace it.
    EXPECT_EQ(registrars[1](registry).error().message(), "second");
    // No watch root: no watch, no poll system.
    const auto& state = world.resource<quillon::reload::ContentState>();
    EXPECT_FALSE(state.watch);
    EXPECT_TRUE(state.file_hashes.empty());
}

// With nothing to register the resource is left out altogether and not inserted empty, so a reader
// has to allow for its absence.
TEST(InstallContent, WithoutRegistrarsNoRegistrarResourceIsMade) {
    ModsTree tree;
    tree.add_mod("core");
    App app = engine_app();
    auto content = load_content(tree.setup());
    ASSERT_TRUE(content);
    ASSERT_TRUE(install_content(app, std::move(*content)));
    EXPECT_FALSE(app.world().contains_resource<quillon::content::DefComponentRegistrars>());
}

TEST(InstallContent, AWatchRootThatDoesNotExistDisablesHotReloadWithOneWarning) {
    ModsTree tree;
    tree.add_mod("core");
    App app = engine_app();
    auto content = load_content(tree.setup());
    ASSERT_TRUE(content);
    // The root is set on the content that is already loaded, since the install is the step that
    // starts the watch.
    content->reload.watch_root = tree.dir / "missing";
    // The capture starts after the load, so the exact comparison of the lines covers what the
    // install logs and nothing from loading.
    quillon_test::LogCapture log;
    // A watch that cannot start is no reason to refuse the content: the install succeeds and the
    // problem shows only in the log and in the empty watch.
    ASSERT_TRUE(install_content(app, std::move(*content)));
    EXPECT_EQ(log.lines,
              std::vector<std::string>{"WARN quillon::reload Hot reload disabled: No such file or directory"});
    EXPECT_FALSE(app.world().resource<quillon::reload::ContentState>().watch);
}

TEST(InstallContent, AWatchRootIsWatchedAtItsCanonicalPath) {
    ModsTree tree;
    tree.add_mod("core");
    // The link lies inside the tree and points back at the tree's own folder.
    tree.dir.symlink(tree.dir.path(), "link");
    App app = engine_app();
    auto content = load_content(tree.setup());
    ASSERT_TRUE(content);
    // This path goes into core, back out and through the link, so it ends at the tree's folder
    // while being spelled quite differently.
    content->reload.watch_root = tree.dir / "core/../link";
    quillon_test::LogCapture log;
    ASSERT_TRUE(install_content(app, std::move(*content)));
    // The expected path is made canonical too, because the temporary folder may itself be reached
    // through a link on some systems.
    const auto canonical = std::filesystem::canonical(tree.dir.path());
    EXPECT_EQ(log.lines, std::vector<std::string>{"INFO quillon::reload Hot reload watches " + canonical.string()});
    const auto& state = app.world().resource<quillon::reload::ContentState>();
    ASSERT_TRUE(state.watch);
    EXPECT_EQ(state.watch->root, canonical);
    // The test sets no delay, so 250 milliseconds is what a watch gets by default.
    EXPECT_EQ(state.watch->debounce, quillon_core::Duration::from_millis(250));
}

TEST(InstallContent, ATileSetThatCannotBeBuiltFailsWithTheTileErrorsText) {
    ModsTree tree;
    tree.add_mod("core");
    // The definition is well formed and loads; the texture is missed only when the install builds
    // the tile sets. That is why the load is asserted to succeed first.
    tree.write_def("core", "tiles", "components: {\"TileSet\": (texture: \"missing.png\", tile: (16, 16))}");
    App app = engine_app();
    auto content = load_content(tree.setup());
    ASSERT_TRUE(content) << content.error()->display();
    auto installed = install_content(app, std::move(*content));
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error()->display().find("missing.png"), std::string::npos) << installed.error()->display();
    // After this failure the world must not hold the new definitions, or systems would see content
    // whose tile sets do not exist.
    EXPECT_FALSE(app.world().contains_resource<quillon::content::Defs>());
}

}  // namespace
