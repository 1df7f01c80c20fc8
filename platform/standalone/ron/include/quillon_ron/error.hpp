#pragma once
// The errors of the RON reader and writer. Every text a user can see is produced by
// `Error::message()` from the error's code and its arguments, in one place
// (src/error.cpp), so that all readers built on this library word them alike.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_ron {

/// What went wrong. The display text of each code is listed in README.md.
enum class ErrorCode : std::uint8_t {
    Message,         ///< a reader's own text, shown as given
    Eof,             ///< the text ended where a value or token was needed
    InvalidUtf8,     ///< the text is not valid UTF-8
    UnexpectedChar,  ///< a character that starts no token here (`found`)
    UnclosedBlockComment,
    ExpectedAttribute,  ///< `#!` not followed by a well-formed `[enable(...)]`
    ExpectedAttributeEnd,
    NoSuchExtension,  ///< `found`: the unknown extension name
    ExpectedBoolean,
    ExpectedInteger,
    ExpectedFloat,
    ExpectedChar,
    ExpectedString,
    ExpectedByteString,
    ExpectedStringEnd,  ///< a string, char or byte string without its closing quote
    ExpectedIdentifier,
    ExpectedUnit,
    ExpectedOption,
    ExpectedOptionEnd,
    ExpectedArray,
    ExpectedArrayEnd,
    ExpectedMap,
    ExpectedMapColon,
    ExpectedMapEnd,
    ExpectedStructLike,       ///< `(` needed, no struct name involved
    ExpectedNamedStructLike,  ///< `(` needed after (or instead of) the name `expected`
    ExpectedStructLikeEnd,
    ExpectedDifferentStructName,  ///< `expected` the record name, `found` the name written
    ExpectedStructName,           ///< explicit_struct_names: the name `expected` is missing
    InvalidEscape,                ///< `found`: what is wrong with the escape
    InvalidIntegerDigit,          ///< `found`: the digit, `count`: the base
    UnderscoreAtBeginning,
    FloatUnderscore,
    IntegerOutOfBounds,
    InvalidValueForType,      ///< `expected` / `found`: descriptions of the two kinds
    InvalidType,              ///< the same, in the wording of self-describing visitors
    ExpectedDifferentLength,  ///< `expected` description, `count` elements found
    NoSuchEnumVariant,        ///< `found`, `outer` enum name (may be empty), `names`
    NoSuchStructField,        ///< `found`, `outer` record name (may be empty), `names`
    MissingStructField,       ///< `found` the field, `outer` the record name
    DuplicateStructField,     ///< `found` the field, `outer` the record name
    ExceededRecursionLimit,
    TrailingCharacters,
    NotRepresentable,  ///< writer: a value the text form cannot hold (`found`)
};

/// A place in a text: 1-based line and column, the column counted in code points; a line
/// ends at '\n' (a '\r' before it is the last character of its line).
struct Position {
    std::uint64_t line = 1;
    std::uint64_t column = 1;
    friend bool operator==(const Position&, const Position&) = default;
};

/// Byte offsets [start, end) into the text the reader was opened on.
struct Span {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t size() const { return end - start; }
    friend bool operator==(const Span&, const Span&) = default;
};

/// One error of the reader (or writer): its code with arguments, where it starts and the
/// field path at which reading stopped.
struct Error {
    ErrorCode code = ErrorCode::Message;
    std::string found;               ///< the offending name, text or custom message
    std::string expected;            ///< the expected name or description
    std::string outer;               ///< the enclosing record or enumeration name
    std::vector<std::string> names;  ///< expected field or variant names, declared order
    std::uint64_t count = 0;         ///< a count or a number base, by code

    Position position;       ///< start of the offending token
    std::size_t offset = 0;  ///< the same place as a byte offset into the text
    /// Field path where reading stopped: names joined by ".", "[n]" for items, map keys as
    /// written, "?" where no key could be read; "." when nothing had been entered.
    std::string path = ".";

    /// The display text of the error kind alone, without position or path.
    std::string message() const;
    /// "line:column: message", the form used where a reader error is shown whole.
    std::string to_string() const;

    /// The error of a missing record field: the field's name (empty for other codes).
    std::string_view missing_field() const {
        return code == ErrorCode::MissingStructField ? std::string_view(found) : std::string_view();
    }

    /// An error carrying a reader's own message.
    static Error custom(std::string message);
    /// An error of `code` without arguments.
    static Error of(ErrorCode code);
};

/// Human description of an element count for length errors: "zero elements",
/// "one element", "{} elements".
std::string describe_count(std::uint64_t count);

/// The line and column of byte `offset` in `text` (offset 0 is line 1, column 1).
Position position_of(std::string_view text, std::size_t offset);

}  // namespace quillon_ron
