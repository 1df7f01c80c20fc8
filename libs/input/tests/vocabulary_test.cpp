// The input vocabulary: codes, the two plain-text lookups, the RON forms and their
// errors, and the orders of mouse buttons and key sets.
#include "quillon_input/mapping/vocabulary.hpp"

#include <quillon_ron/schema.hpp>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace quillon_input::mapping;

template <typename T>
std::string ron_error(std::string_view text) {
    // `T` can't be deduced from the text, so callers name it. It decides which enumeration appears
    // in the message.
    auto value = quillon_ron::read<T>(text);
    return value ? "<read>" : value.error().to_string();
}

// A key's code is its place in the list, so a key added in the middle would shift all later codes
// and break these numbers. The samples pin the ends of several runs: letters take 0 to 25, digits
// start at 26, the F keys run from 62 to 62 + 23 = 85, and the numpad follows at 86.
TEST(Vocabulary, KeyCodesAreListPositions) {
    const std::pair<std::string_view, int> cases[] = {
        {"KeyA", 0},    {"KeyZ", 25},         {"Digit0", 26},   {"ArrowUp", 36},        {"Escape", 40},
        {"Tab", 43},    {"End", 48},          {"CapsLock", 51}, {"ShiftLeft", 54},      {"SuperRight", 61},
        {"F1", 62},     {"F24", 85},          {"Numpad0", 86},  {"NumpadDecimal", 101}, {"Minus", 102},
        {"Slash", 112}, {"PrintScreen", 113}, {"IntlYen", 118},
    };
    for (const auto& [name, expected] : cases) {
        const std::optional<Key> key = parse_key_name(name);
        ASSERT_TRUE(key.has_value()) << name;
        EXPECT_EQ(code(*key), expected) << name;
        EXPECT_EQ(key_name(*key), name);
    }
    // Codes have no gaps, so each number below KEY_COUNT is a key, and its name must lead back to
    // it. This covers the keys the table above does not sample.
    for (std::size_t i = 0; i < KEY_COUNT; ++i) {
        const Key key = static_cast<Key>(i);
        EXPECT_EQ(parse_key_name(key_name(key)), key) << i;
        // The modifiers are one unbroken run of eight codes, from ShiftLeft at 54 to SuperRight at
        // 61.
        EXPECT_EQ(is_modifier(key), i >= 54 && i <= 61) << key_name(key);
    }
}

TEST(Vocabulary, KeyNamesMatchExactly) {
    // Key names are neither trimmed nor folded, unlike the mouse button names, which ignore case.
    // "F25" and "Digit10" are one past the last names of their runs.
    for (const std::string_view text : {"keya", "KEYA", "F25", "Digit10", "", "space", " Space", "Space ", "Esc"}) {
        EXPECT_EQ(parse_key_name(text), std::nullopt) << "'" << text << "'";
    }
}

TEST(Vocabulary, MouseButtonNamesFoldAsciiCase) {
    // Both the full names and the short forms LMB, RMB and MMB are accepted in any ASCII case, but
    // spaces are not trimmed. Numbered buttons have no plain-text name: `Other(4)` is a RON form
    // only. The last text holds a two-byte UTF-8 letter; its literal is split because a hex escape
    // takes every hex digit after it and would swallow the "f".
    const std::pair<std::string_view, std::optional<MouseButton>> cases[] = {
        {"LMB", MouseButton::left()},
        {"Left", MouseButton::left()},
        {"lEfT", MouseButton::left()},
        {"rmb", MouseButton::right()},
        {"Middle", MouseButton::middle()},
        {"MMB", MouseButton::middle()},
        {"back", MouseButton::back()},
        {"FORWARD", MouseButton::forward()},
        {"left ", std::nullopt},
        {"mouse4", std::nullopt},
        {"other", std::nullopt},
        {"Other(4)", std::nullopt},
        {"", std::nullopt},
        {"l\xC3\xA9"
         "ft",
         std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_mouse_button(text), expected) << "'" << text << "'";
}

TEST(Vocabulary, MouseButtonsCompareByKindThenOtherNumber) {
    // The number counts only for the kind Other, so a Left button with a stray 7 is still the left
    // button.
    EXPECT_EQ((MouseButton{MouseButton::Kind::Left, 7}), MouseButton::left());
    EXPECT_NE(MouseButton::other(2), MouseButton::other(3));
    // The set is filled out of order. It sorts by kind first, with Other after the named buttons,
    // and then by number, so Other(2) comes before Other(3).
    const std::set<MouseButton> ordered{MouseButton::other(3), MouseButton::forward(), MouseButton::other(2),
                                        MouseButton::left(), MouseButton::middle()};
    EXPECT_EQ((std::vector<MouseButton>(ordered.begin(), ordered.end())),
              (std::vector<MouseButton>{MouseButton::left(), MouseButton::middle(), MouseButton::forward(),
                                        MouseButton::other(2), MouseButton::other(3)}));
    EXPECT_EQ(mouse_button_name(MouseButton::other(8)), "Other(8)");
    EXPECT_EQ(mouse_button_name(MouseButton::back()), "Back");
}

TEST(Vocabulary, RonFormsRead) {
    EXPECT_EQ(quillon_ron::read<Key>("Space").value(), Key::Space);
    // 65535 is the largest number a mouse button takes, and 4294967295 the largest pad id. One
    // more is refused in each case, as the error cases show.
    EXPECT_EQ(quillon_ron::read<MouseButton>("Other(65535)").value(), MouseButton::other(65535));
    EXPECT_EQ(quillon_ron::read<MouseButton>("Forward").value(), MouseButton::forward());
    EXPECT_EQ(quillon_ron::read<GamepadButton>("RightTrigger2").value(), GamepadButton::RightTrigger2);
    EXPECT_EQ(quillon_ron::read<GamepadAxis>("DPadY").value(), GamepadAxis::DPadY);
    EXPECT_EQ(quillon_ron::read<GamepadSelector>("Any").value(), GamepadSelector::any());
    EXPECT_EQ(quillon_ron::read<GamepadSelector>("Id(0)").value(), GamepadSelector::pad(0));
    EXPECT_EQ(quillon_ron::read<GamepadSelector>("Id(4294967295)").value(), GamepadSelector::pad(4294967295u));
}

TEST(Vocabulary, RonErrorsNameTheEnumerationAndListItsMembers) {
    // The column is that of the number, not of the variant: "Other(" is six characters long, so
    // the number starts at 7, and after "Id(" it starts at 4. A negative number gives the same
    // error as one that is too large.
    EXPECT_EQ(ron_error<MouseButton>("Other(65536)"), "1:7: Integer is out of bounds");
    EXPECT_EQ(ron_error<MouseButton>("Other(-1)"), "1:7: Integer is out of bounds");
    EXPECT_EQ(ron_error<GamepadSelector>("Id(4294967296)"), "1:4: Integer is out of bounds");
    EXPECT_EQ(ron_error<GamepadSelector>("any"),
              "1:1: Unexpected variant named `any` in enum `GamepadSelector`, expected either `Any` or `Id` instead");
    EXPECT_EQ(ron_error<MouseButton>("Wheel"),
              "1:1: Unexpected variant named `Wheel` in enum `MouseButton`, expected one of `Left`, `Right`, "
              "`Middle`, `Back`, `Forward`, or `Other` instead");
    EXPECT_EQ(ron_error<GamepadAxis>("LeftStick"),
              "1:1: Unexpected variant named `LeftStick` in enum `GamepadAxis`, expected one of `LeftStickX`, "
              "`LeftStickY`, `RightStickX`, `RightStickY`, `LeftZ`, `RightZ`, `DPadX`, or `DPadY` instead");
    // The message lists every key name, so only its start and its end are compared. The end also
    // pins IntlYen as the last key of the list.
    const std::string key_error = ron_error<Key>("space");
    EXPECT_TRUE(
        key_error.starts_with("1:1: Unexpected variant named `space` in enum `Key`, expected one of `KeyA`, "
                              "`KeyB`, "))
        << key_error;
    EXPECT_TRUE(key_error.ends_with("`IntlRo`, or `IntlYen` instead")) << key_error;
    EXPECT_TRUE(ron_error<GamepadButton>("A").find("in enum `GamepadButton`, expected one of `South`, `East`") !=
                std::string::npos);
}

// The keys go in with descending codes, 118, 54 and 0, and must come out ascending, so the order
// can't be that of insertion. `insert` and `erase` return whether the set changed, which is why
// the second KeyA and the second removal of IntlYen give false.
TEST(Vocabulary, KeySetsIterateInCodeOrder) {
    KeySet keys;
    EXPECT_TRUE(keys.empty());
    EXPECT_TRUE(keys.insert(Key::IntlYen));
    EXPECT_TRUE(keys.insert(Key::ShiftLeft));
    EXPECT_TRUE(keys.insert(Key::KeyA));
    EXPECT_FALSE(keys.insert(Key::KeyA));
    EXPECT_EQ((std::vector<Key>(keys.begin(), keys.end())),
              (std::vector<Key>{Key::KeyA, Key::ShiftLeft, Key::IntlYen}));
    EXPECT_EQ(keys.size(), 3u);
    KeySet subset;
    subset.insert(Key::IntlYen);
    EXPECT_TRUE(keys.contains_all(subset));
    // One key that the larger set lacks is enough to fail the test, even though IntlYen is still
    // in both.
    subset.insert(Key::Space);
    EXPECT_FALSE(keys.contains_all(subset));
    EXPECT_TRUE(keys.erase(Key::IntlYen));
    EXPECT_FALSE(keys.erase(Key::IntlYen));
    EXPECT_FALSE(keys.contains(Key::IntlYen));
    EXPECT_EQ((std::vector<Key>(keys.begin(), keys.end())), (std::vector<Key>{Key::KeyA, Key::ShiftLeft}));
}

TEST(Vocabulary, SelectorsMatchWhenEitherIsAnyOrBothNameOnePad) {
    EXPECT_TRUE(selectors_match(GamepadSelector::any(), GamepadSelector::pad(2)));
    EXPECT_TRUE(selectors_match(GamepadSelector::pad(2), GamepadSelector::any()));
    EXPECT_TRUE(selectors_match(GamepadSelector::pad(2), GamepadSelector::pad(2)));
    EXPECT_FALSE(selectors_match(GamepadSelector::pad(1), GamepadSelector::pad(2)));
    // `chooses` takes the number of an actual pad rather than another selector: Any accepts 7,
    // while a selector for pad 1 turns it down.
    EXPECT_TRUE(GamepadSelector::any().chooses(7));
    EXPECT_FALSE(GamepadSelector::pad(1).chooses(7));
}

}  // namespace
