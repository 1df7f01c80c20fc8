/*
 * Parses short Fluent sources and checks the resulting syntax tree: whitespace handling in
 * patterns, decoded literals, attached comments, names with offsets, and select expressions with
 * call arguments. Most tests go through parse_clean, which expects no parse errors, then pick out
 * a node with a helper or std::get. The describe overloads flatten a pattern into one short
 * string, so a whole tree can be compared with a literal. The helpers that return references point
 * into the ParseResult, which has to outlive their use.
 */
#include "quillon_fluent/ast.hpp"
#include "quillon_fluent/parser.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace quillon_fluent;
using namespace quillon_fluent::ast;

namespace {

ParseResult parse_clean(std::string_view source) {
    ParseResult parsed = parse_resource(source);
    // The streamed operands are evaluated only when the expectation fails, so front() is not
    // called on an empty list.
    EXPECT_TRUE(parsed.errors.empty()) << source << ": " << parsed.errors.front().to_string();
    return parsed;
}

// The size check does not stop the test, but at() throws on an empty body and std::get on an entry
// of another type, so a wrong tree still fails. The reference is valid only as long as `parsed`.
template <typename T>
const T& only(const ParseResult& parsed) {
    EXPECT_EQ(parsed.resource.body.size(), 1u);
    return std::get<T>(parsed.resource.body.at(0));
}

std::string describe(const Pattern& pattern);

// Numbers show their source spelling, so 1.5 is compared as written. A term gets "()" whenever it
// has an argument list, whatever is in it, and a nested placeable is not descended into: {{ $x }}
// comes out as {{placeable}}.
std::string describe(const InlineExpression& e) {
    return std::visit(
        [](const auto& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, StringLiteral>)
                return "\"" + v.value + "\"";
            else if constexpr (std::is_same_v<V, NumberLiteral>)
                return v.raw;
            else if constexpr (std::is_same_v<V, VariableReference>)
                return "$" + v.id.name;
            else if constexpr (std::is_same_v<V, MessageReference>)
                return v.id.name + (v.attribute ? "." + v.attribute->name : "");
            else if constexpr (std::is_same_v<V, TermReference>)
                return "-" + v.id.name + (v.attribute ? "." + v.attribute->name : "") + (v.arguments ? "()" : "");
            else if constexpr (std::is_same_v<V, FunctionReference>)
                return v.id.name + "()";
            else
                return "{placeable}";
        },
        e.value);
}

// Text as it stands, each placeable as {…} with a short form of its expression.
std::string describe(const Pattern& pattern) {
    std::string out;
    for (const PatternElement& element : pattern.elements) {
        if (const auto* text = std::get_if<TextElement>(&element)) {
            out += text->value;
        } else {
            const Expression& expression = std::get<Placeable>(element).expression();
            // A select shows its selector alone; variants have to be checked separately.
            if (const auto* inline_expression = std::get_if<InlineExpression>(&expression.value))
                out.append("{").append(describe(*inline_expression)).append("}");
            else
                out.append("{select ")
                    .append(describe(std::get<SelectExpression>(expression.value).selector))
                    .append("}");
        }
    }
    return out;
}

TEST(Ast, PatternsAreDedentedJoinedAndTrimmed) {
    // The smallest indent of the continuation lines is removed from all of them. Indents of 4, 6
    // and 4 leave "deeper" with 2 spaces; 4 and 2 leave "  text" with 2; a placeable in column 0
    // makes the common indent 0, so the next line keeps its 4. Text on the key's own line and
    // blank lines do not count. Spaces are trimmed at the end of the pattern but kept at the end
    // of an inner line.
    const struct {
        const char* source;
        const char* pattern;
    } cases[] = {
        {"key = value", "value"},
        {"key =    spaced out   ", "spaced out"},
        {"key =\n    first\n    second\n", "first\nsecond"},
        {"key =\n    first\n      deeper\n    last\n", "first\n  deeper\nlast"},
        {"key =\n      lead\n    less\n", "  lead\nless"},
        {"key = inline\n      more\n    less\n", "inline\n  more\nless"},
        {"key = a\n\n\n    b\n", "a\n\n\nb"},
        {"key = a\n      \n    b\n", "a\n\nb"},
        {"key = a   \n    b\n", "a   \nb"},
        {"key =\n    text { $x }\n  { $y } end\n", "  text {$x}\n{$y} end"},
        {"key =\n{ $x }\n    text\n", "{$x}\n    text"},
        {"key = { $x }   \n", "{$x}"},
        {"key = a\r\n    b\r\n", "a\nb"},
        // A carriage return without a line feed is text, also at the end.
        {"key = a\r", "a\r"},
        {"key = a \r", "a \r"},
        {"key = a\r  \n", "a\r"},
        {"key = a\r\r\n", "a\r"},
        {"key =\n    a\r\n    b\r\r\n\n", "a\nb\r"},
        {"key = trailing\n\n\n   \n", "trailing"},
        {"key = { msg } { msg.attr } { -term } { -term(a: 1) } { FN(1) } { \"s\" } { 1.5 } {{ $x }}",
         "{msg} {msg.attr} {-term} {-term()} {FN()} {\"s\"} {1.5} {{placeable}}"},
        {"key = { $n ->\n *[other] x\n} after", "{select $n} after"},
    };
    for (const auto& [source, pattern] : cases) {
        // Kept in a variable because the pattern described below lives inside it.
        const ParseResult parsed = parse_clean(source);
        EXPECT_EQ(describe(*only<Message>(parsed).value), pattern) << source;
    }
}

TEST(Ast, AdjacentTextIsOneElement) {
    const ParseResult parsed = parse_clean("key = a\n    b\n    { $x } c\n");
    const Pattern& pattern = *only<Message>(parsed).value;
    // ASSERT rather than EXPECT, since indexing past the end below would be undefined behaviour.
    ASSERT_EQ(pattern.elements.size(), 3u);
    // The line break before the placeable belongs to the text, whereas the one ending the pattern
    // is trimmed.
    EXPECT_EQ(std::get<TextElement>(pattern.elements[0]).value, "a\nb\n");
    EXPECT_TRUE(std::holds_alternative<Placeable>(pattern.elements[1]));
    EXPECT_EQ(std::get<TextElement>(pattern.elements[2]).value, " c");
}

// Looks at the first element without checking that it is the last; std::get throws if it is text
// or a select.
const InlineExpression& sole_expression(const ParseResult& parsed) {
    const Pattern& pattern = *only<Message>(parsed).value;
    return std::get<InlineExpression>(std::get<Placeable>(pattern.elements.at(0)).expression().value);
}

TEST(Ast, LiteralsAreDecoded) {
    // Raw strings hand the backslashes to the parser untouched. The expected values are UTF-8:
    // U+00E9 is C3 A9 in either hex case, and EF BF BD is U+FFFD, the replacement character.
    const struct {
        const char* source;
        const char* value;
    } strings[] = {
        {R"(key = { "plain" })", "plain"},
        {R"(key = { "a\"b\\c" })", "a\"b\\c"},
        {R"(key = { "\u00e9\u00E9" })", "\xC3\xA9\xC3\xA9"},
        {R"(key = { "\U01F600" })", "\xF0\x9F\x98\x80"},
        {R"(key = { "\uD800" })", "\xEF\xBF\xBD"},    // a lone surrogate is no character
        {R"(key = { "\U110000" })", "\xEF\xBF\xBD"},  // beyond the last code point
        {R"(key = { "{ not a placeable }" })", "{ not a placeable }"},
    };
    // The temporary ParseResult lives until the end of the full expression, so the reference into
    // it is still valid during the comparison.
    for (const auto& [source, value] : strings)
        EXPECT_EQ(std::get<StringLiteral>(sole_expression(parse_clean(source)).value).value, value) << source;

    const struct {
        const char* source;
        double value;
        // Counts digits as written, which the value alone cannot show: -1.50 equals -1.5 but has
        // 2. The resolver turns this into a minimum number of fraction digits.
        int fraction_digits;
    } numbers[] = {
        {"key = { 0 }", 0, 0},
        {"key = { -1.50 }", -1.5, 2},
        {"key = { 007 }", 7, 0},
        {"key = { 3.14159 }", 3.14159, 5},
    };
    for (const auto& [source, value, fraction_digits] : numbers) {
        const ParseResult parsed = parse_clean(source);
        const auto& number = std::get<NumberLiteral>(sole_expression(parsed).value);
        EXPECT_EQ(number.value, value) << source;
        EXPECT_EQ(number.fraction_digits, fraction_digits) << source;
    }
    // 400 nines exceed the largest double, about 1.8e308; the parser yields infinity and reports
    // no error.
    const std::string huge = "key = { " + std::string(400, '9') + " }";
    EXPECT_TRUE(std::isinf(std::get<NumberLiteral>(sole_expression(parse_clean(huge)).value).value));
}

TEST(Ast, CommentsJoinAndAttach) {
    const ParseResult parsed = parse_clean(
        "### resource\n### notes\n\n"
        "## group\n"
        "key = x\n"
        "# about\n# other\n"
        "-term = y\n"
        "# loose\n\n"
        "last = z\n"
        "#\n");
    // Seven entries remain: the joined resource comment, the group comment, key, -term, the loose
    // comment, last and the empty comment. The "about" and "other" lines are stored in the term,
    // so they take no place of their own.
    const auto& body = parsed.resource.body;
    ASSERT_EQ(body.size(), 7u);
    EXPECT_EQ(std::get<Comment>(body[0]).kind, CommentKind::Resource);
    EXPECT_EQ(std::get<Comment>(body[0]).content, "resource\nnotes");
    EXPECT_EQ(std::get<Comment>(body[1]).kind, CommentKind::Group);
    EXPECT_FALSE(std::get<Message>(body[2]).comment.has_value());  // group comments stay apart
    EXPECT_EQ(std::get<Term>(body[3]).comment->content, "about\nother");
    EXPECT_EQ(std::get<Comment>(body[4]).content, "loose");  // a blank line separates it
    EXPECT_FALSE(std::get<Message>(body[5]).comment.has_value());
    EXPECT_EQ(std::get<Comment>(body[6]).content, "");
}

TEST(Ast, EntriesKeepNamesOffsetsAndAttributes) {
    const std::string source = "title = Quillon\n    .tooltip = The engine\n-brand = Q\n    .gender = it\n";
    const ParseResult parsed = parse_clean(source);
    const auto& message = std::get<Message>(parsed.resource.body.at(0));
    EXPECT_EQ(message.id.name, "title");
    EXPECT_EQ(message.id.offset, 0u);
    ASSERT_EQ(message.attributes.size(), 1u);
    EXPECT_EQ(message.attributes[0].id.name, "tooltip");
    EXPECT_EQ(describe(message.attributes[0].value), "The engine");
    const auto& term = std::get<Term>(parsed.resource.body.at(1));
    EXPECT_EQ(term.id.name, "brand");
    // The offset points past the dash, as the name excludes it: the first two lines take 16 and 26
    // characters, so the dash is at 42 and the name at 43.
    EXPECT_EQ(term.id.offset, source.find("brand"));
    EXPECT_EQ(describe(term.attributes.at(0).value), "it");

    // Attributes alone make a valid message with no value; the resolver reports
    // MessageWithoutValue when such a message is referenced without an attribute.
    const ParseResult attributes_only = parse_clean("menu =\n    .title = Menu\n");
    const auto& bare = only<Message>(attributes_only);
    EXPECT_FALSE(bare.value.has_value());
    EXPECT_EQ(bare.attributes.size(), 1u);
}

TEST(Ast, SelectExpressionsAndCalls) {
    const ParseResult parsed = parse_clean(
        "key = { NUMBER($n, minimumFractionDigits: 2, style: \"percent\") ->\n"
        "    [0] none\n"
        "    [one] one\n"
        "   *[other]\n"
        "        many\n"
        "}\n");
    const Pattern& pattern = *only<Message>(parsed).value;
    const auto& select = std::get<SelectExpression>(std::get<Placeable>(pattern.elements.at(0)).expression().value);
    const auto& call = std::get<FunctionReference>(select.selector.value);
    EXPECT_EQ(call.id.name, "NUMBER");
    ASSERT_EQ(call.arguments.positional.size(), 1u);
    EXPECT_EQ(describe(call.arguments.positional[0]), "$n");
    ASSERT_EQ(call.arguments.named.size(), 2u);
    EXPECT_EQ(call.arguments.named[0].name.name, "minimumFractionDigits");
    EXPECT_EQ(std::get<NumberLiteral>(call.arguments.named[0].value).value, 2);
    EXPECT_EQ(std::get<StringLiteral>(call.arguments.named[1].value).value, "percent");

    // Keys keep their kind, a number for [0] and an identifier for [one], which decides how the
    // resolver matches them. The asterisk becomes is_default and is no part of the key.
    ASSERT_EQ(select.variants.size(), 3u);
    EXPECT_EQ(std::get<NumberLiteral>(select.variants[0].key).value, 0);
    EXPECT_EQ(std::get<Identifier>(select.variants[1].key).name, "one");
    EXPECT_FALSE(select.variants[1].is_default);
    EXPECT_TRUE(select.variants[2].is_default);
    EXPECT_EQ(describe(select.variants[2].value), "many");

    // Positional arguments of a term are kept in the tree, although the resolver passes on only
    // the named ones.
    const ParseResult with_term = parse_clean("key = { -brand(1, case: \"gen\") }");
    const auto& term = std::get<TermReference>(sole_expression(with_term).value);
    EXPECT_EQ(term.arguments->positional.size(), 1u);
    EXPECT_EQ(term.arguments->named.at(0).name.name, "case");
}

}  // namespace
