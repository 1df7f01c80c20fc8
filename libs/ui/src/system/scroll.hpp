#pragma once
// Scrolling of one frame. Layout never applies scroll offsets; after every window is laid
// out, the frame records each vertical scroll container's geometry in `scroll_areas`,
// clamps its stored offset, applies the wheel, the scrollbar thumb and pending
// scroll-into-view requests, then moves the container's descendants up by the offset and
// clips them to it. Tab bars that do not wrap scroll along their own axis with two arrows.
//
//     scroll::follow_thumb_and_requests(system, pointer);       // before layout
//     ... lay out every window ...
//     bool wheel_taken = scroll::scroll_windows(system, windows, first_active, target, pointer);
//
// Offsets are kept by scroll key (window name, "/", container key); an offset of 0 or less
// is stored as absence. The thumb strip is the container's rightmost 10 units.

#include "quillon_ui/system.hpp"
#include "quillon_ui/system/input/hit.hpp"

#include <cstddef>
#include <optional>
#include <span>

namespace quillon_ui::system::scroll {

/// The pointer as scrolling sees it, in UI units.
struct ScrollPointer {
    bool present = false;
    float x = 0.0f;
    float y = 0.0f;
    /// Wheel notches; positive scrolls towards the start.
    float wheel = 0.0f;
    bool button_down = false;
    /// The button went down in this frame.
    bool pressed_now = false;
};

/// Scroll distance of one wheel notch, and of the thumb strip's width.
inline constexpr float WHEEL_STEP = 40.0f;
inline constexpr float THUMB_STRIP = 10.0f;
/// Length of a tab strip's arrow.
inline constexpr float ARROW_LENGTH = 16.0f;

/// The thumb of a container of viewport height `h` over content `c`: its length, and its
/// top for `offset` from the viewport top `y`.
float thumb_length(float h, float c);
float thumb_top(float y, float h, float c, float offset);

/// The offset for the pointer at `py` holding the thumb `grab` units below its top.
float thumb_to_offset(const ScrollArea& area, float grab, float py);

/// The smallest change of `offset` that shows the item at `start` of `extent` (from the
/// content top) in an inner height `view`, limited to 0..=`max`.
float minimal_scroll(float start, float extent, float view, float offset, float max);

/// Stores `offset` under `key`, or removes the key when the offset is not above 0.
void store_offset(UiSystem& system, std::string_view key, float offset);

/// Before layout: follows a held thumb with the last frame's area, and carries out the
/// scroll-into-view requests of virtual rows that the last frame's areas can answer (the
/// others wait for the next frame).
void follow_thumb_and_requests(UiSystem& system, const ScrollPointer& pointer);

/// After layout: scrolls the containers and tab strips of `windows[first..]` (the windows
/// taking input). `target` is the window under the pointer. Returns whether the wheel was
/// used.
bool scroll_windows(UiSystem& system, std::span<input::OpenWindow> windows, std::size_t first,
                    std::optional<std::size_t> target, const ScrollPointer& pointer);

}  // namespace quillon_ui::system::scroll
