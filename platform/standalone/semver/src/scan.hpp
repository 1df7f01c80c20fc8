#pragma once
// Scanning helpers shared by the version and requirement readers. Each takes the text
// still to read and returns what it read together with the rest.

#include "quillon_semver/version.hpp"

#include <string_view>
#include <utility>

namespace quillon_semver::scan {

template <typename T>
using Scanned = quillon::Expected<std::pair<T, std::string_view>, Error>;

/// Builds an error of `kind` at `position`, naming `character` where the message does.
inline quillon::Unexpected<Error> fail(ErrorKind kind, Position position = Position::Major,
                                       std::string character = {}) {
    return quillon::unexpected(Error{kind, position, std::move(character)});
}

/// The first character of `text`: its UTF-8 bytes, or U+FFFD for a malformed sequence;
/// `text` must not be empty.
std::string first_char(std::string_view text);

/// A number: one or more ASCII digits, no leading zero, at most 2^64 - 1.
Scanned<std::uint64_t> number(std::string_view text, Position position);

/// Dot-separated identifiers of [0-9A-Za-z-] for the pre-release or build part. Stops at
/// the first character that cannot continue an identifier; an empty list is returned
/// when the text does not begin with an identifier character. Numeric pre-release
/// identifiers may not have leading zeros.
Scanned<std::vector<std::string>> identifiers(std::string_view text, Position position);

/// The text without its leading U+0020 spaces.
inline std::string_view skip_spaces(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return text;
}

/// Drops `prefix` from the front of `text` when it is there.
inline bool consume(std::string_view& text, char prefix) {
    if (text.empty() || text.front() != prefix) return false;
    text.remove_prefix(1);
    return true;
}

}  // namespace quillon_semver::scan
