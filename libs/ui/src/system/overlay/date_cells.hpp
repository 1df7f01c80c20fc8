#pragma once
// The texts of an open date picker's panel, measured and placed: the seven weekday labels
// (smaller than the field's text), the 42 day cells of the month grid starting on the
// picker's first weekday (with their pickable, selected, cursor and other-month flags) and,
// for a picker with a time row, the hour and minute fields. The first text that cannot be
// measured ends the build with the measuring error.

#include "quillon_ui/system.hpp"
#include "quillon_ui/system/computed_style.hpp"
#include "quillon_ui/system/overlay_record.hpp"
#include "quillon_ui/system/text.hpp"
#include "quillon_ui/system/text_measure.hpp"

#include <quillon_base/expected.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillon_ui::system::overlay {

/// Cells of the month grid, and the heights of a weekday label and of a day row.
inline constexpr std::size_t DAY_CELLS = 42;
inline constexpr float WEEKDAY_HEIGHT = 18.0f;
inline constexpr float DAY_ROW_HEIGHT = 26.0f;

/// A row of cells: its left edge, the width of one cell and its top.
struct CellRow {
    float left = 0.0f;
    float cell_width = 0.0f;
    float top = 0.0f;
};

/// What every builder measures with.
struct CellText {
    UiSystem& system;
    TextShaper& shaper;
    /// The date field's style.
    const ComputedStyle& style;
};

/// The weekday numbers (1 Monday .. 7 Sunday) of the seven columns from `first_weekday`
/// (0 Monday, 6 Sunday).
std::array<std::uint8_t, 7> weekday_columns(std::uint8_t first_weekday);

/// The seven labels "ui.date.weekday.{n}.short", at 0.8 of the field's font size.
quillon::Expected<std::vector<DateOverlayPart>, std::string> build_weekday_cells(const CellText& text,
                                                                                 UiLocalizer& localizer,
                                                                                 std::uint8_t first_weekday,
                                                                                 const CellRow& row);

/// The 42 days shown for the picker's month, each `DAY_ROW_HEIGHT` high below `grid.top`.
quillon::Expected<std::vector<DateOverlayDay>, std::string> build_day_cells(
    const CellText& text, const DateOverlayState& state, std::uint8_t first_weekday,
    const std::optional<DateValue>& value, const std::optional<DateValue>& min, const std::optional<DateValue>& max,
    const CellRow& grid);

/// The panel's grid area, for the time row below it.
struct GridArea {
    float panel_left = 0.0f;
    float panel_width = 0.0f;
    float grid_top = 0.0f;
    float grid_height = 0.0f;
};

/// The hour and minute fields and the ":" between them (which has no rect of its own).
struct TimeFields {
    DateOverlayPart hour{};
    DateOverlayPart minute{};
    OverlayText colon{};
};

/// The time row of a picker with time: the hour and minute as two digits (the digit
/// buffer in place of the focused one while it is typed), centred below the grid. None
/// without time.
quillon::Expected<std::optional<TimeFields>, std::string> build_time_fields(const CellText& text,
                                                                            const DateOverlayState& state,
                                                                            const GridArea& area);

}  // namespace quillon_ui::system::overlay
