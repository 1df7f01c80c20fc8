#pragma once
// Positions in a text for diagnostics: the 1-based line and column of a byte offset,
// the column counted in characters (UTF-8 sequences), not bytes.

#include <cstddef>
#include <string_view>

namespace quillon {

/// A 1-based line and column.
struct LineColumn {
    std::size_t line = 1;
    std::size_t column = 1;

    friend bool operator==(const LineColumn&, const LineColumn&) = default;
};

/// The line (1 plus the line feeds before `offset`) and column (1 plus the characters
/// between the last line feed and `offset`) of a byte offset; an offset past the end
/// counts as the end.
LineColumn line_column(std::string_view text, std::size_t offset);

/// Positions of many offsets of one text, as `line_column` gives them, found by counting
/// on from the offset asked for last: asking in ascending order costs one pass over the
/// text in all (an offset before the last one is counted from the start again).
class LineColumnCursor {
public:
    /// A cursor at the start of `text`, which must outlive it.
    explicit LineColumnCursor(std::string_view text) : text_(text) {}

    /// The line and column of `offset`; an offset past the end counts as the end.
    LineColumn at(std::size_t offset);

private:
    std::string_view text_;
    std::size_t offset_ = 0;
    LineColumn position_;
};

}  // namespace quillon
