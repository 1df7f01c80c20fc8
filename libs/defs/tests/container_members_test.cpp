// Splitting container values into their members' exact texts.
#include "container_members.hpp"

#include <gtest/gtest.h>

namespace {

using quillon_defs::container_members::ContainerMembers;
using quillon_defs::container_members::read_container_members;
using Fields = ContainerMembers::Fields;
using Items = ContainerMembers::Items;

// Reads a text that must hold one container and nothing else. The end() check turns leftover text
// into an error, which is how "[1] x" fails in the Failures test.
quillon::Expected<ContainerMembers, quillon_ron::Error> members_of(std::string_view text) {
    quillon_ron::Reader reader(text);
    auto members = read_container_members(reader);
    if (members.has_value() && !reader.end()) return quillon::unexpected(reader.error());
    return members;
}

// Checks which shape each notation yields and the exact text of each member. Fields and Items are
// different variant alternatives, so an empty one of each is unequal: "()" must give Fields, but
// "Name()" must give Items.
TEST(ContainerMembers, AcceptedForms) {
    struct Case {
        const char* text;
        std::variant<Fields, Items> form;
    };
    // Space around a member is dropped, so "Pair( 1 , [a] )" yields "1" and "[a]", while space
    // inside a member stays. Keys are compared decoded: r#type becomes type, and the escape in
    // "a\nb" becomes a real newline.
    const Case cases[] = {
        {"()", Fields{}},
        {"Name()", Items{}},
        {"Hidden", Fields{}},
        {"[]", Items{}},
        {"{}", Fields{}},
        {"[1, (2, 3), \"x\",]", Items{{"1", "(2, 3)", "\"x\""}}},
        {"(1,)", Items{{"1"}}},
        {"Pair( 1 , [a] )", Items{{"1", "[a]"}}},
        {"Some( Point(x: 1) )", Items{{"Point(x: 1)"}}},
        {"Sprite(size: 1, tint: (1, 1, 1))", Fields{{{"size", "1"}, {"tint", "(1, 1, 1)"}}}},
        {"(size: 1, tint: (1, 1, 1))", Fields{{{"size", "1"}, {"tint", "(1, 1, 1)"}}}},
        {"(r#type: 1)", Fields{{{"type", "1"}}}},
        {R"({"b": 1, r"a": None, "a\nb": {"k": []}})", Fields{{{"b", "1"}, {"a", "None"}, {"a\nb", "{\"k\": []}"}}}},
        // Nested values are kept verbatim, comments and spacing included.
        {"(a: [1, /* c */ 2], b: Some( x ))", Fields{{{"a", "[1, /* c */ 2]"}, {"b", "Some( x )"}}}},
    };
    for (const Case& c : cases) {
        const auto members = members_of(c.text);
        // The streamed text is evaluated only when the assertion fails, so error() is not called
        // on a successful result.
        ASSERT_TRUE(members.has_value()) << c.text << ": " << members.error().to_string();
        EXPECT_EQ(members->form, c.form) << c.text;
    }
}

TEST(ContainerMembers, ValueTextsViewTheSource) {
    const std::string text = "[alpha, beta]";
    quillon_ron::Reader reader(text);
    const auto members = read_container_members(reader);
    ASSERT_TRUE(members.has_value());
    // Compares addresses and not contents, which proves that a member is a view into the source.
    // In "[alpha, beta]" the b is at offset 8. The source text therefore has to outlive the
    // members.
    EXPECT_EQ(members->items().items[1].data(), text.data() + 8);
}

// Values that are not containers must be refused with a message naming what was found, placed at
// the first character of the value: "  Some" reports column 3, after two spaces. A bare Some is
// refused here, though Some with a body is accepted above.
TEST(ContainerMembers, Rejections) {
    struct Case {
        const char* text;
        const char* message;
        std::uint64_t column;
    };
    // The ending shared by all these messages, so the table lists only the part that differs.
    const std::string expectation = ", expected a struct, string-keyed map, array or tuple";
    const Case cases[] = {
        {"true", "invalid type: boolean `true`", 1},      {"-5", "invalid type: integer `-5`", 1},
        {"b'a'", "invalid type: integer `b'a'`", 1},      {"1.5", "invalid type: floating point `1.5`", 1},
        {"inf", "invalid type: floating point `inf`", 1}, {"NaN", "invalid type: floating point `NaN`", 1},
        {"\"s\"", "invalid type: string \"s\"", 1},       {"r\"s\"", "invalid type: string r\"s\"", 1},
        {"'c'", "invalid type: character 'c'", 1},        {"b\"x\"", "invalid type: byte array", 1},
        {"None", "invalid type: Option value", 1},        {"  Some", "invalid type: Option value", 3},
    };
    for (const Case& c : cases) {
        const auto members = members_of(c.text);
        ASSERT_FALSE(members.has_value()) << c.text;
        EXPECT_EQ(members.error().message(), c.message + expectation) << c.text;
        EXPECT_EQ(members.error().position.column, c.column) << c.text;
    }
}

// Malformed containers, each with its message and column. A duplicate is reported at the second
// key, so "(a: 1, b: 2, a: 3)" fails at column 14. A text that stops too early fails one past its
// last character: "[1, 2" has five characters and reports column 6.
TEST(ContainerMembers, Failures) {
    struct Case {
        const char* text;
        const char* message;
        std::uint64_t column;
    };
    const Case cases[] = {
        {R"({"a": 1, "a": 2})", "duplicate field 'a'", 10},
        {"(a: 1, b: 2, a: 3)", "duplicate field 'a'", 14},
        {"{1: 2}", "Expected string", 2},
        {"{a: 2}", "Expected string", 2},
        {R"({"a" 1})", "Expected colon", 6},
        {"[1, 2", "Expected closing `]`", 6},
        {"(a: [1, 2)", "Expected closing `]`", 10},
        {"(a: 1", "Expected closing `)`", 6},
        {"Some(1", "Expected closing `)`", 7},
        {"(a: )", "Unexpected char ')'", 5},
        {"", "Unexpected end of RON", 1},
        {"]", "Unexpected char ']'", 1},
        {"[1] x", "Non-whitespace trailing characters", 5},
    };
    for (const Case& c : cases) {
        // The table goes through the same helper as the accepted forms, so errors from the
        // container reader and from trailing text are checked alike.
        const auto members = members_of(c.text);
        ASSERT_FALSE(members.has_value()) << c.text;
        EXPECT_EQ(members.error().message(), c.message) << c.text;
        EXPECT_EQ(members.error().position.column, c.column) << c.text;
    }
    // A member nested deeper than the reader's limit fails with the reader's error.
    const std::string deep = "[" + std::string(200, '[') + std::string(200, ']') + "]";
    EXPECT_EQ(members_of(deep).error().code, quillon_ron::ErrorCode::ExceededRecursionLimit);
}

}  // namespace
