/*
 * Reduces exactly two touches to their midpoint and separation, and updates focus, touches and
 * queued gamepad input when the window gains or loses focus.
 */
#include "quillon_input/native.hpp"

#include "quillon_input/gamepad.hpp"

#include <cmath>

namespace quillon_input::native {

std::optional<TwoTouchGesture> two_touch_gesture(const Touches& touches) {
    if (touches.size() != 2) return std::nullopt;
    const TouchPosition& a = touches.begin()->second;
    const TouchPosition& b = std::next(touches.begin())->second;
    // Touches at (0, 0) and (6, 8) give centre (3, 4) and distance 10.
    return TwoTouchGesture{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0, std::hypot(a.x - b.x, a.y - b.y)};
}

void window_focus_changed(NativeInput& native, bool focused, state::Input& input) {
    if (!focused) {
        native.focused = false;
        // A touch kept from before the focus loss would still count towards the next gesture's
        // two.
        native.touches.clear();
    } else if (!native.focused) {
        gamepad::poll_gamepads(native, input);  // what queued up while unfocused is discarded
        native.focused = true;
    }
    input.push_event(state::FocusChanged{focused});
}

}  // namespace quillon_input::native
