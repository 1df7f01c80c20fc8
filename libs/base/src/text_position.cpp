/*
 * Converts byte offsets to lines and columns, keeping the last position so that rising offsets
 * scan the text once.
 */
#include "quillon_base/text_position.hpp"

#include <algorithm>

namespace quillon {

LineColumn line_column(std::string_view text, std::size_t offset) { return LineColumnCursor(text).at(offset); }

LineColumn LineColumnCursor::at(std::size_t offset) {
    offset = std::min(offset, text_.size());
    // The scan only runs forwards, so an earlier offset restarts it.
    if (offset < offset_) {
        offset_ = 0;
        position_ = LineColumn{};
    }
    for (; offset_ < offset; ++offset_) {
        // After a newline, "é" (C3 A9) moves the column from 1 to 2, not 3.
        const char c = text_[offset_];
        if (c == '\n') {
            ++position_.line;
            position_.column = 1;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++position_.column;  // continuation bytes belong to the character before
        }
    }
    return position_;
}

}  // namespace quillon
