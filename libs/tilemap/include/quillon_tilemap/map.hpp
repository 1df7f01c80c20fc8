#pragma once
// The tile map component: a grid of width × height cells held as layers of 16-bit tile ids
// (0 is the empty cell; id n ≥ 1 is the n-th tile of the map's tile set), cut into square
// chunks by which drawing and colliders are rebuilt. `TileMap::set_tile` is the one
// run-time write: it marks the cell's chunk dirty for drawing and for colliders, records
// the cell in `overrides` (so that a save can store the map as changes to its definition)
// and queues a `TileChange`; `drain_tile_events` turns the queue into `TileChanged` events
// once per fixed step.
//
// Numbering shared by all tile-map code: cell (x, y) is entry y × width + x of a layer's
// cells; chunks are numbered row by row, chunk (cx, cy) = cy × chunks across + cx, the
// right and bottom chunks being partial. All chunk arithmetic is unsigned 32-bit; a map
// that exists has a nonzero tile size, map size and chunk, and at most 2^32 − 1 cells.

#include <quillon_collision/components.hpp>
#include <quillon_defs/refs.hpp>
#include <quillon_ecs/entity.hpp>
#include <quillon_ecs/query.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon_ecs {
class World;
}

namespace quillon_tilemap::set {
struct TileSet;
}

namespace quillon_tilemap::map {

/// The layout of the cells. Any stored value other than 0 and 1 is laid out as hexagonal.
enum class TileOrientation : std::uint8_t { Orthogonal = 0, Isometric = 1, Hexagonal = 2 };

/// "Orthogonal", "Isometric" or "Hexagonal".
std::string_view orientation_name(TileOrientation orientation);

/// The cells of one chunk: columns [x0, x1) and rows [y0, y1).
struct CellRange {
    std::uint32_t x0 = 0;
    std::uint32_t x1 = 0;
    std::uint32_t y0 = 0;
    std::uint32_t y1 = 0;
    friend bool operator==(const CellRange&, const CellRange&) = default;
};

/// How a map places its cells, computed on demand from a map (`TileMap::geometry`).
struct TileGeometry {
    /// Size of one cell in the map's local units (width, height).
    std::array<std::uint32_t, 2> tile{};
    /// Map size in cells (width, height).
    std::array<std::uint32_t, 2> size{};
    /// Chunk edge in cells.
    std::uint32_t chunk = 1;
    /// Chunks across and down: ceil(width / chunk), ceil(height / chunk).
    std::array<std::uint32_t, 2> chunks{};
    TileOrientation orientation = TileOrientation::Orthogonal;

    /// The local centre of cell (x, y), or nothing outside the map. Orthogonal:
    /// ((x + 0.5) tw, (y + 0.5) th); isometric: (tw/2 + (x − y + H − 1) tw/2,
    /// th/2 + (x + y) th/2); hexagonal: rows 3/4 of a tile apart, odd rows shifted half a
    /// tile right. All in f32, in the written order.
    std::optional<std::array<float, 2>> cell_center(std::uint32_t x, std::uint32_t y) const;
    /// The chunk holding cell (x, y) (which must lie in the map).
    std::uint32_t chunk_of(std::uint32_t x, std::uint32_t y) const;
    /// The cells of chunk `index`: partial at the right and bottom edges.
    CellRange chunk_cells(std::uint32_t index) const;
    /// chunks across × chunks down.
    std::uint32_t chunk_count() const { return chunks[0] * chunks[1]; }
};

/// The settings of one layer, as its definition gives them.
struct TileLayerSettings {
    std::string name{};
    /// The collision layers of the layer's colliders; absent: layers 1, mask all bits.
    std::optional<quillon_collision::CollisionLayers> collision_layers{};
    /// 0 to 1 when built from a definition; multiplies the tint of every drawn tile.
    float opacity = 1.0f;
    /// Draw layer of the layer's tiles.
    std::int32_t render_layer = 0;
    bool visible = true;
    /// Colliders are generated from the layer's solid tiles.
    bool collision = false;
    /// Empty cells count as walkable for navigation grids.
    bool walkable_empty = false;
    friend bool operator==(const TileLayerSettings&, const TileLayerSettings&) = default;
};

/// One layer of a map: its settings, its cells and its per-chunk bookkeeping.
struct TileLayer {
    std::string name;
    /// width × height tile ids, row by row.
    std::vector<std::uint16_t> cells;
    /// Per chunk: the chunk must be redrawn (cleared by the tile-map renderer).
    std::vector<bool> render_dirty;
    /// Per chunk: the chunk's colliders must be rebuilt (cleared by `sync_tile_colliders`).
    std::vector<bool> collider_dirty;
    /// Per chunk: the collider entities generated for it, in spawn order.
    std::vector<std::vector<quillon_ecs::Entity>> chunk_colliders;
    /// Per chunk: the indices of its cells that hold animated tiles (kept by the renderer).
    std::vector<std::vector<std::uint32_t>> animated_cells;
    std::optional<quillon_collision::CollisionLayers> collision_layers;
    float opacity = 1.0f;
    std::int32_t render_layer = 0;
    bool visible = true;
    bool collision = false;
    bool walkable_empty = false;

    /// A layer with `settings` and `cells`: every chunk dirty for drawing and for
    /// colliders, no colliders and no animated cells yet.
    static TileLayer create(TileLayerSettings settings, std::vector<std::uint16_t> cells, std::uint32_t chunk_count);
    /// The layer's settings.
    TileLayerSettings settings() const;
    /// Marks every chunk dirty for drawing and for colliders.
    void mark_all_dirty();

    friend bool operator==(const TileLayer&, const TileLayer&) = default;
};

/// A queued tile write: layer number, cell, the tile before and after.
struct TileChange {
    std::uint32_t layer = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint16_t old_tile = 0;
    std::uint16_t new_tile = 0;
    friend bool operator==(const TileChange&, const TileChange&) = default;
};

/// Observer event (not aimed at an entity): one cell of a map changed.
struct TileChanged {
    static constexpr std::string_view type_path = "quillon_tilemap::map::TileChanged";
    /// The entity carrying the map.
    quillon_ecs::Entity map;
    std::uint32_t layer = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint16_t old_tile = 0;
    std::uint16_t new_tile = 0;
    friend bool operator==(const TileChanged&, const TileChanged&) = default;
};

/// The tile map component. Cloning copies every field, queued changes included.
struct TileMap {
    static constexpr std::string_view type_path = "quillon_tilemap::map::TileMap";

    /// The definition whose `TileSet` supplies the tiles (resolved once built).
    quillon_defs::DefRef tileset;
    TileOrientation orientation = TileOrientation::Orthogonal;
    /// Cell size in local units (width, height): the spacing of the cell centres.
    std::array<std::uint32_t, 2> tile{};
    /// Map size in cells (width, height).
    std::array<std::uint32_t, 2> size{};
    /// Chunk edge in cells.
    std::uint32_t chunk = 16;
    /// The layers; a layer's position is its layer number everywhere.
    std::vector<TileLayer> layers;
    /// Path of a Tiled JSON map merged into the layers by `import_tiled_map`.
    std::optional<std::string> source;
    /// The definition the map was spawned from; such a map is saved as its differences.
    std::optional<quillon_defs::DefRef> base_def;
    /// Every cell written by `set_tile` since the map was built, (layer, cell index) to
    /// the last tile written. An entry may name a layer or cell that does not exist.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint16_t> overrides;
    /// Writes not yet announced, oldest first.
    std::vector<TileChange> pending_changes;
    /// The Tiled source has been merged (once per map).
    bool source_imported = false;
    /// A loaded map still has to take its cells from `base_def`.
    bool needs_rebuild = false;

    std::uint32_t width() const { return size[0]; }
    std::uint32_t height() const { return size[1]; }
    /// The geometry of the map.
    TileGeometry geometry() const;
    /// ceil(width / chunk) × ceil(height / chunk), in 32 bits.
    std::uint32_t chunk_count() const;
    /// The tile id at (layer, x, y), or nothing when the layer, the cell or its index in
    /// the layer's cells is out of range.
    std::optional<std::uint16_t> tile_at(std::uint32_t layer, std::uint32_t x, std::uint32_t y) const;
    /// Writes one cell; writes outside the map, beyond the layer's cells or of the tile
    /// the cell already holds change nothing. Otherwise: the cell, the chunk's two dirty
    /// marks, `overrides` and a queued `TileChange`.
    void set_tile(std::uint32_t layer, std::uint32_t x, std::uint32_t y, std::uint16_t tile);
    /// Re-tiles `layer` with the autotile groups of `tileset`: every cell whose tile belongs
    /// to a group shows the piece its neighbours call for. The cells are visited row by row,
    /// left to right, and each written at once through `set_tile`, so later cells see the
    /// tiles written for earlier ones; only the group's own members count as joined, and a
    /// position outside the map counts when the group has `edge_fill`. Building, loading and
    /// editing a map never run it.
    void apply_autotiles(const set::TileSet& tileset, std::uint32_t layer);

    friend bool operator==(const TileMap&, const TileMap&) = default;
};

/// The largest number of cells a map may have: cell indices are unsigned 32-bit.
inline constexpr std::uint64_t MAX_MAP_CELLS = 0xFFFF'FFFFull;

/// True when the entity has a `TileMap` whose `needs_rebuild` is set (a map loaded from a
/// save that still has to take its cells from its base definition).
bool is_pending_base_rebuild(const quillon_ecs::World& world, quillon_ecs::Entity entity);

/// The cached query of `drain_tile_events`, created on its first run.
struct TileEventScan {
    static constexpr std::string_view type_path = "quillon_tilemap::map::TileEventScan";
    quillon_ecs::QueryState<quillon_ecs::Entity, quillon_ecs::Mut<TileMap>> maps;
};

/// Empties the change queue of every map (in query order; a map with queued changes is
/// marked changed, one without is not touched), then triggers one `TileChanged` per
/// change, maps in visiting order and each map's changes oldest first. Writes made by the
/// observers are announced by the next run.
void drain_tile_events(quillon_ecs::World& world);

}  // namespace quillon_tilemap::map
