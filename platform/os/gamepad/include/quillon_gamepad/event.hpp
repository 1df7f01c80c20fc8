#pragma once
// The gamepad library's vocabulary: its buttons and axes (in its own order, which follows
// the kernel's event codes), the kinds of events it reports and the event record itself.
// Axis values are in [-1, 1] with up and right positive; trigger axes run from 0 to 1.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

namespace quillon_gamepad {

/// A gamepad's number: the lowest number no connected pad holds when it arrived.
using PadId = std::size_t;

/// A gamepad button, named by its position on a standard pad.
// clang-format off: rows of related buttons
enum class Button : std::uint8_t {
    South,
    East,
    C,
    North,
    West,
    Z,
    LeftTrigger,
    RightTrigger,
    LeftTrigger2,
    RightTrigger2,
    Select,
    Start,
    Mode,
    LeftThumb,
    RightThumb,
    DPadUp,
    DPadDown,
    DPadLeft,
    DPadRight,
    /// A button of the device that has none of the names above.
    Unknown,
};
// clang-format on
/// Number of named buttons (`Unknown` excluded).
inline constexpr std::size_t BUTTON_COUNT = 19;

/// A gamepad axis.
// clang-format off: rows of related axes
enum class Axis : std::uint8_t {
    LeftStickX,
    LeftStickY,
    LeftZ,
    RightStickX,
    RightStickY,
    RightZ,
    DPadX,
    DPadY,
    /// An axis of the device that has none of the names above.
    Unknown,
};
// clang-format on
/// Number of named axes (`Unknown` excluded).
inline constexpr std::size_t AXIS_COUNT = 8;

constexpr std::size_t index_of(Button button) { return static_cast<std::size_t>(button); }
constexpr std::size_t index_of(Axis axis) { return static_cast<std::size_t>(axis); }

std::string_view button_name(Button button);
std::string_view axis_name(Axis axis);

/// A button went down.
struct ButtonPressed {
    Button button = Button::Unknown;
    friend bool operator==(const ButtonPressed&, const ButtonPressed&) = default;
};
/// A held button repeated (the device's auto-repeat).
struct ButtonRepeated {
    Button button = Button::Unknown;
    friend bool operator==(const ButtonRepeated&, const ButtonRepeated&) = default;
};
/// A button went up.
struct ButtonReleased {
    Button button = Button::Unknown;
    friend bool operator==(const ButtonReleased&, const ButtonReleased&) = default;
};
/// A button's value changed: 0 or 1 for digital buttons, [0, 1] for analog ones.
struct ButtonChanged {
    Button button = Button::Unknown;
    float value = 0.0f;
    friend bool operator==(const ButtonChanged&, const ButtonChanged&) = default;
};
/// An axis moved.
struct AxisChanged {
    Axis axis = Axis::Unknown;
    float value = 0.0f;
    friend bool operator==(const AxisChanged&, const AxisChanged&) = default;
};
/// The pad arrived (also for pads present when the library started, which `pads()` lists instead).
struct Connected {
    friend bool operator==(const Connected&, const Connected&) = default;
};
/// The pad left; its number becomes free.
struct Disconnected {
    friend bool operator==(const Disconnected&, const Disconnected&) = default;
};
/// The device's queue overflowed and events were lost; the state that follows is resynchronised.
struct Dropped {
    friend bool operator==(const Dropped&, const Dropped&) = default;
};

/// What happened.
using EventKind = std::variant<ButtonPressed, ButtonRepeated, ButtonReleased, ButtonChanged, AxisChanged, Connected,
                               Disconnected, Dropped>;

/// One event of one pad.
struct Event {
    PadId pad = 0;
    /// When it happened, on the monotonic clock.
    std::chrono::nanoseconds time{0};
    EventKind kind;
    friend bool operator==(const Event&, const Event&) = default;
};

}  // namespace quillon_gamepad
