/*
 * Translates the kernel's input events into the library's buttons, axes and normalised values. A
 * `DeviceMapping` is built once from a device's keys and axis ranges: its constructor fills
 * `axes_`, which `translate` consults for each axis event, and `layout_`, which tells the filters
 * about digital buttons, dead zones and analog triggers. Keys go through one fixed table shared by
 * all devices, while axis values depend on the ranges the device reported. `is_gamepad` is a
 * separate test on the same device description.
 */
#include "evdev_map.hpp"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <array>
#include <utility>

namespace quillon_gamepad {

namespace {

// Keep one row per named button: a missing row would still compile and become key code 0 mapped to
// `South`.
constexpr std::array<std::pair<std::uint16_t, Button>, BUTTON_COUNT> KEY_BUTTONS = {{
    {BTN_SOUTH, Button::South},
    {BTN_EAST, Button::East},
    {BTN_C, Button::C},
    {BTN_NORTH, Button::North},
    {BTN_WEST, Button::West},
    {BTN_Z, Button::Z},
    {BTN_TL, Button::LeftTrigger},
    {BTN_TR, Button::RightTrigger},
    {BTN_TL2, Button::LeftTrigger2},
    {BTN_TR2, Button::RightTrigger2},
    {BTN_SELECT, Button::Select},
    {BTN_START, Button::Start},
    {BTN_MODE, Button::Mode},
    {BTN_THUMBL, Button::LeftThumb},
    {BTN_THUMBR, Button::RightThumb},
    {BTN_DPAD_UP, Button::DPadUp},
    {BTN_DPAD_DOWN, Button::DPadDown},
    {BTN_DPAD_LEFT, Button::DPadLeft},
    {BTN_DPAD_RIGHT, Button::DPadRight},
}};

Axis primary_axis(std::uint16_t code) {
    switch (code) {
        case ABS_X: return Axis::LeftStickX;
        case ABS_Y: return Axis::LeftStickY;
        case ABS_Z: return Axis::LeftZ;
        case ABS_RX: return Axis::RightStickX;
        case ABS_RY: return Axis::RightStickY;
        case ABS_RZ: return Axis::RightZ;
        case ABS_HAT0X: return Axis::DPadX;
        case ABS_HAT0Y: return Axis::DPadY;
        default: return Axis::Unknown;
    }
}

// The kernel counts downwards as positive on these axes and the library upwards, so their values
// are negated.
bool is_vertical(Axis axis) { return axis == Axis::LeftStickY || axis == Axis::RightStickY || axis == Axis::DPadY; }

}  // namespace

bool is_gamepad(const DeviceInfo& device) {
    if (device.keys.contains(BTN_GAMEPAD)) return true;
    // Relies on the keys being sorted: this finds the first key at or above `BTN_JOYSTICK`, which
    // must lie below `BTN_GAMEPAD`. Such a device also needs an X axis to count.
    const auto joystick = device.keys.lower_bound(BTN_JOYSTICK);
    return joystick != device.keys.end() && *joystick < BTN_GAMEPAD && device.axes.contains(ABS_X);
}

Button button_of_key(std::uint16_t code) {
    for (const auto& [key, button] : KEY_BUTTONS) {
        if (key == code) return button;
    }
    return Button::Unknown;
}

DeviceMapping::DeviceMapping(const DeviceInfo& device) {
    for (const std::uint16_t code : device.keys) {
        const Button button = button_of_key(code);
        if (button != Button::Unknown) layout_.digital_buttons |= 1u << index_of(button);
    }
    for (const auto& [code, range] : device.axes) {
        Axis axis = primary_axis(code);
        // Some drivers report the triggers as brake and gas pedals.
        if (code == ABS_BRAKE && !device.axes.contains(ABS_Z)) axis = Axis::LeftZ;
        if (code == ABS_GAS && !device.axes.contains(ABS_RZ)) axis = Axis::RightZ;
        AxisSlot slot{axis, range, false, false, is_vertical(axis)};
        slot.hat = axis == Axis::DPadX || axis == Axis::DPadY;
        // A Z axis whose range goes below 0 is not taken for a trigger and is scaled to [-1, 1]
        // like a stick.
        slot.trigger = (axis == Axis::LeftZ || axis == Axis::RightZ) && range.minimum >= 0;
        // Stored before the `continue` below, so axes without a dead zone are still translated.
        axes_.emplace(code, slot);
        if (axis == Axis::Unknown || slot.hat || range.flat <= 0 || range.maximum <= range.minimum) continue;
        const double span = static_cast<double>(range.maximum) - range.minimum;
        // The flat zone as a share of the travel from rest: 15 on a trigger of 0 to 255 gives 15 /
        // 255, about 0.059, while on a stick of the same range it gives 15 / 127.5, about 0.118.
        const double threshold = range.flat / (slot.trigger ? span : span / 2.0);
        // A threshold of 1 or more would swallow the whole axis, so none is recorded.
        if (threshold < 1.0) layout_.thresholds[index_of(axis)] = static_cast<float>(threshold);
    }
    // Triggers reported only as axes: their buttons follow the axes.
    const auto analog_trigger = [&](Button button, Axis axis) {
        // A real key takes precedence over the axis. This needs both loops above to have finished.
        if (layout_.is_digital(button)) return;
        for (const auto& [code, slot] : axes_) {
            if (slot.axis == axis && slot.trigger) layout_.analog_source[index_of(button)] = axis;
        }
    };
    analog_trigger(Button::LeftTrigger2, Axis::LeftZ);
    analog_trigger(Button::RightTrigger2, Axis::RightZ);
}

Axis DeviceMapping::axis_of(std::uint16_t code) const {
    const auto slot = axes_.find(code);
    return slot != axes_.end() ? slot->second.axis : Axis::Unknown;
}

float DeviceMapping::normalise(std::uint16_t code, std::int32_t value) const {
    const auto found = axes_.find(code);
    if (found == axes_.end()) return 0.0f;
    const AxisSlot& slot = found->second;
    const AxisRange& range = slot.range;
    double normal = 0.0;
    if (slot.hat) {
        normal = value > 0 ? 1.0 : value < 0 ? -1.0 : 0.0;
    } else if (range.maximum <= range.minimum) {
        // Avoids dividing by zero on an empty range.
        normal = 0.0;
    } else if (slot.trigger) {
        normal = (static_cast<double>(value) - range.minimum) / (static_cast<double>(range.maximum) - range.minimum);
    } else if (range.minimum < 0 && range.maximum > 0) {
        // Both halves separately, so that the centre is exactly 0.
        normal = value >= 0 ? static_cast<double>(value) / range.maximum
                            : static_cast<double>(value) / -static_cast<double>(range.minimum);
    } else {
        // For 0 to 255 the centre is 127.5, so 255 gives 1 and 128 gives about 0.004, not exactly
        // 0.
        const double centre = (static_cast<double>(range.minimum) + range.maximum) / 2.0;
        normal = (value - centre) / ((static_cast<double>(range.maximum) - range.minimum) / 2.0);
    }
    if (slot.inverted) normal = -normal;
    // Devices may send values outside their stated range.
    return static_cast<float>(std::clamp(normal, slot.trigger ? 0.0 : -1.0, 1.0));
}

// Unknown codes still produce events, marked `Unknown`; other event types and key values give an
// empty result.
Filtered DeviceMapping::translate(std::uint16_t type, std::uint16_t code, std::int32_t value) const {
    Filtered out;
    if (type == EV_KEY) {
        const Button button = button_of_key(code);
        if (value == 1) {
            out.push(ButtonPressed{button});
            out.push(ButtonChanged{button, 1.0f});
        } else if (value == 0) {
            out.push(ButtonReleased{button});
            out.push(ButtonChanged{button, 0.0f});
        } else if (value == 2) {
            out.push(ButtonRepeated{button});
        }
    } else if (type == EV_ABS) {
        out.push(AxisChanged{axis_of(code), normalise(code, value)});
    }
    return out;
}

}  // namespace quillon_gamepad
