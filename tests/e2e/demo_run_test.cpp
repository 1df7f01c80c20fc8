// quillon_demo's runs over the repository's mods, as a tool or a user meets them: the
// headless summary line, the agent's JSON lines over pipes and scenario verdicts.
#include "quillon_test/process.hpp"
#include "quillon_test/temp_tree.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

using quillon_test::run_process;
using quillon_test::TempDir;
using ::testing::HasSubstr;
using Args = std::vector<std::string>;

quillon_test::ProcessResult demo(const Args& args, std::optional<std::string> stdin_text = std::nullopt) {
    quillon_test::ProcessOptions options;
    options.stdin_text = std::move(stdin_text);
    return run_process(QUILLON_DEMO_BINARY, args, options);
}

// The headless run's summary line.
const std::string HEADLESS_TEXT =
    "Headless complete: seed=(\\d+), ticks=(\\d+), game_seconds=(\\d+), game_ticks=(\\d+), checksum=([0-9a-f]{16})\n";

// The demo sprite spawn's line of the sprites scene, then the run's summary.
const std::regex SUMMARY("Loaded 1 mods, \\d+ defs; spawned 10000 entities\n" + HEADLESS_TEXT);

TEST(DemoRun, TheHeadlessLineReplaysAndDependsOnTheSeed) {
    const auto first = demo({"--headless"});
    const auto second = demo({"--headless"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    std::smatch match;
    ASSERT_TRUE(std::regex_match(first.out, match, SUMMARY)) << first.out;
    EXPECT_EQ(match[1], "42");
    EXPECT_EQ(match[2], "120");
    // 120 fixed steps of 1/60 s at 360 game seconds per real second: 11 strategic ticks.
    EXPECT_EQ(match[3], "660");
    EXPECT_EQ(match[4], "11");
    EXPECT_NE(match[5], "0000000000000000");
    EXPECT_EQ(first.out, second.out);
    EXPECT_THAT(first.err, HasSubstr("[INFO quillon_demo] Mod order: core\n"));
    EXPECT_THAT(first.err, HasSubstr("[INFO quillon_demo] Scripts: 1 loaded\n"));
    EXPECT_THAT(first.err, HasSubstr("[INFO quillon_demo] Content preview: speed="));

    const auto other = demo({"--headless", "--seed", "7"});
    ASSERT_EQ(other.exit_code, 0) << other.err;
    ASSERT_TRUE(std::regex_match(other.out, match, SUMMARY)) << other.out;
    EXPECT_EQ(match[1], "7");
    EXPECT_NE(other.out.substr(other.out.find("checksum=")), first.out.substr(first.out.find("checksum=")));
}

TEST(DemoRun, TicksSetsTheLengthOfAHeadlessRun) {
    const auto result = demo({"--headless", "--ticks", "300", "--seed", "3"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::smatch match;
    ASSERT_TRUE(std::regex_match(result.out, match, SUMMARY)) << result.out;
    EXPECT_EQ(match[2], "300");
    EXPECT_EQ(match[3], "1740");
    EXPECT_EQ(match[4], "29");
    // Every 120 game ticks the checksum is logged; 29 ticks log nothing.
    EXPECT_THAT(result.err, ::testing::Not(HasSubstr("Game tick")));
}

// The shipped script reads the named sprites and opens its hint window on the first game
// ticks, then closes it after 30 of them.
TEST(DemoRun, TheShippedScriptOpensAndClosesItsHint) {
    const auto result = demo({"--headless", "--ticks", "600", "--sprites", "10"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string shown = "[INFO quillon_script::scripts] [core:stage_hint] stage hint shown for 3 named sprites\n";
    const std::string closed = "[INFO quillon_script::scripts] [core:stage_hint] stage hint closed\n";
    const std::size_t at_shown = result.err.find(shown);
    ASSERT_NE(at_shown, std::string::npos) << result.err;
    EXPECT_NE(result.err.find(closed, at_shown), std::string::npos) << result.err;
    EXPECT_THAT(result.err, ::testing::Not(HasSubstr("ui::open of the unknown window")));
}

TEST(DemoRun, AClosedStandardInputEndsTheAgentRunWithNoCommandRead) {
    // The reader thread starts while other files are opened: none may take descriptor 0.
    for (int run = 0; run < 3; ++run) {
        quillon_test::ProcessOptions options;
        options.close_stdin = true;
        const auto result = quillon_test::run_process(QUILLON_DEMO_BINARY, {"--headless", "--console-stdio"}, options);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.out, "{\"type\":\"event\",\"event\":\"stdin\",\"state\":\"closed\"}\n") << run;
        EXPECT_EQ(result.err.find("unknown command"), std::string::npos) << result.err;
    }
}

TEST(DemoRun, TheAgentAnswersOverPipesAndEndsWithItsInput) {
    const auto result = demo({"--headless", "--console-stdio"}, "tick\nnope\n\npause\n");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < result.out.size();) {
        const std::size_t end = result.out.find('\n', at);
        lines.push_back(result.out.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), 4u) << result.out;
    // The reader hands lines over as they arrive, so how many frames pass before each answer,
    // and whether the end of the input is seen in the frame of the last line, varies.
    std::vector<std::string> results;
    std::size_t closed = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == "{\"type\":\"event\",\"event\":\"stdin\",\"state\":\"closed\"}") {
            ++closed;
        } else {
            results.push_back(lines[i]);
        }
    }
    EXPECT_EQ(closed, 1u);
    ASSERT_EQ(results.size(), 3u) << result.out;
    EXPECT_TRUE(std::regex_match(
        results[0], std::regex("\\{\"type\":\"result\",\"line\":\"tick\",\"ok\":true,\"lines\":\\[\\{\"level\":"
                               "\"info\",\"text\":\"frame=\\d+ sim_tick=\\d+ game_tick=\\d+ "
                               "game_seconds=\\d+ paused=false mode=Strategic multiplier=1\"\\}\\]\\}")))
        << results[0];
    EXPECT_EQ(results[1],
              "{\"type\":\"result\",\"line\":\"nope\",\"ok\":false,\"lines\":[{\"level\":\"error\",\"text\":\"unknown "
              "command \\\"nope\\\"; type help for the list\"},{\"level\":\"info\",\"text\":\"did you mean: mode\"}]}");
    EXPECT_EQ(results[2], "{\"type\":\"result\",\"line\":\"pause\",\"ok\":true,\"lines\":[]}");
    // Standard output holds the agent's lines only; the run's summary goes to the log.
    EXPECT_TRUE(std::regex_search(result.err, std::regex("\\[INFO quillon_demo\\] " + HEADLESS_TEXT))) << result.err;
    EXPECT_THAT(result.err, HasSubstr("[INFO quillon_demo] Loaded 1 mods, "));
}

// Every line an agent run writes on standard output is one JSON object, also when a
// scenario runs beside the agent; the summary and the verdict go to the log.
TEST(DemoRun, AnAgentRunWritesNothingButJsonLines) {
    TempDir temp;
    temp.write("pass.ron", "Scenario(name: \"quick\", steps: [WaitTicks(ticks: 30), Console(line: \"tick\")])\n");
    // The input stays open, so the scenario's verdict ends the run.
    quillon_test::ProcessOptions options;
    options.stdin_text = "tick\nhelp\nshow DemoState\nui.tree\n";
    options.on_out_line = [](std::string_view) { return quillon_test::ProcessReply{}; };
    options.kill_after = std::chrono::seconds(60);
    const auto result = run_process(
        QUILLON_DEMO_BINARY,
        {"--headless", "--console-stdio", "--sprites", "10", "--scenario", (temp / "pass.ron").string()}, options);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::size_t lines = 0;
    for (std::size_t at = 0; at < result.out.size(); ++lines) {
        const std::size_t end = result.out.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "an unfinished last line in " << result.out;
        const std::string line = result.out.substr(at, end - at);
        const auto parsed = nlohmann::json::parse(line, nullptr, false);
        EXPECT_TRUE(parsed.is_object()) << line;
        at = end + 1;
    }
    EXPECT_GE(lines, 3u) << result.out;
    EXPECT_THAT(result.out, HasSubstr(R"({"type":"event","event":"scenario","name":"quick","state":"passed")"));
    EXPECT_THAT(result.err, HasSubstr("[INFO quillon::agent] scenario 'quick' passed (2 steps)\n"));
    EXPECT_THAT(result.err, HasSubstr("[INFO quillon_demo] Headless complete: seed=42, "));
}

// Every resource a headless run's `resources` lists is one `show resource` shows, and the
// window's settings, which only a window has, are not among them.
TEST(DemoRun, TheHeadlessAgentListsTheResourcesItShows) {
    std::vector<std::string> listed;
    std::vector<std::string> refused;
    std::size_t shown = 0;
    quillon_test::ProcessOptions options;
    options.stdin_text = "resources\n";
    options.kill_after = std::chrono::seconds(60);
    options.on_out_line = [&](std::string_view line) -> quillon_test::ProcessReply {
        const auto parsed = nlohmann::json::parse(line, nullptr, false);
        if (!parsed.is_object() || parsed.value("type", "") != "result") return {};
        const std::string command = parsed.value("line", "");
        if (command == "resources") {
            std::string names = parsed["lines"][0]["text"];
            std::string lines;
            for (std::size_t at = 0; at < names.size();) {
                const std::size_t end = std::min(names.find(", ", at), names.size());
                listed.push_back(names.substr(at, end - at));
                lines += "show resource " + listed.back() + "\n";
                at = end + 2;
            }
            return {lines + "quit\n", true};
        }
        if (command.starts_with("show resource ")) {
            if (!parsed.value("ok", false)) refused.push_back(command);
            ++shown;
        }
        return {};
    };
    const auto result = run_process(QUILLON_DEMO_BINARY, {"--headless", "--console-stdio", "--sprites", "10"}, options);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_THAT(listed, ::testing::Contains("DemoState"));
    EXPECT_THAT(listed, ::testing::Not(::testing::Contains("WindowSettings")));
    EXPECT_EQ(shown, listed.size()) << result.out;
    EXPECT_TRUE(refused.empty()) << ::testing::PrintToString(refused);
}

// A paused clock takes no simulation ticks; a run driven by the agent keeps going (here for
// well over the 600 tickless frames that fail a plain headless run) until the agent quits.
TEST(DemoRun, AnAgentRunStaysUpWhileTheClockIsPaused) {
    const std::regex FRAME("\"text\":\"frame=(\\d+) sim_tick=(\\d+) ");
    std::optional<std::uint64_t> paused_frame;
    std::optional<std::uint64_t> paused_tick;
    std::uint64_t last_frame = 0;
    std::uint64_t last_tick = 0;
    quillon_test::ProcessOptions options;
    options.stdin_text = "pause\n";
    options.kill_after = std::chrono::seconds(60);
    // The agent answers a line per frame at most, so a batch of reads spans many frames.
    std::string reads;
    for (int i = 0; i < 100; ++i) reads += "tick\n";
    options.on_out_line = [&](std::string_view line) -> quillon_test::ProcessReply {
        if (line == "{\"type\":\"result\",\"line\":\"pause\",\"ok\":true,\"lines\":[]}") return {reads};
        std::match_results<std::string_view::const_iterator> match;
        if (!std::regex_search(line.begin(), line.end(), match, FRAME)) return {};
        last_frame = std::stoull(match[1].str());
        last_tick = std::stoull(match[2].str());
        if (!paused_frame) {
            paused_frame = last_frame;
            paused_tick = last_tick;
        }
        if (last_frame < *paused_frame + 1000) return {"tick\n"};
        return {"quit\n", true};
    };
    const auto result = run_process(QUILLON_DEMO_BINARY, {"--headless", "--console-stdio", "--sprites", "10"}, options);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    ASSERT_TRUE(paused_frame.has_value()) << result.out;
    EXPECT_GE(last_frame, *paused_frame + 1000);
    EXPECT_EQ(last_tick, *paused_tick);
    EXPECT_THAT(result.err, HasSubstr("[INFO quillon_demo] Headless complete: "));
}

// A run killed between an autosave's write and the end of its rotation leaves the new
// autosave in "auto-new": the next start moves it into "auto" and the older ones back,
// so the saves page lists the slots an autosave that ran to its end leaves.
TEST(DemoRun, TheStartFinishesAnAutosaveCutShort) {
    TempDir temp;
    temp.write("quillon_demo/saves/auto.qsav", "older");
    temp.write("quillon_demo/saves/auto-new.qsav", "newest");
    quillon_test::ProcessOptions options;
    options.env = {{"XDG_DATA_HOME", temp.path().string()}};
    const auto result = run_process(QUILLON_DEMO_BINARY, {"--headless", "--ticks", "2", "--sprites", "10"}, options);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_THAT(result.err,
                HasSubstr("[INFO quillon_demo::saves] The last autosave had been cut short; it is now 'auto'"));
    EXPECT_EQ(quillon_test::read_file(temp / "quillon_demo/saves/auto.qsav"), "newest");
    EXPECT_EQ(quillon_test::read_file(temp / "quillon_demo/saves/auto-1.qsav"), "older");
    EXPECT_FALSE(std::filesystem::exists(temp / "quillon_demo/saves/auto-new.qsav"));
}

// Under a file-size limit below the sprites scene's save (about 33 KB) the save fails with
// the system's "File too large" instead of the process ending (by SIGXFSZ, left at its
// default in the child), nothing is left of it in the saves folder, and the game goes on:
// the next command is answered and the run ends normally with its input.
TEST(DemoRun, ASavePastTheFileSizeLimitFailsAndTheGameGoesOn) {
    TempDir temp;
    quillon_test::ProcessOptions options;
    options.env = {{"XDG_DATA_HOME", temp.path().string()}};
    options.stdin_text = "save quick\ntick\n";
    options.file_size_limit = 20000;
    const auto result = run_process(QUILLON_DEMO_BINARY, {"--headless", "--console-stdio"}, options);
    ASSERT_EQ(result.signal, 0) << result.err;
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr(R"({"type":"result","line":"save quick","ok":false,"lines":[{"level":"error",)"
                                      R"("text":"save io error: storage 'quick.qsav': File too large"}]})"));
    EXPECT_THAT(result.out, HasSubstr(R"({"type":"result","line":"tick","ok":true,)"));
    const std::filesystem::path saves = temp / "quillon_demo/saves";
    std::vector<std::string> left;
    if (std::filesystem::exists(saves)) {
        for (const auto& entry : std::filesystem::directory_iterator(saves)) {
            left.push_back(entry.path().filename().string());
        }
    }
    EXPECT_EQ(left, std::vector<std::string>{});
}

// A save killed during its write leaves its temporary file: the next start removes those
// of slot files in the saves folder, and nothing else.
TEST(DemoRun, TheStartRemovesWhatSavesCutShortLeft) {
    TempDir temp;
    const std::vector<std::string> removed = {"quillon_demo/saves/.quillon-write-quick.qsav.tmp",
                                              "quillon_demo/saves/.quillon-write-auto-new.qsav.tmp"};
    const std::vector<std::string> kept = {"quillon_demo/saves/.quillon-write-notes.txt.tmp",
                                           "quillon_demo/saves/old/.quillon-write-quick.qsav.tmp",
                                           "quillon_demo/.quillon-write-quick.qsav.tmp"};
    for (const std::string& file : removed) temp.write(file, "half a save");
    for (const std::string& file : kept) temp.write(file, "kept");
    quillon_test::ProcessOptions options;
    options.env = {{"XDG_DATA_HOME", temp.path().string()}};
    const auto result = run_process(QUILLON_DEMO_BINARY, {"--headless", "--ticks", "2", "--sprites", "10"}, options);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_THAT(result.err, HasSubstr("[INFO quillon_demo::saves] Removed the unfinished file of a save of 'auto' cut "
                                      "short\n[INFO quillon_demo::saves] Removed the unfinished file of a save of "
                                      "'quick' cut short\n"));
    for (const std::string& file : removed) EXPECT_FALSE(std::filesystem::exists(temp / file)) << file;
    for (const std::string& file : kept) EXPECT_TRUE(std::filesystem::exists(temp / file)) << file;
}

// A saves folder that cannot be looked into is said to be so, and nothing is said about an
// autosave cut short that no one can know of.
TEST(DemoRun, ASavesFolderThatCannotBeExaminedIsNamedAsSuch) {
    quillon_test::ProcessOptions options;
    options.env = {{"XDG_DATA_HOME", "/dev/null/x"}};
    const auto result = run_process(QUILLON_DEMO_BINARY, {"--headless", "--ticks", "2", "--sprites", "10"}, options);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_THAT(result.err, HasSubstr("[WARN quillon_demo::saves] The saves folder could not be examined: save io "
                                      "error: storage '': Not a directory\n"));
    EXPECT_THAT(result.err, ::testing::Not(HasSubstr("cut short")));
}

// Without a user data folder the saves go to the working directory's "saves", which the
// start says once; a headless run asked to reload says that it will not.
TEST(DemoRun, TheStartSaysWhatItWillNotDoAsAsked) {
    TempDir temp;
    quillon_test::ProcessOptions options;
    options.env = {{"HOME", ""}, {"XDG_DATA_HOME", ""}, {"XDG_CONFIG_HOME", ""}};
    options.working_dir = temp.path();
    options.stdin_text = "save quick\n";
    const auto result =
        run_process(QUILLON_DEMO_BINARY, {"--headless", "--console-stdio", "--sprites", "10", "--hot-reload"}, options);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string saves_warning =
        "[WARN quillon_demo::saves] Neither HOME nor XDG_DATA_HOME with XDG_CONFIG_HOME "
        "is set: saves go to " +
        (std::filesystem::canonical(temp.path()) / "saves").string() + ", in the current directory\n";
    EXPECT_THAT(result.err, HasSubstr(saves_warning));
    EXPECT_EQ(result.err.find(saves_warning), result.err.rfind(saves_warning)) << "said once";
    EXPECT_TRUE(std::filesystem::exists(temp / "saves/quick.qsav")) << result.out;
    EXPECT_THAT(result.err, HasSubstr("[WARN quillon_demo] --hot-reload watches the mods folder in a window only; "
                                      "this headless run does not reload\n"));
}

TEST(DemoRun, ScenariosEndTheRunWithTheirVerdict) {
    TempDir temp;
    temp.write("pass.ron",
               "Scenario(name: \"smoke\", timeout_ticks: 600, steps: [WaitTicks(ticks: 10), Console(line: "
               "\"pause\"), WaitFrames(frames: 2), Resume, Speed(multiplier: 2), WaitGameTicks(ticks: 3)])\n");
    temp.write("fail.ron",
               "Scenario(name: \"broken\", steps: [WaitTicks(ticks: 2), ExpectResource(name: \"NoSuchThing\", "
               "field: \"x\", eq: \"1\")])\n");
    temp.write("bad.ron", "Scenario(name: \"bad\", steps: [Jump])\n");

    const auto passed = demo({"--headless", "--scenario", (temp / "pass.ron").string()});
    EXPECT_EQ(passed.exit_code, 0) << passed.err;
    EXPECT_THAT(passed.out, HasSubstr("Headless complete: seed=42, "));
    EXPECT_TRUE(passed.out.ends_with("\nscenario 'smoke' passed (6 steps)\n")) << passed.out;

    // A failed scenario ends with its verdict and error; no summary line reads as a completed run.
    const auto failed = demo({"--headless", "--scenario", (temp / "fail.ron").string()});
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_THAT(failed.out, HasSubstr("scenario 'broken' failed: step 1: "));
    EXPECT_THAT(failed.out, ::testing::Not(HasSubstr("Headless complete")));
    EXPECT_THAT(failed.err, HasSubstr("Error: step 1: "));
    EXPECT_THAT(failed.err, ::testing::Not(HasSubstr("Headless complete")));

    const auto refused = demo({"--headless", "--scenario", (temp / "bad.ron").string()});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_THAT(refused.err, HasSubstr("Error: " + (temp / "bad.ron").string() + ": 1:"));
}

// A scenario that keeps the clock paused for longer than the 600 tickless frames that fail a
// plain headless run still passes: its own timeout is its guard.
TEST(DemoRun, AScenarioMayPauseForMoreThanSixHundredFrames) {
    TempDir temp;
    temp.write("pause.ron",
               "Scenario(name: \"long pause\", timeout_ticks: 600, steps: [WaitTicks(ticks: 5), Pause, "
               "WaitFrames(frames: 700), Resume, WaitTicks(ticks: 5)])\n");
    const auto result = demo({"--headless", "--sprites", "10", "--scenario", (temp / "pause.ron").string()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(result.out.ends_with("\nscenario 'long pause' passed (5 steps)\n")) << result.out;
    EXPECT_THAT(result.err, ::testing::Not(HasSubstr("stalled")));
}

// Hostile input on the agent's standard input: a line that is not UTF-8 and one of 2 MiB
// are answered with errors and reading goes on; "pause" and "step 1" sent together leave
// the clock paused after the step.
TEST(DemoRun, TheAgentRefusesBadLinesAndGoesOn) {
    const std::string not_utf8 =
        R"({"type":"result","line":"bad)"
        "\xef\xbf\xbd"
        R"j( line","ok":false,"lines":[{"level":"error","text":"line refused: not UTF-8 (invalid utf-8 sequence of 1 bytes from index 3)"}]})j";
    const std::string too_long =
        R"({"type":"result","line":")" + std::string(64, 'x') +
        R"(","ok":false,"lines":[{"level":"error","text":"line refused: longer than 1048576 bytes"}]})";
    std::vector<std::string> seen;
    std::optional<std::string> tick_after_step;
    quillon_test::ProcessOptions options;
    options.stdin_text = "bad\xff line\n" + std::string(2 << 20, 'x') + "\npause\nstep 1\n";
    options.kill_after = std::chrono::seconds(60);
    options.on_out_line = [&](std::string_view line) -> quillon_test::ProcessReply {
        seen.emplace_back(line);
        if (line.starts_with(R"({"type":"event","event":"step",)")) return {"tick\n"};
        if (line.starts_with(R"({"type":"result","line":"tick",)")) {
            tick_after_step = std::string(line);
            return {"quit\n", true};
        }
        return {};
    };
    const auto result = run_process(QUILLON_DEMO_BINARY, {"--headless", "--console-stdio", "--sprites", "10"}, options);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    ASSERT_GE(seen.size(), 5u) << result.out.substr(0, 2000);
    EXPECT_EQ(seen[0], not_utf8);
    EXPECT_EQ(seen[1], too_long);
    EXPECT_EQ(seen[2], R"({"type":"result","line":"pause","ok":true,"lines":[]})");
    EXPECT_EQ(
        seen[3],
        R"({"type":"result","line":"step 1","ok":true,"lines":[{"level":"info","text":"stepping 1 game ticks"}]})")
        << "a step of the default count";
    EXPECT_THAT(seen[4],
                ::testing::MatchesRegex(R"(\{"type":"event","event":"step","target":[0-9]+,"resumed":false\})"));
    ASSERT_TRUE(tick_after_step.has_value()) << result.out.substr(0, 2000);
    EXPECT_THAT(*tick_after_step, HasSubstr(" paused=true "));
}

// A reader of standard output that goes away fails the agent's writes (logged once), and
// the run still ends normally at the end of its input instead of dying of SIGPIPE.
TEST(DemoRun, TheAgentSurvivesAClosedOutputPipe) {
    std::string input;
    for (int i = 0; i < 50; ++i) input += "tick\n";
    quillon_test::ProcessOptions options;
    options.stdin_text = input;
    // `true` exits at once, so the demo's standard output is a pipe without a reader.
    const auto result =
        run_process("/bin/sh",
                    {"-c", "( \"$0\" --headless --console-stdio --sprites 10; echo \"demo exit $?\" >&2 ) | true",
                     QUILLON_DEMO_BINARY},
                    options);
    EXPECT_THAT(result.err, HasSubstr("demo exit 0\n"));
    const std::string warning = "agent output failed: Broken pipe";
    const std::size_t first = result.err.find(warning);
    ASSERT_NE(first, std::string::npos) << result.err;
    EXPECT_EQ(result.err.find(warning, first + 1), std::string::npos) << "logged once";
}

}  // namespace
