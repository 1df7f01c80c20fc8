#pragma once
// The TOML 1.1.0 reader: turns a document's text into its top-level table, or into the
// first syntax error with the byte offset where it stands.
//
//     auto document = quillon_toml::parse("id = \"core\"\n[dependencies]\nbase = \"^1\"\n");
//     document->entries.at("dependencies").table()->entries.at("base").string();  // "^1"
//
// Besides the grammar it enforces TOML's rules on keys and tables: a key is defined
// once ("duplicate key"), a table once, inline tables and arrays written as values are
// closed, and dotted keys cannot reopen a table defined by a header. Integers of up to
// 128 bits read; longer ones fail with "integer number overflowed", and a float too
// large for a double with "floating-point number overflowed".

#include "quillon_toml/value.hpp"

#include "quillon_base/expected.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace quillon_toml {

/// A syntax error: where it stands and what is wrong.
struct ParseError {
    /// Byte offset into the text given to `parse`.
    std::size_t offset = 0;
    /// The reason, such as "duplicate key" or "expected '=' after a key".
    std::string message;

    friend bool operator==(const ParseError&, const ParseError&) = default;
};

/// Tables and arrays nest at most this many levels below the document's table, however
/// they are made: by headers (`[a.b]` is two levels; an array of tables `[[a]]` counts
/// its array and its element), dotted keys (`a.b.c = 1` makes two tables), arrays and
/// inline tables. Deeper text fails with "tables and arrays nested too deeply" at the
/// key or bracket that goes one level too far.
inline constexpr std::size_t MAX_NESTING = 128;

/// Reads a whole document. A UTF-8 byte-order mark at the start is skipped; offsets
/// still count from the start of `text`. The whole text must be UTF-8, comments
/// included: the first bad byte fails with the UTF-8 checker's text ("invalid utf-8
/// sequence of 1 bytes from index 7") at its offset, unless a syntax error comes before.
quillon::Expected<Table, ParseError> parse(std::string_view text);

}  // namespace quillon_toml
