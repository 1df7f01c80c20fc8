#pragma once
// The text form of a tile set, the definition component "TileSet":
//
//     TileSet(
//         texture: "tiles/ground.png",          // required: a texture name or an image path
//         tile: (16, 16),                       // required: tile width and height in pixels
//         margin: 1, spacing: 2,                // default 0
//         tiles: {                              // properties by tile id, default empty
//             5: TileProps(solid: true, walkable: Some(true), move_cost: Some(3),
//                          tags: ["wall"], autotile: Some("walls"),
//                          frames: [(gid: 7, ticks: 10), TileFrame(gid: 8, ticks: 5)]),
//         },
//         autotiles: {                          // groups by name, default empty
//             "walls": AutotileDef(members: [5, 6], neighborhood: four, edge_fill: true,
//                                  solid: true, rules: {0: 6, 15: 5}, default: 5),
//         },
//     )
//
// Record names before a parenthesis may be left out and must otherwise be the record's
// own (`TileSet`, `TileProps`, `TileFrame`, `AutotileDef`). Every field of `TileProps` is
// optional; a frame needs `gid` and `ticks`; a group needs `members` and `default`. A map
// that repeats a key keeps the later entry. Map keys enter the field path in decimal
// (`tiles.5.frames[0].ticks`); group names as written.

#include "quillon_tilemap/set.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_defs/registry.hpp>
#include <quillon_ron/error.hpp>
#include <quillon_ron/reader.hpp>

#include <string_view>

namespace quillon_tilemap::set {

/// Reads a whole text as a `TileSet`; only whitespace and comments may follow.
quillon::Expected<TileSet, quillon_ron::Error> parse_tile_set(std::string_view text);
/// Reads one `TileProps` record (optional name, parentheses) at the reader's position.
void read_tile_props(quillon_ron::Reader& reader, TileProps& out);

}  // namespace quillon_tilemap::set

/// Reads the entry as a `TileSet`; it resolves no reference.
template <>
struct quillon_defs::registry::DefFactory<quillon_tilemap::set::TileSet> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
