/*
 * Checks how SystemTimings gathers durations per stage and how moving_average weighs a new run
 * against the old average. The cases cover the first run, rounding, values at the limit of
 * Duration and a stage index out of range.
 */
#include "quillon_core/timings.hpp"

#include <gtest/gtest.h>

namespace {

using quillon_core::Duration;
using quillon_core::timings::moving_average;
using quillon_core::timings::StageTiming;
using quillon_core::timings::SystemTimings;

TEST(SystemTimings, FirstRunSetsTheAverageThenTheAverageMovesByATenth) {
    SystemTimings timings;
    timings.record(3, Duration::from_millis(20));
    EXPECT_EQ(timings.stages[3].average, Duration::from_millis(20));
    timings.record(3, Duration::from_millis(10));
    const StageTiming& stage = timings.stages[3];
    EXPECT_EQ(stage.runs, 2u);
    // 0.9 * 20 ms + 0.1 * 10 ms = 19 ms, while the maximum stays at 20 ms and the total is 30 ms.
    EXPECT_EQ(stage.average, Duration::from_millis(19));
    EXPECT_EQ(stage.last, Duration::from_millis(10));
    EXPECT_EQ(stage.max, Duration::from_millis(20));
    EXPECT_EQ(stage.total, Duration::from_millis(30));
    // Recording stage 3 must leave the other stages at their defaults.
    for (std::size_t other = 0; other < timings.stages.size(); ++other) {
        if (other != 3) {
            EXPECT_EQ(timings.stages[other], StageTiming{});
        }
    }
}

TEST(SystemTimings, AverageIsRoundedToTheNearestNanosecond) {
    // 0.9 * 1 ns + 0.1 * 4 ns = 1.3 ns -> 1 ns; 0.9 * 3 ns + 0.1 * 9 ns = 3.6 ns -> 4 ns.
    EXPECT_EQ(moving_average(Duration::from_nanos(1), Duration::from_nanos(4)), Duration::from_nanos(1));
    EXPECT_EQ(moving_average(Duration::from_nanos(3), Duration::from_nanos(9)), Duration::from_nanos(4));
    // Seconds and nanoseconds both take part: 0.9 * 2.5 s + 0.1 * 0.5 s = 2.3 s.
    EXPECT_EQ(moving_average(Duration(2, 500'000'000), Duration(0, 500'000'000)), Duration(2, 300'000'000));
    // Averaging the limit with itself must neither overflow nor lose a nanosecond.
    EXPECT_EQ(moving_average(Duration::max(), Duration::max()), Duration::max());
}

TEST(SystemTimings, TotalSaturatesAndAStageOutsideTheNineIsRefused) {
    SystemTimings timings;
    timings.record(0, Duration::max());
    timings.record(0, Duration::from_secs(1));
    // One more second does not fit, so the total stays at the limit.
    EXPECT_EQ(timings.stages[0].total, Duration::max());
    // Valid indices run from 0 to 8.
    EXPECT_THROW(timings.record(9, Duration()), quillon::Panic);
}

}  // namespace
