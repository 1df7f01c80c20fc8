#include "quillon_ecs/tick.hpp"

#include <gtest/gtest.h>

namespace quillon_ecs {
namespace {

struct NewerCase {
    std::uint32_t tick, last_run, this_run;
    bool newer;
};

TEST(Tick, IsNewerThanSurvivesWrapAround) {
    const NewerCase cases[] = {
        {5, 3, 10, true},              // plain
        {3, 3, 10, false},             // equal to last run is not newer
        {2, 3, 10, false},             // older
        {10, 3, 10, true},             // stamped in this run
        {1, UINT32_MAX - 2, 4, true},  // tick after wrap, last run before it
        {UINT32_MAX - 5, UINT32_MAX - 2, 4, false},
        {UINT32_MAX, UINT32_MAX - 2, 4, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Tick(c.tick).is_newer_than(Tick(c.last_run), Tick(c.this_run)), c.newer)
            << c.tick << " vs " << c.last_run << " at " << c.this_run;
    }
}

TEST(Tick, AgesBeyondMaxChangeAgeCompareAsMaxAge) {
    const Tick now(100);
    // A very old last run against a very old change: both clamp, so nothing looks new.
    Tick ancient_change = now.minus(MAX_CHANGE_AGE + 1000);
    Tick ancient_run = now.minus(MAX_CHANGE_AGE + 10);
    EXPECT_FALSE(ancient_change.is_newer_than(ancient_run, now));
    // A recent change is newer than any old last run.
    EXPECT_TRUE(now.minus(5).is_newer_than(ancient_run, now));
}

TEST(Tick, ClampMovesOnlyTicksOlderThanMaxAge) {
    const Tick now(7);
    Tick old = now.minus(MAX_CHANGE_AGE + 50);
    EXPECT_TRUE(old.clamp_to(now));
    EXPECT_EQ(now.ticks_since(old), MAX_CHANGE_AGE);
    Tick recent = now.minus(10);
    EXPECT_FALSE(recent.clamp_to(now));
    EXPECT_EQ(recent, now.minus(10));
}

}  // namespace
}  // namespace quillon_ecs
