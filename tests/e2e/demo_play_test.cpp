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
#include <cstdlib>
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

// The game tick in the reply of the `tick` command ("... game_tick=12 ..."); none in other lines.
std::optional<long> game_tick_in(std::string_view line) {
    if (!line.starts_with("{\"type\":\"result\",\"line\":\"tick\"")) return std::nullopt;
    constexpr std::string_view KEY = "game_tick=";
    const auto at = line.find(KEY);
    if (at == std::string_view::npos) return std::nullopt;
    return std::strtol(std::string(line.substr(at + KEY.size(), 20)).c_str(), nullptr, 10);
}

// The screenshots of a conversation with the demo in the tweens scene: the coins with the
// clock paused, again one game tick after a click on a coin (in the middle of its hop: the
// game ticks of the strategic mode last a sixth of a second of simulated time, the hop 0.3)
// and three game ticks later, when it has landed. With the clock paused and stepped, what
// the screenshots show does not depend on how fast the machine presents frames.
TEST(DemoPlay, AClickOnACoinWhereItIsDrawnMakesItHop) {
    TempDir temp;
    const auto shot = [&](std::size_t n) { return (temp / ("shot" + std::to_string(n) + ".png")).string(); };
    std::vector<std::vector<Blob>> shots;
    std::optional<Blob> clicked;
    std::optional<long> paused_at;
    // The game tick each screenshot waits for, after the first.
    std::vector<long> shot_ticks;
    int trees = 0;
    int ticks_asked = 0;

    quillon_test::ProcessOptions options;
    options.stdin_text = "ui.tree\n";
    options.kill_after = std::chrono::seconds(120);
    options.on_out_line = [&](std::string_view line) -> ProcessReply {
        // The stage bar is up once the tree shows the scene's button: stop the clock.
        if (line.starts_with("{\"type\":\"result\",\"line\":\"ui.tree\"")) {
            if (line.find(R"(Button \"Tweens\")") != std::string_view::npos) return {"pause\ntick\n"};
            if (++trees > 300) return {"", true};
            return {"ui.tree\n"};
        }
        if (const auto tick = game_tick_in(line)) {
            if (++ticks_asked > 2000) return {"", true};
            if (!paused_at) {
                paused_at = *tick;
                return {"screenshot " + shot(0) + "\n"};
            }
            // Until the step has run its game ticks.
            if (*tick < shot_ticks.at(shots.size() - 1)) return {"tick\n"};
            return {"screenshot " + shot(shots.size()) + "\n"};
        }
        if (!is_screenshot_event(line)) return {};
        shots.push_back(coins_in(quillon_test::read_file(shot(shots.size()))));
        if (shots.size() == 1) {
            if (shots[0].empty()) return {"", true};
            clicked = shots[0].front();
            shot_ticks.push_back(*paused_at + 1);
            return {"input.click " + std::to_string(clicked->centre_x()) + " " + std::to_string(clicked->centre_y()) +
                    "\nstep 1\ntick\n"};
        }
        if (shots.size() == 2) {
            shot_ticks.push_back(*paused_at + 4);
            return {"step 3\ntick\n"};
        }
        return {"quit\n", true};
    };
    const auto result = quillon_test::run_process(QUILLON_DEMO_BINARY,
                                                  {"--console-stdio", "--scene", "tweens", "--sprites", "3"}, options);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_FALSE(result.timed_out) << result.err;

    ASSERT_EQ(shots.size(), 3u) << "screenshots taken";
    const std::vector<Blob>& coins = shots[0];
    ASSERT_EQ(coins.size(), 3u) << "coins seen in the first screenshot";
    ASSERT_TRUE(clicked.has_value());
    // The coin of `shown` nearest to `coin` across.
    const auto same = [](const std::vector<Blob>& shown, const Blob& coin) {
        return *std::min_element(shown.begin(), shown.end(), [&](const Blob& a, const Blob& b) {
            return std::abs(a.centre_x() - coin.centre_x()) < std::abs(b.centre_x() - coin.centre_x());
        });
    };
    ASSERT_EQ(shots[1].size(), 3u) << "coins seen during the hop";
    ASSERT_EQ(shots[2].size(), 3u) << "coins seen after the hop";
    for (const Blob& coin : coins) {
        const Blob during = same(shots[1], coin);
        const Blob after = same(shots[2], coin);
        if (coin.left == clicked->left) {
            EXPECT_LE(during.top + 3, coin.top) << "the clicked coin did not hop";
        } else {
            EXPECT_EQ(during.top, coin.top) << "a coin that was not clicked moved";
        }
        EXPECT_NEAR(static_cast<double>(after.top), static_cast<double>(coin.top), 1.0) << "a coin did not land";
    }
}

}  // namespace
