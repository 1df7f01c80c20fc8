#pragma once
// Tile sets: how one texture is cut into a grid of equally sized tiles, the properties of
// single tile ids and the autotile groups that join tiles with their neighbours. A
// `TileSet` is a definition component (its text form and factory: set_defs.hpp); the
// resource `TileSets` holds the tile sets of the loaded definitions with their column
// counts (set_build.hpp fills it).
//
// Tile id n ≥ 1 is tile index n − 1 of the texture grid, counted row by row from the
// top-left: column (n − 1) mod columns, row (n − 1) ÷ columns, its pixels at
// (margin + column × (tile width + spacing), margin + row × (tile height + spacing)).
// Id 0 is the empty cell and is never drawn.

#include <quillon_defs/refs.hpp>
#include <quillon_render/atlas.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_tilemap::set {

/// One frame of a tile's animation.
struct TileFrame {
    /// The tile drawn while the frame is shown; 0 draws nothing.
    std::uint16_t gid = 0;
    /// Simulation ticks the frame is shown; 0 counts as 1.
    std::uint32_t ticks = 0;
    friend bool operator==(const TileFrame&, const TileFrame&) = default;
};

/// The properties of one tile id. A tile without an entry behaves as the defaults.
struct TileProps {
    /// The tile blocks: covered by colliders on collision layers and, unless `walkable`
    /// says otherwise, not walkable.
    bool solid = false;
    /// Whether navigation may enter the tile; absent: exactly when not `solid`.
    std::optional<bool> walkable{};
    /// Navigation cost of a walkable cell holding the tile; absent: 1; 0 blocks.
    std::optional<std::uint16_t> move_cost{};
    /// Free-form labels, as written.
    std::vector<std::string> tags{};
    /// The animation; empty: not animated.
    std::vector<TileFrame> frames{};
    /// The autotile group the tile belongs to, by name.
    std::optional<std::string> autotile{};
    friend bool operator==(const TileProps&, const TileProps&) = default;
};

/// Which neighbours make up an autotile mask.
enum class Neighborhood : std::uint8_t { Four = 0, Eight = 1 };

/// An autotile group: its members and the tile each neighbour mask gives.
///
/// Mask bits, rows growing downward: `Four` bit 0 up (0, −1), 1 right, 2 down, 3 left;
/// `Eight` bit 0 up-left, 1 up, 2 up-right, 3 left, 4 right, 5 down-left, 6 down,
/// 7 down-right, a corner bit only when both side neighbours next to it count too.
struct AutotileDef {
    /// The tile ids of the group, as written (repeats kept).
    std::vector<std::uint16_t> members{};
    Neighborhood neighborhood = Neighborhood::Eight;
    /// A neighbour position outside the map counts as joined.
    bool edge_fill = false;
    /// The group's tiles are solid for colliders.
    bool solid = false;
    /// Mask to tile.
    std::map<std::uint8_t, std::uint16_t> rules{};
    /// The tile of a mask without a rule (the definition's `default`).
    std::uint16_t default_tile = 0;

    /// True when `tile` is one of the members.
    bool has_member(std::uint16_t tile) const;
    /// The tile for `mask`: its rule, else the default.
    std::uint16_t resolve(std::uint8_t mask) const;

    friend bool operator==(const AutotileDef&, const AutotileDef&) = default;
};

/// A tile set: the definition component "TileSet".
struct TileSet {
    static constexpr std::string_view type_path = "quillon_tilemap::set::TileSet";

    /// A texture of the render assets by name, else an image path in the file system.
    std::string texture{};
    /// Tile size in texture pixels (width, height); nonzero once the sets are built.
    std::array<std::uint32_t, 2> tile{};
    /// Pixels before the first column and row (and reserved at the right edge).
    std::uint32_t margin = 0;
    /// Pixels between neighbouring tiles.
    std::uint32_t spacing = 0;
    /// Properties by tile id.
    std::map<std::uint16_t, TileProps> tiles{};
    /// Autotile groups by name (byte order).
    std::map<std::string, AutotileDef> autotiles{};

    /// The properties of `tile`, or null.
    const TileProps* props(std::uint16_t tile) const;
    /// The group of `tile`: the one its properties name when that name is a group, else
    /// the first group in name order whose members list it, else null.
    const AutotileDef* autotile_for(std::uint16_t tile) const;
    /// Solid when its properties say so, else when its group is solid.
    bool is_solid(std::uint16_t tile) const;
    /// The tile to draw for `gid` at simulation tick `tick`: `gid` itself unless it has
    /// frames; else the frame reached by walking tick mod (sum of max(ticks, 1)).
    std::uint16_t animated_tile(std::uint16_t gid, std::uint64_t tick) const;

    friend bool operator==(const TileSet&, const TileSet&) = default;
};

/// The animation rule of `animated_tile` over a properties map.
std::uint16_t animated_tile_id(const std::map<std::uint16_t, TileProps>& tiles, std::uint16_t gid, std::uint64_t tick);

/// How many tiles of `tileset` fit side by side in a texture `texture_width` pixels wide:
/// (width + spacing − 2 × margin, floored at 0) ÷ (tile width + spacing). Computed in 64
/// bits, so no sum wraps; the tile width must be nonzero.
std::uint32_t tile_columns(const TileSet& tileset, std::uint32_t texture_width);

/// A tile set of the loaded definitions, ready to be drawn.
struct LoadedTileSet {
    TileSet set{};
    /// Tiles side by side in the texture region; 0 draws nothing.
    std::uint32_t columns = 0;
    /// Pixel height of the texture region.
    std::uint32_t region_height = 0;
    friend bool operator==(const LoadedTileSet&, const LoadedTileSet&) = default;
};

/// The source rectangle of `tile`: nothing for tile 0, for a set with no columns, or when
/// the rectangle would reach below the texture region.
std::optional<quillon_render::atlas::PixelRect> tile_source_rect(const LoadedTileSet& tileset, std::uint16_t tile);

/// The loaded tile sets by the `DefId` of their definition.
struct TileSets {
    static constexpr std::string_view type_path = "quillon_tilemap::set::TileSets";

    std::map<quillon_defs::DefId, LoadedTileSet> sets;

    /// The tile set a map's `tileset` reference names, or null while it is unresolved or
    /// not loaded.
    const LoadedTileSet* find(const quillon_defs::DefRef& tileset) const;

    friend bool operator==(const TileSets&, const TileSets&) = default;
};

}  // namespace quillon_tilemap::set
