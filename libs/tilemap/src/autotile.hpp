#pragma once
// Autotiling: `TileMap::apply_autotiles` (declared with the map) re-tiles one layer so that
// every cell whose tile belongs to an autotile group shows the piece its neighbours call
// for. It notes, row by row and left to right, the cells whose tile has a group; then for
// each noted cell, in that order, it reads the cell and its group again (skipping a cell
// whose tile has no group any more), computes the group's neighbour mask and writes the
// rule's tile (or the group's default) through `TileMap::set_tile`, at once: later cells
// see the tiles written for earlier ones. Only the group's own members count as joined;
// a position outside the map counts when the group has `edge_fill`. Nothing runs it on its
// own: building, loading and editing a map never do.

#include "quillon_tilemap/map.hpp"
#include "quillon_tilemap/set.hpp"

#include <cstdint>

namespace quillon_tilemap::autotile {

/// The mask of cell (x, y) of `layer` of `map` for `group` (see `AutotileDef` for the bits).
std::uint8_t autotile_mask(const map::TileMap& map, std::uint32_t layer, std::uint32_t x, std::uint32_t y,
                           const set::AutotileDef& group);

}  // namespace quillon_tilemap::autotile
