// The requests the time controls make for each combination of pressed actions.
#include "quillon_demo/time_controls.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_demo::time_controls;
using quillon_core::game_clock::ClockMode;
using quillon_core::game_clock::ClockRequest;
using quillon_core::game_clock::GameClock;
using Requests = std::vector<ClockRequest>;

// Sets the two fields directly instead of applying requests, so a case can start in whatever state
// it needs. The check is an EXPECT because a fatal assertion can't be used in a function that
// returns a value.
GameClock clock(bool paused = false, ClockMode mode = ClockMode::Strategic) {
    auto made = GameClock::create({});
    EXPECT_TRUE(made);
    made->paused = paused;
    made->mode = mode;
    return std::move(*made);
}

// Speeds are numbered from 1 as in the case names, so speed 4 sets element 3. Passing 0 would
// index out of range.
PressedTimeActions speeds(std::initializer_list<int> pressed, bool pause = false, bool tactical = false) {
    PressedTimeActions actions{.pause = pause, .tactical = tactical};
    for (int k : pressed) actions.speeds[static_cast<std::size_t>(k - 1)] = true;
    return actions;
}

TEST(TimeControls, RequestsFollowTheAppliedState) {
    struct Case {
        const char* what;
        GameClock clock;
        PressedTimeActions pressed;
        Requests expected;
    };
    // Requests come in a fixed order: pause or resume, then mode, then speeds. A speed is looked
    // up in the list of the mode being switched to: speed 3 gives 4 when tactical is pressed with
    // it, not the strategic 5. A speed beyond the end of the list gives no request.
    const std::vector<Case> cases = {
        {"nothing pressed", clock(), {}, {}},
        {"pause on a running clock", clock(), speeds({}, true), {ClockRequest::Pause{}}},
        {"pause on a paused clock", clock(true), speeds({}, true), {ClockRequest::Resume{}}},
        {"strategic speeds 1 to 5",
         clock(),
         speeds({1, 2, 3, 4, 5}),
         {ClockRequest::SetMultiplier{1}, ClockRequest::SetMultiplier{2}, ClockRequest::SetMultiplier{5},
          ClockRequest::SetMultiplier{15}, ClockRequest::SetMultiplier{60}}},
        {"tactical speed 4 has no entry", clock(false, ClockMode::Tactical), speeds({4}), {}},
        {"tactical and speed 3 take the new mode's list",
         clock(),
         speeds({3}, false, true),
         {ClockRequest::SetMode{ClockMode::Tactical}, ClockRequest::SetMultiplier{4}}},
        {"all at once, in order",
         clock(true, ClockMode::Tactical),
         speeds({2}, true, true),
         {ClockRequest::Resume{}, ClockRequest::SetMode{ClockMode::Strategic}, ClockRequest::SetMultiplier{2}}},
    };
    for (const Case& c : cases) EXPECT_EQ(time_requests(c.clock, c.pressed), c.expected) << c.what;
}

}  // namespace
