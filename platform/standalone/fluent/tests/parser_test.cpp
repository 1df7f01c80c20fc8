/*
 * Feeds Fluent source text to parse_resource and checks the syntax tree, error messages and error
 * positions that come back. Each source becomes a ParseResult: its errors carry offsets into the
 * source, and resource.body lists the entries in order, with text that could not be parsed kept as
 * ast::Junk. line_column turns an offset into the line and column that the expectations are
 * written in. Two tables fix what is accepted and what is refused; the later tests fix where junk
 * begins and ends and where parsing resumes. The tests share no state and can run in any order.
 */
#include "quillon_fluent/parser.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quillon_fluent;

namespace quillon_fluent {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// LineColumn, not in the unnamed one below. It makes a failed comparison print a position as 2:6.
void PrintTo(const LineColumn& at, std::ostream* out) { *out << at.line << ":" << at.column; }
}  // namespace quillon_fluent

namespace {

TEST(Parser, AcceptsEveryConstructOfTheSyntax) {
    // Several rows differ only in where a character stands. Inside a line '[', '*' and '.' are
    // plain text, whereas a continuation line opening with '[' is refused in the table of invalid
    // sources. A brace within a string literal does not close the placeable, and a '{' at column 1
    // still continues the pattern.
    const char* valid[] = {
        "",
        "\n\n   \n",
        "key = value",
        "key = value\r\nother = x\r\n",
        "key=value\n",
        "key =\n    multiline\n    text\n",
        "key = a\n\n\n    b\n",
        "key =\n{ $x }\n",
        "key = value\n{ $x } continues the pattern\n",
        "key = [not a key] *star .dot\n",
        "key = tab\there, \"quotes\", \\backslash, a\rlone carriage return\n",
        "key = { \"}\" } and { \"{\" }\n",
        "key = { $x ->\n    [one] One\n   *[other] Other\n}\n",
        "key = { $x ->\n[one] One\n*[other] Other\n}\n",
        "key = { $x\n  ->\n *[a] A\n   }\n",
        "key = { $x ->\n  *[other]\n      value on the next line\n}\n",
        "key = { $x ->\n    [0] zero\n    [-1.5] negative\n    [ one ] padded key\n   *[other] many\n}\n",
        "key = { $x ->\n *[a] { $y ->\n    *[b] nested\n  }\n}\n",
        "key = { NUMBER($n, minimumFractionDigits: 2) }\n",
        "key = { FN(1, \"a\", $b, msg, -term, msg.attr, { $x }, name: \"v\", other: -1.5,) }\n",
        "key = { FN() } { FN  (1) } { FN(\n  1,\n  a: 2\n) }\n",
        "key = { MY_FN-2(1) }\n",
        "key = { -term } { -term(case: \"gen\") } { -term.attr(x: 1) -> \n *[a] A\n}\n",
        "key = { -term.attr ->\n *[a] A\n }\n",
        "key = { 5 } { -5 } { 1.25 } { 007 }\n",
        "key = { \"\\\"\\\\\\u00E9\\U01F600\" }\n",
        "key = {{{ $x }}}\n",
        "key = { msg } { msg.attr } { $var }\n",
        "-term = Term\n    .attr = Attr\n",
        "-term = { $case ->\n *[nom] A\n  [gen] B\n}\n",
        "key =\n    .attr = only an attribute\n",
        "key = value\n    .a = 1\n\n    .b = 2\n",
        "key = text\n.attr = attribute at the line start\n",
        "# comment\n## group\n### resource\n#\nkey = x\n",
        "#\n#   \nkey = x\n",
        "key = trailing blanks   \n   \n",
    };
    for (const char* source : valid) {
        const ParseResult parsed = parse_resource(source);
        // The streamed text is evaluated only when the expectation fails, that is, when errors is
        // not empty, so front() has an element to read.
        EXPECT_TRUE(parsed.errors.empty()) << "source: " << source << "\nerror: " << parsed.errors.front().to_string()
                                           << " at " << parsed.errors.front().offset;
        for (const ast::Entry& entry : parsed.resource.body)
            EXPECT_FALSE(std::holds_alternative<ast::Junk>(entry)) << source;
    }
}

// nested(2) gives "{{$x}}". The depth must not be negative, because std::string would take it as a
// huge unsigned count.
std::string nested(int depth) { return std::string(depth, '{') + "$x" + std::string(depth, '}'); }

TEST(Parser, RefusesInvalidResourcesWithPositions) {
    // Lines and columns count from 1, and a position may lie just past the end: "key" has three
    // characters and its missing '=' is reported at column 4. A refused selector is reported at
    // the start of its expression, so "key = { msg ->" gives column 9, not the arrow's column 13.
    // In the nested(65) row six characters precede the braces, so the first brace beyond the limit
    // is at 6 + 65 = 71.
    const struct {
        std::string source;
        std::string message;
        std::size_t line;
        std::size_t column;
    } cases[] = {
        {"key", "expected '='", 1, 4},
        {"key value", "expected '='", 1, 5},
        {"one = 1\ntwo = 2\nbad { x }\n", "expected '='", 3, 5},
        {"key =", "message 'key' has neither a value nor attributes", 1, 6},
        {"key =   \n", "message 'key' has neither a value nor attributes", 1, 9},
        {"key =\n    [not text]\n", "message 'key' has neither a value nor attributes", 1, 6},
        {"-term =\n    .attr = x\n", "term '-term' has no value", 1, 8},
        {"-1term = x", "expected an identifier", 1, 2},
        {"  key = indented\n", "expected a message, a term or a comment", 1, 1},
        {"key = text\n  [bad]\n", "expected a message, a term or a comment", 2, 1},
        {"key = text }", "unbalanced closing brace in text", 1, 12},
        {"key = { $x }}", "unbalanced closing brace in text", 1, 13},
        {"key = { $x", "expected '}'", 1, 11},
        {"key = { $x\n  still junk\nnext = 1\n", "expected '}'", 2, 3},
        {"key = {\n", "expected an inline expression", 2, 1},
        {"key = { }", "expected an inline expression", 1, 9},
        {"key = { - }", "expected an identifier", 1, 10},
        {"key = { $ }", "expected an identifier", 1, 10},
        {"key = { -5x }", "expected '}'", 1, 11},
        {"key = { 1. }", "expected a digit", 1, 11},
        {"key = { msg.attr() }", "expected '}'", 1, 17},
        {"key = { $x ->\n    [one] One\n}\n", "expected one variant marked as default with '*'", 1, 14},
        {"key = { $x -> }", "expected at least one variant after '->'", 1, 15},
        {"key = { $x -> [a] A }", "expected the variants to start on a new line", 1, 15},
        {"key = { $x ->\n *[a] A\n *[b] B\n}", "only one variant may be marked as default", 3, 2},
        {"key = { $x ->\n *[] A\n}", "expected a variant key (a number or an identifier)", 2, 4},
        {"key = { $x ->\n *[a A\n}", "expected ']'", 2, 6},
        {"key = { $x ->\n *[a]\n}", "expected a value", 2, 6},
        {"key = { $x ->\n * [a] A\n}", "expected '['", 2, 3},
        {"key = { $x ->\n *[a] A\n", "expected '}'", 3, 1},
        {"key = { $x ->\n *[a] A }\n", "unbalanced closing brace in text", 2, 9},
        {"key = { msg ->\n *[a] A\n}", "messages cannot be used as selectors", 1, 9},
        {"key = { msg.attr ->\n *[a] A\n}", "message attributes cannot be used as selectors", 1, 9},
        {"key = { -term ->\n *[a] A\n}", "terms cannot be used as selectors", 1, 9},
        {"key = { { $x } ->\n *[a] A\n}", "placeables cannot be used as selectors", 1, 9},
        {"key = { -term.attr }", "term attributes cannot be used as placeables", 1, 9},
        {"key = { func() }", "function name 'func' is not upper case", 1, 9},
        {"key = { FN(a: 1, 2) }", "positional arguments must come before named arguments", 1, 18},
        {"key = { FN(a: 1, a: 2) }", "named argument 'a' is given twice", 1, 18},
        {"key = { FN(a: $x) }", "expected a string or number literal", 1, 15},
        {"key = { FN(1 2) }", "expected ')'", 1, 14},
        {"key = { FN(-) }", "expected an identifier", 1, 13},
        {"key = { \"unterminated }\n", "unterminated string literal", 1, 24},
        {"key = { \"\\q\" }", "unknown escape sequence '\\q'", 1, 10},
        {"key = { \"\\u12\" }", "invalid unicode escape sequence '\\u12'", 1, 10},
        {"key = { \"\\U01F6x0\" }", "invalid unicode escape sequence '\\U01F6x'", 1, 10},
        {"#comment\n", "expected a blank after the comment marker", 1, 2},
        {"####\n", "expected a blank after the comment marker", 1, 4},
        {"key = value\n.attr\n", "expected '='", 2, 6},
        {"key = value\n    .attr =\n", "expected a value", 2, 12},
        {"key = " + nested(65), "placeables nested more than 64 deep", 1, 71},
        {"k\xC3\xA9y = x", "expected '='", 1, 2},
        {"key = \xC3\xA9t\xC3\xA9 }", "unbalanced closing brace in text", 1, 11},
    };
    for (const auto& [source, message, line, column] : cases) {
        const ParseResult parsed = parse_resource(source);
        // This is an ASSERT because front() below needs an element; a failure ends the whole test,
        // so later rows are not tried.
        ASSERT_FALSE(parsed.errors.empty()) << source;
        const ParserError& error = parsed.errors.front();
        EXPECT_EQ(error.to_string(), message) << source;
        // The offset counts bytes but the column counts characters: in the last row two characters
        // before the brace take two bytes each, so byte offset 12 is column 11. The parentheses
        // around LineColumn keep the preprocessor from splitting the macro argument at the comma.
        EXPECT_EQ(line_column(source, error.offset), (LineColumn{line, column})) << source;
    }
}

// Counterpart of the nested(65) row above: 64 levels parse and 65 do not, so moving the limit
// either way breaks one of the two tests.
TEST(Parser, AcceptsNestingUpToTheLimit) { EXPECT_TRUE(parse_resource("key = " + nested(64)).errors.empty()); }

// The first junk runs over both indented lines, since neither can start an entry, and stops before
// "next" at column 1. The second is the single line "bad", ended by the comment below it.
TEST(Parser, RecoversAtTheNextEntryStart) {
    const std::string source =
        "good = ok\n"
        "key = { $x\n"
        "  still junk\n"
        "    [more junk]\n"
        "next = 1\n"
        "bad\n"
        "# comment\n"
        "last = 2\n";
    const ParseResult parsed = parse_resource(source);
    ASSERT_EQ(parsed.errors.size(), 2u);
    EXPECT_LT(parsed.errors[0].offset, parsed.errors[1].offset);

    std::vector<std::string> shape;
    for (const ast::Entry& entry : parsed.resource.body) {
        if (const auto* message = std::get_if<ast::Message>(&entry))
            shape.push_back(message->id.name);
        else if (const auto* junk = std::get_if<ast::Junk>(&entry))
            shape.push_back("junk:" + junk->content);
        else if (std::holds_alternative<ast::Comment>(entry))
            shape.push_back("comment");
    }
    EXPECT_EQ(shape, (std::vector<std::string>{"good", "junk:key = { $x\n  still junk\n    [more junk]\n", "next",
                                               "junk:bad\n", "last"}));
    // The comment directly above "last" is attached to it, not left standalone.
    EXPECT_TRUE(std::get<ast::Message>(parsed.resource.body.back()).comment.has_value());
}

// Entries in order: "name" for a message or term, with "=" when it has a value and
// ".attr" per attribute; "junk:" and the junk's text; "comment".
std::vector<std::string> shape_of(const ast::Resource& resource) {
    std::vector<std::string> shape;
    const auto describe = [](std::string name, bool has_value, const std::vector<ast::Attribute>& attributes) {
        if (has_value) name += "=";
        for (const ast::Attribute& attribute : attributes) name += "." + attribute.id.name;
        return name;
    };
    // A term is described as having a value without a check, since the parser refuses a term that
    // lacks one. A comment attached to a message or term leaves no trace in the shape, as it is no
    // entry of its own.
    for (const ast::Entry& entry : resource.body) {
        if (const auto* message = std::get_if<ast::Message>(&entry))
            shape.push_back(describe(message->id.name, message->value.has_value(), message->attributes));
        else if (const auto* term = std::get_if<ast::Term>(&entry))
            shape.push_back(describe("-" + term->id.name, true, term->attributes));
        else if (const auto* junk = std::get_if<ast::Junk>(&entry))
            shape.push_back("junk:" + junk->content);
        else
            shape.push_back("comment");
    }
    return shape;
}

TEST(Parser, ABrokenAttributeLineEndsTheAttributesAndBecomesJunk) {
    const struct {
        std::string source;
        std::vector<std::string> shape;
        std::string error;  // "line:column message" of the only error
    } cases[] = {
        {"msg = V\n    .b\nnext = N\n", {"msg=", "junk:    .b\n", "next="}, "2:7 expected '='"},
        {"msg = V\n    .a = A\n    .b\n", {"msg=.a", "junk:    .b\n"}, "3:7 expected '='"},
        {"msg = V\n\n    .b = { $x\n    .c = C\nnext = N\n",
         {"msg=", "junk:    .b = { $x\n    .c = C\n", "next="},
         "4:5 expected '}'"},
        {"msg =\n    .a = A\n    .b =\n", {"msg.a", "junk:    .b =\n"}, "3:9 expected a value"},
        {"-term = T\n    .a = A\n    .1\n", {"-term=.a", "junk:    .1\n"}, "3:6 expected an identifier"},
        {"## group\nmsg = V\n  .b\n# next\nnext = N\n",
         {"comment", "msg=", "junk:  .b\n", "next="},
         "3:5 expected '='"},
        // Without a value or a good attribute the entry itself is broken, broken line and all.
        {"msg =\n    .b\nnext = N\n",
         {"junk:msg =\n    .b\n", "next="},
         "1:6 message 'msg' has neither a value nor attributes"},
    };
    for (const auto& c : cases) {
        const ParseResult parsed = parse_resource(c.source);
        EXPECT_EQ(shape_of(parsed.resource), c.shape) << c.source;
        ASSERT_EQ(parsed.errors.size(), 1u) << c.source;
        const LineColumn at = line_column(c.source, parsed.errors[0].offset);
        EXPECT_EQ(std::to_string(at.line) + ":" + std::to_string(at.column) + " " + parsed.errors[0].to_string(),
                  c.error)
            << c.source;
    }
}

// The fault is at "b", but parsing cannot resume at the start of the same line, where it would
// meet the same fault again. The whole line becomes junk and "d" is the next entry.
TEST(Parser, ErrorsOnTheFirstLineOfAnEntryRecoverOnTheNextLine) {
    const ParseResult parsed = parse_resource("a b c\nd = 1\n");
    ASSERT_EQ(parsed.errors.size(), 1u);
    ASSERT_EQ(parsed.resource.body.size(), 2u);
    EXPECT_EQ(std::get<ast::Junk>(parsed.resource.body[0]).content, "a b c\n");
    EXPECT_EQ(std::get<ast::Message>(parsed.resource.body[1]).id.name, "d");
}

TEST(Parser, AFailingLineThatStartsAnEntryIsParsedAgain) {
    // "next" is read as a reference inside the open placeable, and the error is found at
    // its "="; the junk ends before that line, which then parses as a message of its own.
    const std::string source = "key = {\nnext = 1\n";
    const ParseResult parsed = parse_resource(source);
    ASSERT_EQ(parsed.errors.size(), 1u);
    // An error may lie outside its junk: the junk covers bytes 0 to 7, while the offset is 8 + 5 =
    // 13, inside the line that becomes the next entry.
    EXPECT_EQ(line_column(source, parsed.errors[0].offset), (LineColumn{2, 6}));
    ASSERT_EQ(parsed.resource.body.size(), 2u);
    EXPECT_EQ(std::get<ast::Junk>(parsed.resource.body[0]).content, "key = {\n");
    EXPECT_EQ(std::get<ast::Message>(parsed.resource.body[1]).id.name, "next");
}

TEST(Parser, LineColumnCountsCharactersNotBytes) {
    const std::string text = "\xC3\xA9\xC3\xA9x\n\xF0\x9F\x98\x80y";
    EXPECT_EQ(line_column(text, 0), (LineColumn{1, 1}));
    EXPECT_EQ(line_column(text, 4), (LineColumn{1, 3}));
    EXPECT_EQ(line_column(text, 6), (LineColumn{2, 1}));
    EXPECT_EQ(line_column(text, 10), (LineColumn{2, 2}));
    // An offset beyond the text counts as its end, one column after y.
    EXPECT_EQ(line_column(text, 999), (LineColumn{2, 3}));
}

}  // namespace
