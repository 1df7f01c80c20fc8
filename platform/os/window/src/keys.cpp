/*
 * Translates between KeyCode, its text name and SDL's scan codes. The names and the enum are
 * generated from the same macro list, so a code's number is also its index in the name table, and
 * both name lookups rest on that. Scan codes take another path: runs that count alike on both
 * sides are mapped by offset, and the rest one by one in a switch. Nothing here changes state, and
 * a name or scan code with no match gives an empty optional.
 */
#include "quillon_window/keys.hpp"

#include <SDL_scancode.h>

#include <array>

namespace quillon_window {

namespace {

// Expands the list the enum is built from, turning KeyA into "KeyA". Adding or moving a key there
// changes both together, so position and code cannot drift apart.
constexpr std::array<std::string_view, KEY_CODE_COUNT> KEY_NAMES = {
#define QUILLON_WINDOW_KEY_NAME(name) #name,
    QUILLON_WINDOW_KEY_CODES(QUILLON_WINDOW_KEY_NAME)
#undef QUILLON_WINDOW_KEY_NAME
};

}  // namespace

// There is no range check: `code` must be one of the listed enumerators. The view points at a
// string literal and stays valid for the whole program.
std::string_view key_code_name(KeyCode code) { return KEY_NAMES[static_cast<std::size_t>(code)]; }

std::optional<KeyCode> parse_key_code(std::string_view name) {
    // Compares whole names, case included: "KeyC" matches at index 2 and returns KeyCode::KeyC,
    // while "keyc" and "Key" match nothing.
    for (std::size_t i = 0; i < KEY_NAMES.size(); ++i)
        if (KEY_NAMES[i] == name) return static_cast<KeyCode>(i);
    return std::nullopt;
}

std::optional<KeyCode> key_code_from_scancode(std::uint32_t scancode) {
    using K = KeyCode;
    // Offset mapping needs both sides to run A to Z without gaps. SDL's A is 4, so C, scan code 6,
    // gives KeyA + 2 = KeyC; reordering letters in the key list would break this without a compile
    // error.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return static_cast<K>(static_cast<std::uint32_t>(K::KeyA) + (scancode - SDL_SCANCODE_A));
    // SDL numbers the digit row 1 to 9, then 0.
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
        return static_cast<K>(static_cast<std::uint32_t>(K::Digit1) + (scancode - SDL_SCANCODE_1));
    // The function keys take two ranges because SDL's numbers jump from F12 at 69 to F13 at 104,
    // though KeyCode runs on. F5 is 62, so 62 - 58 = 4 gives F1 + 4.
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
        return static_cast<K>(static_cast<std::uint32_t>(K::F1) + (scancode - SDL_SCANCODE_F1));
    if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24)
        return static_cast<K>(static_cast<std::uint32_t>(K::F13) + (scancode - SDL_SCANCODE_F13));
    // Like the digit row, SDL's numpad counts 1 to 9 and then 0, while KeyCode puts Numpad0 first,
    // so 0 goes through the switch. Scan code 91 gives 91 - 89 = 2, which is Numpad3.
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
        return static_cast<K>(static_cast<std::uint32_t>(K::Numpad1) + (scancode - SDL_SCANCODE_KP_1));
    switch (scancode) {
        case SDL_SCANCODE_0: return K::Digit0;
        case SDL_SCANCODE_RETURN: return K::Enter;
        case SDL_SCANCODE_ESCAPE: return K::Escape;
        case SDL_SCANCODE_BACKSPACE: return K::Backspace;
        case SDL_SCANCODE_TAB: return K::Tab;
        case SDL_SCANCODE_SPACE: return K::Space;
        case SDL_SCANCODE_MINUS: return K::Minus;
        case SDL_SCANCODE_EQUALS: return K::Equal;
        case SDL_SCANCODE_LEFTBRACKET: return K::BracketLeft;
        case SDL_SCANCODE_RIGHTBRACKET: return K::BracketRight;
        // The key left of Enter on ISO keyboards sits where US keyboards have the backslash.
        case SDL_SCANCODE_BACKSLASH:
        // Both give Backslash, so the code alone cannot tell them apart; PhysicalKey has the scan
        // code for that.
        case SDL_SCANCODE_NONUSHASH: return K::Backslash;
        case SDL_SCANCODE_SEMICOLON: return K::Semicolon;
        case SDL_SCANCODE_APOSTROPHE: return K::Quote;
        case SDL_SCANCODE_GRAVE: return K::Backquote;
        case SDL_SCANCODE_COMMA: return K::Comma;
        case SDL_SCANCODE_PERIOD: return K::Period;
        case SDL_SCANCODE_SLASH: return K::Slash;
        case SDL_SCANCODE_CAPSLOCK: return K::CapsLock;
        case SDL_SCANCODE_PRINTSCREEN: return K::PrintScreen;
        case SDL_SCANCODE_SCROLLLOCK: return K::ScrollLock;
        case SDL_SCANCODE_PAUSE: return K::Pause;
        case SDL_SCANCODE_INSERT: return K::Insert;
        case SDL_SCANCODE_HOME: return K::Home;
        case SDL_SCANCODE_PAGEUP: return K::PageUp;
        case SDL_SCANCODE_DELETE: return K::Delete;
        case SDL_SCANCODE_END: return K::End;
        case SDL_SCANCODE_PAGEDOWN: return K::PageDown;
        // The arrows run right, left, down, up in SDL but up, down, left, right in KeyCode, so an
        // offset would mix them up.
        case SDL_SCANCODE_RIGHT: return K::ArrowRight;
        case SDL_SCANCODE_LEFT: return K::ArrowLeft;
        case SDL_SCANCODE_DOWN: return K::ArrowDown;
        case SDL_SCANCODE_UP: return K::ArrowUp;
        // SDL gives this one scan code to Num Lock on PC keyboards and to Clear on Mac ones; both
        // arrive as NumLock.
        case SDL_SCANCODE_NUMLOCKCLEAR: return K::NumLock;
        case SDL_SCANCODE_KP_DIVIDE: return K::NumpadDivide;
        case SDL_SCANCODE_KP_MULTIPLY: return K::NumpadMultiply;
        case SDL_SCANCODE_KP_MINUS: return K::NumpadSubtract;
        case SDL_SCANCODE_KP_PLUS: return K::NumpadAdd;
        case SDL_SCANCODE_KP_ENTER: return K::NumpadEnter;
        case SDL_SCANCODE_KP_0: return K::Numpad0;
        case SDL_SCANCODE_KP_PERIOD: return K::NumpadDecimal;
        case SDL_SCANCODE_NONUSBACKSLASH: return K::IntlBackslash;
        case SDL_SCANCODE_APPLICATION: return K::ContextMenu;
        case SDL_SCANCODE_POWER: return K::Power;
        case SDL_SCANCODE_KP_EQUALS: return K::NumpadEqual;
        case SDL_SCANCODE_HELP: return K::Help;
        case SDL_SCANCODE_SELECT: return K::Select;
        case SDL_SCANCODE_AGAIN: return K::Again;
        case SDL_SCANCODE_UNDO: return K::Undo;
        case SDL_SCANCODE_CUT: return K::Cut;
        case SDL_SCANCODE_COPY: return K::Copy;
        case SDL_SCANCODE_PASTE: return K::Paste;
        case SDL_SCANCODE_FIND: return K::Find;
        // SDL has separate scan codes for the keyboard and the consumer-control usage of mute; a
        // binding sees one key.
        case SDL_SCANCODE_MUTE:
        case SDL_SCANCODE_AUDIOMUTE: return K::AudioVolumeMute;
        case SDL_SCANCODE_VOLUMEUP: return K::AudioVolumeUp;
        case SDL_SCANCODE_VOLUMEDOWN: return K::AudioVolumeDown;
        case SDL_SCANCODE_KP_COMMA: return K::NumpadComma;
        case SDL_SCANCODE_INTERNATIONAL1: return K::IntlRo;
        case SDL_SCANCODE_INTERNATIONAL2: return K::KanaMode;
        case SDL_SCANCODE_INTERNATIONAL3: return K::IntlYen;
        case SDL_SCANCODE_INTERNATIONAL4: return K::Convert;
        case SDL_SCANCODE_INTERNATIONAL5: return K::NonConvert;
        case SDL_SCANCODE_LANG1: return K::Lang1;
        case SDL_SCANCODE_LANG2: return K::Lang2;
        case SDL_SCANCODE_LANG3: return K::Lang3;
        case SDL_SCANCODE_LANG4: return K::Lang4;
        case SDL_SCANCODE_LANG5: return K::Lang5;
        case SDL_SCANCODE_KP_LEFTPAREN: return K::NumpadParenLeft;
        case SDL_SCANCODE_KP_RIGHTPAREN: return K::NumpadParenRight;
        case SDL_SCANCODE_KP_BACKSPACE: return K::NumpadBackspace;
        case SDL_SCANCODE_KP_HASH: return K::NumpadHash;
        case SDL_SCANCODE_KP_MEMSTORE: return K::NumpadMemoryStore;
        case SDL_SCANCODE_KP_MEMRECALL: return K::NumpadMemoryRecall;
        case SDL_SCANCODE_KP_MEMCLEAR: return K::NumpadMemoryClear;
        case SDL_SCANCODE_KP_MEMADD: return K::NumpadMemoryAdd;
        case SDL_SCANCODE_KP_MEMSUBTRACT: return K::NumpadMemorySubtract;
        case SDL_SCANCODE_KP_CLEAR: return K::NumpadClear;
        case SDL_SCANCODE_KP_CLEARENTRY: return K::NumpadClearEntry;
        case SDL_SCANCODE_LCTRL: return K::ControlLeft;
        case SDL_SCANCODE_LSHIFT: return K::ShiftLeft;
        case SDL_SCANCODE_LALT: return K::AltLeft;
        case SDL_SCANCODE_LGUI: return K::SuperLeft;
        case SDL_SCANCODE_RCTRL: return K::ControlRight;
        case SDL_SCANCODE_RSHIFT: return K::ShiftRight;
        case SDL_SCANCODE_RALT: return K::AltRight;
        case SDL_SCANCODE_RGUI: return K::SuperRight;
        case SDL_SCANCODE_AUDIONEXT: return K::MediaTrackNext;
        case SDL_SCANCODE_AUDIOPREV: return K::MediaTrackPrevious;
        case SDL_SCANCODE_AUDIOSTOP: return K::MediaStop;
        case SDL_SCANCODE_AUDIOPLAY: return K::MediaPlayPause;
        case SDL_SCANCODE_MEDIASELECT: return K::MediaSelect;
        case SDL_SCANCODE_MAIL: return K::LaunchMail;
        // Two scan codes share a code here and in the next pair, so a binding to LaunchApp1 also
        // answers to the computer key.
        case SDL_SCANCODE_COMPUTER:
        case SDL_SCANCODE_APP1: return K::LaunchApp1;
        case SDL_SCANCODE_CALCULATOR:
        case SDL_SCANCODE_APP2: return K::LaunchApp2;
        case SDL_SCANCODE_AC_SEARCH: return K::BrowserSearch;
        case SDL_SCANCODE_AC_HOME: return K::BrowserHome;
        case SDL_SCANCODE_AC_BACK: return K::BrowserBack;
        case SDL_SCANCODE_AC_FORWARD: return K::BrowserForward;
        case SDL_SCANCODE_AC_STOP: return K::BrowserStop;
        case SDL_SCANCODE_AC_REFRESH: return K::BrowserRefresh;
        case SDL_SCANCODE_AC_BOOKMARKS: return K::BrowserFavorites;
        case SDL_SCANCODE_EJECT: return K::Eject;
        case SDL_SCANCODE_SLEEP: return K::Sleep;
        // Takes in SDL_SCANCODE_UNKNOWN, numbers SDL leaves unused and values past its table, so a
        // raw number from an event needs no check before the call.
        default: return std::nullopt;
    }
}

}  // namespace quillon_window
