// Loading content from small mods trees: what a load yields, and each way it fails with the
// failing service's message.
#include "quillon/content_load.hpp"

#include "mods_tree.hpp"

#include "quillon/engine_registry.hpp"

#include <quillon_test/log_capture.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

using quillon::content::load_content;
using quillon::content::ReloadSetup;
using quillon::testing::ModsTree;

using quillon::testing::DEJAVU;

TEST(LoadContent, LoadsTheModsInOrderWithTheirDefinitionsAndReport) {
    ModsTree tree;
    // The version has a pre-release and a build part, and both must come through to the mod
    // entries unchanged.
    tree.add_mod("core", "1.4.0-rc.1+7");
    // The manifest is written by hand for its load_after line. By name alone alpha would come
    // before core, so finding core first shows that the order follows the dependency.
    tree.dir.write("alpha/mod.toml", "id = \"alpha\"\nversion = \"2.0.0\"\nload_after = [\"core\"]\n");
    tree.write_def("core", "crate", "components: {\"Transform2d\": (x: 1)}");
    tree.write_def("alpha", "barrel", "components: {\"Visibility\": Hidden}");
    auto content = load_content(tree.setup());
    ASSERT_TRUE(content) << content.error()->display();
    EXPECT_EQ(content->report.mods, (std::vector<std::string>{"core", "alpha"}));
    EXPECT_EQ(content->report.def_count, 2u);
    EXPECT_TRUE(content->defs.find("core:crate"));
    EXPECT_TRUE(content->defs.find("alpha:barrel"));
    EXPECT_EQ(quillon::content::loaded_mod_entries(content->mods),
              (std::vector<quillon::content::LoadedModEntry>{{"core", "1.4.0-rc.1+7"}, {"alpha", "2.0.0"}}));
    // No UI and no audio content: neither is loaded.
    EXPECT_FALSE(content->ui);
    EXPECT_FALSE(content->audio);
}

TEST(LoadContent, ExactlyTheListedModsWhenAModListIsGiven) {
    ModsTree tree;
    tree.add_mod("core");
    tree.add_mod("extras");
    // The unlisted mod has a definition of its own, so a count of 0 shows that its content is left
    // out along with its name.
    tree.write_def("extras", "barrel", "components: {}");
    ReloadSetup setup = tree.setup();
    setup.settings.mod_list = std::vector<std::string>{"core"};
    auto content = load_content(std::move(setup));
    ASSERT_TRUE(content) << content.error()->display();
    EXPECT_EQ(content->report.mods, std::vector<std::string>{"core"});
    EXPECT_EQ(content->report.def_count, 0u);
}

TEST(LoadContent, LoadsTheFontsOfFontDefs) {
    ModsTree tree;
    tree.add_mod("core");
    // copy_file does not create missing folders, so the target folder has to exist first.
    std::filesystem::create_directories(tree.dir / "core/assets/fonts");
    // The path in a font definition is relative to the mod's assets folder: "fonts/sans.ttf" is
    // core/assets/fonts/sans.ttf on disk.
    std::filesystem::copy_file(DEJAVU, tree.dir / "core/assets/fonts/sans.ttf");
    tree.write_def("core", "font", "components: {\"FontDef\": (family: \"DejaVu Sans\", path: \"fonts/sans.ttf\")}");
    auto content = load_content(tree.setup());
    ASSERT_TRUE(content) << content.error()->display();
    EXPECT_TRUE(content->text.has_family("DejaVu Sans"));
}

TEST(LoadContent, FontsComeFromTheModsOverTheExtraFontFolders) {
    ModsTree tree;
    tree.add_mod("core");
    // The system folder holds the font; a mod's file of the same path would win over it.
    tree.write_def("core", "font",
                   "components: {\"FontDef\": (family: \"DejaVu Sans\", path: \"dejavu/DejaVuSans.ttf\")}");
    ReloadSetup setup = tree.setup();
    // The first folder does not exist and has to be passed over without an error. The second is
    // two levels above the font file, so that the definition's "dejavu/DejaVuSans.ttf" resolves
    // below it.
    setup.settings.font_dirs = {tree.dir / "missing", std::filesystem::path(DEJAVU).parent_path().parent_path()};
    auto content = load_content(std::move(setup));
    ASSERT_TRUE(content) << content.error()->display();
    EXPECT_TRUE(content->text.has_family("DejaVu Sans"));
    // No UI font is set by the test; the family comes from the only font definition loaded.
    EXPECT_EQ(content->ui_font_family, "DejaVu Sans");
    // Without the folder the same definition names a file no layer has.
    auto without = load_content(tree.setup());
    ASSERT_FALSE(without);
    EXPECT_NE(without.error()->display().find("font 'dejavu/DejaVuSans.ttf'"), std::string::npos);
}

TEST(LoadContent, BindingsTextIsAppliedInPlaceOfTheFile) {
    ModsTree tree;
    tree.add_mod("core");
    tree.write_def("core", "jump", "components: {\"ActionDef\": (kind: Button)}");
    tree.write_def("core", "jump_key", "components: {\"BindingDef\": (action: \"core:jump\", source: Key(Space))}");
    // Version 9 is refused when this file is read, as a failure case below shows. The load can
    // therefore succeed only if the text takes the file's place and the file is not applied as
    // well.
    tree.dir.write("user/bindings.ron", "Overrides(version: 9, bindings: {})");
    ReloadSetup setup = tree.setup();
    setup.settings.bindings = tree.dir / "user/bindings.ron";
    // Overrides are keyed by the id of the binding definition, not by the action: core:jump_key
    // moves from Space to KeyJ.
    setup.settings.bindings_text = "Overrides(version: 1, bindings: {\"core:jump_key\": (source: Some(Key(KeyJ)))})";
    auto content = load_content(std::move(setup));
    ASSERT_TRUE(content) << content.error()->display();
    // One binding, not two: the override changes the source of the existing binding and adds none
    // beside it. The check also guards the index below.
    ASSERT_EQ(content->input_map.bindings.size(), 1u);
    EXPECT_EQ(content->input_map.bindings[0].source,
              quillon_input::mapping::InputSource(quillon_input::mapping::Key::KeyJ));
}

TEST(LoadContent, AGivenEngineRegistryIsUsedInPlaceOfACollectedOne) {
    ModsTree tree;
    tree.add_mod("core");
    tree.write_def("core", "crate", "components: {\"Transform2d\": (x: 1)}");
    // An empty registry knows no engine type: the definition's component is unknown.
    auto content = load_content(tree.setup(), {.engine_registry = quillon_defs::registry::ComponentRegistry{}});
    ASSERT_FALSE(content);
    EXPECT_NE(content.error()->display().find("unregistered component 'Transform2d'"), std::string::npos);
    // The same tree loads once the registry holds the engine types, so the failure above comes
    // from the empty registry and not from the definition.
    EXPECT_TRUE(load_content(tree.setup(), {.engine_registry = quillon::content::collect_engine_registry().value()}));
}

// One way to break a load that would otherwise succeed.
struct FailureCase {
    std::string name;
    // Runs after the core mod and the setup exist, so it can overwrite a file, add one or change a
    // setting.
    std::function<void(ModsTree&, ReloadSetup&)> arrange;
    // Only a part of the expected text, matched anywhere in it, because full messages can hold the
    // path of the temporary tree, which differs from run to run.
    std::string message;
};

TEST(LoadContent, EachFailureIsTheFailingServicesMessage) {
    // The first case writes over the manifest that add_mod made, leaving an id and no version.
    const std::vector<FailureCase> cases{
        {"bad manifest", [](ModsTree& t, ReloadSetup&) { t.dir.write("core/mod.toml", "id = \"core\"\n"); },
         "[mod core] core/mod.toml:1:1: missing field `version`"},
        {"definition syntax",
         [](ModsTree& t, ReloadSetup&) {
             // The text is 28 characters long, so the position 1:29 in the expected message is
             // just past its end, where the closing brackets are missing.
             t.dir.write(ModsTree::def_path("core", "a"), "(id: \"core:a\", components: {");
         },
         "[mod core] core/defs/a.ron:1:29"},
        {"unknown component", [](ModsTree& t, ReloadSetup&) { t.write_def("core", "a", "components: {\"Nope\": ()}"); },
         "unregistered component 'Nope'"},
        {"font file missing",
         [](ModsTree& t, ReloadSetup&) {
             // The file is absent from every layer, and the message has to lead back to the
             // definition and its component as well as to the path.
             t.write_def("core", "font", "components: {\"FontDef\": (family: \"X\", path: \"fonts/none.ttf\")}");
         },
         "(components.FontDef): font 'fonts/none.ttf': "},
        {"input map",
         [](ModsTree& t, ReloadSetup&) {
             // The space is what makes the context invalid, since it is not among the characters
             // that the message lists.
             t.write_def("core", "jump", "components: {\"ActionDef\": (kind: Button, context: \"bad context\")}");
         },
         "expected a nonempty context name using ASCII letters, digits, _ . : -"},
        {"binding overrides",
         [](ModsTree& t, ReloadSetup& s) {
             t.dir.write("user/bindings.ron", "Overrides(version: 9, bindings: {})");
             s.settings.bindings = t.dir / "user/bindings.ron";
         },
         "user/bindings.ron: input overrides: unsupported version (expected 1)"},
        {"binding overrides the game read",
         [](ModsTree&, ReloadSetup& s) {
             // The overrides come as text here, so there is no file to name. bindings_name
             // supplies the name that the error puts in front, and no file has to exist at that
             // path.
             s.settings.bindings_text = "(";
             s.settings.bindings_name = "/home/player/keys.ron";
         },
         "/home/player/keys.ron: input overrides: 1:"},
        {"binding overrides too large",
         [](ModsTree& t, ReloadSetup& s) {
             // The file is sparse, so its 8 GiB need hardly any disk space; the limit is 1048576
             // bytes, or 1 MiB. The cast matters because 8 shifted left by 30 does not fit a
             // 32-bit int.
             t.dir.sparse("user/bindings.ron", std::uint64_t{8} << 30);
             s.settings.bindings = t.dir / "user/bindings.ron";
         },
         "bindings.ron: file is larger than the limit of 1048576 bytes"},
        {"translations", [](ModsTree& t, ReloadSetup&) { t.dir.write("core/locales/en/ui/main.ftl", "hello = {\n"); },
         "core/locales/en/ui/main.ftl"},
        {"registrar",
         [](ModsTree&, ReloadSetup& s) {
             // A registrar supplied by the game stops the load when it refuses, and its own text
             // reaches the caller.
             s.registrars.push_back([](quillon_defs::registry::ComponentRegistry&)
                                        -> quillon::Expected<void, quillon_defs::registry::RegistryError> {
                 return quillon::unexpected(quillon_defs::registry::RegistryError("game types refused"));
             });
         },
         "game types refused"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a fresh tree, so the files broken by one cannot make the next one fail.
        ModsTree tree;
        tree.add_mod("core");
        ReloadSetup setup = tree.setup();
        c.arrange(tree, setup);
        quillon_test::LogCapture log;
        auto content = load_content(std::move(setup));
        ASSERT_FALSE(content);
        EXPECT_NE(content.error()->display().find(c.message), std::string::npos) << content.error()->display();
    }
}

TEST(LoadInputMap, LogsEachConflictAndStillReturnsTheMap) {
    ModsTree tree;
    tree.add_mod("core");
    tree.write_def("core", "jump", "components: {\"ActionDef\": (kind: Button)}");
    // The two definitions differ only in their ids. Both put the Space key on the same action,
    // which is enough to count as a conflict.
    tree.write_def("core", "a_space", "components: {\"BindingDef\": (action: \"core:jump\", source: Key(Space))}");
    tree.write_def("core", "b_space", "components: {\"BindingDef\": (action: \"core:jump\", source: Key(Space))}");
    // The capture must exist before the load, because the conflicts are logged while the input map
    // is built.
    quillon_test::LogCapture log;
    auto content = load_content(tree.setup());
    ASSERT_TRUE(content) << content.error()->display();
    const auto conflicts = std::count_if(log.lines.begin(), log.lines.end(), [](const std::string& line) {
        // The action names no context, and its conflict is reported under 'gameplay'.
        return line.starts_with("WARN quillon::content Input binding conflict in 'gameplay': ");
    });
    // Two bindings on one key form one pair and give one warning, not one for each binding.
    EXPECT_EQ(conflicts, 1);
    // No overrides were given, so nothing about them may be logged either.
    EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                            [](const std::string& line) { return line.find("Input override") != std::string::npos; }),
              0);
}

}  // namespace
