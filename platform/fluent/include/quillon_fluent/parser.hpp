#pragma once
// The Fluent 1.0 resource parser. Every valid resource parses without errors; every
// invalid one yields at least one error with the byte offset where the text stops
// being valid. Like the syntax's own recovery, a broken entry becomes `Junk` up to the
// next line that may start an entry, and parsing goes on from there.
//
//     auto parsed = quillon_fluent::parse_resource("hello = Hello, { $name }!\n");
//     if (!parsed.errors.empty()) { /* parsed.errors[0].offset, .to_string() */ }

#include "quillon_fluent/ast.hpp"

#include "quillon_base/text_position.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_fluent {

/// What is wrong at a syntax error.
enum class ParserErrorKind {
    expected_entry,                 ///< a line that starts no message, term or comment
    expected_token,                 ///< `argument` was due
    expected_identifier,            ///< a name was due
    expected_digit,                 ///< a number is missing its digits
    expected_comment_space,         ///< "#" followed by neither a blank nor a line end
    expected_new_line,              ///< the variants of a select must start on a new line
    expected_inline_expression,     ///< a placeable or argument holds no expression
    expected_literal,               ///< a named argument's value is not a literal
    expected_value,                 ///< an attribute or variant without a pattern
    expected_variant_key,           ///< a variant key that is neither a number nor a name
    message_without_value,          ///< message `argument` has neither value nor attributes
    term_without_value,             ///< term `argument` has no value
    forbidden_callee,               ///< function `argument` is not upper case
    missing_variants,               ///< "->" not followed by variants
    missing_default_variant,        ///< no variant marked with "*"
    multiple_default_variants,      ///< more than one variant marked with "*"
    message_reference_as_selector,  ///< a message value used as a selector
    message_attribute_as_selector,  ///< a message attribute used as a selector
    term_reference_as_selector,     ///< a term value used as a selector
    placeable_as_selector,          ///< a placeable used as a selector
    term_attribute_as_placeable,    ///< a term attribute written as a placeable
    positional_after_named,         ///< a positional argument after a named one
    duplicate_named_argument,       ///< named argument `argument` given twice
    unterminated_string,            ///< a string literal that reaches the line end
    unknown_escape,                 ///< escape `argument` is not \", \\, \u or \U
    invalid_unicode_escape,         ///< escape `argument` lacks its hexadecimal digits
    unbalanced_closing_brace,       ///< "}" in text
    nesting_too_deep,               ///< placeables or calls nested past `max_nesting`
};

/// The deepest nesting of placeables and call arguments the parser accepts; deeper text
/// is refused (with `nesting_too_deep`) rather than risking the stack.
inline constexpr int max_nesting = 64;

/// One syntax error.
struct ParserError {
    ParserErrorKind kind = ParserErrorKind::expected_entry;
    std::size_t offset = 0;  ///< byte offset of the error's start in the parsed text
    std::string argument;    ///< the name or token the message quotes, if any

    /// The message, such as "expected '='" or "message 'title' has neither a value nor
    /// attributes".
    std::string to_string() const;

    friend bool operator==(const ParserError&, const ParserError&) = default;
};

/// The resource and every syntax error, one per `Junk` entry and in the same order. An
/// error may lie past the end of its junk: when the failing line itself looks like the
/// start of an entry, parsing resumes there.
struct ParseResult {
    ast::Resource resource;
    std::vector<ParserError> errors;
};

/// Parses a whole resource. The text is taken as UTF-8 and not checked: bytes outside
/// ASCII are content characters.
ParseResult parse_resource(std::string_view source);

/// A 1-based line and column, and the line and column of a byte offset (characters,
/// not bytes, in the column), as diagnostics give them.
using quillon::LineColumn;
using quillon::line_column;

}  // namespace quillon_fluent
