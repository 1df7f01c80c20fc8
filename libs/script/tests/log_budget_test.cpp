// The bound on what scripts write to the log: lines per tick over all calls, a bucket that
// refills over time, and the note about cut lines at most once per interval.
#include "quillon_script/log_budget.hpp"

#include <gtest/gtest.h>

namespace {

using quillon_script::ScriptLogBudget;

/// Lines of `want` taken at `tick` and `now`.
std::uint32_t take_lines(ScriptLogBudget& budget, std::uint32_t want, std::uint64_t tick, double now) {
    std::uint32_t taken = 0;
    for (std::uint32_t i = 0; i < want; ++i) taken += budget.take(tick, now) ? 1 : 0;
    return taken;
}

TEST(ScriptLogBudget, ATickTakesItsShareAndTimeRefillsTheBucket) {
    ScriptLogBudget budget;
    // One tick: 256 of 300. The next tick at the same moment: the bucket's 768 left.
    EXPECT_EQ(take_lines(budget, 300, 1, 0.0), 256u);
    EXPECT_EQ(take_lines(budget, 300, 2, 0.0), 256u);
    EXPECT_EQ(take_lines(budget, 300, 3, 0.0), 256u);
    EXPECT_EQ(take_lines(budget, 300, 4, 0.0), 256u);
    EXPECT_EQ(take_lines(budget, 300, 5, 0.0), 0u) << "the burst is spent";
    // Half a second refills 60 lines; a long pause no more than the burst.
    EXPECT_EQ(take_lines(budget, 300, 6, 0.5), 60u);
    EXPECT_EQ(take_lines(budget, 300, 7, 0.5), 0u);
    EXPECT_EQ(take_lines(budget, 2000, 8, 3600.0), 256u);
    EXPECT_EQ(take_lines(budget, 2000, 9, 3600.0), 256u);
    EXPECT_EQ(take_lines(budget, 2000, 10, 3600.0), 256u);
    EXPECT_EQ(take_lines(budget, 2000, 11, 3600.0), 256u);
    EXPECT_EQ(take_lines(budget, 2000, 12, 3600.0), 0u);
    // A clock that goes back refills nothing.
    EXPECT_EQ(take_lines(budget, 10, 13, 1.0), 0u);
}

TEST(ScriptLogBudget, TheNoteSaysHowManyWereCutAtMostOncePerInterval) {
    ScriptLogBudget budget;
    EXPECT_FALSE(budget.note(0.0).has_value()) << "nothing cut";
    budget.cut(3);
    EXPECT_EQ(budget.note(1.0),
              "scripts: 3 log line(s) cut (a call keeps 64 lines, all scripts 256 lines a tick and "
              "120 a second over time)");
    budget.cut(5);
    EXPECT_FALSE(budget.note(5.0).has_value()) << "within the interval";
    budget.cut(1);
    const auto later = budget.note(11.0);
    ASSERT_TRUE(later.has_value());
    EXPECT_TRUE(later->starts_with("scripts: 6 log line(s) cut")) << *later;
    EXPECT_FALSE(budget.note(30.0).has_value()) << "counted from 0 again";
}

TEST(ScriptLogBudget, ALoggingScriptOverManyTicksStaysWithinTheRate) {
    // 10,000 ticks of 60 lines, 1/60 s apart: at most the burst plus 120 lines a second.
    ScriptLogBudget budget;
    std::uint64_t written = 0;
    for (std::uint64_t tick = 0; tick < 10'000; ++tick) {
        written += take_lines(budget, 60, tick, static_cast<double>(tick) / 60.0);
    }
    const double seconds = 9'999.0 / 60.0;
    EXPECT_LE(static_cast<double>(written), ScriptLogBudget::BURST_LINES + seconds * 120.0 + 1.0);
    EXPECT_GE(static_cast<double>(written), seconds * 120.0 - 1.0);
}

}  // namespace
