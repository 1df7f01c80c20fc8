/*
 * Feeds chosen instants to frame_clock_tick and checks the time reported and the reference kept in
 * the clock; instants are passed in, so nothing waits for real time.
 */
#include "quillon_vfs/frame_clock.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;
using quillon_vfs::frame_clock_tick;
using quillon_vfs::FrameClock;
using quillon_vfs::MonotonicClock;

TEST(FrameClockTest, TicksReportTimeSinceTheLatestInstant) {
    struct Case {
        std::vector<std::chrono::nanoseconds> instants;
        std::vector<std::chrono::nanoseconds> results;
    };
    // In the second row 30 lies before 33 and gives 0, and 40 is then measured from 33, giving 7
    // and not 10.
    const Case cases[] = {
        {{0ms, 16ms, 33ms}, {0ms, 16ms, 17ms}},
        // An earlier instant reports zero and keeps the later reference.
        {{0ms, 33ms, 30ms, 40ms}, {0ms, 33ms, 0ms, 7ms}},
        // The first tick is zero wherever the clock starts.
        {{5s, 5s, 5s + 1ns}, {0ns, 0ns, 1ns}},
    };
    const MonotonicClock::time_point base{};
    for (const Case& c : cases) {
        FrameClock clock;
        std::vector<std::chrono::nanoseconds> results;
        for (auto at : c.instants) results.push_back(frame_clock_tick(clock, base + at));
        EXPECT_EQ(results, c.results);
    }
}

// Looks at the stored reference itself, which the reported durations show only through a later
// tick.
TEST(FrameClockTest, ReferenceNeverMovesBackwards) {
    FrameClock clock;
    const MonotonicClock::time_point base{};
    frame_clock_tick(clock, base + 33ms);
    frame_clock_tick(clock, base + 30ms);
    EXPECT_EQ(clock.last, base + 33ms);
}

}  // namespace
