/*
 * Lays out the contents of a date picker: the weekday labels, the grid of days and the optional
 * time fields. Each builder derives a text style, measures its strings through measured and places
 * them from the row or area it is given, returning the first measuring error instead of a partial
 * result. The label row and the day grid each work from first_weekday, so both need the same value
 * for labels to stand over their days.
 */
#include "system/overlay/date_cells.hpp"

#include "system/overlay/input.hpp"
#include "system/picker_values.hpp"

#include <fmt/format.h>

namespace quillon_ui::system::overlay {

namespace {

/// Weekday labels are this much smaller than the field's text.
constexpr float WEEKDAY_SCALE = 0.8f;

// The string is measured first and then moved into the result, so text and measurement belong
// together.
quillon::Expected<OverlayText, std::string> measured(const CellText& text, const TextStyle& style, std::string shown) {
    auto result = measure_text(text.shaper, text.system.text_cache, style, shown, std::nullopt,
                               text.system.pixels_per_unit, 0, false, false);
    if (!result) return quillon::unexpected(std::move(result).error());
    return OverlayText{std::move(shown), std::move(*result)};
}

TextStyle text_style(const CellText& text, const ComputedStyle& style) {
    return make_text_style(style, text.system.default_font_family, text.shaper, text.system.ui_diagnostics);
}

}  // namespace

std::array<std::uint8_t, 7> weekday_columns(std::uint8_t first_weekday) {
    std::array<std::uint8_t, 7> numbers{};
    // first_weekday counts from 0 for Monday, while the label numbers run from 1 for Monday to 7.
    // A first weekday of 6 gives 7, 1, 2, 3, 4, 5, 6.
    for (std::uint8_t i = 0; i < 7; ++i) numbers[i] = static_cast<std::uint8_t>((first_weekday + i) % 7 + 1);
    return numbers;
}

quillon::Expected<std::vector<DateOverlayPart>, std::string> build_weekday_cells(const CellText& text,
                                                                                 UiLocalizer& localizer,
                                                                                 std::uint8_t first_weekday,
                                                                                 const CellRow& row) {
    // A copy, so the smaller size does not reach the day cells, which use text.style.
    ComputedStyle small = text.style;
    const float size = small.font_size;
    small.font_size = size * WEEKDAY_SCALE;
    // The line height shrinks by the same factor as the font; an absent one stays absent.
    if (small.line_height) *small.line_height *= (WEEKDAY_SCALE * size) / size;
    const TextStyle style = text_style(text, small);
    std::vector<DateOverlayPart> cells;
    cells.reserve(7);
    const std::array<std::uint8_t, 7> numbers = weekday_columns(first_weekday);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        auto label = measured(text, style, localizer.localize(fmt::format("ui.date.weekday.{}.short", numbers[i])));
        if (!label) return quillon::unexpected(std::move(label).error());
        const Rect rect{row.left + static_cast<float>(i) * row.cell_width, row.top, row.cell_width, WEEKDAY_HEIGHT};
        cells.push_back({std::move(*label), rect});
    }
    return cells;
}

quillon::Expected<std::vector<DateOverlayDay>, std::string> build_day_cells(
    const CellText& text, const DateOverlayState& state, std::uint8_t first_weekday,
    const std::optional<DateValue>& value, const std::optional<DateValue>& min, const std::optional<DateValue>& max,
    const CellRow& grid) {
    const TextStyle style = text_style(text, text.style);
    const std::int64_t d1 = days_from_civil({state.year, static_cast<std::uint8_t>(state.month), 1});
    // Day 0 is a Thursday, hence the 3. The second modulo is needed because % keeps the sign for
    // days before it: for -5, -2 becomes 5, a Saturday.
    const std::int64_t weekday = ((d1 + 3) % 7 + 7) % 7;  // 0 Monday
    // Goes back from the 1st to the nearest day that belongs in the first column. If the 1st is a
    // Wednesday (2) and weeks start on Sunday (6), -4 becomes 3 and the grid starts three days
    // earlier. A 1st that already falls on the first weekday is the first cell.
    const std::int64_t first = d1 - ((weekday - first_weekday) % 7 + 7) % 7;
    std::vector<DateOverlayDay> cells;
    cells.reserve(DAY_CELLS);
    // The number of cells is the same for every month, so days of the neighbouring months fill
    // both ends. Cell 9 stands in column 2 of row 1.
    for (std::size_t k = 0; k < DAY_CELLS; ++k) {
        const DateValue day = civil_from_days(first + static_cast<std::int64_t>(k));
        auto number = measured(text, style, fmt::format("{}", day.day));
        if (!number) return quillon::unexpected(std::move(number).error());
        const float column = static_cast<float>(k % 7);
        const float row = static_cast<float>(k / 7);
        const auto same_day = [&](const DateValue& other) {
            return other.year == day.year && other.month == day.month && other.day == day.day;
        };
        // Days outside the limits still get a cell, with in_range false. Without a value no cell
        // is current, while the cursor is compared in any case.
        cells.push_back({.text = std::move(*number),
                         .rect = {grid.left + column * grid.cell_width, grid.top + row * DAY_ROW_HEIGHT,
                                  grid.cell_width, DAY_ROW_HEIGHT},
                         .date = day,
                         .in_range = date_in_range(day, min, max),
                         .current = value && same_day(*value),
                         .cursor = same_day(state.cursor),
                         .other_month = day.month != state.month});
    }
    return cells;
}

quillon::Expected<std::optional<TimeFields>, std::string> build_time_fields(const CellText& text,
                                                                            const DateOverlayState& state,
                                                                            const GridArea& area) {
    // An empty optional is a success that means no time fields, as distinct from an error.
    if (!state.with_time) return std::optional<TimeFields>{};
    std::string hour = fmt::format("{:02}", state.hour);
    std::string minute = fmt::format("{:02}", state.minute);
    // While digits are being typed, the focused field shows them as they are, without padding: an
    // hour of 7 reads "07", but a typed "7" reads "7".
    if (state.digits && state.focused == DATE_HOUR) hour = *state.digits;
    if (state.digits && state.focused == DATE_MINUTE) minute = *state.digits;
    const TextStyle style = text_style(text, text.style);
    auto hour_text = measured(text, style, std::move(hour));
    if (!hour_text) return quillon::unexpected(std::move(hour_text).error());
    auto minute_text = measured(text, style, std::move(minute));
    if (!minute_text) return quillon::unexpected(std::move(minute_text).error());
    auto colon = measured(text, style, ":");
    if (!colon) return quillon::unexpected(std::move(colon).error());
    // The fields lie symmetrically about the middle of the panel with a space of 20 between them.
    // For a panel from 0 to 200 the hour spans 44 to 90 and the minute 110 to 156. The colon is
    // returned without a rectangle.
    const float middle = area.panel_left + area.panel_width * 0.5f;
    const float y = area.grid_top + area.grid_height + 6.0f;
    return std::optional<TimeFields>{TimeFields{{std::move(*hour_text), {middle - 56.0f, y, 46.0f, 22.0f}},
                                                {std::move(*minute_text), {middle + 10.0f, y, 46.0f, 22.0f}},
                                                std::move(*colon)}};
}

}  // namespace quillon_ui::system::overlay
