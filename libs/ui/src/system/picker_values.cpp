/*
 * Does the pickers' arithmetic on plain values and turns a finished choice into an event. A picked
 * day is tested against the range, given the picker's time, held within the limits and sent as
 * text while the overlay closes; a colour commit only sends and leaves its state alone. The
 * cycling functions change just the state they are given and start or drop typed input as the
 * focus moves.
 */
#include "system/picker_values.hpp"

#include "system/color.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>

namespace quillon_ui::system {

namespace {

constexpr std::array<std::uint8_t, 2> DAY_START{0, 0};
constexpr std::array<std::uint8_t, 2> DAY_END{23, 59};

DateValue at_time(const DateValue& day, std::array<std::uint8_t, 2> time) {
    return {day.year, day.month, day.day, time[0], time[1]};
}

constexpr std::uint8_t GRID = 0;
constexpr std::uint8_t HOUR = 1;
constexpr std::uint8_t MINUTE = 2;

}  // namespace

bool date_in_range(const DateValue& day, const std::optional<DateValue>& min, const std::optional<DateValue>& max) {
    // Testing the day's last minute keeps the day of min itself pickable: with a min of 14:30,
    // that day's 23:59 is not before it. commit_date_pick later raises a time that is too early.
    if (min && at_time(day, DAY_END) < *min) return false;
    if (max && at_time(day, DAY_START) > *max) return false;
    return true;
}

DateValue step_month(const DateValue& date, std::int64_t months) {
    // Months counted from January of year 0, so December 9999 is 119,999. For 31 January 2024 plus
    // one month, t is 24,289, which gives year 2024, month 2 and a day cut from 31 to 29. The time
    // of day is carried over.
    const std::int64_t t = std::int64_t{date.year} * 12 + (date.month - 1) + months;
    if (t < 0 || t > 119'999) return date;
    DateValue moved = date;
    moved.year = static_cast<std::int32_t>(t / 12);
    moved.month = static_cast<std::uint8_t>(t % 12 + 1);
    moved.day = std::min(date.day, days_in_month(moved.year, moved.month));
    return moved;
}

DateValue civil_from_days(std::int64_t days) {
    // Moves day 0 to 1 March of year 0, so that a leap day falls at the end of a counted year. Day
    // 0 gives z = 719,468, era 4, doe 135,080, yoe 369 and doy 306, which is 1 January 1970.
    const std::int64_t z = days + 719'468;
    // Integer division cuts towards zero, so a negative z is shifted first to round down: z = -1
    // gives era -1 and doe 146,096. An era is 400 years or 146,097 days.
    const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
    const std::int64_t doe = z - era * 146'097;
    // Takes out the leap days passed so far, so that dividing by 365 gives a year from 0 to 399.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months run from March as 0 to February as 11, and five of them in a row from March make 153
    // days.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return {static_cast<std::int32_t>(year), static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)};
}

std::int64_t days_from_civil(const DateValue& date) {
    // The inverse of civil_from_days, with the same March-based year: January and February count
    // towards the year before. 1 January 1970 gives year 1969, era 4, yoe 369, doy 306 and doe
    // 135,080, and so day 0.
    const std::int64_t year = std::int64_t{date.year} - (date.month <= 2 ? 1 : 0);
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yoe = year - era * 400;
    const std::int64_t mp = date.month > 2 ? date.month - 3 : date.month + 9;
    const std::int64_t doy = (153 * mp + 2) / 5 + date.day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146'097 + doe - 719'468;
}

void commit_date_pick(UiSystem& system, UiEvents& events, std::string_view window, const DateValue& day) {
    if (!system.overlay) return;
    const auto* state = std::get_if<DateOverlayState>(&system.overlay->state);
    if (state == nullptr || !date_in_range(day, state->min, state->max)) return;
    DateValue value{day.year, day.month, day.day, static_cast<std::uint8_t>(state->hour),
                    static_cast<std::uint8_t>(state->minute)};
    // A day at the edge of the range can carry a time outside it: with a min of 09:30 that day, a
    // picker time of 08:00 becomes 09:30.
    if (state->min && value < *state->min) value = *state->min;
    if (state->max && value > *state->max) value = *state->max;
    std::string text = format_date_value(value, state->with_time);
    // The text is made and the path moved out before the reset, which destroys the overlay that
    // state points into.
    std::string path = std::move(system.overlay->path);
    system.overlay.reset();
    events.push_back({UiEvent::TextSet{std::string(window), std::move(path), std::move(text)}});
}

void cycle_date_part(DateOverlayState& state, bool forward) {
    if (!state.with_time) return;
    static constexpr std::array<std::uint8_t, 3> FORWARD{HOUR, MINUTE, GRID};   // after grid, hour, minute
    static constexpr std::array<std::uint8_t, 3> BACKWARD{MINUTE, GRID, HOUR};  // after grid, hour, minute
    // A focus value beyond the three parts counts as the grid, which also keeps the index within
    // the tables.
    const std::uint8_t current = state.focused <= MINUTE ? state.focused : GRID;
    state.focused = forward ? FORWARD[current] : BACKWARD[current];
    if (state.focused == GRID) {
        state.digits.reset();
    } else {
        // Going from hour to minute replaces the buffer as well, so digits typed for one field
        // don't carry over to the other.
        state.digits.emplace();
    }
}

std::uint32_t pack_color_alpha(float hue, float saturation, float value, float alpha) {
    // NaN would pass through the clamp and make the cast below undefined, so it becomes 0. An
    // alpha of 0.5 gives 127.5, which rounds to 128.
    const float scaled = std::round(std::clamp(std::isnan(alpha) ? 0.0f : alpha, 0.0f, 1.0f) * 255.0f);
    const auto byte = static_cast<std::uint32_t>(std::clamp(scaled, 0.0f, 255.0f));
    return (hsv_to_rgb(hue, saturation, value) & 0x00FF'FFFFu) | (byte << 24);
}

void commit_colour(UiEvents& events, std::string_view window, std::string_view path, const ColorOverlayState& state) {
    const std::uint32_t packed = pack_color_alpha(state.hue, state.saturation, state.value, state.alpha);
    events.push_back(
        {UiEvent::TextSet{std::string(window), std::string(path), format_color_hex(packed, state.alpha_enabled)}});
}

void cycle_colour_part(ColorOverlayState& state, bool forward) {
    static constexpr std::array<std::uint8_t, 4> WITH_ALPHA{0, 1, 2, 3};
    static constexpr std::array<std::uint8_t, 3> WITHOUT_ALPHA{0, 1, 3};
    const std::span<const std::uint8_t> parts =
        state.alpha_enabled ? std::span<const std::uint8_t>(WITH_ALPHA) : std::span<const std::uint8_t>(WITHOUT_ALPHA);
    const auto found = std::find(parts.begin(), parts.end(), state.focused);
    // A focus that isn't in the list, such as part 2 while alpha is off, counts as the first part,
    // so forward leads to part 1.
    const std::size_t at = found == parts.end() ? 0 : static_cast<std::size_t>(found - parts.begin());
    // Adding the size before taking 1 off keeps the unsigned index from wrapping below zero.
    const std::size_t next = forward ? (at + 1) % parts.size() : (at + parts.size() - 1) % parts.size();
    state.focused = parts[next];
    state.hex.reset();
}

std::optional<std::uint64_t> parse_indexed_key(std::string_view prefix, std::uint64_t count, std::string_view text) {
    // The text must be longer than the prefix, or there would be no character at the place of the
    // dot.
    if (text.size() <= prefix.size() || !text.starts_with(prefix) || text[prefix.size()] != '.') return std::nullopt;
    std::string_view rest = text.substr(prefix.size() + 1);
    if (rest.starts_with('+')) rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
    std::uint64_t index = 0;
    for (const char c : rest) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so an index too large for 64 bits is refused instead of
        // wrapping to a small one that could pass the count.
        if (index > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        index = index * 10 + digit;
    }
    if (index >= count) return std::nullopt;
    return index;
}

}  // namespace quillon_ui::system
