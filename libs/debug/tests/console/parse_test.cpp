// The command language: white space, tokens, quoting, comments and token conversion.
#include "quillon_debug/console/parse.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace quillon_debug::console;
using Tokens = std::vector<std::string>;

TEST(Tokenize, SplitsQuotesAndComments) {
    struct Case {
        std::string_view line;
        Tokens tokens;
    };
    const Case cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"# all of it", {}},
        {"echo   a   \"b  c\"   d", {"echo", "a", "b  c", "d"}},
        {"ab\"c d\"e", {"abc de"}},
        {"\"\"", {""}},
        {"x \"\" y", {"x", "", "y"}},
        {"echo a#b", {"echo", "a#b"}},
        {"echo a #b", {"echo", "a"}},
        {"echo \"# kept\" #dropped", {"echo", "# kept"}},
        {R"(say "a\"b" "c\\d" "e\nf")", {"say", "a\"b", "c\\d", "e\\nf"}},
        {R"(path C:\dir\file)", {"path", "C:\\dir\\file"}},
        // Unicode white space separates tokens; other characters stay in them.
        {"a\u3000b\u00a0c\u2009d", {"a", "b", "c", "d"}},
        {"名前 値", {"名前", "値"}},
    };
    for (const Case& c : cases) {
        auto tokens = tokenize(c.line);
        ASSERT_TRUE(tokens) << c.line;
        EXPECT_EQ(*tokens, c.tokens) << c.line;
    }
}

TEST(Tokenize, AnOpenQuoteAtTheEndIsRefused) {
    // In the third line the last quote is escaped and so does not close the string; the fourth
    // ends in a lone backslash while the quote is still open.
    for (std::string_view line : {"echo \"abc", "\"", "echo \"ab\\\"", "echo \"ab\\"}) {
        auto tokens = tokenize(line);
        ASSERT_FALSE(tokens) << line;
        EXPECT_EQ(tokenize_error_text(tokens.error()), "unclosed quote");
    }
}

TEST(QuoteToken, ReadsBackAsTheSameSingleToken) {
    // These are texts that would change or split without quoting: an empty one would vanish, a
    // leading # would start a comment, and spaces would make several tokens.
    for (std::string_view text : {"", "plain", "two  spaces", "#comment", "say \"hi\"", "back\\slash\\", "a\nb",
                                  " edge ", "\\\"", "set 1 T x 2"}) {
        // The word in front puts the quoted text in argument position, where the result must be
        // exactly one more token.
        const std::string line = "cmd " + quote_token(text);
        auto tokens = tokenize(line);
        ASSERT_TRUE(tokens) << text;
        EXPECT_EQ(*tokens, (Tokens{"cmd", std::string(text)})) << text;
    }
}

TEST(WhiteSpace, TrimSplitAndTrailing) {
    // White space of several bytes is removed whole at both ends, and the spaces between a and b
    // stay.
    EXPECT_EQ(trim_white_space("\u2003 a b \t\u3000"), "a b");
    EXPECT_EQ(trim_white_space(" \u0085 "), "");
    // The parts are views into the argument, so the text must outlive them.
    EXPECT_EQ(split_white_space("  profiler   r"), (std::vector<std::string_view>{"profiler", "r"}));
    EXPECT_TRUE(split_white_space(" \t ").empty());
    EXPECT_TRUE(ends_with_white_space("help\u00a0"));
    EXPECT_FALSE(ends_with_white_space("help"));
    EXPECT_FALSE(ends_with_white_space(""));
    EXPECT_FALSE(is_white_space(U'\u200b'));  // zero-width space has no White_Space property
    EXPECT_TRUE(is_white_space(U'\u205f'));
}

TEST(ConvertToken, Int) {
    // The lowest value has no positive counterpart in 64 bits, so reading the digits first and
    // negating afterwards would overflow.
    EXPECT_EQ(parse_int_token("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(parse_int_token("+42"), 42);
    EXPECT_EQ(parse_int_token("007"), 7);
    // The whole token must be an optional sign and decimal digits. A value one past the maximum is
    // refused and not clamped, and a leading space is not skipped.
    for (std::string_view refused : {"9223372036854775808", "+", "-", "", "1.0", "1e3", " 1", "0x10", "--1"}) {
        EXPECT_EQ(parse_int_token(refused), std::nullopt) << refused;
    }
}

TEST(ConvertToken, Float) {
    struct Case {
        std::string_view token;
        double value;
    };
    // A value too small for a double becomes zero, while one too large, such as 1e400 below, is
    // refused.
    for (const Case& c : {Case{"1e3", 1000.0}, Case{".5", 0.5}, Case{"-2.", -2.0}, Case{"5", 5.0},
                          Case{"+1.25E-2", 0.0125}, Case{"1e-400", 0.0}}) {
        EXPECT_EQ(parse_float_token(c.token), c.value) << c.token;
    }
    // Negative zero compares equal to zero, so the sign has to be tested by itself.
    EXPECT_TRUE(std::signbit(*parse_float_token("-1e-400")));
    // Only finite decimal numbers pass, so a handler never gets an infinity or NaN from a token.
    // There must be a digit beside the point and one after the exponent mark.
    for (std::string_view refused :
         {"inf", "nan", "1e400", "-1e309", "1,5", ".", "e5", "1e", "1e+", "", "0x1p3", "1.2.3"}) {
        EXPECT_EQ(parse_float_token(refused), std::nullopt) << refused;
    }
}

TEST(ConvertToken, BoolTextAndOneOf) {
    // Letter case is ignored, but the whole word must match and nothing is trimmed.
    for (std::string_view yes : {"TRUE", "Yes", "on", "1"}) EXPECT_EQ(parse_bool_token(yes), true) << yes;
    for (std::string_view no : {"0", "False", "NO", "oFF"}) EXPECT_EQ(parse_bool_token(no), false) << no;
    for (std::string_view refused : {"y", "2", " on", "on ", "", "truely"}) {
        EXPECT_EQ(parse_bool_token(refused), std::nullopt) << refused;
    }
    // An empty token is a valid text value and not the same as an absent argument.
    EXPECT_EQ(convert_token(arg::Text{}, ""), ArgValue(std::string()));
    const ArgKind one_of = arg::OneOf{{"down", "up", "tap"}};
    EXPECT_EQ(convert_token(one_of, "up"), ArgValue(std::string("up")));
    // Unlike a Bool word, a choice must match its exact letter case.
    EXPECT_EQ(convert_token(one_of, "Down"), std::nullopt);
    EXPECT_EQ(convert_token(arg::Int{}, "12"), ArgValue(std::int64_t{12}));
    EXPECT_EQ(convert_token(arg::Bool{}, "off"), ArgValue(false));
}

TEST(Usage, RequiredAndOptionalArguments) {
    const Command help = Command{.name = "help"}.arg({.name = "command", .optional = true});
    const Command echo = Command{.name = "echo"}.arg({.name = "text"});
    const Command click = Command{.name = "input.click"}
                              .arg({.name = "x", .kind = arg::Float{}})
                              .arg({.name = "y", .kind = arg::Float{}})
                              .arg({.name = "button", .kind = arg::OneOf{{"left"}}, .optional = true});
    // Required arguments stand in angle brackets and optional ones in square brackets; kinds are
    // not shown.
    EXPECT_EQ(format_usage(help), "help [command]");
    EXPECT_EQ(format_usage(echo), "echo <text>");
    EXPECT_EQ(format_usage(click), "input.click <x> <y> [button]");
    EXPECT_EQ(format_usage(Command{.name = "clear"}), "clear");
    // The expected part has the same wording as arg_kind_name, so a choice argument lists what
    // would have been accepted.
    EXPECT_EQ(describe_arg_error({.name = "n", .kind = arg::Int{}}, "abc"), "expected Int for <n>, got \"abc\"");
    EXPECT_EQ(describe_arg_error({.name = "mode", .kind = arg::OneOf{{"strategic", "tactical"}}}, "Fast"),
              "expected one of strategic|tactical for <mode>, got \"Fast\"");
}

}  // namespace
