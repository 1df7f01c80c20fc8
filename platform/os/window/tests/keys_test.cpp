// Key codes: names, and the SDL scan codes they are made from.

#include "quillon_window/keys.hpp"

#include <SDL_keyboard.h>
#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quillon_window {
namespace {

// Uniqueness and the round trip share one loop over the values 0 to KEY_CODE_COUNT - 1, so an
// enumerator added to that range without a distinct, parseable name fails here.
TEST(Keys, EveryCodeHasAUniqueNameThatParsesBack) {
    // The set holds views, not copies, so each name must stay alive for the whole loop.
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < KEY_CODE_COUNT; ++i) {
        const auto code = static_cast<KeyCode>(i);
        const std::string_view name = key_code_name(code);
        EXPECT_TRUE(names.insert(name).second) << name;
        EXPECT_EQ(parse_key_code(name), code) << name;
    }
    // Parsing is exact: a wrong letter case or a trailing space gives no code instead of the
    // nearest match.
    EXPECT_EQ(parse_key_code("keya"), std::nullopt);
    EXPECT_EQ(parse_key_code("KeyA "), std::nullopt);
    EXPECT_EQ(parse_key_code(""), std::nullopt);
}

// Pins numbers as well as names. An enumerator inserted before ShiftLeft would push it from 54 to
// 55 and IntlYen from 118 to 119.
TEST(Keys, TheFirst119CodesAreThePortableKeys) {
    EXPECT_EQ(key_code_name(KeyCode::KeyA), "KeyA");
    EXPECT_EQ(static_cast<std::size_t>(KeyCode::IntlYen), 118u);
    EXPECT_EQ(key_code_name(static_cast<KeyCode>(118)), "IntlYen");
    EXPECT_EQ(key_code_name(static_cast<KeyCode>(54)), "ShiftLeft");
}

TEST(Keys, ScanCodesMapToTheKeyAtTheirPosition) {
    struct Case {
        SDL_Scancode scancode;
        std::optional<KeyCode> code;
    };
    // The rows sit at the ends of SDL's runs. SDL numbers 0 after 9, on the digit row and on the
    // keypad, and F13 does not follow F12 directly, so one offset per family would not do.
    const Case cases[] = {
        {SDL_SCANCODE_A, KeyCode::KeyA},
        {SDL_SCANCODE_Z, KeyCode::KeyZ},
        {SDL_SCANCODE_1, KeyCode::Digit1},
        {SDL_SCANCODE_9, KeyCode::Digit9},
        {SDL_SCANCODE_0, KeyCode::Digit0},
        {SDL_SCANCODE_F1, KeyCode::F1},
        {SDL_SCANCODE_F12, KeyCode::F12},
        {SDL_SCANCODE_F13, KeyCode::F13},
        {SDL_SCANCODE_F24, KeyCode::F24},
        {SDL_SCANCODE_KP_0, KeyCode::Numpad0},
        {SDL_SCANCODE_KP_1, KeyCode::Numpad1},
        {SDL_SCANCODE_KP_9, KeyCode::Numpad9},
        {SDL_SCANCODE_KP_PERIOD, KeyCode::NumpadDecimal},
        {SDL_SCANCODE_KP_MINUS, KeyCode::NumpadSubtract},
        {SDL_SCANCODE_RETURN, KeyCode::Enter},
        {SDL_SCANCODE_KP_ENTER, KeyCode::NumpadEnter},
        {SDL_SCANCODE_APOSTROPHE, KeyCode::Quote},
        {SDL_SCANCODE_GRAVE, KeyCode::Backquote},
        {SDL_SCANCODE_NONUSHASH, KeyCode::Backslash},
        {SDL_SCANCODE_NONUSBACKSLASH, KeyCode::IntlBackslash},
        {SDL_SCANCODE_INTERNATIONAL1, KeyCode::IntlRo},
        {SDL_SCANCODE_INTERNATIONAL3, KeyCode::IntlYen},
        {SDL_SCANCODE_APPLICATION, KeyCode::ContextMenu},
        {SDL_SCANCODE_NUMLOCKCLEAR, KeyCode::NumLock},
        {SDL_SCANCODE_LGUI, KeyCode::SuperLeft},
        {SDL_SCANCODE_RALT, KeyCode::AltRight},
        {SDL_SCANCODE_UP, KeyCode::ArrowUp},
        {SDL_SCANCODE_AC_BACK, KeyCode::BrowserBack},
        {SDL_SCANCODE_UNKNOWN, std::nullopt},
        {SDL_SCANCODE_LANG9, std::nullopt},
        {SDL_SCANCODE_BRIGHTNESSUP, std::nullopt},
        {SDL_SCANCODE_MODE, std::nullopt},
    };
    // SDL returns an empty name for scan codes it has no name for, so the number is printed too.
    for (const Case& c : cases)
        EXPECT_EQ(key_code_from_scancode(c.scancode), c.code) << SDL_GetScancodeName(c.scancode) << " " << c.scancode;
    // Numbers beyond SDL's own range must also give no code.
    EXPECT_EQ(key_code_from_scancode(100000), std::nullopt);
}

TEST(Keys, EachOfThePortableKeysComesFromSomeScanCode) {
    // Several scan codes may yield the same key, so a set collects the codes.
    std::set<std::size_t> produced;
    for (std::uint32_t scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode)
        if (auto code = key_code_from_scancode(scancode)) produced.insert(static_cast<std::size_t>(*code));
    for (std::size_t i = 0; i < 119; ++i) EXPECT_TRUE(produced.count(i)) << key_code_name(static_cast<KeyCode>(i));
}

}  // namespace
}  // namespace quillon_window
