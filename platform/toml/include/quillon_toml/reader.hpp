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

/// Arrays and inline tables nest at most this deep; deeper text is refused rather than
/// risking the stack.
inline constexpr std::size_t max_nesting = 128;

/// Reads a whole document. A UTF-8 byte-order mark at the start is skipped; offsets
/// still count from the start of `text`. The text is taken as UTF-8 and not checked:
/// bytes outside ASCII are content characters of strings and comments.
quillon::Expected<Table, ParseError> parse(std::string_view text);

}  // namespace quillon_toml
