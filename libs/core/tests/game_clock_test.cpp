/*
 * Drives the game clock by hand along the path of a frame: a request is checked and queued,
 * accumulate applies the queue and turns real time into backlog units, a step spends step_cost of
 * them, and the resulting events wait in the clock until they are flushed. Tests call these stages
 * directly and set public fields such as backlog or paused to reach a state quickly. Events are
 * compared as text, and take_events empties the list, so a comparison covers only what was queued
 * since the last clearing. The later tests add game time and, at the end, a world whose observer
 * receives the events.
 */
#include "quillon_core/game_clock.hpp"

#include <quillon_ecs/world.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quillon_core::Duration;
using quillon_core::u128;
using quillon_core::game_clock::ClockEvent;
using quillon_core::game_clock::ClockMode;
using quillon_core::game_clock::ClockRequest;
using quillon_core::game_clock::flush_clock_events;
using quillon_core::game_clock::GameClock;
using quillon_core::game_clock::GameClockConfig;
using quillon_core::game_clock::GameTime;
using quillon_core::game_clock::push_clock_events;

// Throws when the config is refused, because gtest's fatal assertions work only in functions that
// return void.
GameClock make_clock(GameClockConfig config = {}) {
    auto clock = GameClock::create(std::move(config));
    if (!clock) throw std::runtime_error(std::string(clock.error()));
    return std::move(clock).value();
}

// Queues `request`, failing the test when it is refused, then applies the queue.
void apply(GameClock& clock, ClockRequest request) {
    auto accepted = clock.request(std::move(request));
    // A failed ASSERT leaves only this helper: the queue stays unapplied and the calling test runs
    // on.
    ASSERT_TRUE(accepted) << accepted.error();
    clock.apply_requests();
}

// Reads and empties the event list in one go, so a following call that returns nothing proves that
// nothing new was queued.
std::vector<std::string> take_events(GameClock& clock) {
    std::vector<std::string> out;
    for (const ClockEvent& event : clock.events) out.push_back(to_string(event));
    clock.events.clear();
    return out;
}

using Lines = std::vector<std::string>;

TEST(GameClock, CreationValuesAndRefusedSettings) {
    GameClockConfig config;
    // A minimum of 2 differs from the default of 1, so the checks below show that the starting
    // speeds come from the config. Both lists have to begin with it.
    config.min_effective_multiplier = 2;
    config.strategic_multipliers = {2, 4};
    config.tactical_multipliers = {2, 3};
    const GameClock clock = make_clock(config);
    EXPECT_EQ(clock.mode, ClockMode::Strategic);
    EXPECT_FALSE(clock.paused);
    EXPECT_EQ(clock.multiplier, 2u);
    EXPECT_EQ(clock.strategic_multiplier, 2u);
    EXPECT_TRUE(clock.backlog == 0);
    EXPECT_TRUE(clock.requests.empty() && clock.events.empty() && clock.speed_caps.empty());

    // The minimum is still 2, so a tactical list starting at 1 makes creation fail with the
    // validation message.
    config.tactical_multipliers = {1, 2};
    const auto refused = GameClock::create(config);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "multipliers must start at the minimum and increase strictly");
}

// Time is held as whole units, so no fraction is lost between frames. At speed 1 a nanosecond is
// worth 1 x 360 x 1000 = 360,000 units, and a tick of 60 s costs 60 x 1000 x 10^9.
TEST(GameClock, BacklogUnitsMakeStepsExact) {
    GameClock clock = make_clock();
    EXPECT_TRUE(clock.step_cost() == u128{60'000'000'000'000});
    // Nine frames give 54,000,001,080,000 units, still short of the cost. The tenth passes it by
    // 1,200,000, and that surplus stays in the backlog.
    for (int frame = 1; frame <= 10; ++frame) {
        clock.accumulate(Duration::from_nanos(16'666'667));
        EXPECT_EQ(clock.step_due(), frame == 10) << "frame " << frame;
    }
    EXPECT_TRUE(clock.backlog == u128{60'000'001'200'000});  // ten frames of 6,000,000,120,000

    // Tactical at speed 4: 1000 x 4 x 6 units per ns; a 6 s round costs 6 x 1000 x 10^9.
    GameClock tactical = make_clock();
    apply(tactical, ClockRequest::SetMode{ClockMode::Tactical});
    apply(tactical, ClockRequest::SetMultiplier{4});
    EXPECT_TRUE(tactical.units_per_nanosecond() == 24'000);
    EXPECT_TRUE(tactical.step_cost() == u128{6'000'000'000'000});
    tactical.accumulate(Duration::from_millis(250));  // one round of 250 ms at speed 4
    // 250,000,000 ns x 24,000 units is 6 x 10^12, the cost of a round with no remainder.
    EXPECT_TRUE(tactical.backlog == tactical.step_cost());

    // Strategic at speed 60 under a cap of 5: the cap sets the rate.
    GameClock capped = make_clock();
    apply(capped, ClockRequest::SetMultiplier{60});
    apply(capped, ClockRequest::SetSpeedCap{"ui", 5});
    // The rate is 1,800,000 units per nanosecond, not the 21,600,000 that the selected speed of 60
    // would give.
    EXPECT_TRUE(capped.units_per_nanosecond() == u128{5} * 360 * 1000);
}

TEST(GameClock, AccumulateClampsResetsAndIgnoresTimeWhilePaused) {
    GameClock clock = make_clock();
    // These stand for leftovers of an earlier frame; accumulate has to reset them before the new
    // frame counts anything.
    clock.ticks_this_frame = 7;
    clock.rounds_this_frame = 2;
    clock.lagging = true;
    clock.suggested_multiplier = 5;
    clock.accumulate(Duration::from_secs(1));
    // The frame is cut to max_frame_delta: of 1000 ms, 250 are kept and the other 750 are reported
    // as dropped.
    EXPECT_EQ(clock.dropped_time, Duration::from_millis(750));
    // This is 9 x 10^13 units, one and a half ticks of 6 x 10^13.
    EXPECT_TRUE(clock.backlog == u128{250'000'000} * 360'000);
    EXPECT_EQ(clock.ticks_this_frame, 0u);
    EXPECT_EQ(clock.rounds_this_frame, 0u);
    EXPECT_FALSE(clock.lagging);
    EXPECT_EQ(clock.suggested_multiplier, std::nullopt);

    // A queued pause is applied before the time is added: nothing accumulates.
    const u128 before = clock.backlog;
    ASSERT_TRUE(clock.request(ClockRequest::Pause{}));
    clock.accumulate(Duration::from_millis(100));
    EXPECT_TRUE(clock.paused);
    EXPECT_TRUE(clock.backlog == before);
    EXPECT_EQ(take_events(clock), Lines{"Paused"});
    // Pausing a paused clock is accepted but queues no event, and the same holds for the second
    // Resume below.
    apply(clock, ClockRequest::Pause{});
    EXPECT_EQ(take_events(clock), Lines{});
    apply(clock, ClockRequest::Resume{});
    apply(clock, ClockRequest::Resume{});
    EXPECT_EQ(take_events(clock), Lines{"Resumed"});
}

TEST(GameClock, ModeSwitchesRememberTheStrategicSpeed) {
    GameClock clock = make_clock();
    apply(clock, ClockRequest::SetMultiplier{15});
    apply(clock, ClockRequest::SetMode{ClockMode::Strategic});  // the current mode: nothing
    // Changing the speed queues no event either, so the list is empty after both requests.
    EXPECT_EQ(take_events(clock), Lines{});
    EXPECT_EQ(clock.multiplier, 15u);

    apply(clock, ClockRequest::SetMode{ClockMode::Tactical});
    // Tactical mode begins at the first entry of its own list; the strategic 15 is not in that
    // list.
    EXPECT_EQ(clock.multiplier, 1u);
    EXPECT_EQ(clock.step_game_seconds(), 6u);
    apply(clock, ClockRequest::SetMultiplier{4});
    // A speed chosen in tactical mode leaves the remembered strategic speed alone, which is what
    // the switch back restores.
    EXPECT_EQ(clock.strategic_multiplier, 15u);
    apply(clock, ClockRequest::SetMode{ClockMode::Strategic});
    EXPECT_EQ(clock.multiplier, 15u);
    EXPECT_EQ(clock.step_game_seconds(), 60u);
    EXPECT_EQ(take_events(clock), (Lines{"ModeChanged(Tactical)", "ModeChanged(Strategic)"}));
}

TEST(GameClock, RequestsAreCheckedAgainstTheModeInForceWhenApplied) {
    GameClock clock = make_clock();
    struct Case {
        const char* name;
        ClockRequest request;
        const char* refusal;  // null: accepted
    };
    // The cases share one clock and nothing is applied between them, so accepted requests pile up.
    // Speed 60, the cap of 7, the clear and the pause are still waiting when the mode switch is
    // queued after the loop.
    const Case cases[] = {
        {"speed of the tactical list only", ClockRequest::SetMultiplier{4}, "unsupported game clock multiplier"},
        {"speed of the strategic list", ClockRequest::SetMultiplier{60}, nullptr},
        {"cap of zero", ClockRequest::SetSpeedCap{"ui", 0},
         "speed cap requires an owner and a valid positive multiplier"},
        {"cap without owner", ClockRequest::SetSpeedCap{"", 2},
         "speed cap requires an owner and a valid positive multiplier"},
        {"cap outside both lists", ClockRequest::SetSpeedCap{"ui", 7}, nullptr},
        {"clear without owner", ClockRequest::ClearSpeedCap{""}, "speed cap owner is empty"},
        {"clear of an owner without a cap", ClockRequest::ClearSpeedCap{"nobody"}, nullptr},
        {"pause", ClockRequest::Pause{}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A refused request must leave the queue as long as it was; an accepted one adds a single
        // entry.
        const std::size_t queued = clock.requests.size();
        const auto result = clock.request(c.request);
        if (c.refusal == nullptr) {
            EXPECT_TRUE(result);
            EXPECT_EQ(clock.requests.size(), queued + 1);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.refusal);
            EXPECT_EQ(clock.requests.size(), queued);
        }
    }
    // With a switch to tactical queued, 4 is a valid speed and 60 no longer is.
    ASSERT_TRUE(clock.request(ClockRequest::SetMode{ClockMode::Tactical}));
    EXPECT_TRUE(clock.request(ClockRequest::SetMultiplier{4}));
    EXPECT_FALSE(clock.request(ClockRequest::SetMultiplier{60}));
    clock.apply_requests();
    EXPECT_EQ(clock.mode, ClockMode::Tactical);
    EXPECT_EQ(clock.multiplier, 4u);
    // Speed 60 was queued ahead of the switch, so it applied to strategic mode and was remembered,
    // while 4 went to tactical.
    EXPECT_EQ(clock.strategic_multiplier, 60u);
    // A cap needs only an owner and a positive value, so 7 is stored although neither speed list
    // holds it.
    EXPECT_EQ(clock.speed_caps, (std::map<std::string, std::uint32_t>{{"ui", 7}}));
}

TEST(GameClock, ThePauseStateAfterTheQueuedRequests) {
    struct Case {
        bool paused;
        std::vector<ClockRequest> queued;
        bool after;
    };
    const std::vector<Case> cases = {
        {false, {}, false},
        {true, {}, true},
        {false, {ClockRequest::Pause{}}, true},
        {true, {ClockRequest::Resume{}, ClockRequest::SetMultiplier{60}}, false},
        {false, {ClockRequest::Pause{}, ClockRequest::Resume{}}, false},
        {true, {ClockRequest::Resume{}, ClockRequest::Pause{}, ClockRequest::SetSpeedCap{"ui", 2}}, true},
    };
    for (const Case& c : cases) {
        GameClock clock = make_clock();
        // The field is set directly so that the queue holds only the requests of the case.
        clock.paused = c.paused;
        for (const ClockRequest& request : c.queued) ASSERT_TRUE(clock.request(request));
        // The prediction is read while the requests still wait, then compared with the state after
        // applying them. The last pause or resume in the queue decides, and speed and cap requests
        // do not matter.
        EXPECT_EQ(clock.paused_after_requests(), c.after) << c.queued.size();
        clock.apply_requests();
        EXPECT_EQ(clock.paused, c.after) << "as applying them leaves it";
    }
}

TEST(GameClock, SpeedCapsLimitByOwnerInByteOrder) {
    GameClock clock = make_clock();
    apply(clock, ClockRequest::SetMultiplier{15});
    // B is queued first, yet with equal caps the owner that sorts first is named, so the result
    // does not depend on request order.
    ASSERT_TRUE(clock.request(ClockRequest::SetSpeedCap{"B", 2}));
    ASSERT_TRUE(clock.request(ClockRequest::SetSpeedCap{"A", 2}));
    clock.apply_requests();
    EXPECT_EQ(clock.effective_multiplier(), 2u);
    EXPECT_EQ(clock.limiting_owner, "A");
    EXPECT_EQ(take_events(clock), Lines{R"(SpeedLimited(owner: "A", multiplier: 15, effective: 2))"});

    clock.apply_requests();  // nothing changed: no event
    EXPECT_EQ(take_events(clock), Lines{});

    // The effective speed stays at 2 because of B's cap, but the limiting owner changes, and that
    // alone is enough for a new event.
    apply(clock, ClockRequest::SetSpeedCap{"A", 5});
    EXPECT_EQ(clock.effective_multiplier(), 2u);
    EXPECT_EQ(clock.limiting_owner, "B");
    EXPECT_EQ(take_events(clock), Lines{R"(SpeedLimited(owner: "B", multiplier: 15, effective: 2))"});

    apply(clock, ClockRequest::ClearSpeedCap{"B"});  // A now limits at 5: a new event
    EXPECT_EQ(take_events(clock), Lines{R"(SpeedLimited(owner: "A", multiplier: 15, effective: 5))"});
    apply(clock, ClockRequest::ClearSpeedCap{"A"});  // no event when the limit ends
    EXPECT_EQ(take_events(clock), Lines{});
    EXPECT_EQ(clock.limiting_owner, std::nullopt);
    // With both caps gone the effective speed is 15 again, which reaches the default
    // high_speed_multiplier of 15.
    EXPECT_TRUE(clock.at_high_speed);

    // A cap at or above the selected speed does not limit it.
    apply(clock, ClockRequest::SetSpeedCap{"menu", 60});
    EXPECT_EQ(clock.effective_multiplier(), 15u);
    EXPECT_EQ(clock.limiting_owner, std::nullopt);
    // A cap equal to the selected speed takes nothing away, so no owner is reported as limiting.
    apply(clock, ClockRequest::SetSpeedCap{"menu", 15});
    EXPECT_EQ(clock.limiting_owner, std::nullopt);
    EXPECT_EQ(take_events(clock), Lines{});
}

TEST(GameClock, LagSuggestsTheNextLowerSpeedAfterEnoughFrames) {
    GameClock clock = make_clock();
    apply(clock, ClockRequest::SetMultiplier{60});
    // Fakes one slow frame: accumulating zero time resets the per-frame flags and adds nothing,
    // then a full step is left in the backlog for check_lag to find.
    auto lagging_frame = [&clock] {
        clock.accumulate(Duration());
        clock.backlog = clock.step_cost();  // a whole step still owed after the frame
        clock.check_lag();
    };
    lagging_frame();
    lagging_frame();
    EXPECT_TRUE(clock.lagging);
    // Lag is flagged already, but a suggestion waits for lag_frames_before_suggestion, which is 3
    // by default.
    EXPECT_EQ(clock.suggested_multiplier, std::nullopt);
    lagging_frame();
    // The suggestion is the next lower entry of the strategic list 1, 2, 5, 15, 60.
    EXPECT_EQ(clock.suggested_multiplier, 15u);
    lagging_frame();  // without automatic reduction the suggestion repeats
    EXPECT_EQ(clock.suggested_multiplier, 15u);
    EXPECT_EQ(clock.multiplier, 60u);

    // A single frame without an owed step sets the count back to 0, so only consecutive lagging
    // frames lead to a suggestion.
    clock.backlog = 0;
    clock.accumulate(Duration());
    clock.check_lag();
    EXPECT_FALSE(clock.lagging);
    EXPECT_EQ(clock.lag_frames, 0u);

    // Paused: never lagging, the count restarts.
    lagging_frame();
    apply(clock, ClockRequest::Pause{});
    // The backlog still holds a whole step here, so it is the pause that ends the lag.
    clock.check_lag();
    EXPECT_FALSE(clock.lagging);
    EXPECT_EQ(clock.lag_frames, 0u);
}

TEST(GameClock, AutomaticReductionRequestsTheSuggestionAndStopsAtTheLowestSpeed) {
    GameClockConfig config;
    config.auto_reduce_multiplier = true;
    GameClock clock = make_clock(config);
    apply(clock, ClockRequest::SetMultiplier{5});
    std::vector<std::uint32_t> speeds;
    // The third lagging frame queues speed 2 and the fourth applies it. The count starts over with
    // each reduction; otherwise speed 1 would follow one frame later instead of three.
    for (int frame = 0; frame < 9; ++frame) {
        clock.accumulate(Duration());  // applies the request of the frame before
        speeds.push_back(clock.multiplier);
        clock.backlog = clock.step_cost();
        clock.check_lag();
    }
    // 5 for three frames, 2 for three frames, then 1, where nothing lower exists.
    EXPECT_EQ(speeds, (std::vector<std::uint32_t>{5, 5, 5, 2, 2, 2, 1, 1, 1}));
    EXPECT_EQ(clock.suggested_multiplier, std::nullopt);
    // At speed 1 the count reaches the threshold again, but the list has no lower entry to suggest
    // or request.
    EXPECT_EQ(clock.lag_frames, 3u);
}

TEST(GameClock, ReconfigureKeepsFixedLengthsAndRevalidatesTheQueue) {
    GameClock clock = make_clock();
    apply(clock, ClockRequest::SetMultiplier{15});

    GameClockConfig longer_tick;
    longer_tick.tick_game_seconds = 120;
    const auto refused = clock.reconfigure(longer_tick);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "tick length, round real time and minimum multiplier cannot change while the game runs");
    GameClockConfig invalid;
    invalid.frame_budget = Duration();
    // check_reconfigure gives the verdict without taking the settings over, and the config is
    // still the default after both refusals.
    EXPECT_EQ(clock.check_reconfigure(invalid).error(), "game clock limits must be positive");
    EXPECT_EQ(clock.config, GameClockConfig{});

    // In tactical mode with 15 remembered; queued: speed 60 (strategic after a switch back)
    // and a pause. The new strategic list lacks both 15 and 60.
    apply(clock, ClockRequest::SetMode{ClockMode::Tactical});
    ASSERT_TRUE(clock.request(ClockRequest::SetMode{ClockMode::Strategic}));
    ASSERT_TRUE(clock.request(ClockRequest::SetMultiplier{60}));
    ASSERT_TRUE(clock.request(ClockRequest::Pause{}));
    GameClockConfig next;
    next.strategic_multipliers = {1, 3};
    next.strategic_game_seconds_per_real_second = 720;
    // Tempo and speed lists may change during the game. The remembered 15 is missing from the new
    // list and falls back to its first entry, 1.
    ASSERT_TRUE(clock.reconfigure(next));
    EXPECT_EQ(clock.strategic_multiplier, 1u);
    EXPECT_EQ(clock.multiplier, 1u);
    // The queue is checked again against the new lists: speed 60 is dropped, while the mode switch
    // and the pause keep their order.
    EXPECT_EQ(clock.requests,
              (std::vector<ClockRequest>{ClockRequest::SetMode{ClockMode::Strategic}, ClockRequest::Pause{}}));
    EXPECT_EQ(clock.config, next);
    EXPECT_EQ(take_events(clock), Lines{"ModeChanged(Tactical)"});
}

// Takes `count` game steps on a clock whose backlog is topped up before each.
Lines take_steps(GameClock& clock, GameTime& time, int count) {
    Lines events;
    for (int i = 0; i < count; ++i) {
        // push_clock_events spends the cost of one step, so adding exactly that much keeps the
        // backlog level from step to step.
        clock.backlog += clock.step_cost();
        // Time must advance before the events are pushed, because they are built from the new
        // totals and the length of the last step.
        time.advance(clock.step_game_seconds());
        push_clock_events(clock, time);
        for (std::string& event : take_events(clock)) events.push_back(std::move(event));
    }
    return events;
}

TEST(GameTime, StrategicStepsQueueTickThenTheBoundariesInOrder) {
    GameClock clock = make_clock();
    GameTime time;
    EXPECT_EQ(take_steps(clock, time, 1),
              (Lines{"Tick(seconds: 60, tick: 1, last_step: 60)", "Minute(first: 1, last: 1)"}));
    // 59 more ticks of 60 s reach 3600 s, where a minute and an hour end together; the shorter
    // period is reported first.
    const Lines to_hour = take_steps(clock, time, 59);
    EXPECT_EQ(Lines(to_hour.end() - 3, to_hour.end()),
              (Lines{"Tick(seconds: 3600, tick: 60, last_step: 60)", "Minute(first: 60, last: 60)",
                     "Hour(first: 1, last: 1)"}));
    // 60 + 1380 = 1440 ticks make 86,400 s, the first full day.
    const Lines to_day = take_steps(clock, time, 1380);
    EXPECT_EQ(Lines(to_day.end() - 4, to_day.end()),
              (Lines{"Tick(seconds: 86400, tick: 1440, last_step: 60)", "Minute(first: 1440, last: 1440)",
                     "Hour(first: 24, last: 24)", "Day(first: 1, last: 1)"}));
    // No frame is started in this test, so the per-frame counter adds up over all the steps.
    EXPECT_EQ(clock.ticks_this_frame, 1440u);
    EXPECT_TRUE(clock.backlog == 0);
}

TEST(GameTime, TacticalRoundsAndLongSteps) {
    GameClock clock = make_clock();
    apply(clock, ClockRequest::SetMode{ClockMode::Tactical});
    // Drops the ModeChanged event, which would otherwise appear in front of the first step's
    // events.
    clock.events.clear();
    GameTime time;
    const Lines rounds = take_steps(clock, time, 10);
    // Ten rounds give a Tick and a Round each, 20 lines, and the minute completed at 60 s adds the
    // last one.
    ASSERT_EQ(rounds.size(), 21u);
    EXPECT_EQ(rounds[0], "Tick(seconds: 6, tick: 1, last_step: 6)");
    EXPECT_EQ(rounds[1], "Round(seconds: 6, tick: 1, last_step: 6)");
    EXPECT_EQ(rounds[20], "Minute(first: 1, last: 1)");
    EXPECT_EQ(clock.rounds_this_frame, 10u);

    // One strategic tick of 7200 s from zero: one event per period kind, covering the range.
    GameClockConfig config;
    config.tick_game_seconds = 7200;
    GameClock long_ticks = make_clock(config);
    GameTime long_time;
    // No Day appears because 7200 s is short of 86,400, and no Round because the clock is in
    // strategic mode.
    EXPECT_EQ(take_steps(long_ticks, long_time, 1), (Lines{"Tick(seconds: 7200, tick: 1, last_step: 7200)",
                                                           "Minute(first: 1, last: 120)", "Hour(first: 1, last: 2)"}));
}

TEST(GameTime, AModeSwitchChangesTheNextStepsLength) {
    GameClock clock = make_clock();
    GameTime time;
    take_steps(clock, time, 1);
    apply(clock, ClockRequest::SetMode{ClockMode::Tactical});
    clock.events.clear();
    const Lines events = take_steps(clock, time, 10);
    // One tick of 60 s and ten rounds of 6 s make 120 s in 11 steps; the tick counter runs on
    // across the mode switch.
    EXPECT_EQ(time, (GameTime{.seconds = 120, .tick = 11, .last_step = 6}));
    // Minute 2 ends only with the tenth round, so shorter steps must not report it early or twice.
    EXPECT_EQ(std::count(events.begin(), events.end(), "Minute(first: 2, last: 2)"), 1);
    EXPECT_EQ(events.back(), "Minute(first: 2, last: 2)");
}

TEST(GameTime, AdvanceStopsAtTheCounterLimits) {
    GameTime near_seconds{.seconds = UINT64_MAX - 5, .tick = 0, .last_step = 0};
    try {
        near_seconds.advance(6);
        FAIL() << "expected a panic";
    } catch (const quillon::Panic& panic) {
        EXPECT_STREQ(panic.what(), "game time overflow");
    }
    // The overflow is detected before anything is written, so the time keeps its old value after
    // the panic.
    EXPECT_EQ(near_seconds.seconds, UINT64_MAX - 5);
    GameTime near_tick{.seconds = 0, .tick = UINT64_MAX, .last_step = 0};
    EXPECT_THROW(near_tick.advance(1), quillon::Panic);
    // Adding 5 lands exactly on the maximum, which is still allowed. The tick of 1 shows that the
    // failed call was not counted.
    near_seconds.advance(5);
    EXPECT_EQ(near_seconds, (GameTime{.seconds = UINT64_MAX, .tick = 1, .last_step = 5}));
}

TEST(GameTime, FlushDeliversQueuedEventsInOrderAndKeepsNothing) {
    quillon_ecs::World world;
    world.insert_resource(make_clock());
    GameClock& clock = world.resource_mut<GameClock>();
    clock.events = {ClockEvent::Paused{}, ClockEvent::Minute{1, 2}, ClockEvent::Resumed{}};
    flush_clock_events(world);  // nobody listens: the events are dropped
    EXPECT_TRUE(world.resource<GameClock>().events.empty());

    Lines seen;
    world.add_observer<ClockEvent>("record", [&seen](quillon_ecs::World& w, const quillon_ecs::Trigger<ClockEvent>& t) {
        seen.push_back(to_string(t.event));
        // An observer's change of the clock is only queued.
        (void)w.resource_mut<GameClock>().request(ClockRequest::Pause{});
    });
    // The events flushed before the observer existed are gone, so this flush has nothing to
    // deliver.
    flush_clock_events(world);
    EXPECT_EQ(seen, Lines{});
    world.resource_mut<GameClock>().events = {ClockEvent::ModeChanged{ClockMode::Tactical}, ClockEvent::Day{3, 3}};
    flush_clock_events(world);
    EXPECT_EQ(seen, (Lines{"ModeChanged(Tactical)", "Day(first: 3, last: 3)"}));
    EXPECT_TRUE(world.resource<GameClock>().events.empty());
    // The observer ran once for each of the two events and queued a pause each time. Flushing does
    // not apply requests, so the clock is still running.
    EXPECT_EQ(world.resource<GameClock>().requests.size(), 2u);
    EXPECT_FALSE(world.resource<GameClock>().paused);
}

}  // namespace
