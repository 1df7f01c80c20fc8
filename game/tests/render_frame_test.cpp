// The HUD title and the benchmark report line.
#include "quillon_demo/render_frame.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>

namespace {

using namespace quillon_demo;
using quillon_core::game_clock::GameClock;

TEST(RenderFrame, TheHudTitleShowsTimeModeSpeedAndMarks) {
    auto clock = GameClock::create({});
    ASSERT_TRUE(clock);
    EXPECT_EQ(hud_title(93784, *clock, false),
              "quillon M5b | day 1 02:03:04 | Strategic x1 | Space: pause, 1-5: speed, T: tactical | WASD: move, Esc: "
              "menu, Q: quit");
    ASSERT_TRUE(clock->request(quillon_core::game_clock::ClockRequest::SetMultiplier{5}));
    clock->apply_requests();
    clock->paused = true;
    EXPECT_THAT(hud_title(0, *clock, true), ::testing::HasSubstr("| day 0 00:00:00 | Strategic x5 PAUSED MENU |"));
    clock->lagging = true;
    clock->paused = false;
    EXPECT_THAT(hud_title(59, *clock, false), ::testing::HasSubstr("| day 0 00:00:59 | Strategic x5 LAG |"));
}

TEST(RenderFrame, TheBenchmarkLineTakesElements150And285OfTheSortedTimes) {
    std::vector<double> times(300);
    std::iota(times.rbegin(), times.rend(), 0.0);  // 299 down to 0: sorting is the line's job
    EXPECT_EQ(benchmark_line(times, 2.5, 10000, 3, 1),
              "Benchmark: sprites=10000, draw_calls=3, atlas_pages=1, frames=300, fps=120.0, median_ms=150.000, "
              "p95_ms=285.000");
}

}  // namespace
