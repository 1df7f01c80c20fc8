#pragma once
// The value arithmetic of the date and colour pickers: which days may be picked, moving by
// months, day counts since 1970-01-01 (proleptic Gregorian), choosing a day (which closes
// the picker with the date as text), cycling the picker's focused part, the packed colour of
// the colour picker's state and its text, and the indexed keys of overlay parts
// ("{prefix}.{index}").

#include "quillon_ui/system.hpp"
#include "quillon_ui/system/date.hpp"
#include "quillon_ui/system/events.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillon_ui::system {

/// The earliest and latest days a date picker reaches.
inline constexpr DateValue FIRST_PICKABLE_DAY{0, 1, 1};
inline constexpr DateValue LAST_PICKABLE_DAY{9999, 12, 31};

/// Whether `day` (its time ignored) may be picked: its 23:59 is not before `min` and its
/// 00:00 is not after `max`, so min's day through max's day inclusive.
bool date_in_range(const DateValue& day, const std::optional<DateValue>& min, const std::optional<DateValue>& max);

/// `date` moved by `months`, its day cut to the new month's length; unchanged when the
/// result would leave the years 0 to 9999.
DateValue step_month(const DateValue& date, std::int64_t months);

/// The date of a signed number of days since 1970-01-01 (time 00:00).
DateValue civil_from_days(std::int64_t days);

/// The number of days since 1970-01-01 of `date` (its time ignored).
std::int64_t days_from_civil(const DateValue& date);

/// Chooses `day` in the open date picker: out of its range the picker stays open and
/// nothing is sent; else the picker closes and `TextSet` {window, its path, the date with
/// the picker's time, kept within min and max, as text} is sent. Any other overlay stays.
void commit_date_pick(UiSystem& system, UiEvents& events, std::string_view window, const DateValue& day);

/// With a time row: grid → hour → minute → grid (backwards the other way); entering a time
/// field starts an empty digit buffer, entering the grid drops it. Nothing without time.
void cycle_date_part(DateOverlayState& state, bool forward);

/// The packed colour of hue, saturation and value with alpha clamped into 0..=1.
std::uint32_t pack_color_alpha(float hue, float saturation, float value, float alpha);

/// Sends `TextSet` {window, path, the picker's colour as hex text (with alpha when enabled)}.
void commit_colour(UiEvents& events, std::string_view window, std::string_view path, const ColorOverlayState& state);

/// Moves the focused part through pad, hue bar, (alpha bar,) hex field, cyclically; hex
/// typing ends.
void cycle_colour_part(ColorOverlayState& state, bool forward);

/// The index of `text` = "{prefix}.{decimal}" (one leading '+' allowed) when it is below
/// `count`; none otherwise.
std::optional<std::uint64_t> parse_indexed_key(std::string_view prefix, std::uint64_t count, std::string_view text);

}  // namespace quillon_ui::system
