// Date values: the two forms, calendar limits, and picker bounds.
#include "quillon_ui/system/date.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_ui::system;

TEST(ParseDateValue, Forms) {
    struct Case {
        const char* text;
        bool with_time;
        std::optional<DateValue> value;
    };
    // A year divisible by 400 is a leap year and another full century is not, so 2000 has a 29
    // February and 1900 has none. Year 0 is accepted and follows the same rule. Every field has a
    // fixed width of ASCII digits, which rules out "3" for a month, a leading sign, a trailing
    // space and the full-width digit. The time must be present exactly when it is asked for.
    const Case cases[] = {
        {"2024-02-29", false, DateValue{2024, 2, 29, 0, 0}},
        {"2000-02-29", false, DateValue{2000, 2, 29, 0, 0}},
        {"0000-02-29", false, DateValue{0, 2, 29, 0, 0}},
        {"2024-12-31", false, DateValue{2024, 12, 31, 0, 0}},
        {"2023-02-29", false, std::nullopt},
        {"1900-02-29", false, std::nullopt},
        {"2024-13-01", false, std::nullopt},
        {"2024-04-31", false, std::nullopt},
        {"2024-00-10", false, std::nullopt},
        {"2024-01-00", false, std::nullopt},
        {"2024-3-09", false, std::nullopt},
        {"2024/03/09", false, std::nullopt},
        {"+024-03-09", false, std::nullopt},
        {"2024-03-09 ", false, std::nullopt},
        {"2024-03-09T18:30", false, std::nullopt},
        {"2024-03-09T23:59", true, DateValue{2024, 3, 9, 23, 59}},
        {"2024-03-09T00:00", true, DateValue{2024, 3, 9, 0, 0}},
        {"2024-03-09T24:00", true, std::nullopt},
        {"2024-03-09T12:60", true, std::nullopt},
        {"2024-03-09 18:30", true, std::nullopt},
        {"2024-03-09T18-30", true, std::nullopt},
        {"2024-03-09", true, std::nullopt},
        {"２024-03-09", false, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_date_value(c.text, c.with_time), c.value) << c.text;
}

// The second argument says whether the picker works with times, the third whether this is the
// upper bound. A date alone then becomes 00:00 or 23:59, so that an upper bound includes its whole
// last day.
TEST(ParseDateBound, DateAloneStandsForTheStartOrEndOfTheDay) {
    EXPECT_EQ(parse_date_bound("2024-03-09", true, false), (DateValue{2024, 3, 9, 0, 0}));
    EXPECT_EQ(parse_date_bound("2024-03-09", true, true), (DateValue{2024, 3, 9, 23, 59}));
    EXPECT_EQ(parse_date_bound("2024-03-09T10:15", true, true), (DateValue{2024, 3, 9, 10, 15}));
    // Without times the end of the day is not filled in. The hour and minute stay 0, so the bound
    // compares equal to a picked date.
    EXPECT_EQ(parse_date_bound("2024-03-09", false, true), (DateValue{2024, 3, 9, 0, 0}));
    EXPECT_EQ(parse_date_bound("2024-03-09T10:15", false, true), std::nullopt);
    EXPECT_EQ(parse_date_bound("2023-02-29", true, false), std::nullopt);
    // Values are ordered from the year down to the minute, so a later time in an earlier year
    // still comes first.
    EXPECT_LT((DateValue{2024, 3, 9, 0, 0}), (DateValue{2024, 3, 9, 0, 1}));
    EXPECT_LT((DateValue{2023, 12, 31, 23, 59}), (DateValue{2024, 1, 1, 0, 0}));
}

// The year is padded to four digits, so 12 gives "0012". Without the flag the time is left out
// even when the value has one.
TEST(FormatDateValue, ZeroPadded) {
    EXPECT_EQ(format_date_value({2024, 3, 7, 9, 5}, false), "2024-03-07");
    EXPECT_EQ(format_date_value({2024, 3, 7, 9, 5}, true), "2024-03-07T09:05");
    EXPECT_EQ(format_date_value({12, 11, 30, 23, 59}, true), "0012-11-30T23:59");
}

}  // namespace
