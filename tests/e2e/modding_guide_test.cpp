// The modding guide's claims (docs/modding.md), each checked on a copy of its example mod
// beside the core mod in headless runs: the errors and warnings it quotes, the window and
// its button, the game tick, the rows and columns of a query, what a missing translation
// shows and where a save is written. The windowed run with hot reload is
// mods_example_test.cpp.
#include "quillon_test/process.hpp"
#include "quillon_test/temp_tree.hpp"

#include <quillon_localization/loading.hpp>
#include <quillon_mods/ordering.hpp>
#include <quillon_vfs/dir_source.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using quillon_test::ProcessResult;
using quillon_test::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;

// A mods folder holding the core mod and a copy of the example, as the guide sets it up.
struct GuideMods {
    TempDir temp;
    fs::path mods = temp / "mods";

    GuideMods() {
        const fs::path source(QUILLON_DEMO_MODS_DIR);
        fs::create_directories(mods);
        fs::copy(source / "core", mods / "core", fs::copy_options::recursive);
        fs::copy(source / "examples" / "hello", mods / "hello", fs::copy_options::recursive);
    }
    std::string read(const std::string& path) { return quillon_test::read_file(mods / path); }
    void write(const std::string& path, const std::string& text) { temp.write("mods/" + path, text); }
    // Replaces the first `from` of the file by `to`; the text must hold it.
    void edit(const std::string& path, std::string_view from, std::string_view to) {
        std::string text = read(path);
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << path << " holds no " << from;
        text.replace(at, from.size(), to);
        write(path, text);
    }

    // A headless run of 120 fixed steps (two seconds of game time at speed 1).
    ProcessResult run(std::vector<std::pair<std::string, std::string>> env = {}) {
        quillon_test::ProcessOptions options;
        options.env = std::move(env);
        return quillon_test::run_process(QUILLON_DEMO_BINARY, {"--headless", "--sprites", "10", mods.string()},
                                         options);
    }

    // A headless run driven by the agent: each command is sent once the previous one's
    // result has come; "tick" lets a frame pass. Returns the run and each command's result.
    struct Conversation {
        ProcessResult result;
        std::vector<nlohmann::json> results;
        // The texts of the result of the `i`-th command, one per line.
        std::string text(std::size_t i) const {
            std::string joined;
            for (const auto& line : results.at(i)["lines"]) joined += line["text"].get<std::string>() + "\n";
            return joined;
        }
    };
    Conversation converse(std::vector<std::string> commands,
                          std::vector<std::pair<std::string, std::string>> env = {}) {
        Conversation conversation;
        commands.push_back("quit");
        std::size_t sent = 1;
        quillon_test::ProcessOptions options;
        options.env = std::move(env);
        options.stdin_text = commands.front() + "\n";
        options.on_out_line = [&](std::string_view line) -> quillon_test::ProcessReply {
            const auto parsed = nlohmann::json::parse(line, nullptr, false);
            if (parsed.is_discarded() || parsed.value("type", "") != "result") return {};
            conversation.results.push_back(parsed);
            if (sent == commands.size()) return {"", true};
            return {commands[sent++] + "\n", sent == commands.size()};
        };
        conversation.result = quillon_test::run_process(
            QUILLON_DEMO_BINARY, {"--headless", "--console-stdio", "--sprites", "10", mods.string()}, options);
        return conversation;
    }
};

std::vector<std::string> ticks(std::size_t n) { return std::vector<std::string>(n, "tick"); }

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The guide's table of errors: each ends the start-up with its text.
TEST(ModdingGuide, EachErrorOfTheTableEndsTheStartUpWithItsText) {
    struct Case {
        std::string name;
        std::function<void(GuideMods&)> edit;
        std::string error;
    };
    const std::string other_mod = "id = \"other\"\nversion = \"1.0.0\"\n\n[dependencies]\nhello = \"^0.1\"\n";
    const std::vector<Case> cases = {
        {"script_api as a number",
         [](GuideMods& m) { m.edit("hello/mod.toml", "script_api = \"1\"", "script_api = 1"); },
         "[mod hello] hello/mod.toml:5:14 (script_api): invalid type: integer `1`, expected a string"},
        {"a misspelt field", [](GuideMods& m) { m.edit("hello/defs/badge.ron", "(texture:", "(textur:"); },
         "[mod hello] hello/defs/badge.ron:3:19 (components.SpriteDef.textur): Unexpected field named `textur` in "
         "`SpriteDef`, expected one of `texture`, `rect`, `origin`, or `size` instead"},
        {"a misspelt texture id",
         [](GuideMods& m) { m.edit("hello/defs/badge.ron", "\"hello:badge_texture\"", "\"hello:badge_textur\""); },
         "[mod hello] hello/defs/badge.ron:3:18 (components.SpriteDef.texture): no texture definition or file "
         "'hello:badge_textur'"},
        {"a stroke on a line",
         [](GuideMods& m) {
             m.edit("hello/defs/badge_texture.ron", "(shape: Circle(center: (8.0, 8.0), radius: 2.0), fill:",
                    "(shape: Line(from: (0.0, 0.0), to: (16.0, 16.0), width: 2.0), stroke: Some((color: (0.0, 0.0, "
                    "0.0, 1.0), width: 1.0)), fill:");
         },
         "layers[1].stroke is not supported on Line/Polyline"},
        {"a dependency of another version",
         [](GuideMods& m) { m.edit("hello/mod.toml", "core = \"^0.1\"", "core = \"^9.1\""); },
         "[mod hello] hello/mod.toml:1:1 (dependencies.core): mod 'hello' requires 'core' ^9.1, installed 0.1.0"},
        {"a missing dependency",
         [](GuideMods& m) { m.edit("hello/mod.toml", "core = \"^0.1\"", "core = \"^0.1\"\nmissing = \"^1\""); },
         "[mod hello] hello/mod.toml:1:1 (dependencies.missing): mod 'hello' requires missing mod 'missing' (^1)"},
        {"a cycle",
         [&](GuideMods& m) {
             m.write("other/mod.toml", other_mod);
             m.edit("hello/mod.toml", "core = \"^0.1\"", "core = \"^0.1\"\nother = \"^1\"");
         },
         "[mod hello] hello/mod.toml:1:1 (dependencies/load_after): mod load-order cycle: hello -> other -> hello"},
        {"a syntax error in a script",
         [](GuideMods& m) { m.edit("hello/scripts/greet.rhai", "entered += 1;", "entered += ;"); },
         "script 'hello:greet' (4:16): hello/scripts/greet.rhai: Unexpected ';'"},
        {"a permission the manifest does not request",
         [](GuideMods& m) { m.edit("hello/mod.toml", "request = [\"world.read\", \"ui\"]", "request = [\"ui\"]"); },
         "script 'hello:greet': permission 'world.read' is not requested in mod.toml of 'hello'"},
        {"a module used without its permission",
         [](GuideMods& m) {
             m.edit("hello/defs/greet.ron", "permissions: [\"world.read\", \"ui\"]", "permissions: [\"ui\"]");
         },
         "script 'hello:greet': uses 'world::' without the permission 'world.read'"},
    };
    for (const Case& c : cases) {
        GuideMods mods;
        c.edit(mods);
        const ProcessResult result = mods.run();
        EXPECT_EQ(result.exit_code, 1) << c.name << "\n" << result.err;
        EXPECT_THAT(result.err, HasSubstr("Error: game setup: ")) << c.name;
        EXPECT_THAT(result.err, HasSubstr(c.error)) << c.name << "\n" << result.err;
    }
    // A script's loading error is logged, then ends the start-up: it shows twice.
    GuideMods mods;
    mods.edit("hello/scripts/greet.rhai", "entered += 1;", "entered += ;");
    const ProcessResult result = mods.run();
    EXPECT_THAT(result.err, HasSubstr("[ERROR quillon_demo::scripting] script 'hello:greet' (4:16): "
                                      "hello/scripts/greet.rhai: Unexpected ';'\nError: game setup: script "
                                      "'hello:greet' (4:16): hello/scripts/greet.rhai: Unexpected ';'"));
}

// The guide's table of warnings: the run goes on; a missing translation shows its key.
TEST(ModdingGuide, EachWarningOfTheTableLetsTheRunGoOn) {
    GuideMods mods;
    mods.write("hello/locales/en/hello/names.ftl",
               mods.read("hello/locales/en/hello/names.ftl") + "keeper = { -nope } Lamplighter { $who }\n");
    mods.edit("hello/mod.toml", "script_api = \"1\"\n", "");
    mods.edit("hello/defs/greet.ron", "permissions: [\"world.read\", \"ui\"],",
              "permissions: [\"world.read\", \"ui\"],\n        budget: Some((operations: 9000000)),");
    mods.edit("hello/locales/en/hello/note.ftl", "note-body = The wanderer walks in the row of characters.\n", "");
    const auto talk = mods.converse(ticks(5) + std::vector<std::string>{"ui.tree"});
    ASSERT_EQ(talk.result.exit_code, 0) << talk.result.err;
    const std::string& err = talk.result.err;
    EXPECT_THAT(err, HasSubstr("[WARN quillon_demo] [mod hello] hello/locales/en/hello/names.ftl:3:12: "
                               "'hello:keeper' refers to the unknown term '-nope'\n"));
    EXPECT_THAT(err, Not(HasSubstr("'$who'"))) << "variables are given per call";
    EXPECT_THAT(err, HasSubstr("[WARN quillon_demo::scripting] script 'hello:greet': mod.toml of 'hello' declares "
                               "no script_api; the script is loaded for script API 1\n"));
    EXPECT_THAT(err, HasSubstr("[WARN quillon_demo::scripting] script 'hello:greet': budget of 9000000 operations "
                               "is above the limit of 5000000; the limit is used\n"));
    EXPECT_THAT(err, HasSubstr("translation 'hello:note-body' is missing in en\n"));
    EXPECT_THAT(talk.text(5), HasSubstr("Text \"[hello:note-body]\" [hello:note/0.1]"));

    // A message with an unknown reference cannot be formatted: it shows as its key.
    auto source = quillon_vfs::DirSource::create(mods.mods);
    ASSERT_TRUE(source) << source.error().to_string();
    auto set = quillon_mods::ordering::discover_mods(*source);
    ASSERT_TRUE(set) << set.error().to_string();
    auto l10n =
        quillon_localization::load_fluent_resources(*set->source, quillon_localization::locale_dirs(*set), "en", "en");
    ASSERT_TRUE(l10n) << l10n.error().to_string();
    EXPECT_EQ(l10n->text("hello:keeper"), "[hello:keeper]");
}

// The walkthrough's window: opened by its definition's id, its texts translated, its
// button's action handed to the script of that `UiAction`, which closes it.
TEST(ModdingGuide, TheNoteWindowOpensAndItsButtonReachesItsScript) {
    GuideMods mods;
    const auto talk = mods.converse(ticks(5) + std::vector<std::string>{"ui.tree", "ui.activate Wave"} + ticks(3) +
                                    std::vector<std::string>{"ui.tree"});
    ASSERT_EQ(talk.result.exit_code, 0) << talk.result.err;
    EXPECT_THAT(talk.text(5), HasSubstr("- Region \"Hello\" [hello:note]\n"
                                        "  - Text \"Hello\" [hello:note/0.0]\n"
                                        "  - Text \"The wanderer walks in the row of characters.\" [hello:note/0.1]\n"
                                        "  - Button \"Wave\" [hello:note/wave] actionable\n"));
    EXPECT_THAT(talk.result.err, HasSubstr("[INFO quillon_script::scripts] [hello:wave] hello:note reported "
                                           "hello:wave\n"));
    EXPECT_THAT(talk.text(10), Not(HasSubstr("[hello:note]"))) << "the script closed it";
}

// A game tick is 60 game seconds; `Every(ticks: 5, key: …)` runs on every fifth of them.
TEST(ModdingGuide, AGameTickIsSixtyGameSeconds) {
    GuideMods mods;
    mods.write("hello/defs/ticker.ron",
               "(id: \"hello:ticker\", components: {\"ScriptDef\": (source: \"scripts/ticker.rhai\", trigger: "
               "Tick(Every(ticks: 5, key: \"patrol\")))})\n");
    mods.write("hello/scripts/ticker.rhai",
               "fn run(args) { log::info(`tick ${args.tick} at ${args.seconds} s, delta ${args.delta}`); }\n");
    const ProcessResult result = mods.run();
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // Two seconds at 6 ticks per second: 11 ticks (the first one a sixth of a second in).
    EXPECT_THAT(result.out, HasSubstr("game_seconds=660, game_ticks=11,"));
    std::vector<std::string> runs;
    std::size_t at = 0;
    while ((at = result.err.find("[hello:ticker] ", at)) != std::string::npos) {
        const std::size_t end = result.err.find('\n', at);
        runs.push_back(result.err.substr(at + 15, end - at - 15));
        at = end;
    }
    ASSERT_EQ(runs.size(), 2u) << result.err;
    for (const std::string& run : runs) EXPECT_THAT(run, ::testing::EndsWith("delta 60"));
    // Five ticks apart: 300 game seconds.
    EXPECT_NE(runs[0], runs[1]);

    // In tactical mode a tick is a round of 6 game seconds, one real second (60 frames):
    // frames pass between the agent's lines too, so the rounds are counted by frame.
    const auto talk = mods.converse(std::vector<std::string>{"tick", "mode tactical", "tick"} + ticks(120));
    ASSERT_EQ(talk.result.exit_code, 0) << talk.result.err;
    const auto number = [&](std::size_t i, std::string_view name) {
        const std::string text = talk.text(i);
        const std::size_t at = text.find(std::string(name) + "=");
        return std::stoll(text.substr(at + name.size() + 1));
    };
    EXPECT_THAT(talk.text(122), HasSubstr("mode=Tactical"));
    const long long seconds = number(122, "game_seconds") - number(2, "game_seconds");
    const long long frames = number(122, "frame") - number(2, "frame");
    EXPECT_EQ(seconds % 6, 0) << talk.text(2) << talk.text(122);
    EXPECT_LE(std::llabs(seconds / 6 - frames / 60), 1) << talk.text(2) << talk.text(122);
    EXPECT_GE(frames, 120);
}

// A script is switched off after three failures in a row, or after 8 failures among its
// last 16 calls however they alternate with successes.
TEST(ModdingGuide, FailingScriptsAreSwitchedOffByEitherRule) {
    GuideMods mods;
    for (const char* name : {"broken", "flaky"}) {
        mods.write(std::string("hello/defs/") + name + ".ron",
                   std::string("(id: \"hello:") + name + "\", components: {\"ScriptDef\": (source: \"scripts/" + name +
                       ".rhai\", trigger: Tick(EveryTick))})\n");
    }
    mods.write("hello/scripts/broken.rhai", "fn run(args) { throw \"always\"; }\n");
    mods.write("hello/scripts/flaky.rhai", "fn run(args) { if args.tick % 2 == 1 { throw \"odd\"; } }\n");
    // Ten seconds: 60 game ticks, more than the 16 calls of the second rule.
    const ProcessResult result = quillon_test::run_process(
        QUILLON_DEMO_BINARY, {"--headless", "--ticks", "600", "--sprites", "10", mods.mods.string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_THAT(result.err, HasSubstr("[WARN quillon_script::host] script 'hello:broken' is switched off after 3 "
                                      "failures in a row\n"));
    // The failures on odd ticks: the 8th comes with the 15th call.
    EXPECT_THAT(result.err, HasSubstr("[WARN quillon_script::host] script 'hello:flaky' is switched off after 8 "
                                      "failures in its last 15 calls\n"));
    // Off is off: no failure of either is logged after its switch-off.
    for (const char* name : {"broken", "flaky"}) {
        const std::size_t off = result.err.find(std::string("script 'hello:") + name + "' is switched off");
        ASSERT_NE(off, std::string::npos);
        EXPECT_EQ(result.err.find(std::string("hello:") + name, off + 20), std::string::npos) << name;
    }
}

// The rows of a query and their columns, as the guide's example uses them.
TEST(ModdingGuide, TheGuidesColumnExampleRuns) {
    GuideMods mods;
    mods.edit("hello/mod.toml", "request = [\"world.read\", \"ui\"]",
              "request = [\"world.read\", \"world.write\", \"ui\"]");
    mods.write("hello/defs/columns.ron",
               "(id: \"hello:columns\", components: {\"ScriptDef\": (source: \"scripts/columns.rhai\", trigger: "
               "Hook(SceneLoaded), permissions: [\"world.write\"])})\n");
    // The guide's lines, in a script of their own.
    const std::string guide = quillon_test::read_file(QUILLON_DOCS_DIR "/modding.md");
    const std::size_t start = guide.find("let rows = world::query([\"DisplayName\", \"Transform2d\"]);\nlet x");
    ASSERT_NE(start, std::string::npos);
    const std::string lines = guide.substr(start, guide.find("```", start) - start);
    mods.write("hello/scripts/columns.rhai", "fn run(args) {\n" + lines + "}\n");
    const ProcessResult result = mods.run();
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // The core mod's three characters and the wanderer, 140 units apart from -140.
    EXPECT_THAT(result.err, HasSubstr("[hello:columns] 2 of 4 stand right of 0, the farthest at 280.0\n"));
    EXPECT_THAT(result.err, Not(HasSubstr("WARN quillon_script::host")));
}

// F5 writes the slot "quick" into the user's data directory, and nothing else is written.
TEST(ModdingGuide, AQuickSaveIsWrittenUnderTheUsersDataDirectory) {
    GuideMods mods;
    const fs::path data = mods.temp / "data";
    const auto talk = mods.converse(ticks(3) + std::vector<std::string>{"input.key F5 tap"} + ticks(3),
                                    {{"XDG_DATA_HOME", data.string()}});
    ASSERT_EQ(talk.result.exit_code, 0) << talk.result.err;
    std::vector<std::string> written;
    for (const auto& entry : fs::recursive_directory_iterator(data)) {
        if (entry.is_regular_file()) written.push_back(fs::relative(entry.path(), data).string());
    }
    EXPECT_EQ(written, std::vector<std::string>{"quillon_demo/saves/quick.qsav"});
}

}  // namespace
