/*
 * Reads and writes dates as fixed-width text, YYYY-MM-DD, or YYYY-MM-DDTHH:MM with a time. Parsing
 * checks the shape first, then the digits, then the calendar ranges, and gives nothing at the
 * first mismatch. Bounds reuse the same parser but also take a plain date where a time is
 * expected.
 */
#include "quillon_ui/system/date.hpp"

#include <fmt/format.h>

namespace quillon_ui::system {
namespace {

// The ASCII digits of text[from, from + count) as a number, or nothing.
std::optional<std::int32_t> digits(std::string_view text, std::size_t from, std::size_t count) {
    // There is no bounds check here: the caller must have verified the text's length. With at most
    // four digits the value cannot overflow.
    std::int32_t value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// 2024 and 2000 are leap years, 1900 is not.
bool is_leap_year(std::int32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

}  // namespace

// A month outside 1..12 also gives 31, so callers check the month first.
std::uint8_t days_in_month(std::int32_t year, std::uint8_t month) {
    switch (month) {
        case 2: return is_leap_year(year) ? 29 : 28;
        case 4:
        case 6:
        case 9:
        case 11: return 30;
        default: return 31;
    }
}

std::optional<DateValue> parse_date_value(std::string_view text, bool with_time) {
    // The exact length bounds every fixed index used below.
    if (text.size() != (with_time ? 16u : 10u)) return std::nullopt;
    if (text[4] != '-' || text[7] != '-') return std::nullopt;
    if (with_time && (text[10] != 'T' || text[13] != ':')) return std::nullopt;
    const auto year = digits(text, 0, 4);
    const auto month = digits(text, 5, 2);
    const auto day = digits(text, 8, 2);
    if (!year || !month || !day) return std::nullopt;
    if (*month < 1 || *month > 12) return std::nullopt;
    // The month is already known to be 1..12, which the narrowing and the table need; 2023-02-29
    // fails here.
    if (*day < 1 || *day > days_in_month(*year, static_cast<std::uint8_t>(*month))) return std::nullopt;
    DateValue value{*year, static_cast<std::uint8_t>(*month), static_cast<std::uint8_t>(*day), 0, 0};
    if (with_time) {
        const auto hour = digits(text, 11, 2);
        const auto minute = digits(text, 14, 2);
        if (!hour || !minute || *hour > 23 || *minute > 59) return std::nullopt;
        value.hour = static_cast<std::uint8_t>(*hour);
        value.minute = static_cast<std::uint8_t>(*minute);
    }
    return value;
}

std::optional<DateValue> parse_date_bound(std::string_view text, bool with_time, bool is_max) {
    if (auto value = parse_date_value(text, with_time)) return value;
    if (!with_time) return std::nullopt;
    auto day = parse_date_value(text, false);
    if (!day) return std::nullopt;
    // A plain date as an upper bound includes its whole day, up to 23:59; as a lower bound it
    // keeps 00:00.
    if (is_max) {
        day->hour = 23;
        day->minute = 59;
    }
    return day;
}

std::string format_date_value(const DateValue& value, bool with_time) {
    // Zero padding keeps the width that parse_date_value demands, for years 0 to 9999.
    if (!with_time) return fmt::format("{:04}-{:02}-{:02}", value.year, value.month, value.day);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}", value.year, value.month, value.day, value.hour, value.minute);
}

}  // namespace quillon_ui::system
