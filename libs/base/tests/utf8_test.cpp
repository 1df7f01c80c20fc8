/*
 * Exercises validation, decoding, encoding and UTF-16 conversion with tables of byte strings and
 * expected results. Validation reports where the first bad sequence starts and how long it is,
 * while decoding carries on past bad bytes and yields U+FFFD for them. The encoding test feeds its
 * output back through the decoder and the validator, so the three must agree.
 */
#include "quillon_base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quillon::find_utf8_error;
using quillon::Utf8Error;

TEST(Utf8Test, FindsFirstErrorWithItsLength) {
    struct Case {
        std::string bytes;
        // No error means valid text. Inside an error, a missing length means the text ended while
        // the sequence could still be completed: E2 82 at the end has none, but E2 82 followed by
        // 'y' has length 2.
        std::optional<Utf8Error> error;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"plain ascii", std::nullopt},
        {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", std::nullopt},  // été € 😀
        {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", std::nullopt},                     // U+FFFF, U+10FFFF
        {"ab\xFF", Utf8Error{2, 1}},
        {"\x80", Utf8Error{0, 1}},
        {"\xC0\x80", Utf8Error{0, 1}},          // overlong NUL
        {"\xE0\x80\x80", Utf8Error{0, 1}},      // overlong three-byte form
        {"\xED\xA0\x80", Utf8Error{0, 1}},      // surrogate U+D800
        {"\xF4\x90\x80\x80", Utf8Error{0, 1}},  // above U+10FFFF
        {"\xF5\x80\x80\x80", Utf8Error{0, 1}},
        {"x\xE2\x82y", Utf8Error{1, 2}},
        {"x\xF0\x9F\x98y", Utf8Error{1, 3}},
        {"x\xE2\x82", Utf8Error{1, std::nullopt}},  // input ends inside a sequence
        {"\xF0", Utf8Error{0, std::nullopt}},
        {"abcdefgh\xED\xA0\x80", Utf8Error{8, 1}},  // past the eight-byte ASCII fast path
        {"abcdefghijklmnop\xC3", Utf8Error{16, std::nullopt}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(find_utf8_error(c.bytes), c.error) << testing::PrintToString(c.bytes);
    }
}

TEST(Utf8Test, DescriptionNamesLengthAndIndex) {
    EXPECT_EQ((Utf8Error{5, 2}).description(), "invalid utf-8 sequence of 2 bytes from index 5");
    EXPECT_EQ((Utf8Error{3, std::nullopt}).description(), "incomplete utf-8 byte sequence from index 3");
}

TEST(Utf8Test, DecodingReplacesEachMalformedByte) {
    struct Case {
        std::string text;
        std::vector<char32_t> chars;
    };
    // Replacement is per byte, not per sequence: the truncated E2 82 gives two U+FFFD. The last
    // row shows that U+FFFD can also come from valid input, so the decoded value alone does not
    // prove an error.
    const Case cases[] = {
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {'a', 0xE9, 0x20AC, 0x1F600}},
        {"\xC3", {0xFFFD}},                                      // cut after the lead byte
        {"\xE2\x82", {0xFFFD, 0xFFFD}},                          // cut in the middle
        {"\xC0\x80", {0xFFFD, 0xFFFD}},                          // overlong
        {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},              // surrogate
        {"\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},  // above U+10FFFF
        {"\x80x", {0xFFFD, 'x'}},                                // stray continuation byte
        {"\xEF\xBF\xBD", {0xFFFD}},                              // a real replacement character
    };
    for (const Case& c : cases) {
        std::vector<char32_t> decoded;
        // The loop ends only because each call moves the offset forward, on malformed bytes too.
        std::size_t offset = 0;
        while (offset < c.text.size()) decoded.push_back(quillon::next_utf8(c.text, &offset));
        EXPECT_EQ(decoded, c.chars) << testing::PrintToString(c.text);
        EXPECT_EQ(quillon::utf8_length(c.text), c.chars.size()) << testing::PrintToString(c.text);
    }
}

TEST(Utf8Test, EncodingRoundTripsScalarsAndReplacesTheRest) {
    // The values sit on both sides of each change in encoded length (0x7F and 0x80, 0x7FF and
    // 0x800, 0xFFFF and 0x10000) and of the surrogate gap.
    const char32_t scalars[] = {0, 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFF, 0x10000, 0x10FFFF};
    for (const char32_t c : scalars) {
        std::string text;
        quillon::append_utf8(text, c);
        std::size_t offset = 0;
        EXPECT_EQ(quillon::next_utf8(text, &offset), c);
        EXPECT_EQ(offset, text.size());
        EXPECT_TRUE(quillon::is_valid_utf8(text));
    }
    for (const char32_t c : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}}) {
        std::string text;
        quillon::append_utf8(text, c);
        EXPECT_EQ(text, "\xEF\xBF\xBD");
    }
}

TEST(Utf8Test, Utf16OfEitherByteOrderBecomesUtf8) {
    using namespace std::string_literals;
    struct Case {
        std::string little_endian;
        std::string utf8;
    };
    // The s suffix keeps the embedded zero bytes, and the first literal is split because \0
    // followed by 1 would be read as one octal escape. The pair D83D DE00 gives 0x10000 + (0x3D <<
    // 10) + 0x200 = 0x1F600.
    const Case cases[] = {
        {"v\0 \0"
         "1\0"s,
         "v 1"},
        {"\xE9\0"s, "\xC3\xA9"},                    // U+00E9
        {"\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},  // U+1F600 as a surrogate pair
        {"\x3D\xD8x\0"s, "\xEF\xBF\xBDx"},          // a lone high surrogate
        {"\x00\xDEx\0"s, "\xEF\xBF\xBDx"},          // a lone low surrogate
        {"a\0b"s, "a"},                             // a last odd byte
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quillon::utf16_to_utf8(c.little_endian, false), c.utf8) << testing::PrintToString(c.little_endian);
        std::string big_endian = c.little_endian;
        // Swapping whole pairs leaves a last odd byte in place, so it is still the one dropped.
        for (std::size_t i = 0; i + 1 < big_endian.size(); i += 2) std::swap(big_endian[i], big_endian[i + 1]);
        EXPECT_EQ(quillon::utf16_to_utf8(big_endian, true), c.utf8) << testing::PrintToString(big_endian);
    }
}

}  // namespace
