// Token scanning and UTF-8 checking.
#include "quillon_ron/lexer.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_ron;

// A prefix letter counts only when a string or byte literal follows: `b"s"` and `br"s"` are byte
// strings, but `bx` and a lone `r` are identifiers.
TEST(Lexer, ClassifiesTokens) {
    struct Case {
        const char* text;
        TokenKind kind;
    };
    const Case cases[] = {
        {"", TokenKind::End},
        {"ident", TokenKind::Identifier},
        {"r#ident", TokenKind::Identifier},
        {"-1", TokenKind::Number},
        {".5", TokenKind::Number},
        {"\"s\"", TokenKind::String},
        {"r\"s\"", TokenKind::String},
        {"r##\"s\"##", TokenKind::String},
        {"b\"s\"", TokenKind::ByteString},
        {"br\"s\"", TokenKind::ByteString},
        {"b'x'", TokenKind::Byte},
        {"'c'", TokenKind::Char},
        {"(", TokenKind::Open},
        {"]", TokenKind::CloseBracket},
        {"@", TokenKind::Other},
        {"bx", TokenKind::Identifier},
        {"r", TokenKind::Identifier},
    };
    for (const Case& c : cases) EXPECT_EQ(Lexer(c.text).peek_kind(), c.kind) << c.text;
}

TEST(Lexer, NumberTokens) {
    Lexer lexer("-0x1F_u8 1.5e-3f32 +inf");
    NumberToken t;
    ASSERT_TRUE(lexer.scan_number(t));
    EXPECT_TRUE(t.negative);
    EXPECT_EQ(t.base, 16u);
    // The sign, base prefix and suffix are split off into their own members, but underscores stay,
    // so whoever converts the digits must drop them.
    EXPECT_EQ(t.digits, "1F_");
    EXPECT_EQ(t.suffix, NumberSuffix::U8);
    ASSERT_TRUE(lexer.skip_trivia());
    ASSERT_TRUE(lexer.scan_number(t));
    EXPECT_TRUE(t.is_float);
    EXPECT_EQ(t.digits, "1.5e-3");
    EXPECT_EQ(t.suffix, NumberSuffix::F32);
    // The first token takes 8 bytes and the blank one more, so this one starts at 9.
    EXPECT_EQ(t.span.start, 9u);
    ASSERT_TRUE(lexer.skip_trivia());
    ASSERT_TRUE(lexer.scan_number(t));
    EXPECT_TRUE(t.is_inf);
    EXPECT_TRUE(lexer.at_end());
}

TEST(Lexer, CommentsNestAndLineCommentsEndAtNewline) {
    Lexer lexer("/* a /* b */ c */ // x\n  y");
    ASSERT_TRUE(lexer.skip_trivia());
    EXPECT_EQ(lexer.scan_identifier(), "y");
    // Two openers and one closer leave one comment open at the end of the text, so the skip fails
    // and the reason is kept in failure().
    Lexer open("/* a /* b */");
    EXPECT_FALSE(open.skip_trivia());
    EXPECT_EQ(open.failure().code, ErrorCode::UnclosedBlockComment);
}

}  // namespace
