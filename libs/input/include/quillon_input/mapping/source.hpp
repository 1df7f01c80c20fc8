#pragma once
// `InputSource`: which physical input drives a binding. Eleven variants, the variant's
// code being its position: digital sources (a key, a mouse button, a gamepad button) are
// on or off; the analog gamepad axis yields its position after a dead zone; the seven
// delta sources yield the motion of their kind gathered during one update. RON forms:
//
//     Key(Space)                     MouseButton(Other(8))
//     GamepadButton(button: Start, pad: Id(1))
//     GamepadAxis(axis: RightZ, pad: Any, dead_zone: 0.05)
//     MouseWheelY                    PinchGesture
//
// `pad` defaults to `Any` and `dead_zone` to 0.15; the fields come in any order.

#include "quillon_input/mapping/vocabulary.hpp"

#include <quillon_ron/schema.hpp>

#include <cstdint>
#include <string_view>
#include <variant>

namespace quillon_input::mapping {

/// The dead zone of a gamepad axis source that does not give one.
inline constexpr float DEFAULT_DEAD_ZONE = 0.15f;

/// A gamepad button on the selected gamepads.
struct GamepadButtonSource {
    GamepadButton button = GamepadButton::South;
    GamepadSelector pad{};
    friend bool operator==(const GamepadButtonSource&, const GamepadButtonSource&) = default;
};

/// A gamepad axis on the selected gamepads, with its dead zone.
struct GamepadAxisSource {
    GamepadAxis axis = GamepadAxis::LeftStickX;
    GamepadSelector pad{};
    float dead_zone = DEFAULT_DEAD_ZONE;
    friend bool operator==(const GamepadAxisSource&, const GamepadAxisSource&) = default;
};

/// Horizontal wheel scrolling during the update.
struct MouseWheelX {
    friend bool operator==(MouseWheelX, MouseWheelX) = default;
};
/// Vertical wheel scrolling during the update.
struct MouseWheelY {
    friend bool operator==(MouseWheelY, MouseWheelY) = default;
};
/// Pointer movement on x during the update.
struct PointerDeltaX {
    friend bool operator==(PointerDeltaX, PointerDeltaX) = default;
};
/// Pointer movement on y during the update.
struct PointerDeltaY {
    friend bool operator==(PointerDeltaY, PointerDeltaY) = default;
};
/// Pan gesture on x during the update.
struct PanGestureX {
    friend bool operator==(PanGestureX, PanGestureX) = default;
};
/// Pan gesture on y during the update.
struct PanGestureY {
    friend bool operator==(PanGestureY, PanGestureY) = default;
};
/// Pinch gesture during the update.
struct PinchGesture {
    friend bool operator==(PinchGesture, PinchGesture) = default;
};

/// The physical input of a binding; the alternative's index is the variant code (0 to 10).
using InputSource = std::variant<Key, MouseButton, GamepadButtonSource, GamepadAxisSource, MouseWheelX, MouseWheelY,
                                 PointerDeltaX, PointerDeltaY, PanGestureX, PanGestureY, PinchGesture>;

/// What a source yields, which decides the action kinds it may drive.
enum class SourceClass : std::uint8_t {
    /// 1 while held, else 0: `Key`, `MouseButton`, `GamepadButton`.
    Digital,
    /// The axis position in [-1, 1] after the dead zone: `GamepadAxis`.
    AnalogAxis,
    /// Motion gathered during the update: the wheel, pointer and gesture variants.
    Delta,
};

/// The class of `source`'s variant.
constexpr SourceClass source_class(const InputSource& source) {
    if (source.index() <= 2) return SourceClass::Digital;
    if (source.index() == 3) return SourceClass::AnalogAxis;
    return SourceClass::Delta;
}

/// The variant name ("Key", "GamepadAxis", "PinchGesture", ...).
std::string_view source_variant_name(const InputSource& source);

/// True when two sources name the same input: the same variant and the same key, mouse
/// button (for `Other` the same number), gamepad button or axis with matching selectors
/// (the dead zones are not compared); two delta sources of the same variant always match.
bool sources_match(const InputSource& a, const InputSource& b);

/// A raw axis value r after the dead zone d: 0 when |r| <= d, else sign(r) * (|r| - d) / (1 - d),
/// so the output runs from 0 at the edge of the dead zone to 1 at full deflection.
float apply_dead_zone(float raw, float dead_zone);

constexpr auto ron_schema(quillon_ron::Tag<GamepadButtonSource>) {
    using namespace quillon_ron;
    return record<GamepadButtonSource>("GamepadButton", field<&GamepadButtonSource::button>("button"),
                                       field<&GamepadButtonSource::pad>("pad", with_default));
}

constexpr auto ron_schema(quillon_ron::Tag<GamepadAxisSource>) {
    using namespace quillon_ron;
    return record<GamepadAxisSource>("GamepadAxis", field<&GamepadAxisSource::axis>("axis"),
                                     field<&GamepadAxisSource::pad>("pad", with_default),
                                     field<&GamepadAxisSource::dead_zone>("dead_zone", with_default));
}

constexpr auto ron_schema(quillon_ron::Tag<InputSource>) {
    using namespace quillon_ron;
    return enumeration<InputSource>(
        "InputSource", newtype_variant<InputSource, Key>("Key"),
        newtype_variant<InputSource, MouseButton>("MouseButton"),
        struct_variant<InputSource, GamepadButtonSource>("GamepadButton"),
        struct_variant<InputSource, GamepadAxisSource>("GamepadAxis"), unit_as<InputSource, MouseWheelX>("MouseWheelX"),
        unit_as<InputSource, MouseWheelY>("MouseWheelY"), unit_as<InputSource, PointerDeltaX>("PointerDeltaX"),
        unit_as<InputSource, PointerDeltaY>("PointerDeltaY"), unit_as<InputSource, PanGestureX>("PanGestureX"),
        unit_as<InputSource, PanGestureY>("PanGestureY"), unit_as<InputSource, PinchGesture>("PinchGesture"));
}

}  // namespace quillon_input::mapping
