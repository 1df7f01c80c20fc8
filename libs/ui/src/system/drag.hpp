#pragma once
// The pointer gestures that last several frames inside the input step: moving and resizing
// windows, dragging sliders and splitter handles, reordering tabs by dragging their heads,
// and the press-and-hold repeat of numeric up-down buttons. Each starts at a press, follows
// the held button and ends at the release; values leave as events, never written here.

#include "quillon_ui/model.hpp"
#include "quillon_ui/system.hpp"
#include "quillon_ui/system/events.hpp"
#include "quillon_ui/system/input/frame_input.hpp"
#include "quillon_ui/system/input/hit.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillon_ui::system::drag {

/// The corner grip of a resizable window, in UI units from its right and bottom edges.
inline constexpr float RESIZE_GRIP = 14.0f;
/// How far (|dx| + |dy|) a tab head may travel and still be clicked.
inline constexpr float CLICK_TRAVEL = 4.0f;
/// Seconds before a held numeric button repeats, and between repeats.
inline constexpr float REPEAT_DELAY = 0.45f;
inline constexpr float REPEAT_INTERVAL = 0.08f;
/// The most repeats one frame makes, however long it was.
inline constexpr std::uint32_t MAX_REPEATS_PER_FRAME = 1000;

/// A press over `window` (a loaded window taking part in input) with no node hovered:
/// starts a resize inside the grip of a resizable window, else a move of a movable one.
void start_window_drag(UiSystem& system, const input::OpenWindow& window, const input::UiPointer& pointer);

/// Follows the held button (or the press frame, `pressed`): the window's size (at least
/// its `min_size`) or move offset; the drag ends when the button is up.
void update_window_drag(UiSystem& system, const input::UiPointer& pointer, bool pressed);

/// The press-time targets: `drag_target` for a hovered slider or splitter handle,
/// `press_origin` for a hovered reorderable tab head; both cleared otherwise.
void press_drag_targets(UiSystem& system, std::span<const input::OpenWindow> windows,
                        const std::optional<std::string>& hovered, const input::UiPointer& pointer);

/// A press on a numeric up-down in the Buttons look: over its minus or plus button, steps
/// it once (ten steps with shift) and starts the repeat. True when a button was pressed.
bool press_numeric_button(UiSystem& system, std::string_view window, const layout::LayoutNode& node,
                          const input::UiPointer& pointer, bool shift, const model::UiModel& model, UiEvents& events);

/// The release of a tab head dragged more than `CLICK_TRAVEL`: sends `ItemMoved` with the
/// number of the bar's other heads whose centre lies before the pointer, and clears
/// `pressed_node`. True when it sent; false when the origin is no reorderable tab head.
bool drop_reordered_tab(UiSystem& system, std::span<const input::OpenWindow> windows, const PressOrigin& origin,
                        const input::UiPointer& pointer, UiEvents& events);

/// While the button is held: the dragged slider or splitter follows the pointer
/// (`NumberSet` when the value changes); with the button up the target is let go.
void drag_value(UiSystem& system, std::span<const input::OpenWindow> windows, const input::UiPointer& pointer,
                const model::UiModel& model, UiEvents& events);

/// The held numeric button repeats every `REPEAT_INTERVAL` after `REPEAT_DELAY` of `dt`
/// (several times in one long frame); the repeat ends when the button comes up, the press
/// moved to another node or the field vanished.
void repeat_numeric(UiSystem& system, std::span<const input::OpenWindow> windows, bool button, float dt, bool shift,
                    const model::UiModel& model, UiEvents& events);

/// The numeric button under the pointer when the hovered node is a numeric up-down in the
/// Buttons look.
std::optional<NumericButtonHover> numeric_hover(std::span<const input::OpenWindow> windows,
                                                const std::optional<std::string>& hovered,
                                                const input::UiPointer& pointer);

}  // namespace quillon_ui::system::drag
