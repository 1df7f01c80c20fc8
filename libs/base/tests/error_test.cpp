/*
 * Pins how errors appear to users and in debug output, where quoting must keep the text on one
 * line.
 */
#include "quillon_base/error.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Error, DebugQuotingEscapesWhatWouldBreakTheLine) {
    struct Case {
        std::string text;
        std::string quoted;
    };
    // The text with a NUL needs its length of 5, or the string would end at the NUL. The "bell"
    // literal is split because "d" and "e" would otherwise continue the \x07 escape.
    const Case cases[] = {
        {"", "\"\""},
        {"plain text", "\"plain text\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\mods", "\"C:\\\\mods\""},
        {"a\nb\rc\td", "\"a\\nb\\rc\\td\""},
        {std::string("nul\0x", 5), "\"nul\\0x\""},
        {"bell\x07"
         "del\x7f",
         "\"bell\\u{7}del\\u{7f}\""},
        {"quillon \xe2\x80\x94 M5b", "\"quillon \xe2\x80\x94 M5b\""},
    };
    for (const Case& c : cases) EXPECT_EQ(quillon::debug_quoted(c.text), c.quoted);
}

TEST(Error, MessageErrorShowsItsTextAndQuotesItForDebug) {
    const quillon::BoxedError error = quillon::make_error<quillon::MessageError>("s.ron: expected '('");
    EXPECT_EQ(error->display(), "s.ron: expected '('");
    EXPECT_EQ(error->debug(), "\"s.ron: expected '('\"");
    EXPECT_EQ(error->source(), nullptr);
}

}  // namespace
