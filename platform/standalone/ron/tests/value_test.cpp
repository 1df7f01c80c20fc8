// The self-describing value tree: kinds, exact spans, names and labels.
#include "quillon_ron/value.hpp"
#include "quillon_ron/schema.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_ron;

TEST(ValueTree, RecognisesEveryKind) {
    struct Case {
        const char* text;
        ValueKind kind;
    };
    // Some rows are near neighbours with different kinds. A byte literal is an integer; `()` is a
    // unit but `Name()` is a tuple; `(1, 2)` becomes a struct once a label such as `x:` appears;
    // bare `None` is an option but bare `Some` is just an identifier; and the `r#` prefix keeps
    // `true` from being a boolean.
    const Case cases[] = {
        {"true", ValueKind::Bool},         {"-12", ValueKind::Integer},
        {"b'x'", ValueKind::Integer},      {"1.5e3", ValueKind::Float},
        {"-inf", ValueKind::Float},        {"NaN", ValueKind::Float},
        {"'c'", ValueKind::Char},          {"\"s\"", ValueKind::String},
        {"r#\"s\"#", ValueKind::String},   {"b\"\\x01\"", ValueKind::ByteString},
        {"Hidden", ValueKind::Identifier}, {"r#true", ValueKind::Identifier},
        {"()", ValueKind::Unit},           {"None", ValueKind::None},
        {"Some(1)", ValueKind::Some},      {"[1, 2]", ValueKind::List},
        {"{1: 2}", ValueKind::Map},        {"(1, 2)", ValueKind::Tuple},
        {"Name()", ValueKind::Tuple},      {"(x: 1)", ValueKind::Struct},
        {"P(x: 1)", ValueKind::Struct},    {"Some", ValueKind::Identifier},
    };
    for (const Case& c : cases) {
        const auto tree = read_value_tree(c.text);
        ASSERT_TRUE(tree.has_value()) << c.text << ": " << tree.error().to_string();
        EXPECT_EQ(tree->root().kind(), c.kind) << c.text;
        // The root's span must cover the whole literal, including quotes, prefixes and any name
        // before the parenthesis.
        EXPECT_EQ(tree->root().source_text(), c.text) << c.text;
    }
}

TEST(ValueTree, ChildrenSpansNamesAndLabels) {
    const std::string text =
        R"(Sprite(size: (1, 2), tags: ["a\n", r"b"], map: {"k": [ ], 3: None}, /* c */ tint: Some(  x )))";
    const auto tree = read_value_tree(text);
    ASSERT_TRUE(tree.has_value()) << tree.error().to_string();
    const ValueRef root = tree->root();
    EXPECT_EQ(root.kind(), ValueKind::Struct);
    EXPECT_EQ(root.name(), "Sprite");
    // Guards the indexing of `fields` below.
    ASSERT_EQ(root.size(), 4u);
    const auto fields = root.children();
    EXPECT_EQ(fields[0].label(), "size");
    EXPECT_EQ(fields[0].source_text(), "(1, 2)");
    // For a number `text()` gives the characters as written; for a string it gives the decoded
    // content, while `source_text()` keeps quotes and escapes.
    EXPECT_EQ(fields[0].child(1).text(), "2");
    EXPECT_EQ(fields[1].child(0).text(), "a\n");  // decoded
    EXPECT_EQ(fields[1].child(0).source_text(), R"("a\n")");
    EXPECT_TRUE(fields[1].child(1).node().raw);
    const ValueRef map = fields[2];
    // A map's children alternate key, value, key, value, so entry n has its key at 2n and its
    // value at 2n + 1.
    ASSERT_EQ(map.size(), 4u);  // two entries
    EXPECT_EQ(map.child(0).text(), "k");
    EXPECT_EQ(map.child(1).kind(), ValueKind::List);
    EXPECT_EQ(map.child(2).kind(), ValueKind::Integer);
    EXPECT_EQ(map.child(3).kind(), ValueKind::None);
    // The span begins at the value, leaving out the comment and the label, and keeps the inner
    // spacing as written.
    EXPECT_EQ(root.field("tint")->source_text(), "Some(  x )");
    EXPECT_EQ(root.field("tint")->child(0).text(), "x");
    EXPECT_FALSE(root.field("nope").has_value());
    // Counts nodes at every depth: the root is 1, `size` with its two numbers 3, `tags` with its
    // two strings 3, the map with four children 5, and `tint` with `x` 2, which makes 14.
    EXPECT_EQ(tree->node_count(), 14u);
}

TEST(ValueTree, RawFieldNamesLabelTheirValuesWithoutTheirPrefix) {
    const std::string text = "(r#ab: 1, r#type: 2, plain: 3)";
    const auto tree = read_value_tree(text);
    ASSERT_TRUE(tree.has_value()) << tree.error().to_string();
    const auto fields = tree->root().children();
    EXPECT_EQ(fields[0].label(), "ab");
    EXPECT_EQ(fields[1].label(), "type");
    EXPECT_EQ(fields[2].label(), "plain");
    // Spans are zero-based and exclude their end. `r#` occupies offsets 10 and 11, so the label
    // `type` runs from 12 up to 16.
    EXPECT_EQ(fields[1].label_span(), (Span{12, 16}));
    ASSERT_TRUE(tree->root().field("type").has_value());
    EXPECT_EQ(tree->root().field("type")->text(), "2");
}

/// Whether some typed read of a number accepts `text`.
bool typed_read_accepts(const std::string& text) {
    // Each operand tests whether the read succeeded, not the number it gave, so a text that reads
    // as 0 still counts as accepted.
    return read<std::int8_t>(text) || read<std::int16_t>(text) || read<std::int32_t>(text) ||
           read<std::int64_t>(text) || read<std::uint8_t>(text) || read<std::uint16_t>(text) ||
           read<std::uint32_t>(text) || read<std::uint64_t>(text) || read<float>(text) || read<double>(text);
}

TEST(ValueTree, NumbersAreAcceptedExactlyWhenATypedReadAcceptsThem) {
    constexpr ValueKind I = ValueKind::Integer;
    constexpr ValueKind F = ValueKind::Float;
    struct Case {
        const char* text;
        const char* error;  // the tree's error, empty when it reads
        // The default is a filler for rows that expect an error; the loop moves on before
        // comparing it.
        ValueKind kind = ValueKind::Unit;
    };
    // Bounds follow the value and not the sign alone: `-0u8` is zero and fits, `-1u8` doesn't. The
    // long hexadecimal row is a 1 followed by 32 zero digits, which is 2 to the power 128, and is
    // refused. `18446744073709551615` is the largest unsigned 64-bit value. Underscores are
    // accepted in integers such as `1_000`, and before a suffix as in `-1_f32`, but not among the
    // digits of `1_0.5`.
    const Case cases[] = {
        {"1_0.5", "Unexpected underscore in float"},
        {".3_", "Unexpected underscore in float"},
        {"2_.", "Unexpected underscore in float"},
        {"1e1_0", "Unexpected underscore in float"},
        {"1_0.5f32", "Unexpected underscore in float"},
        {"-1u8", "Integer is out of bounds"},
        {"-1u16", "Integer is out of bounds"},
        {"-1u32", "Integer is out of bounds"},
        {"-1u64", "Integer is out of bounds"},
        {"300u8", "Integer is out of bounds"},
        {"-129i8", "Integer is out of bounds"},
        {"-0x1F_u8", "Integer is out of bounds"},
        {"0x1_0000_0000_0000_0000_0000_0000_0000_0000", "Integer is out of bounds"},
        {"1.5u8", "Expected integer"},
        {"-0u8", "", I},
        {"-128i8", "", I},
        {"255u8", "", I},
        {"0x1F_u8", "", I},
        {"1_000", "", I},
        {"18446744073709551615", "", I},
        {"123456789012345678901234567890", "", I},  // only a float read takes it, but it is written as an integer
        {"1f32", "", F},                            // only a float read takes these
        {"-1_f32", "", F},
        {"0b1f64", "", F},
        {"1.5f32", "", F},
        {"1.", "", F},
        {".5", "", F},
        {"-inff32", "", F},
        {"NaNf64", "", F},
    };
    for (const Case& c : cases) {
        const auto tree = read_value_tree(c.text);
        // Checked for both groups of rows, so the tree and the ten typed reads must agree whatever
        // the row expects.
        EXPECT_EQ(tree.has_value(), typed_read_accepts(c.text)) << c.text;
        if (*c.error != '\0') {
            ASSERT_FALSE(tree.has_value()) << c.text;
            // The prefix is line and column: a bad literal is reported at its start, not at the
            // offending character.
            EXPECT_EQ(tree.error().to_string(), std::string("1:1: ") + c.error) << c.text;
            // Skipping checks the literal alike.
            Reader skip(c.text);
            EXPECT_FALSE(skip.skip_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(tree.has_value()) << c.text << ": " << tree.error().to_string();
        EXPECT_EQ(tree->root().kind(), c.kind) << c.text;
        // Peeking needs a fresh reader and must predict the kind that the full parse gives.
        EXPECT_EQ(Reader(c.text).peek_value_kind(), c.kind) << c.text;
    }
}

TEST(ValueTree, TypedFormsReadABufferedValue) {
    const auto tree = read_value_tree("(scale: [2, 3])");
    ASSERT_TRUE(tree.has_value());
    // The field's value gets a reader of its own, so a typed read can be run later on something
    // first parsed as a tree.
    Reader r = tree->root().field("scale")->reader();
    std::vector<float> scale;
    read_value(r, scale);
    // Shows that the reader covers the field's value alone: after the list there is nothing left,
    // not even the record's closing parenthesis.
    EXPECT_TRUE(r.end());
    EXPECT_EQ(scale, (std::vector<float>{2, 3}));
}

TEST(ValueTree, ErrorsAndDepth) {
    struct Case {
        const char* text;
        const char* message;
        std::uint64_t column;
    };
    // Errors point at the token that didn't fit, after any blank space, or just past the text if
    // it ran out: `[1, 2` has five characters and fails at column 6. In `(a 1)` the missing colon
    // makes `a` a tuple element, so `)` is expected instead of a colon. The two-byte character is
    // quoted whole in its message.
    const Case cases[] = {
        {"", "Unexpected end of RON", 1},
        {"[1, 2", "Expected closing `]`", 6},
        {"{\"a\" 1}", "Expected colon", 6},
        {"(a: 1 b: 2)", "Expected closing `)`", 7},
        {"(a 1)", "Expected closing `)`", 4},
        {"Some(1 2)", "Expected closing `)`", 8},
        {"@", "Unexpected char '@'", 1},
        {"[1, \xC3\xA9]", "Unexpected char '\xC3\xA9'", 5},
        {"1 2", "Non-whitespace trailing characters", 3},
        {"(x: )", "Unexpected char ')'", 5},
    };
    for (const Case& c : cases) {
        const auto tree = read_value_tree(c.text);
        ASSERT_FALSE(tree.has_value()) << c.text;
        EXPECT_EQ(tree.error().message(), c.message) << c.text;
        EXPECT_EQ(tree.error().position.column, c.column) << c.text;
    }
    const std::string deep = std::string(64, '[') + std::string(64, ']');  // 127 levels
    // Together with the next check this pins the boundary: 64 nested lists are read and 65 are
    // refused.
    EXPECT_TRUE(read_value_tree(deep).has_value());
    const std::string deeper = std::string(65, '[') + std::string(65, ']');
    EXPECT_EQ(read_value_tree(deeper).error().code, ErrorCode::ExceededRecursionLimit);
    // Every nesting path counts, the unwrapped `Some(a: ...)` too: a deep text is refused, not overflowed.
    std::string unwrapped = "#![enable(unwrap_variant_newtypes)]\n";
    // The parentheses are left open, yet the expected error is the recursion limit and not a
    // missing `)`. Parsing therefore has to stop on the way down, long before the end of the text.
    for (int i = 0; i < 100'000; ++i) unwrapped += "Some(a: ";
    EXPECT_EQ(read_value_tree(unwrapped).error().code, ErrorCode::ExceededRecursionLimit);
    EXPECT_EQ(read_value_tree(std::string(100'000, '(')).error().code, ErrorCode::ExceededRecursionLimit);
}

TEST(ValueTree, DescribesValuesForTypeErrors) {
    struct Case {
        const char* text;
        const char* description;
    };
    // Scalars are described with their source, while `None` and byte strings get a general phrase
    // without their content.
    const Case cases[] = {
        {"true", "boolean `true`"}, {"5", "integer `5`"},     {"1.5", "floating point `1.5`"}, {"'a'", "character 'a'"},
        {"\"x\"", "string \"x\""},  {"None", "Option value"}, {"b\"x\"", "byte array"},
    };
    for (const Case& c : cases) EXPECT_EQ(read_value_tree(c.text)->root().describe(), c.description) << c.text;
}

}  // namespace
