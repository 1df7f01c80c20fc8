/*
 * Pins the defaults, the validation rules and the text reader of the game clock settings. The
 * validation tests start from a default config, spoil some of its fields and compare the message
 * of the first rule that fails, so both the wording and the order of the rules are fixed here. The
 * reader tests parse short texts: an omitted key keeps its default, and a failure carries a
 * message with line and column together with the path of the field.
 */
#include "quillon_core/game_clock_config.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using quillon_core::Duration;
using quillon_core::game_clock::GameClockConfig;
using quillon_core::game_clock::read_game_clock_config;

// The numbers are written out so that a changed default fails here. The clock tests rest on them
// too, for example on 60 game seconds per tick and 360 per real second.
TEST(GameClockConfig, DefaultsAreTheEnginesAndValid) {
    const GameClockConfig config;
    EXPECT_EQ(config.tick_game_seconds, 60u);
    EXPECT_EQ(config.strategic_game_seconds_per_real_second, 360u);
    // The outer parentheses stop the macro from splitting its arguments at the commas of the
    // braced list.
    EXPECT_EQ(config.strategic_multipliers, (std::vector<std::uint32_t>{1, 2, 5, 15, 60}));
    EXPECT_EQ(config.round_game_seconds, 6u);
    EXPECT_EQ(config.round_real_millis, 1000u);
    EXPECT_EQ(config.tactical_multipliers, (std::vector<std::uint32_t>{1, 2, 4}));
    EXPECT_EQ(config.max_ticks_per_frame, 128u);
    EXPECT_EQ(config.frame_budget, Duration::from_millis(8));
    EXPECT_EQ(config.max_frame_delta, Duration::from_millis(250));
    EXPECT_EQ(config.min_effective_multiplier, 1u);
    EXPECT_EQ(config.lag_frames_before_suggestion, 3u);
    EXPECT_FALSE(config.auto_reduce_multiplier);
    EXPECT_EQ(config.high_speed_multiplier, 15u);
    EXPECT_TRUE(config.validate());
}

// The rules run in the order steps, limits, lists, range. Cases that break two of them at once
// expect the earlier message, which is what pins that order.
TEST(GameClockConfig, ValidationReportsTheFirstBrokenRule) {
    const char* const steps = "game clock steps and tempo must be positive";
    const char* const limits = "game clock limits must be positive";
    const char* const lists = "multipliers must start at the minimum and increase strictly";
    const char* const range = "game clock tempo exceeds accumulator range";
    struct Case {
        const char* name;
        std::function<void(GameClockConfig&)> edit;
        const char* message;
    };
    const Case cases[] = {
        {"zero round millis", [](GameClockConfig& c) { c.round_real_millis = 0; }, steps},
        {"zero tempo", [](GameClockConfig& c) { c.strategic_game_seconds_per_real_second = 0; }, steps},
        {"zero round", [](GameClockConfig& c) { c.round_game_seconds = 0; }, steps},
        {"zero tick, and zero limits",
         [](GameClockConfig& c) {
             c.tick_game_seconds = 0;
             c.max_ticks_per_frame = 0;
         },
         steps},
        {"zero ticks per frame", [](GameClockConfig& c) { c.max_ticks_per_frame = 0; }, limits},
        {"zero frame budget", [](GameClockConfig& c) { c.frame_budget = Duration(); }, limits},
        {"zero frame delta", [](GameClockConfig& c) { c.max_frame_delta = Duration(); }, limits},
        {"zero lag frames", [](GameClockConfig& c) { c.lag_frames_before_suggestion = 0; }, limits},
        {"zero minimum, and lists",
         [](GameClockConfig& c) {
             // Emptying the tactical list breaks the list rule as well, yet the limits message is
             // expected because that rule comes first.
             c.min_effective_multiplier = 0;
             c.tactical_multipliers = {};
         },
         limits},
        {"zero high speed", [](GameClockConfig& c) { c.high_speed_multiplier = 0; }, limits},
        {"empty strategic list", [](GameClockConfig& c) { c.strategic_multipliers = {}; }, lists},
        {"repeated tactical entry",
         [](GameClockConfig& c) {
             // The list starts at the minimum of 1, so only the repeated 1 breaks the rule.
             c.tactical_multipliers = {1, 1, 2};
         },
         lists},
        {"list not at the minimum",
         [](GameClockConfig& c) {
             c.tactical_multipliers = {2, 4};
         },
         lists},
        {"decreasing list",
         [](GameClockConfig& c) {
             c.strategic_multipliers = {1, 5, 3};
         },
         lists},
        {"strategic product beyond 128 bits",
         [](GameClockConfig& c) {
             // About 1.8e28 ns times 4.3e9 twice, times the top default speed of 60, is near 2e49,
             // far beyond the 128-bit limit of about 3.4e38.
             c.max_frame_delta = Duration::max();
             c.strategic_game_seconds_per_real_second = UINT32_MAX;
             c.round_real_millis = UINT32_MAX;
         },
         range},
        {"tactical product beyond the limit / 1000",
         [](GameClockConfig& c) {
             c.max_frame_delta = Duration::max();  // ~1.8e28 ns
             // Frame delta x round length x top speed is about 3.4e47, above 3.4e38 / 1000. The
             // strategic side, 1.8e28 x 360 x 1000 x 60, is about 4e35 and still fits, so the
             // tactical side alone must cause the refusal.
             c.round_game_seconds = UINT32_MAX;
             c.tactical_multipliers = {1, UINT32_MAX};
         },
         range},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh default config for each case keeps one edit from leaking into the next.
        GameClockConfig config;
        c.edit(config);
        const auto result = config.validate();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.message);
    }
}

TEST(GameClockConfig, TheRangeRuleAcceptsTheLargestFittingTempo) {
    // tempo x D x S x millis with tempo, S and millis all 2^32 - 1: the largest D that
    // keeps the product within 128 bits is 2^32 + 3 ns (the tactical side is small).
    GameClockConfig config;
    // With x = 2^32 the product (x - 1)^3 (x + 3) is x^4 - 6x^2 + 8x - 3, just under 2^128. One
    // more nanosecond adds (x - 1)^3 and passes the limit, so the two checks sit on either side of
    // it.
    config.max_frame_delta = Duration::from_nanos((std::uint64_t{1} << 32) + 3);
    config.strategic_game_seconds_per_real_second = UINT32_MAX;
    config.round_real_millis = UINT32_MAX;
    // The largest list entry is the speed that counts for the range; the leading 1 only satisfies
    // the list rule.
    config.strategic_multipliers = {1, UINT32_MAX};
    EXPECT_TRUE(config.validate());
    config.max_frame_delta = Duration::from_nanos((std::uint64_t{1} << 32) + 4);
    EXPECT_FALSE(config.validate());
}

TEST(GameClockConfig, ReaderTakesDefaultsForMissingKeys) {
    const auto empty = read_game_clock_config("()");
    ASSERT_TRUE(empty) << empty.error().to_string();
    EXPECT_EQ(*empty, GameClockConfig{});

    // The struct name may be written or left out, as in the "()" above, and a comment and a
    // trailing comma are accepted.
    const auto some = read_game_clock_config(R"(GameClockConfig(
        tick_game_seconds: 30,
        tactical_multipliers: [1, 3],
        frame_budget: (secs: 0, nanos: 4000000),
        max_frame_delta: (secs: 1, nanos: 1500000000), // nanoseconds carry into seconds
        auto_reduce_multiplier: true,
    ))");
    ASSERT_TRUE(some) << some.error().to_string();
    GameClockConfig expected;
    expected.tick_game_seconds = 30;
    expected.tactical_multipliers = {1, 3};
    expected.frame_budget = Duration::from_millis(4);
    // 1 s plus 1,500,000,000 ns becomes 2 s and 500,000,000 ns.
    expected.max_frame_delta = Duration(2, 500'000'000);
    expected.auto_reduce_multiplier = true;
    EXPECT_EQ(*some, expected);
}

TEST(GameClockConfig, ReaderErrorsNameTheOffendingPlace) {
    struct Case {
        const char* text;
        const char* error;
        const char* path;
    };
    // The column points at the offending piece: for a bad value its first character, for a
    // duplicate the second use of the name, and for a missing field the closing parenthesis. In
    // the overflow case the nanoseconds carry one second into a count already at its 64-bit
    // maximum.
    const Case cases[] = {
        {"(tick_seconds: 5)",
         "1:2: Unexpected field named `tick_seconds` in `GameClockConfig`, expected one of `tick_game_seconds`, "
         "`strategic_game_seconds_per_real_second`, `strategic_multipliers`, `round_game_seconds`, "
         "`round_real_millis`, `tactical_multipliers`, `max_ticks_per_frame`, `frame_budget`, `max_frame_delta`, "
         "`min_effective_multiplier`, `lag_frames_before_suggestion`, `auto_reduce_multiplier`, or "
         "`high_speed_multiplier` instead",
         "tick_seconds"},
        {"(tick_game_seconds: -1)", "1:21: Integer is out of bounds", "tick_game_seconds"},
        {"(auto_reduce_multiplier: 1)", "1:26: Expected boolean", "auto_reduce_multiplier"},
        {"(frame_budget: (secs: 1))", "1:24: Unexpected missing field named `nanos` in `Duration`", "frame_budget"},
        {"(frame_budget: (secs: 18446744073709551615, nanos: 1000000000))", "1:52: overflow deserializing Duration",
         "frame_budget"},
        {"(round_game_seconds: 1, round_game_seconds: 2)",
         "1:25: Unexpected duplicate field named `round_game_seconds` in `GameClockConfig`", "."},
        {"TimeConfig()", "1:1: Expected struct `GameClockConfig` but found `TimeConfig`", "."},
        {"() ()", "1:4: Non-whitespace trailing characters", "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto result = read_game_clock_config(c.text);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().to_string(), c.error);
        // A path of "." means the error belongs to the whole struct and not to one field's value.
        EXPECT_EQ(result.error().path, c.path);
    }
}

}  // namespace
