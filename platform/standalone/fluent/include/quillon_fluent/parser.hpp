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
    ExpectedEntry,               ///< a line that starts no message, term or comment
    ExpectedToken,               ///< `argument` was due
    ExpectedIdentifier,          ///< a name was due
    ExpectedDigit,               ///< a number is missing its digits
    ExpectedCommentSpace,        ///< "#" followed by neither a blank nor a line end
    ExpectedNewLine,             ///< the variants of a select must start on a new line
    ExpectedInlineExpression,    ///< a placeable or argument holds no expression
    ExpectedLiteral,             ///< a named argument's value is not a literal
    ExpectedValue,               ///< an attribute or variant without a pattern
    ExpectedVariantKey,          ///< a variant key that is neither a number nor a name
    MessageWithoutValue,         ///< message `argument` has neither value nor attributes
    TermWithoutValue,            ///< term `argument` has no value
    ForbiddenCallee,             ///< function `argument` is not upper case
    MissingVariants,             ///< "->" not followed by variants
    MissingDefaultVariant,       ///< no variant marked with "*"
    MultipleDefaultVariants,     ///< more than one variant marked with "*"
    MessageReferenceAsSelector,  ///< a message value used as a selector
    MessageAttributeAsSelector,  ///< a message attribute used as a selector
    TermReferenceAsSelector,     ///< a term value used as a selector
    PlaceableAsSelector,         ///< a placeable used as a selector
    TermAttributeAsPlaceable,    ///< a term attribute written as a placeable
    PositionalAfterNamed,        ///< a positional argument after a named one
    DuplicateNamedArgument,      ///< named argument `argument` given twice
    UnterminatedString,          ///< a string literal that reaches the line end
    UnknownEscape,               ///< escape `argument` is not \", \\, \u or \U
    InvalidUnicodeEscape,        ///< escape `argument` lacks its hexadecimal digits
    UnbalancedClosingBrace,      ///< "}" in text
    nesting_too_deep,            ///< placeables or calls nested past `MAX_NESTING`
};

/// The deepest nesting of placeables and call arguments the parser accepts; deeper text
/// is refused (with `nesting_too_deep`) rather than risking the stack.
inline constexpr int MAX_NESTING = 64;

/// One syntax error.
struct ParserError {
    ParserErrorKind kind = ParserErrorKind::ExpectedEntry;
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
using quillon::line_column;
using quillon::LineColumn;

}  // namespace quillon_fluent
