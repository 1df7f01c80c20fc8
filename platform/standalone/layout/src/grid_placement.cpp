/*
 * Gives every grid item a half-open range of columns and rows and returns how many tracks the grid
 * then needs. Items fixed in both axes go first, then those fixed to a row, then the rest in item
 * order, and each step avoids cells marked so far through a shared bitmap. Ranges are capped at
 * `MAX_GRID_TRACKS`, and when no free place remains items overlap instead of failing. `cells` and
 * `cursors` are the caller's buffers, used only as working space.
 */
#include "grid_placement.hpp"

#include <algorithm>

namespace quillon_layout::detail {

namespace {

/// Which cells of the grid are taken: one bit per cell, rows of whole words, rows
/// added as items are placed further down.
class Occupancy {
public:
    // The row width is fixed here for the life of the bitmap, so the caller must pass the widest
    // grid it may need. 65 columns take two words per row.
    Occupancy(std::vector<std::uint64_t>& cells, std::uint32_t columns) : cells_(cells), words_((columns + 63) / 64) {
        // Drops bits left from an earlier use; `mark` then adds rows filled with zeros.
        cells_.clear();
    }

    bool is_free(std::uint32_t row_start, std::uint32_t row_end, std::uint32_t column_start,
                 std::uint32_t column_end) const {
        // Rows not stored yet hold no items, so they count as free. Columns have no such check:
        // `column_end` must stay within the width given to the constructor.
        const std::uint32_t last_row = std::min(row_end, rows());
        for (std::uint32_t r = row_start; r < last_row; ++r)
            for (std::uint32_t c = column_start; c < column_end; ++c)
                if (cells_[r * words_ + c / 64] & (std::uint64_t{1} << (c % 64))) return false;
        return true;
    }

    void mark(std::uint32_t row_start, std::uint32_t row_end, std::uint32_t column_start, std::uint32_t column_end) {
        if (row_end > rows()) cells_.resize(std::size_t{row_end} * words_, 0);
        for (std::uint32_t r = row_start; r < row_end; ++r)
            for (std::uint32_t c = column_start; c < column_end; ++c)
                cells_[r * words_ + c / 64] |= std::uint64_t{1} << (c % 64);
    }

private:
    // Divides by `words_`, which is 0 for a grid without columns, so `is_free` and `mark` need at
    // least one column.
    std::uint32_t rows() const { return static_cast<std::uint32_t>(cells_.size() / words_); }

    std::vector<std::uint64_t>& cells_;
    std::uint32_t words_;
};

/// Span of a placement, clamped so the item ends within the largest grid.
std::uint32_t clamped_span(const GridPlacement& placement, std::uint32_t start) {
    // `start` must be below `MAX_GRID_TRACKS` or the unsigned subtraction wraps. A span of 3
    // starting at 4095 is cut to 1.
    return std::min(placement.tracks(), MAX_GRID_TRACKS - start);
}

/// Resolves a definite placement into [start, end); false when it is auto.
bool resolve_definite(GridItem& item, int axis) {
    const GridPlacement& placement = item.placement[axis];
    if (placement.is_auto()) return false;
    const std::uint32_t start = std::min(placement.start - 1, MAX_GRID_TRACKS - 1);
    item.start[axis] = start;
    item.end[axis] = start + clamped_span(placement, start);
    return true;
}

void set_range(GridItem& item, int axis, std::uint32_t start, std::uint32_t span) {
    item.start[axis] = start;
    item.end[axis] = start + span;
}

}  // namespace

Size<std::uint32_t> place_grid_items(std::span<GridItem> items, std::uint32_t explicit_columns,
                                     std::uint32_t explicit_rows, std::vector<std::uint64_t>& cells,
                                     std::vector<std::uint32_t>& cursors) {
    explicit_columns = std::min(explicit_columns, MAX_GRID_TRACKS);
    explicit_rows = std::min(explicit_rows, MAX_GRID_TRACKS);

    // Columns the items need before auto-placement, and room for the items that step 2
    // may push to the right of everything else.
    std::uint32_t columns = explicit_columns;
    std::uint32_t row_locked_spans = 0;
    for (GridItem& item : items) {
        const bool column_definite = resolve_definite(item, 0);
        const bool row_definite = resolve_definite(item, 1);
        if (column_definite) {
            columns = std::max(columns, item.end[0]);
        } else {
            const std::uint32_t span = clamped_span(item.placement[0], 0);
            columns = std::max(columns, span);
            if (row_definite) row_locked_spans += span;
        }
    }
    // Worst case for step 2, where every row-locked item lands to the right of all else: 3 columns
    // plus spans of 1 and 2 give 6.
    const std::uint32_t column_bound = std::min(columns + row_locked_spans, MAX_GRID_TRACKS);
    Occupancy occupancy(cells, column_bound);

    // 1. Items with a definite position in both axes.
    for (GridItem& item : items)
        if (!item.placement[0].is_auto() && !item.placement[1].is_auto())
            occupancy.mark(item.start[1], item.end[1], item.start[0], item.end[0]);

    // 2. Items locked to a row: the first free columns past earlier items of that row.
    if (row_locked_spans > 0) cursors.assign(MAX_GRID_TRACKS, 0);
    for (GridItem& item : items) {
        if (!item.placement[0].is_auto() || item.placement[1].is_auto()) continue;
        const std::uint32_t span = clamped_span(item.placement[0], 0);
        // Cursors are kept by starting row only. Taller items reaching in from a row above are
        // caught by the occupancy test.
        std::uint32_t column = cursors[item.start[1]];
        while (column + span <= column_bound && !occupancy.is_free(item.start[1], item.end[1], column, column + span))
            ++column;
        // Without a free run the item overlaps the last columns. The subtraction can't wrap, since
        // the first loop made `columns` at least as wide as this span.
        column = std::min(column, column_bound - span);
        set_range(item, 0, column, span);
        occupancy.mark(item.start[1], item.end[1], column, column + span);
        cursors[item.start[1]] = column + span;
        columns = std::max(columns, column + span);
    }

    // 3. The rest, with the auto-placement cursor moving along the rows (sparse).
    std::uint32_t cursor_row = 0;
    std::uint32_t cursor_column = 0;
    for (GridItem& item : items) {
        if (!item.placement[1].is_auto()) continue;
        const std::uint32_t row_span = clamped_span(item.placement[1], 0);
        // The last starting row from which the item still ends inside the largest grid.
        const std::uint32_t last_row = MAX_GRID_TRACKS - row_span;
        if (!item.placement[0].is_auto()) {
            // The cursor never moves backwards within a row: after column 2, an item fixed to
            // column 1 goes to the next row or below.
            if (item.start[0] < cursor_column) ++cursor_row;
            cursor_column = item.start[0];
            while (cursor_row < last_row &&
                   !occupancy.is_free(cursor_row, cursor_row + row_span, item.start[0], item.end[0]))
                ++cursor_row;
            cursor_row = std::min(cursor_row, last_row);
        } else {
            const std::uint32_t column_span = clamped_span(item.placement[0], 0);
            for (;;) {
                bool found = false;
                // With 3 columns and the cursor at column 2, a span of 2 doesn't fit, so the
                // search restarts at column 0 of the next row. An empty row fits any span, as
                // `columns` covers them all.
                for (; cursor_column + column_span <= columns; ++cursor_column) {
                    if (occupancy.is_free(cursor_row, cursor_row + row_span, cursor_column,
                                          cursor_column + column_span)) {
                        found = true;
                        break;
                    }
                }
                if (found) break;
                if (cursor_row >= last_row) {  // grid full: overlap in the last row
                    cursor_column = 0;
                    break;
                }
                ++cursor_row;
                cursor_column = 0;
            }
            // An earlier item with a smaller row span may have left the cursor below this item's
            // last possible row.
            cursor_row = std::min(cursor_row, last_row);
            set_range(item, 0, cursor_column, column_span);
        }
        set_range(item, 1, cursor_row, row_span);
        // The cursor stays on the item's start; these marks are what push the next item past it.
        occupancy.mark(item.start[1], item.end[1], item.start[0], item.end[0]);
    }

    // Explicit rows count even when empty. With 2 of them, an item in rows [3, 4) raises the total
    // to 4.
    std::uint32_t rows = explicit_rows;
    for (const GridItem& item : items) {
        rows = std::max(rows, item.end[1]);
        columns = std::max(columns, item.end[0]);
    }
    return {columns, rows};
}

}  // namespace quillon_layout::detail
