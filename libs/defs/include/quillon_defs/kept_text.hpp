#pragma once
// Capturing the exact source text of one RON value inside a larger text, never a
// re-serialised copy, so that any position inside it maps back to the file.
//
// A kept text starts at the first character after its separator (a field's colon, a map
// entry's colon, the parenthesis after `Some`, a list's bracket or comma) that is not
// whitespace, so a comment written directly before the value is part of it; it ends at the
// value's last character, extended over comments that follow before the next token.

#include <quillon_ron/reader.hpp>

#include <cstddef>
#include <string_view>

namespace quillon_defs {

/// A view of one value's exact text and its byte offset in the text it was read from.
struct RonText {
    std::string_view text;
    std::size_t offset = 0;
};

/// Captures the value at the reader's position. `separator_end` is an offset at or before
/// the value's separator (the reader's offset before the call that consumed it); the kept
/// text begins after the last separator between there and the value. The text must be one
/// complete RON value on its own; otherwise the reader fails with "invalid RON value at "
/// followed by the position and message of that check. On failure the result is empty and
/// the reader holds the error.
RonText capture_kept_text(quillon_ron::Reader& reader, std::size_t separator_end);

}  // namespace quillon_defs
