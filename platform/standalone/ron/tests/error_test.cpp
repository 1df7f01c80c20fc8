// Display texts of the errors built from their arguments.
#include "quillon_ron/error.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_ron;

// Fills in the members the message text draws on: found is the offending name, outer the struct or
// enum around it, names the accepted alternatives.
Error names_error(ErrorCode code, std::string found, std::string outer, std::vector<std::string> names) {
    Error e = Error::of(code);
    e.found = std::move(found);
    e.outer = std::move(outer);
    e.names = std::move(names);
    return e;
}

// The number of names picks the wording: none, one, two joined by `or`, or a comma list for three.
// An empty outer removes the part that names the struct or enum, with or without alternatives.
TEST(Error, ExpectedNamesClause) {
    struct Case {
        Error error;
        const char* text;
    };
    const Case cases[] = {
        {names_error(ErrorCode::NoSuchStructField, "f", "R", {}),
         "Unexpected field named `f` in `R`, there are no fields"},
        {names_error(ErrorCode::NoSuchStructField, "f", "R", {"a"}),
         "Unexpected field named `f` in `R`, expected `a` instead"},
        {names_error(ErrorCode::NoSuchStructField, "f", "", {"a", "b"}),
         "Unexpected field named `f`, expected either `a` or `b` instead"},
        {names_error(ErrorCode::NoSuchEnumVariant, "v", "E", {"a", "b", "c"}),
         "Unexpected variant named `v` in enum `E`, expected one of `a`, `b`, or `c` instead"},
        {names_error(ErrorCode::NoSuchEnumVariant, "v", "", {}),
         "Unexpected enum variant named `v`, there are no variants"},
        {names_error(ErrorCode::MissingStructField, "path", "UiIconDef", {}),
         "Unexpected missing field named `path` in `UiIconDef`"},
        {names_error(ErrorCode::MissingStructField, "path", "", {}), "Unexpected missing field named `path`"},
        {names_error(ErrorCode::DuplicateStructField, "x", "Transform2dView", {}),
         "Unexpected duplicate field named `x` in `Transform2dView`"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

TEST(Error, CountsPositionsAndDisplay) {
    // Zero and one are spelled out, while 2 already uses a digit.
    EXPECT_EQ(describe_count(0), "zero elements");
    EXPECT_EQ(describe_count(1), "one element");
    EXPECT_EQ(describe_count(2), "2 elements");
    EXPECT_EQ(position_of("ab\ncd", 0), (Position{1, 1}));
    EXPECT_EQ(position_of("ab\ncd", 4), (Position{2, 2}));
    EXPECT_EQ(position_of("ab\ncd", 3), (Position{2, 1}));
    EXPECT_EQ(position_of("\xC3\xA9x", 2), (Position{1, 2}));  // a two-byte character is one column
    // Offset 2 is the newline itself, which still belongs to the line it ends.
    EXPECT_EQ(position_of("a\r\nb", 2), (Position{1, 3}));     // '\r' is the last character of its line
    Error e = Error::custom("expected a def reference in 'mod:name' form");
    e.position = {3, 7};
    // to_string() puts the line and column in front of the message() text.
    EXPECT_EQ(e.to_string(), "3:7: expected a def reference in 'mod:name' form");
    Error named = Error::of(ErrorCode::ExpectedNamedStructLike);
    EXPECT_EQ(named.message(), "Expected only opening `(`, no name, for un-nameable struct");
}

}  // namespace
