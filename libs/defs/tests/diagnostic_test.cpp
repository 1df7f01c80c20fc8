// Source locations, field paths, diagnostics and the conversion of RON reader errors.
#include "quillon_defs/diagnostic.hpp"

#include "def_fixture.hpp"

#include <quillon_ron/schema.hpp>

#include <gtest/gtest.h>

namespace {

using quillon_defs::FieldError;
using quillon_defs::diagnostic::Diagnostic;
using quillon_defs::diagnostic::path_starts_with;
using quillon_defs::diagnostic::SourceLocation;

// Checks how an error found inside a component's text becomes a message that points into the
// definition file. A `SourceLocation` carries mod, file, path, line and column; `with_path`
// extends its path, and `Diagnostic::from_ron_error` also shifts the reader's position by the
// location's line and column. The tests share the start 10:7, whose line and column differ from
// each other and from 1, so a swapped or unshifted value shows up. The display forms of
// diagnostics and field errors are compared as whole strings.
SourceLocation at(std::string path, std::uint64_t line = 10, std::uint64_t column = 7) {
    return SourceLocation{"core", "defs/curves.ron", std::move(path), line, column};
}

TEST(SourceLocation, WithPathExtendsByTheRules) {
    struct Case {
        const char* path;
        const char* segment;
        const char* expected;
    };
    // A dot joins two non-empty parts unless the segment opens with a bracket. The segments "."
    // and "" leave the path as it was, and an empty path takes the segment without a leading dot.
    // Only the exact segment "." is special: ".x" keeps its own dot, which gives the double dot in
    // components.T..x.
    const Case cases[] = {
        {"components.CurveDef", "points[1]", "components.CurveDef.points[1]"},
        {"components.CurveDef", "[1]", "components.CurveDef[1]"},
        {"components.CurveDef", ".", "components.CurveDef"},
        {"components.CurveDef", "", "components.CurveDef"},
        {"components.T", "table.entries[2]", "components.T.table.entries[2]"},
        {"components.T", ".x", "components.T..x"},
        {"", "[0]", "[0]"},
        {"", ".", ""},
        {"", "points", "points"},
    };
    for (const Case& c : cases) {
        const SourceLocation extended = at(c.path).with_path(c.segment);
        EXPECT_EQ(extended.path, c.expected) << c.path << " + " << c.segment;
        // Only the path changes; position, mod and file are carried over.
        EXPECT_EQ(extended.line, 10u);
        EXPECT_EQ(extended.column, 7u);
        EXPECT_EQ(extended.mod, "core");
        EXPECT_EQ(extended.file, "defs/curves.ron");
    }
}

TEST(SourceLocation, SyntheticLocationsStartAtOneOne) {
    EXPECT_EQ(SourceLocation::synthetic("<runtime>", "<spawn>"), (SourceLocation{"<runtime>", "<spawn>", "", 1, 1}));
}

TEST(PathStartsWith, PrefixEndsAtASegmentBoundary) {
    struct Case {
        const char* path;
        bool expected;
    };
    // The character after the prefix must be a dot, an opening bracket or the end of the path. So
    // "a.bc" fails although it begins with the same characters, and "a" fails because it is
    // shorter than the prefix.
    const Case cases[] = {{"a.b", true}, {"a.b.c", true}, {"a.b[0]", true}, {"a.bc", false}, {"a", false}, {"", false}};
    for (const Case& c : cases) EXPECT_EQ(path_starts_with("a.b", c.path), c.expected) << c.path;
    EXPECT_TRUE(path_starts_with("", ""));
}

// With an empty path the parentheses disappear together with the space before them. The second
// case also checks that formatting through fmt gives the same layout.
TEST(Diagnostic, DisplayTextShowsThePathOnlyWhenPresent) {
    EXPECT_EQ(Diagnostic(at("components.CurveDef.points"), "curve needs at least two points").to_string(),
              "[mod core] defs/curves.ron:10:7 (components.CurveDef.points): curve needs at least two points");
    EXPECT_EQ(
        fmt::format("{}", Diagnostic(SourceLocation::synthetic("<runtime>", "<spawn>"), "DefId index is out of range")),
        "[mod <runtime>] <spawn>:1:1: DefId index is out of range");
}

TEST(DiagnosticError, BoxesTheDisplayTextAndShowsEveryField) {
    // The message contains quotes to tell the two forms apart: `display` shows them as they are,
    // while `debug` escapes them inside its quoted field.
    const quillon_defs::diagnostic::DiagnosticError error(Diagnostic(at("components.Gene"), "say \"hi\""));
    EXPECT_EQ(error.display(), "[mod core] defs/curves.ron:10:7 (components.Gene): say \"hi\"");
    EXPECT_EQ(error.debug(),
              "Diagnostic { mod: \"core\", file: \"defs/curves.ron\", path: \"components.Gene\", line: 10, column: 7, "
              "message: \"say \\\"hi\\\"\" }");
}

TEST(FieldError, DisplayTextPrefixesANonEmptyPath) {
    EXPECT_EQ(FieldError("points[1]", "curve coordinates must be finite").to_string(),
              "points[1]: curve coordinates must be finite");
    EXPECT_EQ(FieldError("", "unknown formula id").to_string(), "unknown formula id");
}

// Builds an error at a chosen position without running the reader, so the position shift can be
// tested alone. The path is passed to `from_ron_error` as a separate argument.
quillon_ron::Error ron_error(quillon_ron::ErrorCode code, std::uint64_t line, std::uint64_t column) {
    quillon_ron::Error error = quillon_ron::Error::of(code);
    error.position = {line, column};
    return error;
}

TEST(Diagnostic, FromRonErrorShiftsThePositionIntoTheFile) {
    struct Case {
        std::uint64_t line, column;
        const char* reported_path;
        std::uint64_t expected_line, expected_column;
        const char* expected_path;
    };
    // Reader positions start at 1:1, so the line becomes 10 + line - 1. The column is shifted only
    // on the first line: 1:5 becomes 10:11 because 7 + 5 - 1 = 11, while 3:5 becomes 12:5, since
    // later lines begin at the file's own left edge.
    const Case cases[] = {
        {1, 5, "points[1].y", 10, 11, "components.CurveDef.points[1].y"},
        {3, 5, ".", 12, 5, "components.CurveDef"},
        {1, 1, "", 10, 7, "components.CurveDef"},
    };
    for (const Case& c : cases) {
        const Diagnostic d = Diagnostic::from_ron_error(
            at("components.CurveDef"), ron_error(quillon_ron::ErrorCode::ExpectedFloat, c.line, c.column),
            c.reported_path);
        EXPECT_EQ(d.line, c.expected_line);
        EXPECT_EQ(d.column, c.expected_column);
        EXPECT_EQ(d.path, c.expected_path);
        EXPECT_EQ(d.message, "Expected float");
    }
}

// The default values do not make the fields optional when reading: leaving out `b` is still an
// error in the test below.
struct Pair {
    double a = 0;
    double b = 0;
};
// The `Tag<Pair>` parameter lets an unqualified call find this overload through the namespace of
// `Pair`, so the two belong in the same namespace.
constexpr auto ron_schema(quillon_ron::Tag<Pair>) {
    using namespace quillon_ron;
    return record<Pair>("Pair", field<&Pair::a>("a"), field<&Pair::b>("b"));
}

TEST(Diagnostic, FromRonErrorNamesAMissingField) {
    // Reported by the reader at the closing parenthesis of the record, at its path.
    const auto read = quillon_ron::read<Pair>("(\n  a: 1,\n)");
    ASSERT_FALSE(read.has_value());
    // The error comes from a real read here, so it knows which field is missing, and that name is
    // appended to the component's path.
    const Diagnostic d = Diagnostic::from_ron_error(at("components.Pair"), read.error(), read.error().path);
    EXPECT_EQ(d.path, "components.Pair.b");
    EXPECT_EQ(d.message, "Unexpected missing field named `b` in `Pair`");
    // The closing parenthesis is at 3:1 of the component's text, so the line is 10 + 3 - 1 = 12
    // and the column stays 1.
    EXPECT_EQ(d.line, 12u);
    EXPECT_EQ(d.column, 1u);
}

}  // namespace
