// The game clock's settings in `core:time`: the notation, the defaults, and the checks of
// `apply_time_settings`.
#include "quillon_demo/time_settings.hpp"

#include "defs_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using quillon_core::game_clock::GameClockConfig;
using quillon_demo::apply_time_settings;
using quillon_demo::testing::build_defs;
using ::testing::HasSubstr;

// The settings of a `core:time` holding `text`, or the error's display text.
std::variant<GameClockConfig, std::string> settings_of(const std::string& text) {
    // The text becomes the single component of a definition named time, which the settings are
    // then read from.
    auto built = build_defs({{"time", "\"TimeSettingsDef\": " + text}});
    // A refusal can come from two places: the reader while the database is built, or the clock's
    // own checks afterwards. Both end up as a string, so one table can cover them.
    if (!built.database) return built.errors;
    auto settings = apply_time_settings(*built.database);
    if (!settings) return settings.error()->display();
    return *settings;
}

TEST(TimeSettings, KeysLeftOutKeepTheDefaults) {
    // Each expected value starts as a default configuration with one field changed. Comparing the
    // whole object then also proves that the keys left out kept their defaults.
    GameClockConfig tick30;
    tick30.tick_game_seconds = 30;
    GameClockConfig tactical13;
    tactical13.tactical_multipliers = {1, 3};
    GameClockConfig budget5;
    budget5.frame_budget = quillon_core::Duration::from_millis(5);
    struct Case {
        std::string text;
        GameClockConfig expected;
    };
    // The struct name may be left out or written as GameClockConfig. The fields of a duration may
    // come in either order, and 5000000 nanoseconds are the 5 ms of the expected value.
    const Case cases[] = {
        {"()", GameClockConfig{}},
        {"GameClockConfig()", GameClockConfig{}},
        {"(tick_game_seconds: 30)", tick30},
        {"(tactical_multipliers: [1, 3])", tactical13},
        {"(frame_budget: Duration(nanos: 5000000, secs: 0))", budget5},
    };
    for (const Case& c : cases) {
        const auto result = settings_of(c.text);
        // The streamed text is evaluated only when the assertion fails. That matters here, because
        // asking the variant for its string while it holds a configuration would throw.
        ASSERT_TRUE(std::holds_alternative<GameClockConfig>(result)) << c.text << ": " << std::get<std::string>(result);
        EXPECT_EQ(std::get<GameClockConfig>(result), c.expected) << c.text;
    }
}

TEST(TimeSettings, ReaderRefusalsAndClockChecks) {
    struct Case {
        std::string text;
        std::string error;
    };
    // The component's own name isn't accepted as the struct name. The duration overflows because
    // 1000000000 nanoseconds carry one second into a count that is already the largest 64-bit
    // value. 4294967296 is one more than 32 bits can hold. A tick of 0 and the multiplier lists
    // are readable and fail only in the clock's checks, so their path stops at the component.
    const Case cases[] = {
        {"TimeSettingsDef(tick_game_seconds: 30)", "(components.TimeSettingsDef): "},
        {"(frame_budget: (secs: 0))", "(components.TimeSettingsDef.frame_budget.nanos): "},
        {"(max_frame_delta: (secs: 18446744073709551615, nanos: 1000000000))", "overflow deserializing Duration"},
        {"(tick_game_seconds: -1)", "(components.TimeSettingsDef.tick_game_seconds): "},
        {"(tick_game_seconds: 4294967296)", "(components.TimeSettingsDef.tick_game_seconds): "},
        {"(tick_game_seconds: 0)", "(components.TimeSettingsDef): game clock steps and tempo must be positive"},
        {"(strategic_multipliers: [])",
         "(components.TimeSettingsDef): multipliers must start at the minimum and increase strictly"},
        {"(strategic_multipliers: [2, 5])",
         "(components.TimeSettingsDef): multipliers must start at the minimum and increase strictly"},
    };
    for (const Case& c : cases) {
        const auto result = settings_of(c.text);
        ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.text;
        EXPECT_THAT(std::get<std::string>(result), HasSubstr(c.error)) << c.text;
    }
}

TEST(TimeSettings, WithoutCoreTimeOrItsComponent) {
    // With no such definition there is no file to point at, so the error is a plain message. When
    // the definition exists without the component, as further down, the error names the file and
    // line.
    auto none = build_defs({{"other", ""}});
    ASSERT_TRUE(none.database);
    auto missing = apply_time_settings(*none.database);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error()->debug(), "IoError { kind: Other, message: \"demo requires core:time\" }");

    auto bare = build_defs({{"time", "\"DisplayName\": (key: \"core:time\")"}});
    ASSERT_TRUE(bare.database);
    auto no_component = apply_time_settings(*bare.database);
    ASSERT_FALSE(no_component);
    EXPECT_THAT(no_component.error()->display(), HasSubstr("core/defs/time.ron:1:"));
    EXPECT_THAT(no_component.error()->display(), HasSubstr(": missing time settings"));
}

TEST(TimeSettings, ClockRefusalsDisplayTheClocksMessage) {
    // The display text is the message alone, while the debug text wraps it in the error's name and
    // quotes.
    const auto error = quillon_demo::clock_config_error(
        "tick length, round real time and minimum multiplier cannot "
        "change while the game runs");
    EXPECT_EQ(error->display(),
              "tick length, round real time and minimum multiplier cannot change while the game runs");
    EXPECT_EQ(error->debug(),
              "ConfigError(\"tick length, round real time and minimum multiplier cannot change while "
              "the game runs\")");
}

}  // namespace
