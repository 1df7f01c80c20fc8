// The pull reader: scalars in every literal form, options, extensions, nesting, raw capture
// and the trailing check.
#include "quillon_ron/reader.hpp"
#include "quillon_ron/schema.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using namespace quillon_ron;

// Reads the whole text as one T, trailing check included: `1 2` is an error, not 1.
template <typename T>
quillon::Expected<T, Error> read_one(std::string_view text) {
    return read<T>(text);
}

// Signs, base prefixes, underscores, suffixes and byte literals all end up as one std::int64_t;
// `b'a'` gives the byte's value 97. The minimum is a case of its own: its magnitude,
// 9223372036854775808, doesn't fit in a positive std::int64_t, so the sign must be known before
// the range is checked.
TEST(Reader, IntegersInEveryForm) {
    struct Case {
        const char* text;
        std::int64_t value;
    };
    const Case cases[] = {
        {"0", 0},
        {"42", 42},
        {"+7", 7},
        {"-128", -128},
        {"0x1F", 31},
        {"0o17", 15},
        {"0b101", 5},
        {"1_000_000", 1000000},
        {"-0x10", -16},
        {"5i64", 5},
        {"b'a'", 97},
        {"b'\\n'", 10},
        {"b'\\x7f'", 127},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
    };
    for (const Case& c : cases) {
        const auto v = read_one<std::int64_t>(c.text);
        // The assert must come before *v. The streamed error() is evaluated only when the assert
        // fails, so it isn't called on a good result.
        ASSERT_TRUE(v.has_value()) << c.text << ": " << v.error().to_string();
        EXPECT_EQ(*v, c.value) << c.text;
    }
    EXPECT_EQ(*read_one<std::uint64_t>("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(*read_one<std::uint16_t>("65535"), 65535u);
}

// The table is read as std::int8_t, so -128 and 127 are the limits. `5u8` shows that a suffix must
// match the target even when the value would fit.
TEST(Reader, IntegerErrors) {
    struct Case {
        const char* text;
        const char* message;
        // Starts at 1. Errors about the number as a whole point at its start, digit errors at the
        // digit: the `2` in `0b102` is column 5.
        std::uint64_t column;
    };
    const Case cases[] = {
        {"128", "Integer is out of bounds", 1},
        {"-129", "Integer is out of bounds", 1},
        {"0x80", "Integer is out of bounds", 1},
        {"340282366920938463463374607431768211456", "Integer is out of bounds", 1},
        {"1.5", "Expected integer", 1},
        {"1e3", "Expected integer", 1},
        {"\"1\"", "Expected integer", 1},
        {"", "Expected integer", 1},
        {"0b102", "Invalid digit '2' for base 2 integers", 5},
        {"0o8", "Invalid digit '8' for base 8 integers", 3},
        {"12a", "Invalid digit 'a' for base 10 integers", 3},
        {"5u8", "Expected an 8-bit signed integer but found the integer `5u8` instead", 1},
        {"1 2", "Non-whitespace trailing characters", 3},
        {"0x_1", "Unexpected leading underscore in a number", 3},
    };
    for (const Case& c : cases) {
        const auto v = read_one<std::int8_t>(c.text);
        ASSERT_FALSE(v.has_value()) << c.text;
        EXPECT_EQ(v.error().message(), c.message) << c.text;
        EXPECT_EQ(v.error().position.column, c.column) << c.text;
    }
    EXPECT_EQ(read_one<std::uint32_t>("-1").error().message(), "Integer is out of bounds");
    EXPECT_EQ(read_one<std::uint32_t>("4294967296").error().message(), "Integer is out of bounds");
    // A minus sign alone isn't an error for an unsigned target: the value counts, and -0 is 0.
    EXPECT_EQ(*read_one<std::uint32_t>("-0"), 0u);
}

// Values out of range aren't errors here, unlike for integers: 1e400 becomes infinity and 1e-400
// becomes 0. Integer literals such as `2` and `0x10` are accepted as floats too.
TEST(Reader, FloatsInEveryForm) {
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"1.5", 1.5},
        {"-0.25", -0.25},
        {".5", 0.5},
        {"1.", 1.0},
        {"2", 2.0},
        {"1e3", 1000.0},
        {"1E-2", 0.01},
        {"1.5e+2", 150.0},
        {"0x10", 16.0},
        {"1_000", 1000.0},
        {"1.5f64", 1.5},
        {"1e400", std::numeric_limits<double>::infinity()},
        {"-1e400", -std::numeric_limits<double>::infinity()},
        {"1e-400", 0.0},
        {"inf", std::numeric_limits<double>::infinity()},
        {"-inf", -std::numeric_limits<double>::infinity()},
        {"+inf", std::numeric_limits<double>::infinity()},
        {"inff64", std::numeric_limits<double>::infinity()},
        {"0.1", 0.1},
        {"2.2250738585072014e-308", 2.2250738585072014e-308},
    };
    for (const Case& c : cases) {
        const auto v = read_one<double>(c.text);
        ASSERT_TRUE(v.has_value()) << c.text << ": " << v.error().to_string();
        EXPECT_EQ(*v, c.value) << c.text;
    }
    // NaN equals nothing, itself included, so it can't go into the table.
    EXPECT_TRUE(std::isnan(*read_one<double>("NaN")));
    EXPECT_TRUE(std::signbit(*read_one<double>("-NaN")));
    // 32-bit: correctly rounded at 32 bits, overflow to infinity.
    EXPECT_EQ(*read_one<float>("0.1"), 0.1f);
    // 16777217 is 2^24 + 1, one more than a float's 24-bit significand can hold exactly, so it
    // rounds to the even neighbour 16777216.
    EXPECT_EQ(*read_one<float>("16777217"), 16777216.0f);
    EXPECT_EQ(*read_one<float>("1e39"), std::numeric_limits<float>::infinity());
    EXPECT_EQ(*read_one<float>("1.5f32"), 1.5f);
    EXPECT_EQ(*read_one<float>("NaNf32") != *read_one<float>("NaNf32"), true);
}

// These are read as float. A suffix must name the 32-bit type, so both `f64` and `u8` fail, and
// `infinity` is refused although `inf` is accepted.
TEST(Reader, FloatErrors) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"1.5f64", "Expected a 32-bit floating point number but found the number `1.5f64` instead"},
        {"2u8", "Expected a 32-bit floating point number but found the number `2u8` instead"},
        {"1_0.5", "Unexpected underscore in float"},
        {"1e", "Expected float"},
        {"true", "Expected float"},
        {"infinity", "Expected float"},
        {"-", "Expected float"},
        {"", "Expected float"},
    };
    for (const Case& c : cases) {
        const auto v = read_one<float>(c.text);
        ASSERT_FALSE(v.has_value()) << c.text;
        EXPECT_EQ(v.error().message(), c.message) << c.text;
    }
}

TEST(Reader, StringsCharsAndBytes) {
    struct Case {
        const char* text;
        // A std::string, because one expected value contains a NUL byte, which would end a const
        // char* early.
        std::string value;
    };
    const Case cases[] = {
        {R"("plain")", "plain"},
        {R"("a\nb\t\"q\"\\")", "a\nb\t\"q\"\\"},
        {R"("\u{e9}\u00e9\x41\/\0")", std::string("\xC3\xA9\xC3\xA9"
                                                  "A/") +
                                          '\0'},
        {R"("\u{1F600}")", "\xF0\x9F\x98\x80"},
        {"\"multi\nline\"", "multi\nline"},
        {R"(r"raw \n")", R"(raw \n)"},
        {R"##(r#"has "quotes""#)##", R"(has "quotes")"},
        {R"###(r##"a"#b"##)###", R"(a"#b)"},
        {"\"\xC3\xA9t\xC3\xA9\"", "\xC3\xA9t\xC3\xA9"},
    };
    for (const Case& c : cases) {
        const auto v = read_one<std::string>(c.text);
        ASSERT_TRUE(v.has_value()) << c.text << ": " << v.error().to_string();
        EXPECT_EQ(*v, c.value) << c.text;
    }
    struct BadCase {
        const char* text;
        const char* message;
        // An unclosed string is reported at its opening, column 1, but a bad escape at its
        // backslash: in `"a\x80"` the quote is 1, the `a` is 2 and the backslash is 3.
        std::uint64_t column;
    };
    const BadCase bad[] = {
        {R"("abc)", "Expected end of string", 1},
        {R"("a\x80")", "Invalid escape sequence: `\\x` escapes above 0x7F are only allowed in byte strings", 3},
        {R"("\u{110000}")", "Invalid escape sequence: not a Unicode scalar value", 2},
        {R"("\ud800")", "Invalid escape sequence: not a Unicode scalar value", 2},
        {R"("\u{}")", "Invalid escape sequence: expected 1 to 6 hex digits in `\\u{...}`", 2},
        {R"("\z")", "Invalid escape sequence: unknown escape `\\z`", 2},
        {R"(r#"open)", "Expected end of string", 1},
        {"abc", "Expected string", 1},
        {"'a'", "Expected string", 1},
    };
    for (const BadCase& c : bad) {
        const auto v = read_one<std::string>(c.text);
        ASSERT_FALSE(v.has_value()) << c.text;
        EXPECT_EQ(v.error().message(), c.message) << c.text;
        EXPECT_EQ(v.error().position.column, c.column) << c.text;
    }

    EXPECT_EQ(*read_one<char32_t>("'a'"), U'a');
    EXPECT_EQ(*read_one<char32_t>("'\\''"), U'\'');
    EXPECT_EQ(*read_one<char32_t>("'\xC3\xA9'"), U'\u00e9');
    EXPECT_EQ(read_one<char32_t>("'ab'").error().message(), "Expected end of string");
    EXPECT_EQ(read_one<char32_t>("''").error().message(), "Expected char");

    Reader bytes(R"(b"a\x00\xff\n")");
    // The length is given because the NUL would otherwise cut the expected text after `a`. Unlike
    // in strings, `\xff` is allowed here and gives one raw byte.
    EXPECT_EQ(bytes.read_byte_string(), std::string("a\0\xff\n", 4));
    EXPECT_TRUE(bytes.end());
    Reader raw_bytes(R"(br#"x"y"#)");
    EXPECT_EQ(raw_bytes.read_byte_string(), "x\"y");
}

TEST(Reader, BooleansAndIdentifiers) {
    EXPECT_EQ(*read_one<bool>("true"), true);
    EXPECT_EQ(*read_one<bool>(" false "), false);
    EXPECT_EQ(read_one<bool>("True").error().message(), "Expected boolean");
    EXPECT_EQ(read_one<bool>("r#true").error().message(), "Expected boolean");
    Reader r("r#type plain_1 _x");
    // The `r#` prefix isn't part of the name returned.
    EXPECT_EQ(r.read_identifier(), "type");
    EXPECT_EQ(r.read_identifier(), "plain_1");
    EXPECT_EQ(r.read_identifier(), "_x");
    EXPECT_TRUE(r.end());
    Reader bad("\"s\"");
    // The result is ignored: the failure is seen through the reader's error() and not through the
    // return value.
    bad.read_identifier();
    EXPECT_EQ(bad.error().message(), "Expected identifier");
}

// The first `*` unwraps the Expected and the second the optional. Blanks and one trailing comma
// are allowed inside `Some(...)`, but a bare 3 counts as Some(3) only with the implicit_some
// extension.
TEST(Reader, Options) {
    EXPECT_EQ(read_one<std::optional<int>>("None")->has_value(), false);
    EXPECT_EQ(**read_one<std::optional<int>>("Some(3)"), 3);
    EXPECT_EQ(**read_one<std::optional<int>>("Some ( 3 , )"), 3);
    EXPECT_EQ(read_one<std::optional<int>>("3").error().message(), "Expected option");
    EXPECT_EQ(read_one<std::optional<int>>("Some").error().message(), "Expected option");
    EXPECT_EQ(read_one<std::optional<int>>("Some(3").error().message(), "Expected closing `)`");
    EXPECT_EQ(read_one<std::optional<int>>("Some(3 4)").error().message(), "Expected closing `)`");
    EXPECT_EQ(**read_one<std::optional<int>>("#![enable(implicit_some)] 3"), 3);
    EXPECT_EQ(**read_one<std::optional<int>>("#![enable(implicit_some)] Some(3)"), 3);
    EXPECT_FALSE(read_one<std::optional<int>>("#![enable(implicit_some)] None")->has_value());
}

TEST(Reader, ExtensionAttributes) {
    struct Case {
        const char* text;
        const char* message;  // empty: opens
        std::uint64_t column;
    };
    const Case cases[] = {
        {"#![enable(implicit_some, unwrap_newtypes,)] 1", "", 0},
        {"// lead\n#![enable(implicit_some)]\n#![enable(unwrap_variant_newtypes)] 1", "", 0},
        {"# ![enable(implicit_some)] 1", "", 0},
        {"#\t/* c */\n! [ enable ( implicit_some ) ] 1", "", 0},
        {"# [enable(implicit_some)] 1", "", 0},  // no attribute: the value is `#`
        {"#![enable(no_such_thing)] 1", "No RON extension named `no_such_thing`", 11},
        {"#![disable(implicit_some)] 1", "Expected an `#![enable(...)]` attribute", 1},
        {"#![enable(implicit_some) 1", "Expected closing `)]` after the enable attribute", 26},
        {"#!enable", "Expected an `#![enable(...)]` attribute", 1},
        {"/* open", "Unclosed block comment", 1},
        {"\xFF", "Invalid UTF-8 in RON text", 1},
    };
    for (const Case& c : cases) {
        // open() deals with the leading attributes and the encoding before a value is read. That
        // is why `# [enable(...)]` opens without an error, while reading a value from such a text
        // fails, as the last check of this test shows.
        const auto r = Reader::open(c.text);
        if (*c.message == '\0') {
            EXPECT_TRUE(r.has_value()) << c.text << ": " << r.error().to_string();
            continue;
        }
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_EQ(r.error().message(), c.message) << c.text;
        // For an unknown extension the column is that of its name: `#![enable(` takes 10
        // characters, so 11.
        EXPECT_EQ(r.error().position.column, c.column) << c.text;
        // Errors outside a field or element have the path `.`, the root.
        EXPECT_EQ(r.error().path, ".");
    }
    const auto r = Reader::open("#![enable(implicit_some)] 1");
    EXPECT_TRUE(r->has_extension(Extension::ImplicitSome));
    EXPECT_FALSE(r->has_extension(Extension::UnwrapNewtypes));
    // Whitespace between `#` and `!` still makes an attribute.
    EXPECT_EQ(**read_one<std::optional<int>>("# ![enable(implicit_some)] 3"), 3);
    EXPECT_EQ(read_one<int>("# [x] 3").error().to_string(), "1:1: Expected integer");
}

// One trailing comma is allowed, but a comma needs an element before it: `[,]` and `[1,,]` fail by
// trying to read an integer there.
TEST(Reader, CommentsAndWhitespace) {
    const auto v = read_one<std::vector<int>>("/* a /* nested */ b */ [ 1 , // line\n 2 /**/ , ] // end");
    ASSERT_TRUE(v.has_value()) << v.error().to_string();
    EXPECT_EQ(*v, (std::vector<int>{1, 2}));
    EXPECT_EQ(read_one<std::vector<int>>("[1, /* open ]").error().message(), "Unclosed block comment");
    EXPECT_EQ(read_one<std::vector<int>>("[,]").error().message(), "Expected integer");
    EXPECT_EQ(read_one<std::vector<int>>("[1,,]").error().message(), "Expected integer");
    EXPECT_EQ(read_one<std::vector<int>>("[1").error().message(), "Expected closing `]`");
    EXPECT_EQ(read_one<std::vector<int>>("1").error().message(), "Expected opening `[`");
}

// Nesting counts: a list and each of its elements one level each; the limit is 128 open
// levels. k nested lists around an empty one open 2k+1 levels.
std::string nested_lists(std::size_t k) { return std::string(k, '[') + "[]" + std::string(k, ']'); }

TEST(Reader, NestingLimitOnEveryRecursivePath) {
    // 63 wraps: 127 levels; 64 wraps: 129.
    const std::string fits = nested_lists(63);
    const std::string deep = nested_lists(64);
    {
        Reader r(fits);
        EXPECT_TRUE(r.skip_value());
        EXPECT_TRUE(r.end());
    }
    {
        Reader r(deep);
        EXPECT_FALSE(r.skip_value());
        EXPECT_EQ(r.error().message(), "Exceeded recursion limit");
        // Each list but the innermost adds two levels, itself and its element, so the 64th `[` is
        // level 127, its element is 128, and the 65th `[` would be 129.
        EXPECT_EQ(r.error().position.column, 65u);
    }
    {
        Reader r(deep);
        r.read_raw();
        EXPECT_EQ(r.error().code, ErrorCode::ExceededRecursionLimit);
    }
    // Typed reads count the same way.
    using Deep = std::vector<std::vector<std::vector<int>>>;
    // Three lists and the two elements between them make 5 levels, so `[[[]]]` just fits; the 1 in
    // the next text is one more element and makes a sixth.
    Options two_lists{.recursion_limit = 5};
    EXPECT_TRUE(read<Deep>("[[[]]]", two_lists).has_value());
    EXPECT_EQ(read<Deep>("[[[1]]]", two_lists).error().code, ErrorCode::ExceededRecursionLimit);
    // Options and records count too.
    EXPECT_EQ(read<std::optional<std::optional<int>>>("Some(Some(1))", {.recursion_limit = 1}).error().code,
              ErrorCode::ExceededRecursionLimit);
    // Pathological depth is an error, never a stack overflow.
    const std::string abyss(200000, '[');
    // The prefixes make the outermost level an option or a struct, so the limit is met by way of
    // those paths too. None of the brackets is closed, so the limit has to be reported before a
    // missing `]`.
    for (const char* prefix : {"", "Some(", "(a: "}) {
        const std::string text = std::string(prefix) + abyss;
        Reader r(text);
        EXPECT_FALSE(r.skip_value());
        EXPECT_EQ(r.error().code, ErrorCode::ExceededRecursionLimit) << prefix;
    }
}

TEST(Reader, RawCaptureIsExactAndComplete) {
    const std::string text = "(a: Some([1, /* keep */ 2]) /* after */ , b: \"s\")";
    Reader r(text);
    static constexpr FieldSpec fields[] = {{"a"}, {"b"}};
    static constexpr StructShape shape{"", fields};
    ASSERT_TRUE(r.begin_struct(shape));
    // next_field() returns the position in `fields`, and -1 once the struct is closed; the field's
    // value must be consumed before the next call.
    ASSERT_EQ(r.next_field(), 0);
    // The captured text runs past the value to the end of the comment after it, but leaves out the
    // blank before the comma. The value starts at offset 4, behind `(a: `.
    const RawValue a = r.read_raw_with_comments();
    EXPECT_EQ(a.text, "Some([1, /* keep */ 2]) /* after */");
    EXPECT_EQ(a.span.start, 4u);
    ASSERT_EQ(r.next_field(), 1);
    const RawValue b = r.read_raw();
    EXPECT_EQ(b.text, "\"s\"");
    EXPECT_EQ(r.next_field(), -1);
    EXPECT_TRUE(r.end());

    // Capturing isn't a blind copy: the value has to be complete and well formed, so a missing
    // bracket, value or colon fails.
    for (const char* bad : {"[1, 2", "Some(1", "(a: )", "{\"k\" 1}", ")", ""}) {
        Reader broken(bad);
        broken.read_raw();
        EXPECT_FALSE(broken.ok()) << bad;
    }
}

TEST(Reader, SubReaderKeepsPositionsAndPath) {
    static constexpr FieldSpec fields[] = {{"a"}};
    static constexpr StructShape shape{"", fields};
    Reader s("(\n  a: [1, \"x\"],\n)");
    ASSERT_TRUE(s.begin_struct(shape));
    ASSERT_EQ(s.next_field(), 0);
    // Captures the list and moves past it without converting the elements, so the string in it
    // isn't an error yet.
    const RawValue list = s.read_raw();
    ASSERT_TRUE(s.ok());
    Reader sub = s.sub_reader(list.span);
    std::vector<int> values;
    read_value(sub, values);
    ASSERT_FALSE(sub.ok());
    EXPECT_EQ(sub.error().message(), "Expected integer");
    EXPECT_EQ(sub.error().position, (Position{2, 10}));
    EXPECT_EQ(sub.error().path, "a[1]");
}

// The parentheses around the single value count as no step of their own, so the path stays `span`
// without an index. One trailing comma is allowed; in `(4, 5)` the error sits at the 5, column 12,
// where `)` was due.
TEST(Reader, NewtypeBodiesAddNoPathSegment) {
    static constexpr FieldSpec fields[] = {{"span"}};
    static constexpr StructShape shape{"", fields};
    struct Case {
        std::string_view text;
        std::string_view message;  // empty: the read succeeds with 4
        std::string_view path;
        Position position;
    };
    const Case cases[] = {
        {"(span: (4))", "", "", {}},
        {"(span: ( 4 , ))", "", "", {}},
        {"(span: (x))", "Expected integer", "span", {1, 9}},
        {"(span: 4)", "Expected opening `(`", "span", {1, 8}},
        {"(span: (4, 5))", "Expected closing `)`", "span", {1, 12}},
    };
    for (const Case& c : cases) {
        Reader r(c.text);
        ASSERT_TRUE(r.begin_struct(shape));
        ASSERT_EQ(r.next_field(), 0);
        int value = 0;
        r.read_newtype_body([&] { value = r.read_int<int>(); });
        if (c.message.empty()) {
            EXPECT_TRUE(r.ok()) << c.text << ": " << r.error().to_string();
            // The struct must still be readable after the body: the newtype's own `)` has been
            // consumed, and the one that ends the struct comes next.
            EXPECT_EQ(r.next_field(), -1) << c.text;
            EXPECT_TRUE(r.finish(value).has_value()) << c.text;
            EXPECT_EQ(value, 4) << c.text;
            continue;
        }
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error().message(), c.message) << c.text;
        EXPECT_EQ(r.error().path, c.path) << c.text;
        EXPECT_EQ(r.error().position, c.position) << c.text;
    }
}

TEST(Reader, ErrorDisplayWithPosition) {
    const auto e = read_one<int>("\n  x");
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error().to_string(), "2:3: Expected integer");
}

}  // namespace
