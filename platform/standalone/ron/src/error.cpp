// Every display text of the reader and writer lives here.
#include "quillon_ron/error.hpp"

#include "quillon_base/text_position.hpp"

#include <fmt/format.h>

namespace quillon_ron {
namespace {

std::string ticked(std::string_view name) { return fmt::format("`{}`", name); }

// "there are no fields" / "expected `a` instead" / "expected either `a` or `b` instead" /
// "expected one of `a`, `b`, or `c` instead".
std::string expected_names_clause(const std::vector<std::string>& names, std::string_view what) {
    // Sizes 0 to 2 return from inside the switch, so the code after it can rely on at least three
    // names and use `names[0]` and `names.back()` without a check.
    switch (names.size()) {
        case 0: return fmt::format("there are no {}", what);
        case 1: return fmt::format("expected {} instead", ticked(names[0]));
        case 2: return fmt::format("expected either {} or {} instead", ticked(names[0]), ticked(names[1]));
        default: break;
    }
    std::string out = fmt::format("expected one of {}", ticked(names[0]));
    // Covers the middle names only; the last one gets its own ", or". With a, b, c, d the loop
    // runs for i = 1 and 2, giving "expected one of `a`, `b`, `c`, or `d` instead".
    for (std::size_t i = 1; i + 1 < names.size(); ++i) out += fmt::format(", {}", ticked(names[i]));
    out += fmt::format(", or {} instead", ticked(names.back()));
    return out;
}

}  // namespace

// Words an element count for the length mismatch message: 0 gives "zero elements", 1 gives "one
// element", 5 gives "5 elements".
std::string describe_count(std::uint64_t count) {
    if (count == 0) return "zero elements";
    if (count == 1) return "one element";
    return fmt::format("{} elements", count);
}

// Builds the text from the code plus whichever detail fields that code uses, so a field's meaning
// depends on the code: `count` is a number base for InvalidIntegerDigit but an element count for
// ExpectedDifferentLength. The switch has no default, which lets a compiler warn when a new
// ErrorCode has no text here.
std::string Error::message() const {
    switch (code) {
        case ErrorCode::Message: return found;
        case ErrorCode::Eof: return "Unexpected end of RON";
        case ErrorCode::InvalidUtf8: return "Invalid UTF-8 in RON text";
        // `found` already carries its own quotes here, as `quote_char` produces them ('x'), so no
        // backticks are added. Names, by contrast, are stored bare and ticked when formatted.
        case ErrorCode::UnexpectedChar: return fmt::format("Unexpected char {}", found);
        case ErrorCode::UnclosedBlockComment: return "Unclosed block comment";
        case ErrorCode::ExpectedAttribute: return "Expected an `#![enable(...)]` attribute";
        case ErrorCode::ExpectedAttributeEnd: return "Expected closing `)]` after the enable attribute";
        case ErrorCode::NoSuchExtension: return fmt::format("No RON extension named {}", ticked(found));
        case ErrorCode::ExpectedBoolean: return "Expected boolean";
        case ErrorCode::ExpectedInteger: return "Expected integer";
        case ErrorCode::ExpectedFloat: return "Expected float";
        case ErrorCode::ExpectedChar: return "Expected char";
        case ErrorCode::ExpectedString: return "Expected string";
        case ErrorCode::ExpectedByteString: return "Expected byte string";
        case ErrorCode::ExpectedStringEnd: return "Expected end of string";
        case ErrorCode::ExpectedIdentifier: return "Expected identifier";
        case ErrorCode::ExpectedUnit: return "Expected unit";
        case ErrorCode::ExpectedOption: return "Expected option";
        case ErrorCode::ExpectedOptionEnd: return "Expected closing `)`";
        case ErrorCode::ExpectedArray: return "Expected opening `[`";
        case ErrorCode::ExpectedArrayEnd: return "Expected closing `]`";
        case ErrorCode::ExpectedMap: return "Expected opening `{`";
        case ErrorCode::ExpectedMapColon: return "Expected colon";
        case ErrorCode::ExpectedMapEnd: return "Expected closing `}`";
        case ErrorCode::ExpectedStructLike: return "Expected opening `(`";
        case ErrorCode::ExpectedNamedStructLike:
            // An empty `expected` stands for a struct that has no name to write, which needs its
            // own wording instead of a pair of empty backticks.
            if (expected.empty()) return "Expected only opening `(`, no name, for un-nameable struct";
            return fmt::format("Expected opening `(` for struct {}", ticked(expected));
        case ErrorCode::ExpectedStructLikeEnd: return "Expected closing `)`";
        case ErrorCode::ExpectedDifferentStructName:
            return fmt::format("Expected struct {} but found {}", ticked(expected), ticked(found));
        case ErrorCode::ExpectedStructName:
            return fmt::format("Expected the explicit struct name {}, but none was found", ticked(expected));
        case ErrorCode::InvalidEscape: return fmt::format("Invalid escape sequence: {}", found);
        // For the text 0b12 the lexer stores '2' in `found` and 2 in `count`, which reads "Invalid
        // digit '2' for base 2 integers".
        case ErrorCode::InvalidIntegerDigit: return fmt::format("Invalid digit {} for base {} integers", found, count);
        case ErrorCode::UnderscoreAtBeginning: return "Unexpected leading underscore in a number";
        case ErrorCode::FloatUnderscore: return "Unexpected underscore in float";
        case ErrorCode::IntegerOutOfBounds: return "Integer is out of bounds";
        case ErrorCode::InvalidValueForType: return fmt::format("Expected {} but found {} instead", expected, found);
        case ErrorCode::InvalidType: return fmt::format("invalid type: {}, expected {}", found, expected);
        case ErrorCode::ExpectedDifferentLength:
            return fmt::format("Expected {} but found {} instead", expected, describe_count(count));
        case ErrorCode::NoSuchEnumVariant: {
            std::string out = "Unexpected ";
            // The word "enum" moves depending on whether the enum's name is known: without `outer`
            // it is "Unexpected enum variant named `X`, ...", with it "Unexpected variant named
            // `X` in enum `E`, ...".
            if (outer.empty()) out += "enum ";
            out += fmt::format("variant named {}", ticked(found));
            if (!outer.empty()) out += fmt::format(" in enum {}", ticked(outer));
            return out + ", " + expected_names_clause(names, "variants");
        }
        case ErrorCode::NoSuchStructField: {
            std::string out = fmt::format("Unexpected field named {}", ticked(found));
            // `outer` is optional in the field errors; when it is empty the " in ..." part is
            // dropped and the sentence still reads.
            if (!outer.empty()) out += fmt::format(" in {}", ticked(outer));
            return out + ", " + expected_names_clause(names, "fields");
        }
        case ErrorCode::MissingStructField: {
            std::string out = fmt::format("Unexpected missing field named {}", ticked(found));
            if (!outer.empty()) out += fmt::format(" in {}", ticked(outer));
            return out;
        }
        case ErrorCode::DuplicateStructField: {
            std::string out = fmt::format("Unexpected duplicate field named {}", ticked(found));
            if (!outer.empty()) out += fmt::format(" in {}", ticked(outer));
            return out;
        }
        case ErrorCode::ExceededRecursionLimit: return "Exceeded recursion limit";
        case ErrorCode::TrailingCharacters: return "Non-whitespace trailing characters";
        // `found` must bring its own noun and quoting, such as: the identifier "a b".
        case ErrorCode::NotRepresentable: return fmt::format("Cannot write {} as RON", found);
    }
    // Reached only when `code` holds a value that matches no case above.
    return "Unknown RON error";
}

// Puts the position before the message, as in "3:7: Expected colon".
std::string Error::to_string() const { return fmt::format("{}:{}: {}", position.line, position.column, message()); }

// Stores a ready-made text in `found`; `message()` returns it unchanged for this code. The
// position keeps its default until a caller sets it.
Error Error::custom(std::string message) {
    Error error;
    error.code = ErrorCode::Message;
    error.found = std::move(message);
    return error;
}

// Fills in the code alone. For a code whose text uses `found`, `expected`, `count` or `names`, the
// caller has to set those too, or the message is formatted from their defaults.
Error Error::of(ErrorCode code) {
    Error error;
    error.code = code;
    return error;
}

// The lexer records failures as byte offsets; this turns such an offset into the line and column
// that `to_string()` prints. `offset` counts from the start of `text`, so pass the same whole text
// the offset was taken from.
Position position_of(std::string_view text, std::size_t offset) {
    const quillon::LineColumn at = quillon::line_column(text, offset);
    return Position{at.line, at.column};
}

}  // namespace quillon_ron
