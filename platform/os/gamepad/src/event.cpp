/*
 * Gives buttons and axes their printable names by indexing fixed tables with `index_of`, so each
 * table must keep its names in the order of those indices, with `Unknown` in the extra last slot.
 */
#include "quillon_gamepad/event.hpp"

namespace quillon_gamepad {

std::string_view button_name(Button button) {
    static constexpr std::array<std::string_view, BUTTON_COUNT + 1> names = {
        "South",        "East",          "C",         "North",   "West", "Z",         "LeftTrigger", "RightTrigger",
        "LeftTrigger2", "RightTrigger2", "Select",    "Start",   "Mode", "LeftThumb", "RightThumb",  "DPadUp",
        "DPadDown",     "DPadLeft",      "DPadRight", "Unknown",
    };
    return names[index_of(button)];
}

std::string_view axis_name(Axis axis) {
    static constexpr std::array<std::string_view, AXIS_COUNT + 1> names = {
        "LeftStickX", "LeftStickY", "LeftZ", "RightStickX", "RightStickY", "RightZ", "DPadX", "DPadY", "Unknown",
    };
    return names[index_of(axis)];
}

}  // namespace quillon_gamepad
