#pragma once
// UTF-8 for every reader and writer of text: strict validation, decoding with replacement,
// and encoding. Overlong forms, surrogates and code points above U+10FFFF are malformed.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

/// Where and how a byte string stops being valid UTF-8.
struct Utf8Error {
    /// Bytes before the first bad sequence, all valid.
    std::size_t valid_up_to = 0;
    /// Length of the bad sequence, or empty when the input ends inside a sequence.
    std::optional<std::size_t> error_len;

    /// "invalid utf-8 sequence of N bytes from index I", or
    /// "incomplete utf-8 byte sequence from index I".
    std::string description() const;

    friend bool operator==(const Utf8Error&, const Utf8Error&) = default;
};

/// The first UTF-8 error of `bytes`, or empty when all of it is valid.
std::optional<Utf8Error> find_utf8_error(std::string_view bytes);

/// True when `bytes` is valid UTF-8.
inline bool is_valid_utf8(std::string_view bytes) { return !find_utf8_error(bytes).has_value(); }

/// Decodes the character at byte `*offset` of `text` and moves `*offset` past it. A byte
/// that does not start a well-formed character gives U+FFFD and moves by one byte, so any
/// byte string decodes. `*offset` must be below `text.size()`.
char32_t next_utf8(std::string_view text, std::size_t* offset);

/// Number of characters in `text`, as `next_utf8` counts them.
std::size_t utf8_length(std::string_view text);

/// Appends the UTF-8 encoding of `c` to `out`; a value that is not a Unicode scalar value
/// (a surrogate, or above U+10FFFF) is written as U+FFFD.
void append_utf8(std::string& out, char32_t c);

/// The UTF-16 text `bytes` (big- or little-endian code units, no byte-order mark handling)
/// as UTF-8: a surrogate pair becomes its character, a lone surrogate U+FFFD; a last odd
/// byte is dropped.
std::string utf16_to_utf8(std::string_view bytes, bool big_endian);

}  // namespace quillon
