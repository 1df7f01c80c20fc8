#pragma once
// The overlay record of one frame: what the frame builds, next to an open select, date or
// colour field, for input, semantics and painting to read. Its texts are measured by the
// frame; its rects are in UI units.

#include "quillon_ui/system/computed_style.hpp"
#include "quillon_ui/system/date.hpp"
#include "quillon_ui/system/rect.hpp"
#include "quillon_ui/system/text_cache.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillon_ui::system {

/// A text and its measurement.
struct OverlayText {
    std::string text{};
    SharedText measured{};
};

/// One option of a select list; only the rows in view have a rect.
struct SelectOverlayRow {
    std::string value{};
    OverlayText label{};
    /// The option is the field's current value.
    bool selected = false;
    std::optional<Rect> rect{};
};

struct SelectOverlay {
    std::vector<SelectOverlayRow> rows{};
    std::uint64_t visible_rows = 0;
    float row_height = 0.0f;
};

/// A labelled rect of the date picker: a header button, a weekday or a time field.
struct DateOverlayPart {
    OverlayText text{};
    Rect rect{};
};

/// One day of the month grid.
struct DateOverlayDay {
    OverlayText text{};
    Rect rect{};
    DateValue date{};
    /// Within the field's min and max; the field's current date; the cursor date; outside
    /// the month shown.
    bool in_range = true;
    bool current = false;
    bool cursor = false;
    bool other_month = false;
};

struct DateOverlay {
    /// "<<", "<", ">", ">>".
    std::array<DateOverlayPart, 4> buttons{};
    OverlayText title{};
    std::vector<DateOverlayPart> weekdays{};
    std::vector<DateOverlayDay> days{};
    /// With time: the hour and minute fields and the ":" between them.
    std::optional<DateOverlayPart> hour{};
    std::optional<DateOverlayPart> minute{};
    OverlayText colon{};
};

/// One palette swatch.
struct ColorOverlaySwatch {
    std::string hex{};
    Rect rect{};
    std::uint32_t color = 0;
};

struct ColorOverlay {
    Rect pad{};
    Rect hue{};
    std::optional<Rect> alpha{};
    Rect hex_field{};
    Rect preview{};
    OverlayText hex{};
    /// The current colour, packed.
    std::uint32_t color = 0;
    std::vector<ColorOverlaySwatch> swatches{};
};

/// The overlay of the field at `key` (a node key) of `window`.
struct OverlayRecord {
    std::string key{};
    std::string window{};
    ComputedStyle style{};
    Rect panel{};
    std::variant<SelectOverlay, DateOverlay, ColorOverlay> content{};
};

}  // namespace quillon_ui::system
