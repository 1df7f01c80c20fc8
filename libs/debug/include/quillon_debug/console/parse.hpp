#pragma once
// The console's command language: white space, tokens, quoting, comments, and the
// conversion of a token by an argument's kind.
//
// A token starts at the first character that is not white space. White space outside
// quotes ends it; a double quote opens a quoted part that runs to the next unescaped
// double quote, inside which white space and # are ordinary and \" and \\ stand for " and
// \ (a backslash before anything else stays a backslash). Quoted and unquoted parts that
// touch form one token (ab"c d"e is abc de; "" is the empty token). A # where a token would
// start ends the line. White space is every character with the Unicode White_Space
// property.

#include "quillon_debug/console/command.hpp"

#include <quillon_base/expected.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_debug::console {

/// True for the 25 characters with the Unicode White_Space property.
bool is_white_space(char32_t c);

/// `text` without white space at either end.
std::string_view trim_white_space(std::string_view text);

/// The words of `text` split at white space (runs of it count once; no quoting).
std::vector<std::string_view> split_white_space(std::string_view text);

/// True when `text` ends with a white-space character.
bool ends_with_white_space(std::string_view text);

/// Why a line could not be cut into tokens.
enum class TokenizeError : std::uint8_t {
    UnclosedQuote,  ///< the line ends inside a quoted part
};

/// "unclosed quote".
std::string_view tokenize_error_text(TokenizeError error);

/// The tokens of `line` (empty for a blank line or a comment), or why there are none.
quillon::Expected<std::vector<std::string>, TokenizeError> tokenize(std::string_view line);

/// `text` as one token that reads back exactly as `text`: in double quotes with every "
/// and \ escaped. Lines built from values (the inspector's field edits) use it, so a
/// value can neither start a comment nor split into further arguments.
std::string quote_token(std::string_view text);

/// True when `text` is a decimal float: an optional sign, digits with an optional
/// fraction (one digit at least), and an optional exponent (e or E, optional sign, digits).
bool is_decimal_float_text(std::string_view text);

/// An `Int` token: an optional + or -, then one or more ASCII digits, within i64.
std::optional<std::int64_t> parse_int_token(std::string_view token);
/// A `Float` token: `is_decimal_float_text` with a finite value (a value too small for a
/// double is 0).
std::optional<double> parse_float_token(std::string_view token);
/// A `Bool` token in any ASCII case: 1, true, yes, on / 0, false, no, off.
std::optional<bool> parse_bool_token(std::string_view token);

/// The token converted by `kind`, or nothing when the kind refuses it.
std::optional<ArgValue> convert_token(const ArgKind& kind, std::string_view token);

/// The usage text: the name, then " <arg>" for each required and " [arg]" for each
/// optional argument ("help [command]").
std::string format_usage(const Command& command);

/// The most bytes of a typed token an error message repeats.
inline constexpr std::size_t MAX_ECHOED_TOKEN_BYTES = 64;

/// A typed token as error messages repeat it: whole up to `MAX_ECHOED_TOKEN_BYTES` bytes,
/// else its first bytes up to that many, cut back to the start of a character, and "…",
/// so that a line of a megabyte is not sent back in its own error.
std::string echoed_token(std::string_view token);

/// "expected {} for <{}>, got \"{}\"" with the kind's printed name, the argument's name
/// and the token as typed (`echoed_token`).
std::string describe_arg_error(const CommandArg& argument, std::string_view token);

}  // namespace quillon_debug::console
