#pragma once
// Tooltips: a node with a tooltip text shows it in a small box beside the pointer once the
// pointer has rested on it for `TOOLTIP_DELAY` seconds with the button up. The input step
// times it; the frame paints it after every window and the overlay.

#include "quillon_ui/system.hpp"
#include "quillon_ui/system/input/frame_input.hpp"
#include "quillon_ui/system/input/hit.hpp"
#include "quillon_ui/system/paint/quads.hpp"
#include "quillon_ui/system/text_measure.hpp"

#include <quillon_base/expected.hpp>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_ui::system {

/// Seconds of rest before a tooltip shows.
inline constexpr float TOOLTIP_DELAY = 0.5f;
/// The box's offset from the pointer.
inline constexpr float TOOLTIP_OFFSET_X = 12.0f;
inline constexpr float TOOLTIP_OFFSET_Y = 18.0f;
/// The box's fill when the "tooltip" style sets none.
inline constexpr std::array<float, 4> TOOLTIP_BACKGROUND{0.05f, 0.05f, 0.08f, 0.95f};

/// The names of `breakpoints` whose value is at least `viewport_width`, widest first (equal
/// values in name order), into `out` (cleared first, its storage kept).
void active_breakpoints(const def::BreakpointMap& breakpoints, float viewport_width,
                        std::vector<std::string_view>& out);

/// One frame of timing: the candidate is the last node with a tooltip hit in
/// `windows[window]` (the window under the pointer, when there is one); resting on the same
/// candidate adds `dt`, a held button keeps the time at 0, another candidate starts at 0.
void time_tooltip(UiSystem& system, std::span<const input::OpenWindow> windows, std::optional<std::size_t> window,
                  const input::UiPointer& pointer, float dt);

/// Paints the timed tooltip once it has rested long enough: the "tooltip" style of its
/// window's theme, the text measured without a width limit, the box kept inside the
/// viewport (never at negative coordinates). The measuring error when the text fails.
quillon::Expected<void, std::string> update_tooltip(UiSystem& system, std::span<const input::OpenWindow> windows,
                                                    paint::PaintContext& ctx, const input::UiPointer& pointer,
                                                    TextShaper& shaper);

}  // namespace quillon_ui::system
