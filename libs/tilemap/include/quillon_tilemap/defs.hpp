#pragma once
// The definition side of tile maps: the text form of the definition component "TileMap",
// its factory `build_tile_map`, and the recording of the definition each spawned map came
// from.
//
//     TileMapDef(
//         tileset: "demo:ground",           // required: a definition carrying a TileSet
//         orientation: isometric,           // orthogonal (default), isometric, hexagonal
//         tile: (16, 16),                   // required: cell size in local units
//         size: (40, 30),                   // required: map size in cells
//         chunk: 16,                        // default 16
//         source: Some("maps/level.tmj"),   // default None: a Tiled map merged after spawning
//         layers: [
//             TileLayerDef(name: "ground", data: Some("1,2,3,..."), collision: true,
//                          collision_layers: Some((layers: 2, mask: 6)), render_layer: -1,
//                          visible: true, opacity: 1.0, walkable_empty: false),
//             (cells: [0, 1, 1, ...]),     // or neither: every cell 0
//         ],
//     )
//
// The build refuses, in this order: a zero tile or map size ("TileMap: tile and size must
// be nonzero, got [16, 16]/[0, 12]"), a zero chunk, a map of more than 2^32 − 1 cells, and
// per layer both `cells` and `data`, a wrong cell count, a bad `data` entry and an opacity
// outside 0..=1; then the tile set reference.

#include "quillon_tilemap/map.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_defs/database.hpp>
#include <quillon_defs/registry.hpp>
#include <quillon_ecs/entity.hpp>
#include <quillon_ron/error.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon_ecs {
class World;
}

namespace quillon_tilemap::defs {

/// One layer as a definition writes it. Every field may be left out.
struct TileLayerDef {
    std::string name;
    /// Row by row; empty counts as not given.
    std::vector<std::uint16_t> cells;
    /// The same cells as decimal ids separated by commas.
    std::optional<std::string> data;
    bool visible = true;
    float opacity = 1.0f;
    std::int32_t render_layer = 0;
    bool collision = false;
    std::optional<quillon_collision::CollisionLayers> collision_layers;
    bool walkable_empty = false;
    friend bool operator==(const TileLayerDef&, const TileLayerDef&) = default;
};

/// A tile map as a definition writes it.
struct TileMapDef {
    quillon_defs::DefRef tileset;
    map::TileOrientation orientation = map::TileOrientation::Orthogonal;
    std::array<std::uint32_t, 2> tile{};
    std::array<std::uint32_t, 2> size{};
    std::uint32_t chunk = 16;
    std::vector<TileLayerDef> layers;
    std::optional<std::string> source;
    friend bool operator==(const TileMapDef&, const TileMapDef&) = default;
};

/// Reads a whole "TileMap" text (only whitespace and comments may follow).
quillon::Expected<TileMapDef, quillon_ron::Error> read_tile_map_def(std::string_view text);

/// The cells of a layer's `data` text for a map of `expected` cells: the text is split at
/// commas, pieces are trimmed, empty pieces add no cell. Fails with "layer data: entry {}
/// '{}' is not a number", "layer data: gid {} exceeds u16" or "layer data: expected {}
/// cells, got {}".
quillon::Expected<std::vector<std::uint16_t>, std::string> read_layer_data(std::string_view data,
                                                                           std::uint64_t expected);

/// The factory of "TileMap": reads, validates and builds the map, and resolves `tileset`
/// to a definition that carries a `TileSet`. The built map has no `base_def`, no overrides,
/// no queued changes and every chunk dirty; its Tiled source is not read here.
quillon::Expected<map::TileMap, quillon_defs::diagnostic::Diagnostic> build_tile_map(
    const quillon_defs::database::ComponentEntry& entry, const quillon_defs::RefContext& context);

/// One spawned definition and the root entity spawned from it.
using SpawnedDef = std::pair<quillon_defs::DefId, quillon_ecs::Entity>;

/// For each pair in order whose entity has a `TileMap` without `base_def` and whose id is
/// in the database: resolves the definition's own id under "base_def" and stores it. A
/// failure leaves the map alone and warns "tile map on {}: def '{}' failed to resolve"
/// (target `quillon_tilemap::defs`). A map keeps the first `base_def` it was given.
void record_tile_map_base_defs(quillon_ecs::World& world, const quillon_defs::database::DefDatabase& database,
                               std::span<const SpawnedDef> spawned);

}  // namespace quillon_tilemap::defs

template <>
struct quillon_defs::registry::DefFactory<quillon_tilemap::map::TileMap> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
