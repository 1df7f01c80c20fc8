/*
 * Translates keys, mouse buttons, gamepad buttons, axes and gamepad selectors between enum values
 * and text. Each name table is ordered like its enumeration, so a value's code is its table index,
 * and an index found by name or returned by the RON reader casts straight back to the value. The
 * ron_read overloads share one helper and write their output only after a successful read, so a
 * failed read leaves the caller's value as it was.
 */
#include "quillon_input/mapping/vocabulary.hpp"

#include <fmt/format.h>

#include <span>

namespace quillon_input::mapping {

namespace {

// clang-format off: one row per range of codes, as in the enumeration
constexpr std::array<std::string_view, KEY_COUNT> KEY_NAMES = {
    "KeyA",
    "KeyB",
    "KeyC",
    "KeyD",
    "KeyE",
    "KeyF",
    "KeyG",
    "KeyH",
    "KeyI",
    "KeyJ",
    "KeyK",
    "KeyL",
    "KeyM",
    "KeyN",
    "KeyO",
    "KeyP",
    "KeyQ",
    "KeyR",
    "KeyS",
    "KeyT",
    "KeyU",
    "KeyV",
    "KeyW",
    "KeyX",
    "KeyY",
    "KeyZ",
    "Digit0",
    "Digit1",
    "Digit2",
    "Digit3",
    "Digit4",
    "Digit5",
    "Digit6",
    "Digit7",
    "Digit8",
    "Digit9",
    "ArrowUp",
    "ArrowDown",
    "ArrowLeft",
    "ArrowRight",
    "Escape",
    "Space",
    "Enter",
    "Tab",
    "Backspace",
    "Delete",
    "Insert",
    "Home",
    "End",
    "PageUp",
    "PageDown",
    "CapsLock",
    "NumLock",
    "ScrollLock",
    "ShiftLeft",
    "ShiftRight",
    "ControlLeft",
    "ControlRight",
    "AltLeft",
    "AltRight",
    "SuperLeft",
    "SuperRight",
    "F1",
    "F2",
    "F3",
    "F4",
    "F5",
    "F6",
    "F7",
    "F8",
    "F9",
    "F10",
    "F11",
    "F12",
    "F13",
    "F14",
    "F15",
    "F16",
    "F17",
    "F18",
    "F19",
    "F20",
    "F21",
    "F22",
    "F23",
    "F24",
    "Numpad0",
    "Numpad1",
    "Numpad2",
    "Numpad3",
    "Numpad4",
    "Numpad5",
    "Numpad6",
    "Numpad7",
    "Numpad8",
    "Numpad9",
    "NumpadAdd",
    "NumpadSubtract",
    "NumpadMultiply",
    "NumpadDivide",
    "NumpadEnter",
    "NumpadDecimal",
    "Minus",
    "Equal",
    "BracketLeft",
    "BracketRight",
    "Backslash",
    "Semicolon",
    "Quote",
    "Backquote",
    "Comma",
    "Period",
    "Slash",
    "PrintScreen",
    "Pause",
    "ContextMenu",
    "IntlBackslash",
    "IntlRo",
    "IntlYen",
};
// clang-format on
static_assert(KEY_NAMES[code(Key::ShiftLeft)] == "ShiftLeft" && KEY_NAMES[code(Key::SuperRight)] == "SuperRight");
// Catches a forgotten name. The array size is fixed, so leaving out one entry, say Digit0, would
// shift every later name down a slot and leave the last one empty, which fails here. Two swapped
// neighbours in the middle would still pass, so keep the order by hand.
static_assert(KEY_NAMES[code(Key::IntlYen)] == "IntlYen" && code(Key::IntlYen) == KEY_COUNT - 1);

// Follows the order of MouseButton::Kind, which is cast to an index when naming and from one when
// reading. The last entry serves only reading, because mouse_button_name formats that kind itself.
constexpr std::array<std::string_view, 6> MOUSE_BUTTON_NAMES = {"Left", "Right", "Middle", "Back", "Forward", "Other"};

constexpr std::array<std::string_view, GAMEPAD_BUTTON_COUNT> GAMEPAD_BUTTON_NAMES = {
    "South",        "East",         "North",         "West",     "C",         "Z",    "LeftTrigger",
    "LeftTrigger2", "RightTrigger", "RightTrigger2", "Select",   "Start",     "Mode", "LeftThumb",
    "RightThumb",   "DPadUp",       "DPadDown",      "DPadLeft", "DPadRight",
};
// Checks the last slot, as for the keys: a missing name would leave it empty.
static_assert(GAMEPAD_BUTTON_NAMES[code(GamepadButton::DPadRight)] == "DPadRight");

constexpr std::array<std::string_view, GAMEPAD_AXIS_COUNT> GAMEPAD_AXIS_NAMES = {
    "LeftStickX", "LeftStickY", "RightStickX", "RightStickY", "LeftZ", "RightZ", "DPadX", "DPadY",
};

// The order matters to the GamepadSelector reader, which takes index 0 as the variant without a
// payload.
constexpr std::array<std::string_view, 2> SELECTOR_NAMES = {"Any", "Id"};

// Returns the position in names of the variant that was read. Callers treat a negative result as a
// failed read and must test for it before casting to an enum.
template <std::size_t N>
int read_member(quillon_ron::Reader& reader, std::string_view enum_name, const std::array<std::string_view, N>& names) {
    const quillon_ron::EnumShape shape{enum_name, std::span<const std::string_view>(names)};
    return reader.read_variant(shape);
}

}  // namespace

std::string_view key_name(Key key) { return KEY_NAMES[code(key)]; }

std::optional<Key> parse_key_name(std::string_view text) {
    // A linear, case-sensitive search: "KeyA" gives the first key, while "keya" or an empty text
    // gives nullopt.
    for (std::size_t i = 0; i < KEY_NAMES.size(); ++i) {
        if (KEY_NAMES[i] == text) return static_cast<Key>(i);
    }
    return std::nullopt;
}

std::string mouse_button_name(MouseButton button) {
    // The number is part of this button's identity, so it goes into the text: number 7 becomes
    // "Other(7)". This is also why the function returns an owned string and not a view into the
    // table.
    if (button.kind == MouseButton::Kind::Other) return fmt::format("Other({})", button.number);
    return std::string(MOUSE_BUTTON_NAMES[static_cast<std::size_t>(button.kind)]);
}

std::optional<MouseButton> parse_mouse_button(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) {
        // Folds ASCII letters only, independent of the locale, so "LMB", "Lmb" and "left" all give
        // the left button. Other bytes pass through unchanged and simply fail to match.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (folded == "left" || folded == "lmb") return MouseButton::left();
    if (folded == "right" || folded == "rmb") return MouseButton::right();
    if (folded == "middle" || folded == "mmb") return MouseButton::middle();
    if (folded == "back") return MouseButton::back();
    if (folded == "forward") return MouseButton::forward();
    // Numbered buttons end up here too: "Other(7)" is not among the accepted spellings, although
    // the RON reader below can read that kind.
    return std::nullopt;
}

std::string_view gamepad_button_name(GamepadButton button) { return GAMEPAD_BUTTON_NAMES[code(button)]; }

std::string_view gamepad_axis_name(GamepadAxis axis) { return GAMEPAD_AXIS_NAMES[code(axis)]; }

void ron_read(quillon_ron::Reader& reader, Key& out) {
    const int index = read_member(reader, "Key", KEY_NAMES);
    if (index >= 0) out = static_cast<Key>(index);
}

void ron_read(quillon_ron::Reader& reader, MouseButton& out) {
    const int index = read_member(reader, "MouseButton", MOUSE_BUTTON_NAMES);
    if (index < 0) return;
    const auto kind = static_cast<MouseButton::Kind>(index);
    if (kind != MouseButton::Kind::Other) {
        // The named kinds carry no payload, so their number is set to 0.
        out = MouseButton{kind, 0};
        return;
    }
    std::uint16_t number = 0;
    // The number is read inside the callback, and out is assigned only if read_newtype reports
    // success; otherwise the initial 0 could pass for a real button number.
    if (reader.read_newtype([&] { number = reader.read_int<std::uint16_t>(); })) out = MouseButton::other(number);
}

void ron_read(quillon_ron::Reader& reader, GamepadButton& out) {
    const int index = read_member(reader, "GamepadButton", GAMEPAD_BUTTON_NAMES);
    if (index >= 0) out = static_cast<GamepadButton>(index);
}

void ron_read(quillon_ron::Reader& reader, GamepadAxis& out) {
    const int index = read_member(reader, "GamepadAxis", GAMEPAD_AXIS_NAMES);
    if (index >= 0) out = static_cast<GamepadAxis>(index);
}

void ron_read(quillon_ron::Reader& reader, GamepadSelector& out) {
    const int index = read_member(reader, "GamepadSelector", SELECTOR_NAMES);
    if (index < 0) return;
    // Any has no payload and is complete once its name is read; Id goes on to read its number.
    if (index == 0) {
        out = GamepadSelector::any();
        return;
    }
    std::uint32_t id = 0;
    // As with numbered mouse buttons, a failed payload leaves out alone instead of selecting pad
    // 0.
    if (reader.read_newtype([&] { id = reader.read_int<std::uint32_t>(); })) out = GamepadSelector::pad(id);
}

}  // namespace quillon_input::mapping
