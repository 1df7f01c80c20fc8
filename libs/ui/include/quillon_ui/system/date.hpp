#pragma once
// Date values of date pickers, as the model and the pickers' bounds hold them:
// "2024-03-09" (exactly 10 bytes) or, with time, "2024-03-09T18:30" (exactly 16 bytes).
// ASCII digits only; no sign, spaces or other lengths. February has 29 days in a year
// divisible by 4 and either not by 100 or by 400 (year 0 is a leap year).

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillon_ui::system {

/// A date with an optional time of day (hour and minute 0 for a date alone). Values
/// compare field by field in declared order.
struct DateValue {
    std::int32_t year = 0;
    std::uint8_t month = 1;
    std::uint8_t day = 1;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    friend auto operator<=>(const DateValue&, const DateValue&) = default;
};

/// The number of days of `month` (1 to 12) in `year`.
std::uint8_t days_in_month(std::int32_t year, std::uint8_t month);

/// Reads `text` in the date and time form when `with_time` is set, else in the date form.
std::optional<DateValue> parse_date_value(std::string_view text, bool with_time);

/// Reads a picker bound: `parse_date_value`, and with `with_time` also a date alone, as
/// 00:00 of that day for a minimum and 23:59 for a maximum.
std::optional<DateValue> parse_date_bound(std::string_view text, bool with_time, bool is_max);

/// The text form of `value`: the year zero-padded to four digits, the month and day to two,
/// joined by hyphens ("2024-03-07"); with `with_time` followed by "T", the hour and the
/// minute zero-padded to two digits and joined by a colon ("2024-03-07T09:05").
std::string format_date_value(const DateValue& value, bool with_time);

}  // namespace quillon_ui::system
