#pragma once
// Strict UTF-8 checking of file contents and file names: overlong forms, surrogates and
// code points above U+10FFFF are refused.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillon_vfs {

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

}  // namespace quillon_vfs
