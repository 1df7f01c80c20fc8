// quillon_demo as a player meets it, in its default 960 × 540 window under Xvfb: the
// automation agent, over the demo's standard input and output, takes a screenshot of the
// tweens scene, finds the coins where they are drawn, clicks one there and sees it hop in
// a later screenshot (a click on a coin under the top bar would reach the UI instead).
#include "quillon_render/texture_files.hpp"
#include "quillon_test/process.hpp"
#include "quillon_test/temp_tree.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using quillon_test::ProcessReply;
using quillon_test::TempDir;

// A coin's pixels on screen: its bounding box and centre.
struct Blob {
    std::uint32_t left = 0, top = 0, right = 0, bottom = 0;
    std::size_t pixels = 0;
    float centre_x() const { return (static_cast<float>(left) + static_cast<float>(right)) / 2.0f; }
    float centre_y() const { return (static_cast<float>(top) + static_cast<float>(bottom)) / 2.0f; }
};

// The golden discs of a screenshot: connected runs of the coins' hue (also while a picked
// coin fades) large enough to be a coin rather than a glyph of the top bar's yellow
// frame-rate text; the squares are pink to blue.
std::vector<Blob> coins_in(const std::string& png) {
    auto image = quillon_render::atlas::decode_texture_image(
        4096, 1, std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()), "screenshot");
    EXPECT_TRUE(image) << image.error().to_string();
    if (!image) return {};
    const std::uint32_t w = image->width, h = image->height;
    const auto golden = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* p = &image->pixels[(std::size_t(y) * w + x) * 4];
        return p[0] >= 120 && p[0] >= p[2] + 60 && p[1] >= p[2] + 40;
    };
    std::vector<bool> seen(std::size_t(w) * h, false);
    std::vector<Blob> blobs;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            if (seen[std::size_t(y) * w + x] || !golden(x, y)) continue;
            Blob blob{x, y, x, y, 0};
            std::vector<std::pair<std::uint32_t, std::uint32_t>> todo{{x, y}};
            seen[std::size_t(y) * w + x] = true;
            while (!todo.empty()) {
                const auto [px, py] = todo.back();
                todo.pop_back();
                ++blob.pixels;
                blob.left = std::min(blob.left, px);
                blob.right = std::max(blob.right, px);
                blob.top = std::min(blob.top, py);
                blob.bottom = std::max(blob.bottom, py);
                const std::pair<int, int> steps[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
                for (const auto& [dx, dy] : steps) {
                    const int nx = static_cast<int>(px) + dx, ny = static_cast<int>(py) + dy;
                    if (nx < 0 || ny < 0 || nx >= static_cast<int>(w) || ny >= static_cast<int>(h)) continue;
                    const std::size_t at = std::size_t(ny) * w + std::size_t(nx);
                    if (seen[at] || !golden(nx, ny)) continue;
                    seen[at] = true;
                    todo.emplace_back(nx, ny);
                }
            }
            if (blob.pixels >= 200) blobs.push_back(blob);
        }
    }
    return blobs;
}

bool is_screenshot_event(std::string_view line) {
    return line.starts_with("{\"type\":\"event\",\"event\":\"screenshot\"");
}

bool is_step_event(std::string_view line) { return line.starts_with("{\"type\":\"event\",\"event\":\"step\","); }

// The coin of `shown` nearest to `coin` across.
Blob same_coin(const std::vector<Blob>& shown, const Blob& coin) {
    return *std::min_element(shown.begin(), shown.end(), [&](const Blob& a, const Blob& b) {
        return std::abs(a.centre_x() - coin.centre_x()) < std::abs(b.centre_x() - coin.centre_x());
    });
}

// The demo in the tweens scene with its clock paused: a screenshot shows the coins at rest;
// a click on one, then game ticks stepped one at a time with a screenshot after each, until
// the clicked coin has been seen above its place and back on it. The hop runs on simulated
// time, which a step advances by as much as the frames around its game tick last (a sixth
// of a second on average, next to nothing after a slow frame, the whole 0.3 s hop at worst),
// so the test steps until it sees the hop rather than expecting it after a fixed count, and
// clicks again when the coin sat still for three steps (a hop that started and ended
// within one step). The coins that were not clicked stay where they were throughout.
TEST(DemoPlay, AClickOnACoinWhereItIsDrawnMakesItHop) {
    constexpr std::size_t MAX_STEPS = 40;
    constexpr std::uint32_t HOP_SEEN_PIXELS = 3;
    constexpr int STILL_STEPS_BEFORE_ANOTHER_CLICK = 3;

    TempDir temp;
    const auto shot = [&](std::size_t n) { return (temp / ("shot" + std::to_string(n) + ".png")).string(); };
    std::vector<Blob> at_rest;
    std::optional<Blob> clicked;
    std::vector<std::vector<Blob>> later;  // the screenshots after each step
    bool hop_seen = false;
    bool landed = false;
    int clicks = 0;
    int still_steps = 0;
    int trees = 0;

    const auto click_and_step = [&] {
        ++clicks;
        still_steps = 0;
        return ProcessReply{"input.click " + std::to_string(clicked->centre_x()) + " " +
                            std::to_string(clicked->centre_y()) + "\nstep 1\n"};
    };

    quillon_test::ProcessOptions options;
    options.stdin_text = "ui.tree\n";
    options.kill_after = std::chrono::seconds(120);
    options.on_out_line = [&](std::string_view line) -> ProcessReply {
        // The stage bar is up once the tree shows the scene's button: stop the clock.
        if (line.starts_with("{\"type\":\"result\",\"line\":\"ui.tree\"")) {
            if (line.find(R"(Button \"Tweens\")") != std::string_view::npos)
                return {"pause\nscreenshot " + shot(0) + "\n"};
            if (++trees > 300) return {"", true};
            return {"ui.tree\n"};
        }
        if (is_step_event(line)) return {"screenshot " + shot(later.size() + 1) + "\n"};
        if (!is_screenshot_event(line)) return {};
        if (!clicked) {
            at_rest = coins_in(quillon_test::read_file(shot(0)));
            if (at_rest.empty()) return {"", true};
            clicked = at_rest.front();
            return click_and_step();
        }
        later.push_back(coins_in(quillon_test::read_file(shot(later.size() + 1))));
        if (later.back().size() != at_rest.size()) return {"quit\n", true};
        const Blob now = same_coin(later.back(), *clicked);
        const bool risen = now.top + HOP_SEEN_PIXELS <= clicked->top;
        const bool resting = now.top + 1 >= clicked->top && now.top <= clicked->top + 1;
        hop_seen = hop_seen || risen;
        if (hop_seen && resting) {
            landed = true;
            return {"quit\n", true};
        }
        if (later.size() >= MAX_STEPS) return {"quit\n", true};
        if (!hop_seen && resting && ++still_steps >= STILL_STEPS_BEFORE_ANOTHER_CLICK) return click_and_step();
        return {"step 1\n"};
    };
    const auto result = quillon_test::run_process(QUILLON_DEMO_BINARY,
                                                  {"--console-stdio", "--scene", "tweens", "--sprites", "3"}, options);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_FALSE(result.timed_out) << result.err;

    ASSERT_EQ(at_rest.size(), 3u) << "coins seen in the first screenshot";
    ASSERT_FALSE(later.empty()) << "no screenshot after the click";
    EXPECT_TRUE(hop_seen) << "the clicked coin did not hop in " << later.size() << " steps after " << clicks
                          << " clicks";
    EXPECT_TRUE(landed) << "the clicked coin did not land in " << later.size() << " steps";
    for (std::size_t n = 0; n < later.size(); ++n) {
        ASSERT_EQ(later[n].size(), 3u) << "coins seen in the screenshot after step " << n + 1;
        for (const Blob& coin : at_rest) {
            if (coin.left == clicked->left) continue;
            EXPECT_EQ(same_coin(later[n], coin).top, coin.top) << "a coin that was not clicked moved by step " << n + 1;
        }
    }
}

}  // namespace
