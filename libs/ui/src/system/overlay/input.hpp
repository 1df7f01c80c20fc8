#pragma once
// Input while a select list, date picker or colour picker is open over its field: the
// pointer and the keys go to it alone. Escape or a press outside the panel closes it; a
// select closes on any release (choosing the row pressed and released on); the date picker
// moves its cursor and shown month, takes typed hours and minutes and closes on a chosen
// day; the colour picker follows drags on its pad and bars, arrow keys, typed hex text and
// swatch clicks, staying open and sending every change at once.

#include "quillon_ui/system.hpp"
#include "quillon_ui/system/events.hpp"
#include "quillon_ui/system/input/frame_input.hpp"
#include "quillon_ui/system/input/keys.hpp"
#include "quillon_ui/system/overlay_record.hpp"

namespace quillon_ui::system::overlay {

/// Colour picker parts (`ColorOverlayState::focused`, `drag`).
inline constexpr std::uint8_t COLOR_PAD = 0;
inline constexpr std::uint8_t COLOR_HUE = 1;
inline constexpr std::uint8_t COLOR_ALPHA = 2;
inline constexpr std::uint8_t COLOR_HEX = 3;

/// Date picker parts (`DateOverlayState::focused`) and press targets (`pressed_kind`).
inline constexpr std::uint8_t DATE_GRID = 0;
inline constexpr std::uint8_t DATE_HOUR = 1;
inline constexpr std::uint8_t DATE_MINUTE = 2;
inline constexpr std::uint8_t TARGET_PREVIOUS_YEAR = 0;
inline constexpr std::uint8_t TARGET_PREVIOUS_MONTH = 1;
inline constexpr std::uint8_t TARGET_NEXT_MONTH = 2;
inline constexpr std::uint8_t TARGET_NEXT_YEAR = 3;
inline constexpr std::uint8_t TARGET_DAY = 4;
inline constexpr std::uint8_t TARGET_TIME = 5;
inline constexpr std::uint8_t TARGET_NONE = 0xff;

/// One frame of input to the open overlay `system.overlay`, laid out as `record`.
/// `pressed` and `released` are this frame's button edges.
void handle_overlay_input(UiSystem& system, const OverlayRecord& record, const input::UiPointer& pointer, bool pressed,
                          bool released, const input::UiKeyboardInput& keyboard, UiEvents& events);

/// Whether the open overlay takes typed text: a time field taking digits or the hex field
/// being edited.
bool overlay_takes_text(const UiSystem& system);

}  // namespace quillon_ui::system::overlay
