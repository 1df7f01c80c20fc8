/*
 * Computes autotile neighbour masks and applies them to one map layer. A mask is built from
 * single-neighbour tests, and the group turns the finished mask into a tile. The layer pass
 * gathers its cells first and writes second, so masks computed late in a pass depend on tiles
 * written earlier in it.
 */
#include "autotile.hpp"

#include <utility>
#include <vector>

namespace quillon_tilemap::autotile {

namespace {

// Whether the neighbour at (x + dx, y + dy) counts as joined to `group`.
bool joined(const map::TileMap& map, std::uint32_t layer, std::uint32_t x, std::uint32_t y, int dx, int dy,
            const set::AutotileDef& group) {
    // Widening to signed 64 bits lets column 0 with dx −1 become −1 and fail the range check,
    // where unsigned arithmetic would wrap. The casts further down are valid only after that
    // check.
    const std::int64_t nx = std::int64_t{x} + dx;
    const std::int64_t ny = std::int64_t{y} + dy;
    if (nx < 0 || ny < 0 || nx >= map.width() || ny >= map.height()) return group.edge_fill;
    const std::optional<std::uint16_t> tile =
        map.tile_at(layer, static_cast<std::uint32_t>(nx), static_cast<std::uint32_t>(ny));
    // A position inside the map that yields no tile is not joined, whatever `edge_fill` says.
    return tile && group.has_member(*tile);
}

}  // namespace

std::uint8_t autotile_mask(const map::TileMap& map, std::uint32_t layer, std::uint32_t x, std::uint32_t y,
                           const set::AutotileDef& group) {
    const auto at = [&](int dx, int dy) { return joined(map, layer, x, y, dx, dy, group); };
    if (group.neighborhood == set::Neighborhood::Four) {
        return static_cast<std::uint8_t>((at(0, -1) ? 1 : 0) | (at(1, 0) ? 2 : 0) | (at(0, 1) ? 4 : 0) |
                                         (at(-1, 0) ? 8 : 0));
    }
    const bool up = at(0, -1);
    const bool left = at(-1, 0);
    const bool right = at(1, 0);
    const bool down = at(0, 1);
    // A corner joins only together with both sides next to it.
    const bool up_left = up && left && at(-1, -1);
    const bool up_right = up && right && at(1, -1);
    const bool down_left = down && left && at(-1, 1);
    const bool down_right = down && right && at(1, 1);
    // With only up, left and up-left joined the mask is 1 + 2 + 8 = 11. If left is missing,
    // up-left is not even read and the mask is 2.
    return static_cast<std::uint8_t>((up_left ? 1 : 0) | (up ? 2 : 0) | (up_right ? 4 : 0) | (left ? 8 : 0) |
                                     (right ? 16 : 0) | (down_left ? 32 : 0) | (down ? 64 : 0) |
                                     (down_right ? 128 : 0));
}

}  // namespace quillon_tilemap::autotile

namespace quillon_tilemap::map {

void TileMap::apply_autotiles(const set::TileSet& tileset, std::uint32_t layer) {
    if (height() == 0 || layer >= layers.size()) return;
    // Each cell is noted once, so a cell whose new tile again has a group is not processed a
    // second time.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> noted;
    for (std::uint32_t y = 0; y < height(); ++y) {
        for (std::uint32_t x = 0; x < width(); ++x) {
            const std::optional<std::uint16_t> tile = tile_at(layer, x, y);
            if (tile && tileset.autotile_for(*tile) != nullptr) noted.emplace_back(x, y);
        }
    }
    for (const auto& [x, y] : noted) {
        const std::optional<std::uint16_t> tile = tile_at(layer, x, y);
        const set::AutotileDef* group = tile ? tileset.autotile_for(*tile) : nullptr;
        if (group == nullptr) continue;
        const std::uint16_t next = group->resolve(autotile::autotile_mask(*this, layer, x, y, *group));
        // A cell that already shows the right tile causes no `set_tile` call.
        if (next != *tile) set_tile(layer, x, y, next);
    }
}

}  // namespace quillon_tilemap::map
