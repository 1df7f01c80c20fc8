// quillon_demo's game UI in a real window under Xvfb: the ui scene's capture shows the
// widget gallery, and the automation agent, speaking JSON lines over the demo's standard
// input and output, finds a gallery button in the UI tree, activates it and reads the
// text the button changed, switches the gallery's tabs by title and by path, and sees the
// statistics key open and close its window; every line it writes is one JSON object.
#include "quillon_render/texture_files.hpp"
#include "quillon_test/process.hpp"
#include "quillon_test/temp_tree.hpp"

#include "agent_conversation.hpp"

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

using quillon_e2e::Conversation;
using quillon_e2e::converse;
using quillon_e2e::ok_answer;
using quillon_e2e::WINDOW_END;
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

TEST(DemoUi, TheAgentActivatesAGalleryButtonAndReadsWhatItChanged) {
    // The gallery's "Click me" button runs "gallery:noop", which sets the gallery's status
    // text: the tree shows the button with no status, then, after the click, the status.
    const std::string button = R"(- Button \"Click me\")";
    const std::string status = R"(\"Button clicked\")";
    const Conversation talk = converse(WINDOW_END, {"--console-stdio", "--scene", "ui", "--sprites", "3"},
                                       {{button, status, "ui.activate Click me", ""}, {status, "", "", ""}});
    EXPECT_EQ(talk.answers, std::vector<std::string>{ok_answer("ui.activate Click me")});
    EXPECT_THAT(talk.result.err, HasSubstr("UI action 'gallery:noop' from core:ui_gallery"));
}

TEST(DemoUi, TheAgentSelectsGalleryTabsByTitleAndByPath) {
    // Tabs, radio options and text fields show their visible text in the tree; a tab is
    // activated by its title and by its path within the window.
    const std::string choosers = R"(- Tab \"Choosers\" [core:ui_gallery/tabs.tab.1] actionable selected=)";
    const std::string controls = R"(- Tab \"Controls\" [core:ui_gallery/tabs.tab.0] actionable selected=)";
    const std::string text_field = R"(- TextBox \"Type something\" [core:ui_gallery/input] actionable text=\"\")";
    const std::string language = R"(- RadioButton \"Deutsch\" [core:ui_gallery/lang.1] actionable)";
    const Conversation talk = converse(WINDOW_END, {"--console-stdio", "--scene", "ui", "--sprites", "3"},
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
    const Conversation talk = converse(WINDOW_END, {"--console-stdio", "--scene", "collision", "--sprites", "3"},
                                       {{bar, stats, press, ""}, {stats, "", press, press}, {bar, stats, "", press}});
    EXPECT_GE(talk.answers.size(), 2u);
    for (const std::string& answer : talk.answers) EXPECT_EQ(answer, ok_answer(press));
}

}  // namespace
