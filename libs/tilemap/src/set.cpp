/*
 * Answers what a tile set says about one tile: its properties, autotile group, solidity, animation
 * frame and rectangle in the texture. Ids count from 1, row by row, and 0 has no rectangle. The
 * solidity test builds on the group lookup, which builds on the properties, and the rectangle
 * relies on the column count that tile_columns works out.
 */
#include "quillon_tilemap/set.hpp"

#include <algorithm>

namespace quillon_tilemap::set {

bool AutotileDef::has_member(std::uint16_t tile) const {
    return std::find(members.begin(), members.end(), tile) != members.end();
}

// A mask without a rule of its own gets the default tile.
std::uint16_t AutotileDef::resolve(std::uint8_t mask) const {
    const auto rule = rules.find(mask);
    return rule != rules.end() ? rule->second : default_tile;
}

const TileProps* TileSet::props(std::uint16_t tile) const {
    const auto found = tiles.find(tile);
    return found != tiles.end() ? &found->second : nullptr;
}

// The group named by the tile's own properties wins. A name that matches no group falls through to
// the first group listing the tile as a member.
const AutotileDef* TileSet::autotile_for(std::uint16_t tile) const {
    if (const TileProps* own = props(tile); own != nullptr && own->autotile) {
        const auto named = autotiles.find(*own->autotile);
        if (named != autotiles.end()) return &named->second;
    }
    for (const auto& [name, group] : autotiles) {
        if (group.has_member(tile)) return &group;
    }
    return nullptr;
}

// Either source is enough: a tile not solid by itself is solid through its group.
bool TileSet::is_solid(std::uint16_t tile) const {
    if (const TileProps* own = props(tile); own != nullptr && own->solid) return true;
    const AutotileDef* group = autotile_for(tile);
    return group != nullptr && group->solid;
}

std::uint16_t TileSet::animated_tile(std::uint16_t gid, std::uint64_t tick) const {
    return animated_tile_id(tiles, gid, tick);
}

std::uint16_t animated_tile_id(const std::map<std::uint16_t, TileProps>& tiles, std::uint16_t gid, std::uint64_t tick) {
    const auto found = tiles.find(gid);
    if (found == tiles.end() || found->second.frames.empty()) return gid;
    const std::vector<TileFrame>& frames = found->second.frames;
    // Each frame lasts at least one tick and at most 2^32, so the cycle fits in 64 bits.
    std::uint64_t total = 0;
    // The minimum of one also keeps the total above zero for the modulo. With frames of 2 and 3
    // ticks, tick 7 gives t = 2, which passes the first frame and shows the second.
    for (const TileFrame& frame : frames) total += std::max<std::uint64_t>(frame.ticks, 1);
    std::uint64_t t = tick % total;
    for (const TileFrame& frame : frames) {
        const std::uint64_t duration = std::max<std::uint64_t>(frame.ticks, 1);
        if (t < duration) return frame.gid;
        t -= duration;
    }
    return frames.back().gid;  // not reached: t < total
}

std::uint32_t tile_columns(const TileSet& tileset, std::uint32_t texture_width) {
    // The last column has no spacing after it, so one is added: width 72, margin 1, spacing 2 and
    // tile width 16 give (74 - 2) / 18 = 4 columns.
    const std::uint64_t room = std::uint64_t{texture_width} + tileset.spacing;
    const std::uint64_t margins = std::uint64_t{tileset.margin} * 2;
    const std::uint64_t usable = room > margins ? room - margins : 0;
    const std::uint64_t step = std::uint64_t{tileset.tile[0]} + tileset.spacing;
    // With a nonzero tile width the quotient is at most the texture width.
    return static_cast<std::uint32_t>(usable / step);
}

std::optional<quillon_render::atlas::PixelRect> tile_source_rect(const LoadedTileSet& tileset, std::uint16_t tile) {
    if (tile == 0 || tileset.columns == 0) return std::nullopt;
    const TileSet& set = tileset.set;
    // With 4 columns, 16-pixel tiles, margin 1 and spacing 2, tile 6 has index 5, row 1, column 1,
    // and starts at (19, 19).
    const std::uint32_t index = tile - 1u;
    const std::uint64_t row = index / tileset.columns;
    const std::uint64_t column = index % tileset.columns;
    const std::uint64_t y = set.margin + row * (std::uint64_t{set.tile[1]} + set.spacing);
    if (y + set.tile[1] > tileset.region_height) return std::nullopt;
    const std::uint64_t x = set.margin + column * (std::uint64_t{set.tile[0]} + set.spacing);
    // With the column count of the texture's own width, x + tile width is within it.
    if (x + set.tile[0] > 0xFFFF'FFFFull) return std::nullopt;
    return quillon_render::atlas::PixelRect{static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), set.tile[0],
                                            set.tile[1]};
}

const LoadedTileSet* TileSets::find(const quillon_defs::DefRef& tileset) const {
    if (!tileset.resolved) return nullptr;
    const auto found = sets.find(*tileset.resolved);
    return found != sets.end() ? &found->second : nullptr;
}

}  // namespace quillon_tilemap::set
