// Date and colour picker values: month steps at month ends and the year bounds, pickable
// days against bounds with times, day counts, the pick that raises to min, part cycling and
// indexed keys.
#include "system/picker_values.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_ui::system;

// Table cases and small scripted sequences check the calendar arithmetic, the commits that turn
// picker state into TextSet events, and the parsing of keys. A date commit reads the open overlay
// from the UiSystem, so a test must set the overlay before each pick that should succeed, because
// success closes it. A colour commit takes its state as an argument and only appends an event.
TEST(PickerValues, StepMonthCutsTheDayAndStaysInsideTheYears) {
    struct Case {
        DateValue from;
        std::int64_t months;
        DateValue expected;
    };
    // The day is cut to the target month's length: 29 in leap year 2024, but 28 in 2100, a century
    // year not divisible by 400. A step that would leave years 0 to 9999 returns the date
    // unchanged, and the time of day is carried along.
    const Case cases[] = {
        {{2024, 1, 31}, 1, {2024, 2, 29}},
        {{2023, 1, 31}, 1, {2023, 2, 28}},
        {{2100, 3, 31}, -1, {2100, 2, 28}},
        {{0, 1, 15}, -1, {0, 1, 15}},
        {{9999, 12, 1}, 1, {9999, 12, 1}},
        {{2024, 11, 30}, 3, {2025, 2, 28}},
        {{2024, 5, 10, 9, 30}, -12, {2023, 5, 10, 9, 30}},
    };
    // The unary plus prints the month as a number even if its type is a byte-sized integer.
    for (const Case& c : cases)
        EXPECT_EQ(step_month(c.from, c.months), c.expected) << c.from.year << "-" << +c.from.month;
}

TEST(PickerValues, DaysInRangeIncludeTheBoundsDays) {
    // The minimum falls at 18:00, yet the 10th at midnight is still accepted: bounds are compared
    // by day, and the time is left for the pick to settle.
    const std::optional<DateValue> min = DateValue{2024, 5, 10, 18, 0};
    const std::optional<DateValue> max = DateValue{2024, 5, 20, 0, 0};
    EXPECT_TRUE(date_in_range({2024, 5, 10}, min, std::nullopt));
    EXPECT_FALSE(date_in_range({2024, 5, 9}, min, std::nullopt));
    EXPECT_TRUE(date_in_range({2024, 5, 20}, std::nullopt, max));
    EXPECT_FALSE(date_in_range({2024, 5, 21}, min, max));
    EXPECT_TRUE(date_in_range({1, 1, 1}, std::nullopt, std::nullopt));
}

TEST(PickerValues, DayCountsRoundTrip) {
    EXPECT_EQ(civil_from_days(0), (DateValue{1970, 1, 1}));
    EXPECT_EQ(civil_from_days(-1), (DateValue{1969, 12, 31}));
    // 1 January 2024 is day 19,723, and 59 days later is 29 February.
    EXPECT_EQ(civil_from_days(19'782), (DateValue{2024, 2, 29}));
    EXPECT_EQ(civil_from_days(days_from_civil(FIRST_PICKABLE_DAY)), FIRST_PICKABLE_DAY);
    // Steps of 997 days sample the whole range at shifting months and days without visiting each
    // date.
    for (std::int64_t d = days_from_civil(FIRST_PICKABLE_DAY); d <= days_from_civil(LAST_PICKABLE_DAY); d += 997) {
        EXPECT_EQ(days_from_civil(civil_from_days(d)), d);
    }
}

TEST(PickerValues, PickRaisesToMinAndRefusesDaysOutOfRange) {
    UiSystem system;
    UiEvents events;
    // The overlay's 9:30 is earlier than the minimum's 18:00, so picking the minimum's own day
    // must raise the time.
    DateOverlayState date{.hour = 9, .minute = 30, .with_time = true, .min = DateValue{2024, 5, 10, 18, 0}};
    system.overlay = OverlayState{"w/d", "when", date};
    // A refused pick leaves the overlay open and sends no event, so another day can be chosen.
    commit_date_pick(system, events, "w", {2024, 5, 9});
    EXPECT_TRUE(system.overlay);
    EXPECT_TRUE(events.empty());
    commit_date_pick(system, events, "w", {2024, 5, 10});
    EXPECT_FALSE(system.overlay);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (UiEvent{UiEvent::TextSet{"w", "when", "2024-05-10T18:00"}}));
    date.with_time = false;
    // The successful pick above closed the overlay, so it is opened again, now without a time; the
    // text then ends after the day.
    system.overlay = OverlayState{"w/d", "when", date};
    commit_date_pick(system, events, "w", {2024, 6, 1});
    EXPECT_EQ(events[1], (UiEvent{UiEvent::TextSet{"w", "when", "2024-06-01"}}));
    // With a colour overlay open, a date pick does not close it.
    system.overlay = OverlayState{"w/c", "tint", ColorOverlayState{}};
    commit_date_pick(system, events, "w", {2024, 6, 1});
    EXPECT_TRUE(system.overlay);
}

TEST(PickerValues, PartsCycle) {
    DateOverlayState date;
    cycle_date_part(date, true);
    EXPECT_EQ(date.focused, 0);  // no time row
    date.with_time = true;
    // Entering a time part starts an empty digit entry, and returning to part 0 drops it. An empty
    // string and no value are therefore different states.
    cycle_date_part(date, true);
    EXPECT_EQ(date.focused, 1);
    EXPECT_EQ(date.digits, "");
    cycle_date_part(date, false);
    EXPECT_EQ(date.focused, 0);
    EXPECT_FALSE(date.digits);
    // Going back from part 0 wraps to the last of the three parts.
    cycle_date_part(date, false);
    EXPECT_EQ(date.focused, 2);

    ColorOverlayState colour{.focused = 3, .hex = "#A"};
    // Leaving part 3 forward wraps to 0 and discards the unfinished hex text.
    cycle_colour_part(colour, true);
    EXPECT_EQ(colour.focused, 0);
    EXPECT_FALSE(colour.hex);
    colour.focused = 3;
    cycle_colour_part(colour, false);
    // Part 2 is skipped while alpha is off; with alpha on, the same step back from 3 stops there.
    EXPECT_EQ(colour.focused, 1);
    colour.alpha_enabled = true;
    colour.focused = 3;
    cycle_colour_part(colour, false);
    EXPECT_EQ(colour.focused, 2);
}

TEST(PickerValues, ColourTextCarriesAlphaOnlyWhenEnabled) {
    UiEvents events;
    commit_colour(events, "w", "tint", {.hue = 120, .saturation = 1, .value = 1, .alpha = 0.5f});
    commit_colour(events, "w", "tint", {.hue = 120, .saturation = 1, .value = 1, .alpha = 0.5f, .alpha_enabled = true});
    EXPECT_EQ(events[0].as<UiEvent::TextSet>()->text, "#00FF00");
    // An alpha of 0.5 is 127.5 out of 255 and rounds up to 128, hex 80.
    EXPECT_EQ(events[1].as<UiEvent::TextSet>()->text, "#00FF0080");
    // An alpha above 1 is held at 255, in the top byte of the packed colour.
    EXPECT_EQ(pack_color_alpha(0, 0, 0, 7.0f) >> 24, 255u);
}

TEST(PickerValues, IndexedKeys) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> expected;
    };
    // With a count of 3 the valid indices are 0 to 2. One leading plus is accepted, but digits
    // must follow it and nothing may come after them. The twenty-digit number does not fit in 64
    // bits and is refused.
    const Case cases[] = {{"list.2", 2},
                          {"list.+1", 1},
                          {"list.3", std::nullopt},
                          {"list.", std::nullopt},
                          {"list.+", std::nullopt},
                          {"list.-1", std::nullopt},
                          {"list.1x", std::nullopt},
                          {"lists.1", std::nullopt},
                          {"list.99999999999999999999", std::nullopt},
                          {"list", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(parse_indexed_key("list", 3, c.text), c.expected) << c.text;
}

}  // namespace
