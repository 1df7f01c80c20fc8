// The modding guide's example mod beside the core mod, as docs/modding.md runs it: the demo
// loads both, spawns the example's character, runs its script on entering a scene, answers
// the note window's button, runs the script again after a hot reload of an edited
// definition but not after one of a script or a translation alone, and the character's name
// translates in English and German.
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

// How often `part` stands in `text`.
std::size_t count(const std::string& text, std::string_view part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

TEST(ModsExample, TheExampleRunsBesideTheCoreModAndReloadsWhileRunning) {
    TempDir temp;
    const fs::path mods = mods_with_example(temp);
    // A script of the test's own that says when a reload was applied.
    temp.write("mods/hello/defs/reloaded.ron",
               "(id: \"hello:reloaded\", components: {\"ScriptDef\": (source: \"scripts/reloaded.rhai\", "
               "trigger: Hook(ModsReloaded))})\n");
    temp.write("mods/hello/scripts/reloaded.rhai", "fn run(args) { log::info(`reload applied (${args.hook})`); }\n");
    // The run, step by step: once the watcher runs and the script has run on entering the
    // first scene, the note's button is pressed; its script answers, and the character's
    // definition is edited: the reload spawns the scene again and the script runs a second
    // time with its state kept. Then the script and a translation are edited: that reload
    // spawns nothing, and the script runs again only when the next scene with the
    // characters (the saves page) is entered. The
    // agent's lines are answered one frame at a time ("tick") between the steps.
    enum class Step { Start, Waved, Respawned, Reloaded, Entered, Done };
    Step step = Step::Start;
    bool watching = false;
    bool greeted = false;
    bool waved = false;
    bool respawned = false;
    int reloads = 0;
    int frames_after_reload = 0;
    bool entered = false;
    quillon_test::ProcessOptions options;
    options.kill_after = std::chrono::seconds(90);
    options.stdin_text = "tick\n";
    options.on_err_line = [&](std::string_view line) {
        watching = watching || line.find("Hot reload watches ") != std::string_view::npos;
        greeted = greeted || line.find("[hello:greet] scene 1 ") != std::string_view::npos;
        waved = waved || line.find("[hello:wave] hello:note reported hello:wave") != std::string_view::npos;
        respawned = respawned || line.find("[hello:greet] scene 2 ") != std::string_view::npos;
        reloads += line.find("Hot reload applied") != std::string_view::npos;
        entered = entered || line.find("[hello:greet] edited scene 3 ") != std::string_view::npos;
        return line.find("Hot reload failed") != std::string_view::npos;
    };
    options.on_out_line = [&](std::string_view line) -> quillon_test::ProcessReply {
        if (line.find("\"type\":\"result\"") == std::string_view::npos) return {};
        switch (step) {
            case Step::Start:
                if (!watching || !greeted) break;
                step = Step::Waved;
                return {"ui.activate Wave\n"};
            case Step::Waved:
                // The window may not be laid out yet in the frame the script opened it.
                if (!waved && line.find("\"line\":\"ui.activate Wave\",\"ok\":false") != std::string_view::npos) {
                    return {"ui.activate Wave\n"};
                }
                if (!waved) break;
                step = Step::Respawned;
                temp.write("mods/hello/defs/wanderer.ron",
                           "(id: \"hello:wanderer\", components: {\n"
                           "    \"Transform2d\": (),\n"
                           "    \"SpriteVisual\": (sprite: \"hello:badge\", flip: (true, false)),\n"
                           "    \"DisplayName\": (key: \"hello:wanderer\"),\n"
                           "})\n");
                break;
            case Step::Respawned: {
                if (!respawned || reloads < 1) break;
                step = Step::Reloaded;
                std::string script = quillon_test::read_file(mods / "hello/scripts/greet.rhai");
                script.replace(script.find("`scene "), 7, "`edited scene ");
                temp.write("mods/hello/scripts/greet.rhai", script);
                temp.write("mods/hello/locales/en/hello/names.ftl",
                           quillon_test::read_file(mods / "hello/locales/en/hello/names.ftl") +
                               "keeper = { -nope } Lamplighter { $who }\n");
                break;
            }
            case Step::Reloaded:
                // A few frames after the reload, with no scene entered, the next scene.
                if (reloads < 2 || ++frames_after_reload < 30) break;
                step = Step::Entered;
                return {"ui.activate Saves\n"};
            case Step::Entered:
                if (!entered) break;
                step = Step::Done;
                return {"quit\n", true};
            case Step::Done: return {};
        }
        return {"tick\n"};
    };
    const auto result = quillon_test::run_process(
        QUILLON_DEMO_BINARY, {"--hot-reload", "--console-stdio", "--sprites", "10", mods.string()}, options);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_FALSE(result.timed_out) << result.err;
    EXPECT_EQ(step, Step::Done) << result.err;
    const std::string& err = result.err;
    EXPECT_THAT(err, HasSubstr("[INFO quillon_demo] Mod order: core -> hello\n"));
    EXPECT_THAT(err, HasSubstr("[INFO quillon_demo] Scripts: 4 loaded\n"));
    EXPECT_THAT(err, HasSubstr("[INFO quillon_demo] Spawned hello:wanderer at (0, 0), label=hello:wanderer\n"));
    EXPECT_THAT(err, HasSubstr("[INFO quillon_script::scripts] [hello:wave] hello:note reported hello:wave\n"));
    EXPECT_THAT(err, HasSubstr("Hot reload applied: 1 changed, 0 added, 0 removed definitions"));
    // The script finds the character lined up with the core mod's three.
    const std::regex greeted_twice(
        "\\[INFO quillon_script::scripts\\] \\[hello:greet\\] scene 1 \\(SceneLoaded\\): the wanderer stands at "
        "\\(-?\\d+\\.0, 0\\.0\\)\n[\\s\\S]*\\[hello:greet\\] scene 2 \\(SceneLoaded\\): the wanderer stands at");
    EXPECT_TRUE(std::regex_search(err, greeted_twice)) << err;
    // The second reload changed no definition: it spawned nothing and ran no SceneLoaded
    // script; the edited script ran when the saves scene was entered, its state kept.
    const std::size_t first = err.find("Hot reload applied");
    const std::size_t second = err.find("Hot reload applied", first + 1);
    ASSERT_NE(second, std::string::npos) << err;
    EXPECT_THAT(err.substr(second), ::testing::StartsWith("Hot reload applied: 0 changed, 0 added, 0 removed"));
    const std::size_t scene = err.find("Scene: saves", second);
    ASSERT_NE(scene, std::string::npos) << err;
    EXPECT_THAT(err.substr(second, scene - second), ::testing::Not(HasSubstr("[hello:greet]")));
    EXPECT_THAT(err.substr(scene), HasSubstr("[hello:greet] edited scene 3 (SceneLoaded)"));
    // Both reloads ran the ModsReloaded script, and the second warned of the unknown term.
    EXPECT_EQ(count(err, "[hello:reloaded] reload applied (ModsReloaded)"), 2u) << err;
    EXPECT_THAT(err.substr(first, second - first),
                HasSubstr("[WARN quillon::content] [mod hello] hello/locales/en/hello/names.ftl:3:12: 'hello:keeper' "
                          "refers to the unknown term '-nope'\n"));
    EXPECT_THAT(err, ::testing::Not(HasSubstr("ERROR")));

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
    EXPECT_EQ(files, 13u);
}

}  // namespace
