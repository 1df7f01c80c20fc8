#pragma once
// The desktop gamepad backend: starting the gamepad library for the window layer and
// draining its events into `Input` once per redraw. Buttons and axes map by name onto the
// input vocabulary; pads are numbered by the library, and a number that does not fit 32
// bits is discarded. Log target `quillon_input::gamepad::desktop`.

#include "quillon_input/mapping/vocabulary.hpp"
#include "quillon_input/native.hpp"
#include "quillon_input/state/input.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_gamepad/event.hpp>
#include <quillon_gamepad/gamepads.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace quillon_input::gamepad {

/// The log target of the backend.
inline constexpr std::string_view LOG_TARGET = "quillon_input::gamepad::desktop";

/// The input vocabulary's button of a library button, or nothing for an unrecognised one.
std::optional<mapping::GamepadButton> map_gamepad_button(quillon_gamepad::Button button);
/// The input vocabulary's axis of a library axis, or nothing for an unrecognised one.
std::optional<mapping::GamepadAxis> map_gamepad_axis(quillon_gamepad::Axis axis);

/// Starts the gamepad library and builds the window-side record: each connected pad is
/// pushed into `input` as connected and logged ("Gamepad {}: {}"), then "Gamepad backend
/// ready: {} connected". A library that fails to start costs only the gamepads: one warning
/// "Gamepad backend unavailable: {}" and a record without them.
native::NativeInput init_gamepads(state::Input& input);
/// The same with the library's start already attempted.
native::NativeInput init_gamepads(state::Input& input,
                                  quillon::Expected<quillon_gamepad::Gamepads, std::string> started);

/// Drains the library's pending events into `input`: each through the d-pad filter and into
/// the library's pad state, then forwarded; finally advances the library's frame counter.
/// Does nothing without a library context.
void poll_gamepads(native::NativeInput& native, state::Input& input);

/// Forwards one library event: arrivals and departures always (logged "Gamepad {}
/// connected" / "Gamepad {} disconnected"), button presses, releases and axis changes only
/// while `focused`, unrecognised buttons and axes and the other kinds never.
void forward_gamepad_event(const quillon_gamepad::Event& event, bool focused, state::Input& input);

}  // namespace quillon_input::gamepad
