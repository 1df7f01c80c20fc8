#pragma once
// `InputEvent`: one raw input record, as the window layer, the gamepad backend, the
// automation agent and tests hand it to `Input::push_event`. The alternative's index is
// the event's kind code. Coordinates, deltas and values are 32-bit floats in the units of
// their producer; `pad` is the gamepad number the gamepad backend assigned.
//
// Before an event is queued it is checked and clamped (`checked_event`), and a pointer move
// that follows another in the queue replaces it (`queue_event`), so fast mouse motion
// costs one evaluation per update.

#include "quillon_input/mapping/vocabulary.hpp"

#include <quillon_core/transform.hpp>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace quillon_input::state {

using mapping::GamepadAxis;
using mapping::GamepadButton;
using mapping::Key;
using mapping::MouseButton;
/// A pair of 32-bit floats: positions, deltas, action values.
using Vec2 = quillon_core::transform::Vec2;

/// The phase of a touch event.
enum class TouchPhase : std::uint8_t { Started, Moved, Ended, Cancelled };

/// A key went down or up.
struct KeyInput {
    Key key = Key::KeyA;
    bool pressed = false;
    friend bool operator==(const KeyInput&, const KeyInput&) = default;
};
/// A mouse button went down or up.
struct MouseButtonInput {
    bool pressed = false;
    MouseButton button;
    friend bool operator==(const MouseButtonInput&, const MouseButtonInput&) = default;
};
/// The pointer is now at (x, y).
struct PointerMoved {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const PointerMoved&, const PointerMoved&) = default;
};
/// The pointer left the window.
struct PointerLeft {
    friend bool operator==(const PointerLeft&, const PointerLeft&) = default;
};
/// The wheel scrolled by (x, y) lines.
struct WheelScrolled {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const WheelScrolled&, const WheelScrolled&) = default;
};
/// A touch point started, moved, ended or was cancelled at (x, y).
struct TouchInput {
    TouchPhase phase = TouchPhase::Started;
    std::uint64_t id = 0;
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const TouchInput&, const TouchInput&) = default;
};
/// A two-finger pan by (x, y).
struct PanGestureInput {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const PanGestureInput&, const PanGestureInput&) = default;
};
/// A pinch by `amount`.
struct PinchGestureInput {
    float amount = 0.0f;
    friend bool operator==(const PinchGestureInput&, const PinchGestureInput&) = default;
};
/// Gamepad `pad` was connected.
struct GamepadConnected {
    std::uint32_t pad = 0;
    friend bool operator==(const GamepadConnected&, const GamepadConnected&) = default;
};
/// Gamepad `pad` was disconnected.
struct GamepadDisconnected {
    std::uint32_t pad = 0;
    friend bool operator==(const GamepadDisconnected&, const GamepadDisconnected&) = default;
};
/// A button of gamepad `pad` went down or up.
struct GamepadButtonInput {
    GamepadButton button = GamepadButton::South;
    bool pressed = false;
    std::uint32_t pad = 0;
    friend bool operator==(const GamepadButtonInput&, const GamepadButtonInput&) = default;
};
/// An axis of gamepad `pad` moved to `value`.
struct GamepadAxisInput {
    GamepadAxis axis = GamepadAxis::LeftStickX;
    std::uint32_t pad = 0;
    float value = 0.0f;
    friend bool operator==(const GamepadAxisInput&, const GamepadAxisInput&) = default;
};
/// The window gained or lost the keyboard focus.
struct FocusChanged {
    bool focused = false;
    friend bool operator==(const FocusChanged&, const FocusChanged&) = default;
};
/// One character was typed.
struct TextEntered {
    char32_t ch = 0;
    friend bool operator==(const TextEntered&, const TextEntered&) = default;
};

/// One raw event; the index is the kind code (0 `KeyInput` to 13 `TextEntered`).
using InputEvent = std::variant<KeyInput, MouseButtonInput, PointerMoved, PointerLeft, WheelScrolled, TouchInput,
                                PanGestureInput, PinchGestureInput, GamepadConnected, GamepadDisconnected,
                                GamepadButtonInput, GamepadAxisInput, FocusChanged, TextEntered>;

/// A queue of events waiting to be folded into one input state, in arrival order.
using EventQueue = std::vector<InputEvent>;

/// Largest pointer coordinate magnitude accepted.
inline constexpr float MAX_POINTER_COORDINATE = 1e12f;
/// Wheel and pan components are clamped to [-1e6, 1e6].
inline constexpr float MAX_SCROLL = 1e6f;
/// Pinch amounts are clamped to [-1000, 1000].
inline constexpr float MAX_PINCH = 1000.0f;

/// The event as it may be queued, or nothing when it is refused: a pointer move with a
/// coordinate that is not finite or beyond 1e12; a wheel, pan, pinch or gamepad axis event
/// with a value that is not finite (the finite ones are clamped to their ranges); a typed
/// character that is not a Unicode scalar value.
std::optional<InputEvent> checked_event(InputEvent event);

/// Appends `event` to `queue`, except that a pointer move right after a pointer move
/// replaces the earlier one's position.
void queue_event(EventQueue& queue, const InputEvent& event);

}  // namespace quillon_input::state
