/*
 * Checks how the demo's options become the engine's window configuration. One test pins the values
 * for default options and compares the rest with the engine's defaults; the other varies seed,
 * sample count and benchmark mode. Both only build plain values, so no window is opened.
 */
#include "quillon_demo/settings.hpp"

#include <gtest/gtest.h>

#include <array>

namespace {

using quillon_core::Duration;
using quillon_demo::demo_window_settings;
using quillon_demo::DemoOptions;

TEST(DemoWindowSettings, ChangesOnlyTheDemosFields) {
    const quillon::runtime::WindowConfig settings = demo_window_settings(DemoOptions{});
    EXPECT_EQ(settings.title, "quillon demo");
    // One sixtieth of a second in nanoseconds, rounded up from 16,666,666.67.
    EXPECT_EQ(settings.frame_interval, Duration(0, 16'666'667));
    EXPECT_EQ(settings.simulation.fixed_step, Duration(0, 16'666'667));
    EXPECT_EQ(settings.simulation.max_frame_delta, Duration::from_millis(250));
    EXPECT_EQ(settings.simulation.seed, 42u);
    EXPECT_EQ(settings.simulation.max_steps_per_frame, 8u);
    EXPECT_TRUE(settings.simulation.scale_steps_by_clock);
    EXPECT_EQ(settings.render.clear_color, (std::array<float, 4>{0.0052f, 0.0091f, 0.0143f, 1.0f}));
    EXPECT_EQ(settings.render.border_color, (std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(settings.render.msaa, 1u);
    EXPECT_TRUE(settings.render.vsync);
    EXPECT_FALSE(settings.render.linear_sprite_filter);
    EXPECT_FALSE(settings.render.force_fallback_adapter);
    EXPECT_EQ(settings.render.shadow_resolution, 1u);

    // Everything else is the engine default.
    quillon::runtime::WindowConfig expected;
    // Only these three fields are copied over the defaults, so a change to any other compared
    // field breaks the equality. The frame interval is not copied, so the engine's default must
    // equal the demo's.
    expected.title = settings.title;
    expected.simulation = settings.simulation;
    expected.render = settings.render;
    EXPECT_EQ(settings, expected);
    EXPECT_EQ(settings.width, 960u);
    EXPECT_EQ(settings.height, 540u);
    EXPECT_FALSE(settings.fullscreen);
}

TEST(DemoWindowSettings, FollowsSeedMsaaAndBenchmark) {
    struct Case {
        std::uint64_t seed;
        std::uint32_t msaa;
        bool benchmark;
        std::uint32_t expected_msaa;
    };
    // A sample count of 0 becomes 1, others pass unchanged, and the largest 64-bit seed must
    // arrive uncut.
    const Case cases[] = {{0, 8, false, 8}, {7, 0, true, 1}, {~0ull, 2, true, 2}, {42, 4, false, 4}};
    for (const Case& c : cases) {
        DemoOptions options;
        options.seed = c.seed;
        options.msaa = c.msaa;
        options.benchmark = c.benchmark;
        const auto settings = demo_window_settings(options);
        EXPECT_EQ(settings.simulation.seed, c.seed);
        EXPECT_EQ(settings.render.msaa, c.expected_msaa);
        EXPECT_EQ(settings.render.vsync, !c.benchmark);
        // Benchmark mode asks for one nanosecond between frames.
        EXPECT_EQ(settings.frame_interval, c.benchmark ? Duration(0, 1) : Duration(0, 16'666'667));
    }
}

}  // namespace
