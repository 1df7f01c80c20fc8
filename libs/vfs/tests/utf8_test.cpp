/*
 * Checks which bytes find_utf8_error reports for valid, malformed and cut-off input, and the
 * sentence that Utf8Error makes of such a result. An error holds the index where the bad sequence
 * starts and its length, or no length when the input ends inside the sequence.
 */
#include "quillon_vfs/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using quillon_vfs::find_utf8_error;
using quillon_vfs::Utf8Error;

TEST(Utf8Test, FindsFirstErrorWithItsLength) {
    struct Case {
        std::string bytes;
        std::optional<Utf8Error> error;
    };
    // The length counts the bytes that still fit a valid sequence, at least one: in "x\xE2\x82y"
    // the y breaks a good two-byte start, hence {1, 2}, while E0 80 already fails at its second
    // byte, hence 1.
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
    };
    for (const Case& c : cases) {
        EXPECT_EQ(find_utf8_error(c.bytes), c.error) << testing::PrintToString(c.bytes);
    }
}

TEST(Utf8Test, DescriptionNamesLengthAndIndex) {
    EXPECT_EQ((Utf8Error{5, 2}).description(), "invalid utf-8 sequence of 2 bytes from index 5");
    EXPECT_EQ((Utf8Error{3, std::nullopt}).description(), "incomplete utf-8 byte sequence from index 3");
}

}  // namespace
