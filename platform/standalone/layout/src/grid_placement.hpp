#pragma once
// Placement of grid items on the grid: items with a definite start line in both axes
// first, then those locked to a row, then auto-placement (row by row, sparse) of the
// rest. Works out how many columns and rows the implicit grid has.

#include "grid.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace quillon_layout::detail {

/// Sets `start` and `end` of every item from its `placement`; `cells` and `cursors`
/// are scratch buffers. Returns the number of columns (width) and rows (height).
Size<std::uint32_t> place_grid_items(std::span<GridItem> items, std::uint32_t explicit_columns,
                                     std::uint32_t explicit_rows, std::vector<std::uint64_t>& cells,
                                     std::vector<std::uint32_t>& cursors);

}  // namespace quillon_layout::detail
