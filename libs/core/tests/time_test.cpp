/*
 * Checks the defaults and validation of SimulationConfig and the arithmetic of
 * SimulationTime::advance. Validation runs over a table of refused settings and then accepts the
 * smallest allowed ones. The advance test compares whole values after a normal step, then puts the
 * tick and the elapsed time at their limits, where a panic is expected.
 */
#include "quillon_core/time.hpp"

#include <gtest/gtest.h>

namespace {

using quillon_core::Duration;
using quillon_core::time::SimulationConfig;

TEST(SimulationConfig, EngineDefaults) {
    const SimulationConfig config;
    EXPECT_EQ(config.fixed_step, Duration(0, 16'666'667));
    EXPECT_EQ(config.max_frame_delta, Duration(0, 250'000'000));
    EXPECT_EQ(config.seed, 0u);
    EXPECT_EQ(config.max_steps_per_frame, 8u);
    EXPECT_FALSE(config.scale_steps_by_clock);
    EXPECT_TRUE(config.validate());
}

TEST(SimulationConfig, ValidationReportsTheFirstBrokenRule) {
    struct Case {
        Duration fixed_step;
        std::uint32_t max_steps;
        Duration max_delta;
        const char* message;
    };
    // The first row breaks three rules at once and expects the fixed-step message. The second row
    // mends the step and the third also the step count, so together the rows pin the order of the
    // checks.
    const Case cases[] = {
        {Duration(), 0, Duration(), "fixed step must be greater than zero"},
        {Duration(0, 1), 0, Duration(), "max_steps_per_frame must be greater than zero"},
        {Duration(0, 1), 1, Duration(), "max_frame_delta must be greater than zero"},
        {Duration(1, 0), 1, Duration(), "max_frame_delta must be greater than zero"},
    };
    for (const Case& c : cases) {
        SimulationConfig config;
        config.fixed_step = c.fixed_step;
        config.max_steps_per_frame = c.max_steps;
        config.max_frame_delta = c.max_delta;
        const auto result = config.validate();
        // An assertion, because the next line reads an error that a passing result would not hold.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.message);
    }
    SimulationConfig smallest;
    smallest.fixed_step = Duration(0, 1);
    smallest.max_steps_per_frame = 1;
    smallest.max_frame_delta = Duration(0, 1);
    EXPECT_TRUE(smallest.validate());
}

TEST(SimulationTime, AdvanceCountsAStepAndStopsAtTheLimits) {
    using quillon_core::time::SimulationTime;
    // 2.7 s + 0.6 s = 3.3 s, so the nanoseconds have to carry into the seconds.
    SimulationTime time{.tick = 4, .step = Duration(0, 600'000'000), .elapsed = Duration(2, 700'000'000)};
    time.advance();
    EXPECT_EQ(time, (SimulationTime{.tick = 5, .step = Duration(0, 600'000'000), .elapsed = Duration(3, 300'000'000)}));

    SimulationTime last_tick{.tick = UINT64_MAX, .step = Duration(0, 1), .elapsed = Duration()};
    EXPECT_THROW(last_tick.advance(), quillon::Panic);
    SimulationTime last_time{.tick = 0, .step = Duration(0, 1), .elapsed = Duration::max()};
    try {
        last_time.advance();
        FAIL() << "expected a panic";
    } catch (const quillon::Panic& panic) {
        EXPECT_STREQ(panic.what(), "simulation time overflow");
    }
    // A step refused for its elapsed time must not count a tick either.
    EXPECT_EQ(last_time.tick, 0u);
}

}  // namespace
