#pragma once
// The closed sets of physical inputs that bindings can name: keyboard keys, mouse buttons,
// gamepad buttons and axes, and the choice of gamepad. A member's position is its code;
// the input state stores, compares and sorts inputs by these codes, the gamepad backend
// produces them, and RON texts name the members by their exact names:
//
//     Key(Space)   MouseButton(Other(8))   GamepadButton(button: South, pad: Id(1))
//
// An unknown name is a read error that names the enumeration (`Key`, `MouseButton`,
// `GamepadButton`, `GamepadAxis`, `GamepadSelector`) and lists its members in code order.

#include <quillon_ron/reader.hpp>

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillon_input::mapping {

/// A physical key position, named as on a US layout; the code is the member's position.
/// The eight modifier keys occupy the codes 54 to 61.
// clang-format off: one row per range of codes
enum class Key : std::uint8_t {
    KeyA,
    KeyB,
    KeyC,
    KeyD,
    KeyE,
    KeyF,
    KeyG,
    KeyH,
    KeyI,
    KeyJ,
    KeyK,
    KeyL,
    KeyM,
    KeyN,
    KeyO,
    KeyP,
    KeyQ,
    KeyR,
    KeyS,
    KeyT,
    KeyU,
    KeyV,
    KeyW,
    KeyX,
    KeyY,
    KeyZ,
    Digit0,
    Digit1,
    Digit2,
    Digit3,
    Digit4,
    Digit5,
    Digit6,
    Digit7,
    Digit8,
    Digit9,
    ArrowUp,
    ArrowDown,
    ArrowLeft,
    ArrowRight,
    Escape,
    Space,
    Enter,
    Tab,
    Backspace,
    Delete,
    Insert,
    Home,
    End,
    PageUp,
    PageDown,
    CapsLock,
    NumLock,
    ScrollLock,
    ShiftLeft,
    ShiftRight,
    ControlLeft,
    ControlRight,
    AltLeft,
    AltRight,
    SuperLeft,
    SuperRight,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    F13,
    F14,
    F15,
    F16,
    F17,
    F18,
    F19,
    F20,
    F21,
    F22,
    F23,
    F24,
    Numpad0,
    Numpad1,
    Numpad2,
    Numpad3,
    Numpad4,
    Numpad5,
    Numpad6,
    Numpad7,
    Numpad8,
    Numpad9,
    NumpadAdd,
    NumpadSubtract,
    NumpadMultiply,
    NumpadDivide,
    NumpadEnter,
    NumpadDecimal,
    Minus,
    Equal,
    BracketLeft,
    BracketRight,
    Backslash,
    Semicolon,
    Quote,
    Backquote,
    Comma,
    Period,
    Slash,
    PrintScreen,
    Pause,
    ContextMenu,
    IntlBackslash,
    IntlRo,
    IntlYen,
};
// clang-format on

/// Number of keys (codes 0 to 118).
inline constexpr std::size_t KEY_COUNT = 119;

/// The key's code.
constexpr std::uint8_t code(Key key) { return static_cast<std::uint8_t>(key); }
/// True for the eight modifier keys (Shift, Control, Alt, Super, left and right).
constexpr bool is_modifier(Key key) { return code(key) >= code(Key::ShiftLeft) && code(key) <= code(Key::SuperRight); }
/// The member's name ("KeyA", "Space", ...).
std::string_view key_name(Key key);
/// The key whose name equals `text` byte for byte (nothing trimmed, case kept, no aliases).
std::optional<Key> parse_key_name(std::string_view text);

/// A mouse button: one of five named buttons, or `Other` with the platform's number. Two
/// buttons are equal when their kinds are, and for `Other` their numbers; they order by
/// kind, two `Other` buttons by number.
struct MouseButton {
    enum class Kind : std::uint16_t { Left, Right, Middle, Back, Forward, Other };

    Kind kind = Kind::Left;
    /// The platform's button number; meaningful for `Other` only.
    std::uint16_t number = 0;

    static constexpr MouseButton left() { return {Kind::Left, 0}; }
    static constexpr MouseButton right() { return {Kind::Right, 0}; }
    static constexpr MouseButton middle() { return {Kind::Middle, 0}; }
    static constexpr MouseButton back() { return {Kind::Back, 0}; }
    static constexpr MouseButton forward() { return {Kind::Forward, 0}; }
    static constexpr MouseButton other(std::uint16_t number) { return {Kind::Other, number}; }

    friend constexpr bool operator==(MouseButton a, MouseButton b) {
        return a.kind == b.kind && (a.kind != Kind::Other || a.number == b.number);
    }
    friend constexpr std::strong_ordering operator<=>(MouseButton a, MouseButton b) {
        if (a.kind != b.kind) return a.kind <=> b.kind;
        return a.kind == Kind::Other ? a.number <=> b.number : std::strong_ordering::equal;
    }
};

/// The text form of a mouse button: "Left", ..., "Other(8)" (its RON form).
std::string mouse_button_name(MouseButton button);
/// Plain-text mouse button names for commands: ASCII letters are folded to lower case, then
/// "left"/"lmb", "right"/"rmb", "middle"/"mmb", "back" and "forward" are recognised. Never
/// yields `Other`.
std::optional<MouseButton> parse_mouse_button(std::string_view text);

/// A gamepad button; the code is the member's position.
// clang-format off: rows of related buttons
enum class GamepadButton : std::uint8_t {
    South,
    East,
    North,
    West,
    C,
    Z,
    LeftTrigger,
    LeftTrigger2,
    RightTrigger,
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
};
// clang-format on
/// Number of gamepad buttons (codes 0 to 18).
inline constexpr std::size_t GAMEPAD_BUTTON_COUNT = 19;
constexpr std::uint8_t code(GamepadButton button) { return static_cast<std::uint8_t>(button); }
std::string_view gamepad_button_name(GamepadButton button);

/// A gamepad axis; the code is the member's position. Values are in [-1, 1].
enum class GamepadAxis : std::uint8_t { LeftStickX, LeftStickY, RightStickX, RightStickY, LeftZ, RightZ, DPadX, DPadY };
/// Number of gamepad axes (codes 0 to 7).
inline constexpr std::size_t GAMEPAD_AXIS_COUNT = 8;
constexpr std::uint8_t code(GamepadAxis axis) { return static_cast<std::uint8_t>(axis); }
std::string_view gamepad_axis_name(GamepadAxis axis);

/// Which gamepad a gamepad source listens to: `Any` (every tracked gamepad; the default)
/// or `Id(n)` (only gamepad n, as numbered by the gamepad backend).
struct GamepadSelector {
    enum class Kind : std::uint8_t { Any, Id };

    Kind kind = Kind::Any;
    /// The gamepad number; meaningful for `Id` only.
    std::uint32_t id = 0;

    static constexpr GamepadSelector any() { return {Kind::Any, 0}; }
    static constexpr GamepadSelector pad(std::uint32_t id) { return {Kind::Id, id}; }

    /// True when the selector chooses gamepad `pad`.
    constexpr bool chooses(std::uint32_t pad) const { return kind == Kind::Any || id == pad; }

    friend constexpr bool operator==(GamepadSelector a, GamepadSelector b) {
        return a.kind == b.kind && (a.kind == Kind::Any || a.id == b.id);
    }
};

/// True when two selectors may name the same gamepad: either is `Any`, or both are the same `Id`.
constexpr bool selectors_match(GamepadSelector a, GamepadSelector b) {
    return a.kind == GamepadSelector::Kind::Any || b.kind == GamepadSelector::Kind::Any || a.id == b.id;
}

/// An ordered set of members of a code-numbered enumeration E with N members, one bit per
/// code: the held-key set, a modifier set, the held buttons of a gamepad. Iterates in
/// ascending code order; never allocates.
template <typename E, std::size_t N>
class CodeSet {
public:
    class iterator {
    public:
        using value_type = E;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        E operator*() const { return static_cast<E>(code_); }
        iterator& operator++() {
            code_ = set_->next_from(code_ + 1);
            return *this;
        }
        iterator operator++(int) {
            iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const iterator& a, const iterator& b) { return a.code_ == b.code_; }

    private:
        friend class CodeSet;
        iterator(const CodeSet* set, std::size_t code) : set_(set), code_(code) {}
        const CodeSet* set_ = nullptr;
        std::size_t code_ = N;
    };

    /// True when `member` is in the set.
    bool contains(E member) const { return (words_[index(member) / 64] >> (index(member) % 64)) & 1u; }
    /// Adds `member`; true when it was not in the set before.
    bool insert(E member) {
        const bool added = !contains(member);
        words_[index(member) / 64] |= std::uint64_t{1} << (index(member) % 64);
        return added;
    }
    /// Removes `member`; true when it was in the set.
    bool erase(E member) {
        const bool removed = contains(member);
        words_[index(member) / 64] &= ~(std::uint64_t{1} << (index(member) % 64));
        return removed;
    }
    void clear() { words_ = {}; }
    bool empty() const {
        for (const std::uint64_t word : words_) {
            if (word != 0) return false;
        }
        return true;
    }
    std::size_t size() const {
        std::size_t count = 0;
        for (const std::uint64_t word : words_) count += static_cast<std::size_t>(__builtin_popcountll(word));
        return count;
    }
    /// True when every member of `other` is in this set.
    bool contains_all(const CodeSet& other) const {
        for (std::size_t i = 0; i < WORDS; ++i) {
            if ((other.words_[i] & ~words_[i]) != 0) return false;
        }
        return true;
    }
    /// True when the two sets share a member.
    bool intersects(const CodeSet& other) const {
        for (std::size_t i = 0; i < WORDS; ++i) {
            if ((other.words_[i] & words_[i]) != 0) return true;
        }
        return false;
    }
    iterator begin() const { return iterator(this, next_from(0)); }
    iterator end() const { return iterator(this, N); }

    friend bool operator==(const CodeSet&, const CodeSet&) = default;

private:
    static constexpr std::size_t WORDS = (N + 63) / 64;
    static std::size_t index(E member) { return static_cast<std::size_t>(member); }
    std::size_t next_from(std::size_t code) const {
        while (code < N) {
            const std::uint64_t rest = words_[code / 64] >> (code % 64);
            if (rest != 0) return code + static_cast<std::size_t>(__builtin_ctzll(rest));
            code = (code / 64 + 1) * 64;
        }
        return N;
    }
    std::array<std::uint64_t, WORDS> words_{};
};

/// An ordered set of keys.
using KeySet = CodeSet<Key, KEY_COUNT>;
/// An ordered set of gamepad buttons.
using GamepadButtonSet = CodeSet<GamepadButton, GAMEPAD_BUTTON_COUNT>;

// RON readers of the vocabulary (found by argument-dependent lookup from quillon_ron::read_value).
void ron_read(quillon_ron::Reader& reader, Key& out);
void ron_read(quillon_ron::Reader& reader, MouseButton& out);
void ron_read(quillon_ron::Reader& reader, GamepadButton& out);
void ron_read(quillon_ron::Reader& reader, GamepadAxis& out);
void ron_read(quillon_ron::Reader& reader, GamepadSelector& out);

}  // namespace quillon_input::mapping
