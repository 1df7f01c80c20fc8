#pragma once
// Physical keys: where a key sits on the keyboard, whatever the layout prints on it. Codes
// are named after the key at that position on a US keyboard ("KeyA", "Digit1",
// "BracketLeft", "ShiftLeft", "Numpad0", "F3"), so a game's bindings mean the same place
// on every layout. A key the table does not name arrives with its scan code only.
//
//     if (key.code == KeyCode::F3) toggle_overlay();

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quillon_window {

// The key codes, in code order: X(name) per key.
// clang-format off
#define QUILLON_WINDOW_KEY_CODES(X)                                                                                  \
    X(KeyA) X(KeyB) X(KeyC) X(KeyD) X(KeyE) X(KeyF) X(KeyG) X(KeyH) X(KeyI) X(KeyJ) X(KeyK) X(KeyL) X(KeyM)         \
    X(KeyN) X(KeyO) X(KeyP) X(KeyQ) X(KeyR) X(KeyS) X(KeyT) X(KeyU) X(KeyV) X(KeyW) X(KeyX) X(KeyY) X(KeyZ)         \
    X(Digit0) X(Digit1) X(Digit2) X(Digit3) X(Digit4) X(Digit5) X(Digit6) X(Digit7) X(Digit8) X(Digit9)             \
    X(ArrowUp) X(ArrowDown) X(ArrowLeft) X(ArrowRight)                                                               \
    X(Escape) X(Space) X(Enter) X(Tab) X(Backspace) X(Delete) X(Insert) X(Home) X(End) X(PageUp) X(PageDown)        \
    X(CapsLock) X(NumLock) X(ScrollLock)                                                                             \
    X(ShiftLeft) X(ShiftRight) X(ControlLeft) X(ControlRight) X(AltLeft) X(AltRight) X(SuperLeft) X(SuperRight)     \
    X(F1) X(F2) X(F3) X(F4) X(F5) X(F6) X(F7) X(F8) X(F9) X(F10) X(F11) X(F12)                                       \
    X(F13) X(F14) X(F15) X(F16) X(F17) X(F18) X(F19) X(F20) X(F21) X(F22) X(F23) X(F24)                              \
    X(Numpad0) X(Numpad1) X(Numpad2) X(Numpad3) X(Numpad4) X(Numpad5) X(Numpad6) X(Numpad7) X(Numpad8) X(Numpad9)   \
    X(NumpadAdd) X(NumpadSubtract) X(NumpadMultiply) X(NumpadDivide) X(NumpadEnter) X(NumpadDecimal)                 \
    X(Minus) X(Equal) X(BracketLeft) X(BracketRight) X(Backslash) X(Semicolon) X(Quote) X(Backquote) X(Comma)       \
    X(Period) X(Slash)                                                                                               \
    X(PrintScreen) X(Pause) X(ContextMenu) X(IntlBackslash) X(IntlRo) X(IntlYen)                                     \
    X(NumpadEqual) X(NumpadComma) X(NumpadParenLeft) X(NumpadParenRight) X(NumpadBackspace) X(NumpadHash)            \
    X(NumpadClear) X(NumpadClearEntry) X(NumpadMemoryStore) X(NumpadMemoryRecall) X(NumpadMemoryClear)               \
    X(NumpadMemoryAdd) X(NumpadMemorySubtract)                                                                       \
    X(KanaMode) X(Convert) X(NonConvert) X(Lang1) X(Lang2) X(Lang3) X(Lang4) X(Lang5)                                \
    X(Help) X(Select) X(Again) X(Undo) X(Cut) X(Copy) X(Paste) X(Find) X(Power) X(Sleep) X(Eject)                    \
    X(AudioVolumeMute) X(AudioVolumeUp) X(AudioVolumeDown)                                                           \
    X(MediaTrackNext) X(MediaTrackPrevious) X(MediaStop) X(MediaPlayPause) X(MediaSelect)                            \
    X(LaunchMail) X(LaunchApp1) X(LaunchApp2)                                                                        \
    X(BrowserSearch) X(BrowserHome) X(BrowserBack) X(BrowserForward) X(BrowserStop) X(BrowserRefresh)                \
    X(BrowserFavorites)
// clang-format on

/// A key position with a name; the first 119 codes are the keys every platform has.
enum class KeyCode : std::uint8_t {
#define QUILLON_WINDOW_KEY_ENUMERATOR(name) name,
    QUILLON_WINDOW_KEY_CODES(QUILLON_WINDOW_KEY_ENUMERATOR)
#undef QUILLON_WINDOW_KEY_ENUMERATOR
};

/// Number of key codes.
inline constexpr std::size_t KEY_CODE_COUNT = 0
#define QUILLON_WINDOW_KEY_COUNT(name) +1
    QUILLON_WINDOW_KEY_CODES(QUILLON_WINDOW_KEY_COUNT)
#undef QUILLON_WINDOW_KEY_COUNT
    ;

/// The code's name ("KeyA", "F3", "NumpadEnter").
std::string_view key_code_name(KeyCode code);
/// The code named exactly `name`, or nothing.
std::optional<KeyCode> parse_key_code(std::string_view name);

/// The key a platform key event names: its code when the key position has one here, and
/// always the platform's scan code.
struct PhysicalKey {
    /// The named key position; empty for one this table does not name.
    std::optional<KeyCode> code{};
    /// The platform's scan code (SDL's, which follows USB HID usage numbers).
    std::uint32_t scancode = 0;

    friend bool operator==(const PhysicalKey&, const PhysicalKey&) = default;
};

/// The code of an SDL scan code, or nothing for a scan code without one (unknown,
/// language keys past Lang5, brightness and other vendor keys).
std::optional<KeyCode> key_code_from_scancode(std::uint32_t scancode);

}  // namespace quillon_window
