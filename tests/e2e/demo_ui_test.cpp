// quillon_demo's game UI in a real window under Xvfb: the ui scene's capture shows the
// widget gallery, and the automation agent, speaking JSON lines over the demo's standard
// input and output, finds a gallery button in the UI tree, activates it and reads the
// text the button changed.
#include "quillon_render/texture_files.hpp"
#include "quillon_test/process.hpp"
#include "quillon_test/temp_tree.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

TEST(DemoUi, TheAgentActivatesAGalleryButtonAndReadsWhatItChanged) {
    // The gallery's "Click me" button runs "gallery:noop", which sets the gallery's status
    // text; the tree is read until the button shows, then again until the text shows.
    constexpr std::string_view BUTTON = R"(- Button \"Click me\")";
    constexpr std::string_view STATUS = R"(\"Button clicked\")";
    constexpr int MAX_TREES = 600;
    int trees = 0;
    bool button_seen = false, activated = false, status_seen = false;
    std::string activation;
    quillon_test::ProcessOptions options;
    options.stdin_text = "ui.tree\n";
    options.kill_after = std::chrono::seconds(60);
    options.on_out_line = [&](std::string_view line) -> ProcessReply {
        if (is_result_of(line, "ui.activate Click me")) {
            activation = std::string(line);
            return {"ui.tree\n"};
        }
        if (!is_result_of(line, "ui.tree")) return {};
        if (++trees >= MAX_TREES) return {"", true};
        if (activated) {
            status_seen = line.find(STATUS) != std::string_view::npos;
            return status_seen ? ProcessReply{"", true} : ProcessReply{"ui.tree\n"};
        }
        if (line.find(BUTTON) == std::string_view::npos) return {"ui.tree\n"};
        button_seen = activated = true;
        // Before the click the status is empty.
        EXPECT_EQ(line.find(STATUS), std::string_view::npos) << line;
        return {"ui.activate Click me\n"};
    };
    const auto result =
        run_process(QUILLON_DEMO_BINARY, {"--console-stdio", "--scene", "ui", "--sprites", "3"}, options);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_FALSE(result.timed_out) << result.err;
    EXPECT_TRUE(button_seen) << "after " << trees << " trees:\n" << tail(result.out);
    EXPECT_EQ(activation, R"({"type":"result","line":"ui.activate Click me","ok":true,"lines":[]})");
    EXPECT_TRUE(status_seen) << "after " << trees << " trees:\n" << tail(result.out);
    EXPECT_THAT(result.err, HasSubstr("UI action 'gallery:noop' from core:ui_gallery"));
}

}  // namespace
