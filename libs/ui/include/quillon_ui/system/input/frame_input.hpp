#pragma once
// The pointer and touch input of one UI frame in UI units, and what the input step hands
// back: the frame's events, whether the platform's text input is wanted (the UI holds the
// keyboard), whether a node holds keyboard focus (the UI takes its navigation keys) and
// whether the pointer belongs to the UI (so that game input leaves it alone).

#include "quillon_ui/system/events.hpp"

#include <cstdint>

namespace quillon_ui::system::input {

/// The pointer in UI units.
struct UiPointer {
    /// The pointer is over the screen.
    bool present = false;
    float x = 0.0f;
    float y = 0.0f;
    /// Wheel notches this frame (positive away from the user); 0 when a scroll container used it.
    float wheel = 0.0f;
    /// The primary button is down.
    bool button = false;
    /// The button went down during the frame, and went up during it: a click shorter than
    /// a frame is down and up again by the time the frame reads `button`.
    bool went_down = false;
    bool went_up = false;
};

/// The press and release one input step handles, from the pointer and the button's state
/// at the end of the previous step.
struct PointerEdges {
    bool pressed = false;
    bool released = false;
    /// The button held before went up and then down again: its release comes first.
    bool release_first = false;
};

inline PointerEdges pointer_edges(const UiPointer& pointer, bool was_down) {
    PointerEdges edges;
    edges.pressed = (pointer.button && !was_down) || pointer.went_down;
    edges.released = (!pointer.button && was_down) || (pointer.went_up && (was_down || edges.pressed));
    edges.release_first = was_down && edges.pressed && edges.released;
    return edges;
}

/// `UiTouchPoint::phase` values; any other phase has ended.
inline constexpr std::uint8_t TOUCH_BEGAN = 0;
inline constexpr std::uint8_t TOUCH_MOVED = 1;
inline constexpr std::uint8_t TOUCH_ENDED = 2;

/// One touch point in UI units.
struct UiTouchPoint {
    std::uint64_t id = 0;
    float x = 0.0f;
    float y = 0.0f;
    std::uint8_t phase = TOUCH_BEGAN;
};

/// What one input step produced.
struct UiFrameOutput {
    /// The events in the order they arose.
    UiEvents events{};
    /// A text field (or an overlay's time or hex field) takes typed text.
    bool text_input = false;
    /// A node holds the focus (whatever gave it: keys, a request or the pointer resting on
    /// it) or an overlay is open: the keys that navigate, activate and leave belong to the
    /// UI rather than to the game until the focus is gone.
    bool keyboard_focus = false;
    /// A window that Escape closes is open (a popup, or a window that closes on Escape):
    /// Escape belongs to the UI whether or not a node in it holds the focus.
    bool escape_closes = false;
    /// The pointer is over the UI or held by it.
    bool pointer_over_ui = false;
    /// The pointer should show a hand cursor; the input step never sets it.
    bool hand_cursor = false;
};

}  // namespace quillon_ui::system::input
