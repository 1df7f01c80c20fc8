/*
 * Connects the gamepad library to the input state. Start-up reports the pads already present as
 * connect events, and each poll drains the library's queue and translates what it finds into this
 * program's own buttons, axes and pad numbers. Events that have no counterpart here are dropped.
 * Connections are passed on whether or not the window has focus, but buttons and axes only while
 * it has.
 */
#include "quillon_input/gamepad.hpp"

#include <quillon_base/log.hpp>
#include <quillon_base/overloaded.hpp>

#include <array>
#include <cstdint>
#include <limits>

namespace quillon_input::gamepad {

namespace {

using mapping::GamepadAxis;
using mapping::GamepadButton;
using quillon_gamepad::Axis;
using quillon_gamepad::Button;

// Marks a library button with no counterpart, so no real button may have this code.
constexpr std::uint8_t NO_BUTTON = 255;

// Indexed by the library's button code; the library orders its buttons differently.
constexpr std::array<std::uint8_t, quillon_gamepad::BUTTON_COUNT + 1> button_table = [] {
    // The entries start at zero, which reads as the button with code 0. A library button added
    // later therefore needs its own set line or NO_BUTTON.
    std::array<std::uint8_t, quillon_gamepad::BUTTON_COUNT + 1> table{};
    const auto set = [&](Button from, GamepadButton to) { table[quillon_gamepad::index_of(from)] = mapping::code(to); };
    set(Button::South, GamepadButton::South);
    set(Button::East, GamepadButton::East);
    set(Button::North, GamepadButton::North);
    set(Button::West, GamepadButton::West);
    set(Button::C, GamepadButton::C);
    set(Button::Z, GamepadButton::Z);
    set(Button::LeftTrigger, GamepadButton::LeftTrigger);
    set(Button::LeftTrigger2, GamepadButton::LeftTrigger2);
    set(Button::RightTrigger, GamepadButton::RightTrigger);
    set(Button::RightTrigger2, GamepadButton::RightTrigger2);
    set(Button::Select, GamepadButton::Select);
    set(Button::Start, GamepadButton::Start);
    set(Button::Mode, GamepadButton::Mode);
    set(Button::LeftThumb, GamepadButton::LeftThumb);
    set(Button::RightThumb, GamepadButton::RightThumb);
    set(Button::DPadUp, GamepadButton::DPadUp);
    set(Button::DPadDown, GamepadButton::DPadDown);
    set(Button::DPadLeft, GamepadButton::DPadLeft);
    set(Button::DPadRight, GamepadButton::DPadRight);
    table[quillon_gamepad::index_of(Button::Unknown)] = NO_BUTTON;
    return table;
}();

// Rejects ids that do not fit instead of cutting them: 4294967296 would otherwise become 0 and be
// mixed up with pad 0.
std::optional<std::uint32_t> pad_number(quillon_gamepad::PadId pad) {
    if (pad > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(pad);
}

}  // namespace

std::optional<GamepadButton> map_gamepad_button(Button button) {
    const std::uint8_t code = button_table[quillon_gamepad::index_of(button)];
    if (code == NO_BUTTON) return std::nullopt;
    // The cast is valid because the other table entries were written from GamepadButton values
    // through mapping::code.
    return static_cast<GamepadButton>(code);
}

std::optional<GamepadAxis> map_gamepad_axis(Axis axis) {
    switch (axis) {
        case Axis::LeftStickX: return GamepadAxis::LeftStickX;
        case Axis::LeftStickY: return GamepadAxis::LeftStickY;
        case Axis::LeftZ: return GamepadAxis::LeftZ;
        case Axis::RightStickX: return GamepadAxis::RightStickX;
        case Axis::RightStickY: return GamepadAxis::RightStickY;
        case Axis::RightZ: return GamepadAxis::RightZ;
        case Axis::DPadX: return GamepadAxis::DPadX;
        case Axis::DPadY: return GamepadAxis::DPadY;
        case Axis::Unknown: return std::nullopt;
    }
    // Reached only for a value outside the enumerators. With no default case, a compiler can warn
    // when a new axis is not handled above.
    return std::nullopt;
}

native::NativeInput init_gamepads(state::Input& input) {
    return init_gamepads(input, quillon_gamepad::Gamepads::start());
}

// Takes the start result as an argument, so the outcome of starting the backend can be supplied by
// the caller. A failed start is only logged: the returned NativeInput gets no backend, and the
// game can run without pads.
native::NativeInput init_gamepads(state::Input& input,
                                  quillon::Expected<quillon_gamepad::Gamepads, std::string> started) {
    native::NativeInput native;
    if (!started) {
        quillon::log::warn(LOG_TARGET, "Gamepad backend unavailable: {}", started.error());
        return native;
    }
    std::size_t connected = 0;
    for (const quillon_gamepad::PadInfo& pad : started->pads()) {
        const auto number = pad_number(pad.id);
        if (!number) continue;
        // Announces pads that were there before the first poll, so the input state has an entry
        // for them from the first update.
        input.push_event(state::GamepadConnected{*number});
        ++connected;
        quillon::log::info(LOG_TARGET, "Gamepad {}: {}", *number, pad.name);
    }
    quillon::log::info(LOG_TARGET, "Gamepad backend ready: {} connected", connected);
    // Moves the backend out of started, so it must follow the loop that still reads its pads.
    native.gamepads = std::move(started).value();
    return native;
}

// Does nothing without a backend. Otherwise it runs until the library has no more events, even
// when unfocused, so old events do not pile up and arrive once focus returns.
void poll_gamepads(native::NativeInput& native, state::Input& input) {
    if (!native.gamepads) return;
    quillon_gamepad::Gamepads& pads = *native.gamepads;
    while (const auto event = pads.next_event()) {
        // The filter can turn one event into several, each of which keeps the pad and time of the
        // original.
        for (const quillon_gamepad::EventKind& kind : pads.filter_dpad(*event)) {
            const quillon_gamepad::Event filtered{event->pad, event->time, kind};
            // The library's own pad state is updated even for events that forward_gamepad_event
            // goes on to drop.
            pads.update(filtered);
            forward_gamepad_event(filtered, native.focused, input);
        }
    }
    pads.advance_frame();
}

void forward_gamepad_event(const quillon_gamepad::Event& event, bool focused, state::Input& input) {
    const auto pad = pad_number(event.pad);
    if (!pad) return;
    // Connect and disconnect come before the focus test, so the set of known pads stays right
    // while the window is in the background.
    if (std::holds_alternative<quillon_gamepad::Connected>(event.kind)) {
        quillon::log::info(LOG_TARGET, "Gamepad {} connected", *pad);
        input.push_event(state::GamepadConnected{*pad});
        return;
    }
    if (std::holds_alternative<quillon_gamepad::Disconnected>(event.kind)) {
        quillon::log::info(LOG_TARGET, "Gamepad {} disconnected", *pad);
        input.push_event(state::GamepadDisconnected{*pad});
        return;
    }
    if (!focused) return;
    std::visit(quillon::Overloaded{
                   [&](const quillon_gamepad::ButtonPressed& pressed) {
                       // Buttons that map to nothing, such as Unknown, are left out without a
                       // message.
                       if (const auto button = map_gamepad_button(pressed.button)) {
                           input.push_event(state::GamepadButtonInput{*button, true, *pad});
                       }
                   },
                   [&](const quillon_gamepad::ButtonReleased& released) {
                       if (const auto button = map_gamepad_button(released.button)) {
                           input.push_event(state::GamepadButtonInput{*button, false, *pad});
                       }
                   },
                   [&](const quillon_gamepad::AxisChanged& moved) {
                       if (const auto axis = map_gamepad_axis(moved.axis)) {
                           input.push_event(state::GamepadAxisInput{*axis, *pad, moved.value});
                       }
                   },
                   [](const auto&) {},  // repeats, button values, dropped events: not used
               },
               event.kind);
}

}  // namespace quillon_input::gamepad
