#pragma once
// Building the overlay record of an open select, date or colour field: each frame, after
// scrolling, the frame finds the field again in this frame's layout and places its panel
// next to it (below when there is room or as much room as above, else above; never
// narrower than the field; kept 4 units inside the screen), with the select rows, the date
// picker's header, weekdays, days and time fields, or the colour picker's pad, bars, hex
// field, preview and swatches. A field that is gone, or of another kind now, closes the
// overlay.
//
//     auto record = build_overlay(system, windows, context);   // none: nothing is open
//     if (!record) return record.error();                    // a text failed to measure

#include "quillon_ui/model.hpp"
#include "quillon_ui/system.hpp"
#include "quillon_ui/system/input/hit.hpp"
#include "quillon_ui/system/overlay_record.hpp"
#include "quillon_ui/system/text.hpp"
#include "quillon_ui/system/text_measure.hpp"

#include <quillon_base/expected.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillon_ui::system {

/// What building an overlay reads besides the UI system and the windows.
struct OverlayContext {
    const model::UiModel& model;
    UiLocalizer& localizer;
    TextShaper& text;
    /// The theme breakpoints in effect for the field's window, widest first.
    std::span<const std::string_view> breakpoints{};
    /// The screen in UI units, and pixels per unit.
    float screen_width = 0.0f;
    float screen_height = 0.0f;
    float scale = 1.0f;
};

/// The rect of a panel of wanted size `width` × `height` next to `field` on the screen.
Rect place_overlay_panel(float width, float height, const Rect& field, float screen_width, float screen_height);

/// The overlay record of `system.overlay` in this frame's `windows`, or none when no overlay
/// is open or its field is gone (the overlay is then closed). The select state's first and
/// highlighted rows are clamped and written back.
quillon::Expected<std::optional<OverlayRecord>, std::string> build_overlay(UiSystem& system,
                                                                           std::span<const input::OpenWindow> windows,
                                                                           const OverlayContext& context);

}  // namespace quillon_ui::system
