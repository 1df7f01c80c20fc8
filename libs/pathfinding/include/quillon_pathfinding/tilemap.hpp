#pragma once
// Navigation grids: the component `NavGrid` turns one layer of the tile map on the same
// entity into a `GridGraph`. A cell's cost comes from its tile (`nav_cell_cost`); the grid
// is rebuilt whole when its map's size differs from the graph's or the loaded tile sets
// changed (`init_nav_grids`, at the start of each fixed step), and patched cell by cell
// when a tile changes (`on_tile_changed`, the observer of `TileChanged`).
//
// Its definition component "NavGrid" is a `NavGridDef`:
//
//     NavGridDef(layer: 1, connectivity: eight)      // both optional: layer 0, four

#include "quillon_pathfinding/graph.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_defs/registry.hpp>
#include <quillon_ecs/entity.hpp>
#include <quillon_ecs/observer.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_ecs/tick.hpp>
#include <quillon_ron/error.hpp>
#include <quillon_tilemap/map.hpp>
#include <quillon_tilemap/set.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillon_ecs {
class World;
}

namespace quillon_pathfinding::tilemap {

/// The definition (and save) form of a grid.
struct NavGridDef {
    /// The map layer whose tiles give the costs.
    std::uint32_t layer = 0;
    graph::Connectivity connectivity = graph::Connectivity::Four;
    friend bool operator==(const NavGridDef&, const NavGridDef&) = default;
};

/// A navigation grid, on the entity of the `TileMap` it is built from.
struct NavGrid {
    static constexpr std::string_view type_path = "quillon_pathfinding::tilemap::NavGrid";
    graph::GridGraph graph;
    std::uint32_t layer = 0;
    graph::Connectivity connectivity = graph::Connectivity::Four;

    /// A grid of `def` with an empty (0 × 0) graph, filled by the next `init_nav_grids`.
    static NavGrid from_def(const NavGridDef& def);
    friend bool operator==(const NavGrid&, const NavGrid&) = default;
};

/// The cost of cell (x, y) of `layer`: 0 outside the map or its layers; for tile 0, 1 when
/// the layer's `walkable_empty` is set, else 0; for a tile with properties in the map's
/// loaded tile set, 0 unless walkable (its `walkable`, else not its own `solid`), else its
/// `move_cost` (0 blocks), else 1; 1 for any other tile.
std::uint16_t nav_cell_cost(const quillon_tilemap::map::TileMap& map, const quillon_tilemap::set::TileSets& tilesets,
                            std::uint32_t layer, std::uint32_t x, std::uint32_t y);

/// The query of the grid systems and the change tick of the last rebuild pass.
struct NavGridScan {
    static constexpr std::string_view type_path = "quillon_pathfinding::tilemap::NavGridScan";
    quillon_ecs::QueryState<quillon_ecs::Entity, const quillon_tilemap::map::TileMap, quillon_ecs::Mut<NavGrid>> grids;
    std::optional<quillon_ecs::Tick> last_run;
};

/// Rebuilds every grid (marking it changed) whose graph's size differs from its map's,
/// or all of them when `TileSets` changed since the last run (so on the first). Needs
/// `TileSets` (the missing-resource panic otherwise).
void init_nav_grids(quillon_ecs::World& world);

/// When the event's map carries a `NavGrid` on the event's layer: marks it changed and
/// recomputes the one cell (nothing is written outside the graph). Needs `TileSets`.
void on_tile_changed(quillon_ecs::World& world, const quillon_ecs::Trigger<quillon_tilemap::map::TileChanged>& event);

/// Reads a "NavGrid" text as its definition (only whitespace and comments may follow).
quillon::Expected<NavGridDef, quillon_ron::Error> read_nav_grid_def(std::string_view text);

}  // namespace quillon_pathfinding::tilemap

/// The factory of "NavGrid": a grid of the definition with an empty graph.
template <>
struct quillon_defs::registry::DefFactory<quillon_pathfinding::tilemap::NavGrid> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
