// Packed colours: hex bytes, the hex text forms, the HSV conversion and unpacking.
#include "system/color.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace quillon_ui::system;

// The byte parser reads two hex digits of either case at the given offset. It gives nothing when a
// digit is missing or invalid, or when the offset lies past the end, as 5 does for "ab".
TEST(ColorHex, ParsesBytesAndTexts) {
    EXPECT_EQ(parse_hex_byte("#Ff", 1), 0xFF);
    EXPECT_EQ(parse_hex_byte("#0a", 1), 0x0A);
    EXPECT_EQ(parse_hex_byte("#0", 1), std::nullopt);
    EXPECT_EQ(parse_hex_byte("#0g", 1), std::nullopt);
    EXPECT_EQ(parse_hex_byte("ab", 5), std::nullopt);

    struct Case {
        const char* text;
        bool alpha;
        std::optional<std::uint32_t> color;
    };
    // The packed form keeps red in the lowest byte and alpha in the highest, so "#ff8000" becomes
    // 0xFF0080FF with full alpha filled in. The eight-digit form is refused unless alpha is
    // allowed, and the '#' is required.
    const Case cases[] = {
        {"#ff8000", false, 0xFF0080FFu},  {"#FF800080", true, 0x800080FFu}, {"#FF800080", false, std::nullopt},
        {"ff8000", false, std::nullopt},  {"#ff800", false, std::nullopt},  {"#ff80001", true, std::nullopt},
        {"#gg8000", false, std::nullopt}, {"", false, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_color_hex(c.text, c.alpha), c.color) << c.text;
}

// Formatting undoes the packing: 0x800080FF is read from the low byte up as FF, 80, 00 and then
// alpha 80. Without the flag the alpha byte is dropped.
TEST(ColorHex, FormatsUpperCase) {
    EXPECT_EQ(format_color_hex(0xFF0080FFu, false), "#FF8000");
    EXPECT_EQ(format_color_hex(0x800080FFu, true), "#FF800080");
    EXPECT_EQ(format_color_hex(0x00000000u, true), "#00000000");
}

TEST(HsvToRgb, Table) {
    struct Case {
        float h, s, v;
        std::uint32_t color;
    };
    // Hue wraps around the circle, so -120 acts as 240 and 480 as 120. A saturation of 2 is cut to
    // 1. NaN counts as 0 in each place, which gives red for the hue and black for the value. Half
    // brightness is 127.5 and rounds up to 0x80.
    const Case cases[] = {
        {0, 1, 1, 0xFF0000FFu},     {120, 1, 1, 0xFF00FF00u},  {240, 1, 1, 0xFFFF0000u}, {-120, 1, 1, 0xFFFF0000u},
        {480, 1, 1, 0xFF00FF00u},   {0, 0, 0.5f, 0xFF808080u}, {60, 2, 1, 0xFF00FFFFu},  {30, 1, 1, 0xFF0080FFu},
        {0, NAN, NAN, 0xFF000000u}, {NAN, 1, 1, 0xFF0000FFu},
    };
    for (const Case& c : cases) EXPECT_EQ(hsv_to_rgb(c.h, c.s, c.v), c.color) << c.h << " " << c.s << " " << c.v;
}

// The result is in the order red, green, blue, alpha, starting from the lowest byte: 0x33, 0x00,
// 0xFF, 0x80.
TEST(UnpackColor, BytesOver255) {
    const auto rgba = unpack_color(0x80FF0033u);
    EXPECT_FLOAT_EQ(rgba[0], 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(rgba[1], 0.0f);
    EXPECT_FLOAT_EQ(rgba[2], 1.0f);
    EXPECT_FLOAT_EQ(rgba[3], 0x80 / 255.0f);
}

}  // namespace

namespace {

TEST(RgbToHsv, Table) {
    using quillon_ui::system::Hsva;
    using quillon_ui::system::rgb_to_hsv;
    struct Case {
        std::uint32_t color;
        Hsva expected;
    };
    // Magenta's 5 times 60 degrees gives the 300 expected. Grey and black have no spread between
    // their channels, so hue and saturation must be set to 0 without dividing by that spread or by
    // a zero maximum.
    const Case cases[] = {
        {0x800000FFu, {0.0f, 1.0f, 1.0f, 128.0f / 255.0f}},  // red, half alpha
        {0xFF00FF00u, {120.0f, 1.0f, 1.0f, 1.0f}},          {0xFFFF0000u, {240.0f, 1.0f, 1.0f, 1.0f}},
        {0xFFFF00FFu, {300.0f, 1.0f, 1.0f, 1.0f}},  // magenta: red first, (g - b) / d wraps to 5
        {0xFF808080u, {0.0f, 0.0f, 128.0f / 255.0f, 1.0f}}, {0x00000000u, {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) EXPECT_EQ(rgb_to_hsv(c.color), c.expected) << std::hex << c.color;
}

}  // namespace
