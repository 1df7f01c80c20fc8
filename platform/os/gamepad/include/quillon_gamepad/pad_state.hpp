#pragma once
// The state of one pad as the library's user has seen it: every named button's pressed flag
// and value and every named axis's value, each stamped with the frame counter of its last
// change. The filters compare new input against it; the user keeps it current by calling
// `update` with every event it takes.

#include "quillon_gamepad/event.hpp"

#include <quillon_base/panic.hpp>

#include <array>
#include <cstdint>

namespace quillon_gamepad {

/// One button's state.
struct ButtonState {
    bool pressed = false;
    float value = 0.0f;
    /// The frame counter when it last changed.
    std::uint64_t changed_at = 0;
};

/// One axis's state.
struct AxisState {
    float value = 0.0f;
    /// The frame counter when it last changed.
    std::uint64_t changed_at = 0;
};

class PadState {
public:
    /// The state of a named button (`Unknown` is a broken invariant).
    const ButtonState& button(Button button) const { return buttons_[slot(button)]; }
    /// The state of a named axis (`Unknown` is a broken invariant).
    const AxisState& axis(Axis axis) const { return axes_[slot(axis)]; }
    bool is_pressed(Button b) const { return b != Button::Unknown && button(b).pressed; }
    float button_value(Button b) const { return b != Button::Unknown ? button(b).value : 0.0f; }
    float axis_value(Axis a) const { return a != Axis::Unknown ? axis(a).value : 0.0f; }

    /// Applies one event, stamping what it changes with `frame`. Events of unknown buttons
    /// and axes, and the other kinds, change nothing.
    void update(const EventKind& event, std::uint64_t frame);

private:
    static std::size_t slot(Button b) {
        if (index_of(b) >= BUTTON_COUNT) quillon::panic("the unknown button has no state");
        return index_of(b);
    }
    static std::size_t slot(Axis a) {
        if (index_of(a) >= AXIS_COUNT) quillon::panic("the unknown axis has no state");
        return index_of(a);
    }
    std::array<ButtonState, BUTTON_COUNT> buttons_{};
    std::array<AxisState, AXIS_COUNT> axes_{};
};

}  // namespace quillon_gamepad
