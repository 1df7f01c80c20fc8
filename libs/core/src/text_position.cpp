/*
 * Converts a byte offset, clamped to the text, into a line and a column counted in UTF-8 code
 * points.
 */
#include "quillon/text_position.hpp"

#include <algorithm>

namespace quillon {

LineColumn line_column(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    LineColumn at;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++at.line;
            line_start = i + 1;
        }
    }
    for (std::size_t i = line_start; i < offset; ++i) {
        // Continuation bytes (10xxxxxx) add nothing, so a two-byte character is one column.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++at.column;
    }
    return at;
}

}  // namespace quillon
