// quillon_demo's game UI in a real window under Xvfb: the ui scene's capture shows the
// widget gallery, and the automation agent, speaking JSON lines over the demo's standard
// input and output, finds a gallery button in the UI tree, activates it and reads the
// text the button changed, switches the gallery's tabs by title and by path, and sees the
// statistics key open and close its window; every line it writes is one JSON object.
#include "quillon_render/texture_files.hpp"
#include "quillon_test/process.hpp"
#include "quillon_test/temp_tree.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using quillon_test::ProcessReply;
using quillon_test::run_process;
using quillon_test::TempDir;
using ::testing::HasSubstr;

// The RGB pixels of a capture of `scene`, or the failure.
struct Capture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

std::optional<Capture> capture_scene(const std::string& scene) {
    TempDir temp;
    const std::string path = (temp / "frame.png").string();
    const auto result = run_process(QUILLON_DEMO_BINARY, {"--capture", path, "--scene", scene, "--sprites", "3"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_THAT(result.err, HasSubstr("[INFO quillon_demo::scenes] Scene: " + scene + "\n"));
    if (result.exit_code != 0) return std::nullopt;
    const std::string bytes = quillon_test::read_file(temp / "frame.png");
    auto image = quillon_render::atlas::decode_texture_image(
        1024, 1, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "frame");
    EXPECT_TRUE(image) << image.error().to_string();
    if (!image) return std::nullopt;
    Capture capture{image->width, image->height, {}};
    for (std::size_t i = 0; i + 3 < image->pixels.size(); i += 4) {
        capture.pixels.push_back(std::uint32_t{image->pixels[i]} << 16 | std::uint32_t{image->pixels[i + 1]} << 8 |
                                 image->pixels[i + 2]);
    }
    return capture;
}

TEST(DemoUi, TheUiScenesCaptureShowsTheGalleryOverTheScene) {
    const auto gallery = capture_scene("ui");
    const auto sprites = capture_scene("sprites");
    ASSERT_TRUE(gallery && sprites);
    ASSERT_EQ(gallery->pixels.size(), sprites->pixels.size());
    // Not one flat colour: the page's panels, texts and widgets.
    const std::set<std::uint32_t> colours(gallery->pixels.begin(), gallery->pixels.end());
    EXPECT_GE(colours.size(), 16u);
    // The gallery covers most of the window, where the sprites scene shows its stage bar and
    // its sprites.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < gallery->pixels.size(); ++i) differing += gallery->pixels[i] != sprites->pixels[i];
    EXPECT_GT(differing, gallery->pixels.size() / 4) << differing << " of " << gallery->pixels.size();
}

// The agent's answer to one console line: its JSON line, when the line is a result of `command`.
bool is_result_of(std::string_view line, std::string_view command) {
    return line.starts_with("{\"type\":\"result\",\"line\":\"" + std::string(command) + "\"");
}

// The last few thousand bytes of an output, for failure messages.
std::string tail(const std::string& out) { return out.substr(out.size() - std::min<std::size_t>(out.size(), 4000)); }

// One stage of a conversation with the agent: the UI tree is read until it holds
// `wait_for` and lacks `wait_gone` (either may be empty), then `then_send` (if any) is sent.
// A `retry` command is sent again after every `RETRY_TREES` reads that did not reach the
// stage (a key press can fall into a frame without a fixed step and pass unseen).
struct Stage {
    std::string wait_for;
    std::string wait_gone;
    std::string then_send;
    std::string retry;
};

constexpr int RETRY_TREES = 30;

struct Conversation {
    quillon_test::ProcessResult result;
    // How many stages were reached, and the agent's answers to the commands sent.
    std::size_t reached = 0;
    std::vector<std::string> answers;
    int trees = 0;
    // Standard output lines that are not one JSON object (there should be none).
    std::vector<std::string> not_json;
};

// Runs the demo with `args` and the agent on its standard input and output, through
// `stages` in order; the input closes (ending the run) after the last stage or after a few
// hundred tree reads.
Conversation converse(std::vector<std::string> args, const std::vector<Stage>& stages) {
    constexpr int MAX_TREES = 600;
    Conversation talk;
    int waiting = 0;  // reads of the tree since the current stage began
    std::set<std::string> commands;
    for (const Stage& stage : stages) {
        if (!stage.then_send.empty()) commands.insert(stage.then_send);
        if (!stage.retry.empty()) commands.insert(stage.retry);
    }
    const auto next_read = [&]() -> ProcessReply {
        const bool done = talk.reached == stages.size();
        return {done ? "" : "ui.tree\n", done};
    };
    quillon_test::ProcessOptions options;
    options.stdin_text = "ui.tree\n";
    options.kill_after = std::chrono::seconds(60);
    options.on_out_line = [&](std::string_view line) -> ProcessReply {
        if (!nlohmann::json::parse(line, nullptr, false).is_object()) talk.not_json.emplace_back(line);
        for (const std::string& command : commands) {
            if (!is_result_of(line, command)) continue;
            talk.answers.emplace_back(line);
            return next_read();
        }
        if (!is_result_of(line, "ui.tree")) return {};
        if (++talk.trees >= MAX_TREES) return {"", true};
        const Stage& stage = stages[talk.reached];
        const bool holds = stage.wait_for.empty() || line.find(stage.wait_for) != std::string_view::npos;
        const bool lacks = stage.wait_gone.empty() || line.find(stage.wait_gone) == std::string_view::npos;
        if (!holds || !lacks) {
            if (!stage.retry.empty() && ++waiting % RETRY_TREES == 0) return {stage.retry + "\n"};
            return {"ui.tree\n"};
        }
        ++talk.reached;
        waiting = 0;
        if (!stage.then_send.empty()) return {stage.then_send + "\n"};
        return next_read();
    };
    talk.result = run_process(QUILLON_DEMO_BINARY, args, options);
    EXPECT_EQ(talk.result.exit_code, 0) << talk.result.err;
    EXPECT_FALSE(talk.result.timed_out) << talk.result.err;
    EXPECT_EQ(talk.reached, stages.size()) << "after " << talk.trees << " trees:\n" << tail(talk.result.out);
    EXPECT_EQ(talk.not_json, std::vector<std::string>{});
    EXPECT_THAT(talk.result.err, HasSubstr("[INFO quillon_demo] Window loop exited\n"));
    return talk;
}

// The answer of a command that succeeded without output.
std::string ok_answer(std::string_view command) {
    return "{\"type\":\"result\",\"line\":\"" + std::string(command) + "\",\"ok\":true,\"lines\":[]}";
}

TEST(DemoUi, TheAgentActivatesAGalleryButtonAndReadsWhatItChanged) {
    // The gallery's "Click me" button runs "gallery:noop", which sets the gallery's status
    // text: the tree shows the button with no status, then, after the click, the status.
    const std::string button = R"(- Button \"Click me\")";
    const std::string status = R"(\"Button clicked\")";
    const Conversation talk = converse({"--console-stdio", "--scene", "ui", "--sprites", "3"},
                                       {{button, status, "ui.activate Click me", ""}, {status, "", "", ""}});
    EXPECT_EQ(talk.answers, std::vector<std::string>{ok_answer("ui.activate Click me")});
    EXPECT_THAT(talk.result.err, HasSubstr("UI action 'gallery:noop' from core:ui_gallery"));
}

TEST(DemoUi, TheAgentSelectsGalleryTabsByTitleAndByPath) {
    // Tabs, radio options and text fields show their visible text in the tree; a tab is
    // activated by its title and by its path within the window.
    const std::string choosers = R"(- Tab \"Choosers\" [core:ui_gallery/tabs.tab.1] actionable selected=)";
    const std::string controls = R"(- Tab \"Controls\" [core:ui_gallery/tabs.tab.0] actionable selected=)";
    const std::string text_field = R"(- TextBox \"Type something\" [core:ui_gallery/input] text=\"\")";
    const std::string language = R"(- RadioButton \"Deutsch\" [core:ui_gallery/lang.1] actionable)";
    const Conversation talk = converse({"--console-stdio", "--scene", "ui", "--sprites", "3"},
                                       {{controls + "true", "", "", ""},
                                        {text_field, language, "ui.activate Choosers", ""},
                                        {choosers + "true", text_field, "", ""},
                                        {language, "", "ui.activate tabs.tab.0", ""},
                                        {controls + "true", language, "", ""}});
    EXPECT_EQ(talk.answers,
              (std::vector<std::string>{ok_answer("ui.activate Choosers"), ok_answer("ui.activate tabs.tab.0")}));
}

TEST(DemoUi, TheStatisticsKeyOpensAndClosesTheStatisticsWindow) {
    // F2 is "core:ui_stats_toggle": in a scene of the stage bar, one press shows the
    // statistics and the next hides them.
    const std::string bar = R"(- Button \"Stats\")";
    const std::string stats = R"(- Region \"Statistics\")";
    const std::string press = "input.key F2 tap";
    const Conversation talk = converse({"--console-stdio", "--scene", "collision", "--sprites", "3"},
                                       {{bar, stats, press, ""}, {stats, "", press, press}, {bar, stats, "", press}});
    EXPECT_GE(talk.answers.size(), 2u);
    for (const std::string& answer : talk.answers) EXPECT_EQ(answer, ok_answer(press));
}

}  // namespace
