/*
 * Derives navigation costs from tile maps and keeps each NavGrid in step with its map.
 * init_nav_grids builds whole graphs when the tile sets have changed or a graph's size differs
 * from its map's, and on_tile_changed rewrites the one cell behind a changed tile. Both price
 * cells through nav_cell_cost.
 */
#include "quillon_pathfinding/tilemap.hpp"

#include <quillon_ecs/world.hpp>
#include <quillon_ron/schema.hpp>

#include <vector>

namespace quillon_pathfinding::graph {

constexpr auto ron_schema(quillon_ron::Tag<Connectivity>) {
    using namespace quillon_ron;
    return enumeration<Connectivity>("Connectivity", unit<Connectivity::Four>("four"),
                                     unit<Connectivity::Eight>("eight"));
}

}  // namespace quillon_pathfinding::graph

namespace quillon_pathfinding::tilemap {

namespace {

using quillon_tilemap::map::TileMap;
using quillon_tilemap::set::TileSets;

graph::GridGraph build_graph(const TileMap& map, const TileSets& tilesets, std::uint32_t layer,
                             graph::Connectivity connectivity) {
    std::vector<std::uint16_t> costs;
    costs.reserve(std::size_t{map.width()} * map.height());
    // Rows form the outer loop because GridGraph stores costs row by row; swapping the loops would
    // transpose the map.
    for (std::uint32_t y = 0; y < map.height(); ++y) {
        for (std::uint32_t x = 0; x < map.width(); ++x) costs.push_back(nav_cell_cost(map, tilesets, layer, x, y));
    }
    return graph::GridGraph::create(map.size, std::move(costs), connectivity);
}

}  // namespace

constexpr auto ron_schema(quillon_ron::Tag<NavGridDef>) {
    using namespace quillon_ron;
    return record<NavGridDef>("NavGridDef", field<&NavGridDef::layer>("layer", with_default),
                              field<&NavGridDef::connectivity>("connectivity", with_default));
}

// The 0x0 graph differs in size from a map that has cells, so the next init_nav_grids builds it
// even when the tile sets are unchanged.
NavGrid NavGrid::from_def(const NavGridDef& def) {
    return NavGrid{graph::GridGraph::create({0, 0}, {}, def.connectivity), def.layer, def.connectivity};
}

// The cost of entering a cell, where 0 means blocked. A missing layer and a position without a
// tile value are both blocked.
std::uint16_t nav_cell_cost(const TileMap& map, const TileSets& tilesets, std::uint32_t layer, std::uint32_t x,
                            std::uint32_t y) {
    if (layer >= map.layers.size()) return 0;
    const std::optional<std::uint16_t> tile = map.tile_at(layer, x, y);
    if (!tile) return 0;
    // Tile 0 is the empty tile: its layer decides, and the tile set is not consulted.
    if (*tile == 0) return map.layers[layer].walkable_empty ? 1 : 0;
    const quillon_tilemap::set::LoadedTileSet* tileset = tilesets.find(map.tileset);
    const quillon_tilemap::set::TileProps* props = tileset != nullptr ? tileset->set.props(*tile) : nullptr;
    // An unknown tile set or a tile without properties counts as open ground.
    if (props == nullptr) return 1;
    // An explicit `walkable` outweighs `solid`: a solid tile marked walkable can be entered, and
    // one without the mark cannot.
    const bool walkable = props->walkable.value_or(!props->solid);
    if (!walkable) return 0;
    return props->move_cost.value_or(1);
}

void init_nav_grids(quillon_ecs::World& world) {
    world.resource<TileSets>();  // required: the missing-resource panic otherwise
    world.init_resource<NavGridScan>();
    // The scan is handed over apart from the rest of the world, so its query can walk that world
    // while the scan itself is updated.
    world.resource_scope<NavGridScan>([](quillon_ecs::World& rest, NavGridScan& scan) {
        const TileSets& tilesets = rest.resource<TileSets>();
        const quillon_ecs::Tick now = rest.increment_change_tick();
        const auto ticks = rest.resource_ticks<TileSets>();
        // The first run has no earlier tick to compare with and counts as a change, so all matched
        // grids are built.
        const bool sets_changed = !scan.last_run || (ticks && ticks->is_changed(*scan.last_run, now));
        scan.grids.for_each(rest, [&](quillon_ecs::Entity, const TileMap& map, quillon_ecs::Mut<NavGrid> grid) {
            // Tile edits that keep the map's size go unnoticed here; on_tile_changed applies them.
            if (!sets_changed && grid->graph.width == map.width() && grid->graph.height == map.height()) return;
            NavGrid& written = grid.write();
            written.graph = build_graph(map, tilesets, written.layer, written.connectivity);
        });
        scan.last_run = now;
    });
}

void on_tile_changed(quillon_ecs::World& world, const quillon_ecs::Trigger<quillon_tilemap::map::TileChanged>& event) {
    const TileSets& tilesets = world.resource<TileSets>();
    const quillon_tilemap::map::TileChanged& change = event.event;
    const TileMap* map = world.get<TileMap>(change.map);
    const NavGrid* grid = world.get<NavGrid>(change.map);
    if (map == nullptr || grid == nullptr || change.layer != grid->layer) return;
    const std::uint16_t cost = nav_cell_cost(*map, tilesets, grid->layer, change.x, change.y);
    // Before the graph is built its size is 0x0 and set_cost ignores the write; the later build
    // reads the tile from the map.
    world.get_mut<NavGrid>(change.map)->graph.set_cost(change.x, change.y, cost);
}

quillon::Expected<NavGridDef, quillon_ron::Error> read_nav_grid_def(std::string_view text) {
    return quillon_ron::read<NavGridDef>(text);
}

}  // namespace quillon_pathfinding::tilemap

namespace quillon_defs::registry {

// The text holds a NavGridDef, so a graph is never read from it.
FactoryResult DefFactory<quillon_pathfinding::tilemap::NavGrid>::build(const ComponentEntry& entry, const RefContext&) {
    auto def = read_component_text<quillon_pathfinding::tilemap::NavGridDef>(entry);
    if (!def) return quillon::unexpected(std::move(def).error());
    return BuiltComponent(quillon_pathfinding::tilemap::NavGrid::from_def(*def));
}

}  // namespace quillon_defs::registry
