/*
 * Records button and axis events in a pad's state and stamps each entry with the frame of its last
 * change. Events for `Unknown`, and kinds without a state such as repeats, leave everything as it
 * was.
 */
#include "quillon_gamepad/pad_state.hpp"

namespace quillon_gamepad {

namespace {

// Returning early on an equal value keeps the stamp at the real change: a button pressed in frame
// 5 and reported pressed again in frame 9 still says 5.
template <typename T>
void set(T& slot, T value, std::uint64_t& changed_at, std::uint64_t frame) {
    if (slot == value) return;
    slot = value;
    changed_at = frame;
}

}  // namespace

void PadState::update(const EventKind& event, std::uint64_t frame) {
    if (const auto* pressed = std::get_if<ButtonPressed>(&event); pressed && pressed->button != Button::Unknown) {
        ButtonState& state = buttons_[slot(pressed->button)];
        set(state.pressed, true, state.changed_at, frame);
    } else if (const auto* released = std::get_if<ButtonReleased>(&event);
               released && released->button != Button::Unknown) {
        ButtonState& state = buttons_[slot(released->button)];
        set(state.pressed, false, state.changed_at, frame);
    } else if (const auto* changed = std::get_if<ButtonChanged>(&event);
               changed && changed->button != Button::Unknown) {
        ButtonState& state = buttons_[slot(changed->button)];
        set(state.value, changed->value, state.changed_at, frame);
    } else if (const auto* moved = std::get_if<AxisChanged>(&event); moved && moved->axis != Axis::Unknown) {
        AxisState& state = axes_[slot(moved->axis)];
        set(state.value, moved->value, state.changed_at, frame);
    }
}

}  // namespace quillon_gamepad
