#pragma once
// The writer: RON literals and a compact structured writer (no spaces, no line breaks, no
// trailing commas), as the save payloads and script state need. Floats are written as
// the shortest text that reads back to the same value.

#include "quillon_ron/error.hpp"

#include <quillon_base/expected.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_ron {

/// Appends `s` as a string literal in double quotes: a backslash before `"`, `'` and `\`;
/// \0, \t, \r, \n; \u{...} (lower-case hex) for other control, invisible-format and
/// combining characters; everything else as it is.
void write_string(std::string& out, std::string_view s);
/// The string literal of `s`.
std::string string_literal(std::string_view s);
/// Appends a character literal: 'c', with a backslash before `'` and `\` only.
void write_char(std::string& out, char32_t c);
/// Appends a byte string b"...": printable ASCII other than `"` and `\` as it is, else
/// \t, \r, \n, \', \", \\ or \x with two lower-case hex digits.
void write_byte_string(std::string& out, std::string_view bytes);
/// Appends a 64-bit float: the shortest round-trip digits, always with a fraction or an
/// exponent ("1.0", "0.25", "1e16", "1e-5"); the exponent form when the magnitude is at
/// least 1e16 or below 1e-4 (and not zero); "inf", "-inf", "NaN", "-NaN".
void write_f64(std::string& out, double value);
/// The same for a 32-bit float (shortest digits at 32-bit precision).
void write_f32(std::string& out, float value);
void write_i64(std::string& out, std::int64_t value);
void write_u64(std::string& out, std::uint64_t value);
void write_bool(std::string& out, bool value);
/// Appends `name` as an identifier, in the raw form r#name when it is not a plain
/// identifier or the reader would take it for something else: true, false, None, Some,
/// and the float keywords (inf, NaN, inff32, NaNf64, ...). A name that no identifier can
/// spell (see `can_write_identifier`) is appended as it is and does not read back.
void write_identifier(std::string& out, std::string_view name);
/// Whether some identifier reads back as `name`: it is not empty and holds only ASCII
/// letters, digits, `_`, `.`, `+` and `-` (the characters of a raw identifier).
bool can_write_identifier(std::string_view name);

/// Writes one compact RON value. Containers nest at most `recursion_limit` deep; deeper
/// nesting fails with "Exceeded recursion limit"; a name no identifier can spell (an
/// identifier, a struct or tuple name, a field) fails with "Cannot write the identifier
/// "a b" as RON". Separators are inserted automatically; inside a map, keys and values
/// alternate.
class Writer {
public:
    explicit Writer(std::uint32_t recursion_limit = 128) : limit_(recursion_limit) {}

    Writer& unit();
    Writer& boolean(bool value);
    Writer& integer(std::int64_t value);
    Writer& unsigned_integer(std::uint64_t value);
    Writer& f64(double value);
    Writer& f32(float value);
    Writer& string(std::string_view value);
    Writer& character(char32_t value);
    Writer& bytes(std::string_view value);
    /// A bare identifier (unit struct or unit variant).
    Writer& identifier(std::string_view name);
    /// Text that is already RON, written as it is.
    Writer& raw(std::string_view ron_text);
    Writer& none();

    Writer& begin_some();
    Writer& end_some();
    Writer& begin_list();
    Writer& end_list();
    Writer& begin_map();
    Writer& end_map();
    /// `Name(` or `(`; elements follow.
    Writer& begin_tuple(std::string_view name = {});
    Writer& end_tuple();
    /// `Name(` or `(`; write `field(name)` before each value.
    Writer& begin_struct(std::string_view name = {});
    Writer& field(std::string_view name);
    Writer& end_struct();

    bool ok() const { return !failed_; }
    /// The text, or the first error.
    quillon::Expected<std::string, Error> finish();

private:
    void before_value();
    /// Appends `name` as an identifier, or notes the failure when no identifier spells it.
    void name(std::string_view name);
    void fail(Error error);
    void open(char closer);
    void close(char closer);

    struct Frame {
        char closer;
        bool first = true;
        bool is_map = false;
        bool expect_value = false;  // map: the key was written
        bool field_named = false;   // struct: `field` was called
    };
    std::string out_;
    std::vector<Frame> frames_;
    std::uint32_t limit_;
    bool failed_ = false;
    Error error_;
};

}  // namespace quillon_ron
