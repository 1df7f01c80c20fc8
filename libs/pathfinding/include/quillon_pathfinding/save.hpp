#pragma once
// The save codecs of pathfinding, version 1 without migrations:
//
//   "path:follow"    PathFollow  the point count (u64 varint), the points (x, y as f32
//                                little-endian), the speed (f32), the cursor (u64 varint);
//                                values as they are; bytes left over fail ("{} trailing bytes")
//   "path:nav_grid"  NavGrid     the layer (u32 varint), the connectivity (variant index: 0
//                                four, 1 eight); bytes after them are ignored. A loaded grid
//                                has an empty graph until the next `init_nav_grids` rebuilds
//                                it from the tile map on its entity.
//
// Pending path requests are not saved.

#include <quillon_save/codecs.hpp>

namespace quillon_pathfinding::save {

/// Registers "path:follow", then "path:nav_grid".
void register_pathfinding_saves(quillon_save::codecs::SaveRegistry& registry);

}  // namespace quillon_pathfinding::save
