// The modding guide's example mod beside the core mod, as docs/modding.md runs it: the demo
// loads both, spawns the example's character, runs its script on entering a scene and
// again after a hot reload of an edited definition, and the character's name translates
// in English and German.
#include "quillon_test/process.hpp"
#include "quillon_test/temp_tree.hpp"

#include <quillon_localization/loading.hpp>
#include <quillon_mods/ordering.hpp>
#include <quillon_vfs/dir_source.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using quillon_test::TempDir;
using ::testing::HasSubstr;

// A mods folder holding the core mod and the example, as the guide's walkthrough sets it up.
fs::path mods_with_example(const TempDir& temp) {
    const fs::path mods = temp / "mods";
    const fs::path source(QUILLON_DEMO_MODS_DIR);
    fs::create_directories(mods);
    fs::copy(source / "core", mods / "core", fs::copy_options::recursive);
    fs::copy(source / "examples" / "hello", mods / "hello", fs::copy_options::recursive);
    return mods;
}

TEST(ModsExample, TheExampleRunsBesideTheCoreModAndReloadsWhileRunning) {
    TempDir temp;
    const fs::path mods = mods_with_example(temp);
    quillon_test::ProcessOptions options;
    options.kill_after = std::chrono::seconds(90);
    // Once the watcher runs and the script has run on entering the first scene, the
    // character's definition is edited; the reload spawns the scene again, the script runs
    // a second time with its state kept, and closing the agent's input ends the run.
    bool watching = false;
    bool edited = false;
    options.on_err_line = [&](std::string_view line) {
        if (line.find("Hot reload watches ") != std::string_view::npos) watching = true;
        if (watching && !edited && line.find("[hello:greet] scene 1 ") != std::string_view::npos) {
            edited = true;
            temp.write("mods/hello/defs/wanderer.ron",
                       "(id: \"hello:wanderer\", components: {\n"
                       "    \"Transform2d\": (),\n"
                       "    \"SpriteVisual\": (sprite: \"hello:badge\", flip: (true, false)),\n"
                       "    \"DisplayName\": (key: \"hello:wanderer\"),\n"
                       "})\n");
        }
        return line.find("[hello:greet] scene 2 ") != std::string_view::npos ||
               line.find("Hot reload failed") != std::string_view::npos;
    };
    const auto result = quillon_test::run_process(
        QUILLON_DEMO_BINARY, {"--hot-reload", "--console-stdio", "--sprites", "10", mods.string()}, options);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_FALSE(result.timed_out) << result.err;
    EXPECT_THAT(result.err, HasSubstr("[INFO quillon_demo] Mod order: core -> hello\n"));
    EXPECT_THAT(result.err, HasSubstr("[INFO quillon_demo] Scripts: 2 loaded\n"));
    EXPECT_THAT(result.err, HasSubstr("[INFO quillon_demo] Spawned hello:wanderer at (0, 0), label=hello:wanderer\n"));
    EXPECT_THAT(result.err, HasSubstr("Hot reload applied: 1 changed, 0 added, 0 removed definitions"));
    // The script finds the character lined up with the core mod's three.
    const std::regex greeted(
        "\\[INFO quillon_script::scripts\\] \\[hello:greet\\] scene 1 \\(SceneLoaded\\): the wanderer stands at "
        "\\(-?\\d+\\.0, 0\\.0\\)\n[\\s\\S]*\\[hello:greet\\] scene 2 \\(SceneLoaded\\): the wanderer stands at");
    EXPECT_TRUE(std::regex_search(result.err, greeted)) << result.err;
    EXPECT_THAT(result.err, ::testing::Not(HasSubstr("ERROR")));

    // The name the character's label shows, through the demo's own translation loader.
    auto source = quillon_vfs::DirSource::create(mods);
    ASSERT_TRUE(source) << source.error().to_string();
    auto set = quillon_mods::ordering::discover_mods(*source);
    ASSERT_TRUE(set) << set.error().to_string();
    auto l10n =
        quillon_localization::load_fluent_resources(*set->source, quillon_localization::locale_dirs(*set), "en", "en");
    ASSERT_TRUE(l10n) << l10n.error().to_string();
    EXPECT_EQ(l10n->text("hello:wanderer"), "Wanderer");
    ASSERT_TRUE(l10n->set_locale("de"));
    EXPECT_EQ(l10n->text("hello:wanderer"), "Wanderin");
}

// The guide shows every file of the example as it is, comments left out: each file's other
// lines appear in the guide as one block.
TEST(ModsExample, TheGuideShowsEveryFileOfTheExample) {
    const std::string guide = quillon_test::read_file(QUILLON_DOCS_DIR "/modding.md");
    const fs::path example = fs::path(QUILLON_DEMO_MODS_DIR) / "examples" / "hello";
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(example)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        std::istringstream text(quillon_test::read_file(entry.path()));
        std::string shown;
        for (std::string line; std::getline(text, line);) {
            const auto first = line.find_first_not_of(' ');
            if (first != std::string::npos && (line.compare(first, 2, "//") == 0 || line[first] == '#')) continue;
            shown += line + "\n";
        }
        EXPECT_NE(guide.find(shown), std::string::npos) << entry.path() << " is not shown as it is:\n" << shown;
    }
    EXPECT_EQ(files, 8u);
}

}  // namespace
