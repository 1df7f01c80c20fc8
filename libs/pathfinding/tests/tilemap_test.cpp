// Navigation grids: the cost of a cell, the rebuild at the start of a fixed step, the
// per-tile update through the tile change events, and the definition form.
#include "quillon_pathfinding/tilemap.hpp"

#include <quillon_base/panic.hpp>
#include <quillon_ecs/world.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace quillon_pathfinding::tilemap {
namespace {

using graph::Connectivity;
using quillon_ecs::Entity;
using quillon_ecs::World;
using quillon_tilemap::map::TileChanged;
using quillon_tilemap::map::TileLayer;
using quillon_tilemap::map::TileMap;
using quillon_tilemap::set::LoadedTileSet;
using quillon_tilemap::set::TileProps;
using quillon_tilemap::set::TileSet;
using quillon_tilemap::set::TileSets;

constexpr quillon_defs::DefId SET{2};

// Size and chunk are set before any layer is created, because each layer takes the chunk count
// from the map as it stands at that moment.
TileMap map_of(std::uint32_t width, std::uint32_t height, std::vector<std::vector<std::uint16_t>> layers) {
    TileMap map;
    map.tileset = quillon_defs::DefRef{SET, "demo:tiles"};
    map.tile = {16, 16};
    map.size = {width, height};
    map.chunk = 4;
    for (auto& cells : layers) map.layers.push_back(TileLayer::create({}, std::move(cells), map.chunk_count()));
    return map;
}

// Tile 1: no properties. 2: solid. 3: solid but walkable. 4: not walkable, cost 5.
// 5: cost 3. 6: cost 0. 7: solid only through its group. 8: solid, walkable, cost 4.
TileSets tilesets() {
    TileSet set;
    set.tiles[2] = TileProps{.solid = true};
    set.tiles[3] = TileProps{.solid = true, .walkable = true};
    set.tiles[4] = TileProps{.walkable = false, .move_cost = 5};
    set.tiles[5] = TileProps{.move_cost = 3};
    set.tiles[6] = TileProps{.move_cost = 0};
    // Tile 7 carries only default properties, so the solid flag of the "wall" group below is the
    // one thing that could block it.
    set.tiles[7] = TileProps{};
    set.tiles[8] = TileProps{.solid = true, .walkable = true, .move_cost = 4};
    set.autotiles["wall"] = quillon_tilemap::set::AutotileDef{.members = {7}, .solid = true};
    TileSets sets;
    sets.sets.emplace(SET, LoadedTileSet{set, 4, 64});
    return sets;
}

TEST(NavCellCost, FromTheTileAndItsProperties) {
    TileMap map = map_of(9, 1, {{0, 1, 2, 3, 4, 5, 6, 7, 8}});
    const TileSets sets = tilesets();
    // Indexed by tile id. Blocking wins over cost: tile 4 gives 0 although its move cost is 5. An
    // explicit walkable flag wins over solid and keeps the cost, so tile 8 gives 4. Tile 7 gives
    // 1, since solidity that comes only from a group does not block navigation.
    const std::vector<std::uint16_t> expected{0, 1, 0, 1, 0, 3, 0, 1, 4};
    for (std::uint32_t x = 0; x < 9; ++x) EXPECT_EQ(nav_cell_cost(map, sets, 0, x, 0), expected[x]) << "tile " << x;
    map.layers[0].walkable_empty = true;
    EXPECT_EQ(nav_cell_cost(map, sets, 0, 0, 0), 1) << "an empty cell of a walkable-empty layer";
    EXPECT_EQ(nav_cell_cost(map, sets, 0, 9, 0), 0) << "outside the map";
    EXPECT_EQ(nav_cell_cost(map, sets, 1, 1, 0), 0) << "a layer the map does not have";
    // Tile 2 is solid and costs 0 with its set loaded; without the set there are no properties to
    // block it, so it counts as a plain tile.
    EXPECT_EQ(nav_cell_cost(map, TileSets{}, 0, 2, 0), 1) << "a tile set that is not loaded";
    map.layers[0].walkable_empty = false;
    EXPECT_EQ(nav_cell_cost(map, TileSets{}, 0, 0, 0), 0) << "empty cells follow the layer alone";
}

// Puts both update paths in one world: the observer patches single cells when a tile event fires,
// while step() runs the rebuild. The tile sets go in first because the rebuild panics without
// them.
struct NavScene {
    World world;
    NavScene() {
        world.insert_resource(tilesets());
        world.add_observer<TileChanged>("nav", on_tile_changed);
    }
    // The grid starts with an empty graph; its cells exist only after the first step().
    Entity spawn(TileMap map, NavGridDef def = {}) { return world.spawn(std::move(map), NavGrid::from_def(def)); }
    const NavGrid& grid(Entity e) { return *world.get<NavGrid>(e); }
    quillon_ecs::Tick changed(Entity e) { return world.component_ticks<NavGrid>(e)->changed; }
    // Runs the rebuild as the next system run.
    void step() {
        // Without a new tick, a rebuilt grid would carry the same change tick as before, and
        // comparing ticks could not tell a rebuild from a grid left alone.
        world.increment_change_tick();
        init_nav_grids(world);
    }
};

TEST(InitNavGrids, BuildsNewGridsAndRebuildsOnlyWhatChanged) {
    NavScene s;
    const Entity a = s.spawn(map_of(3, 2, {{1, 2, 3, 4, 5, 6}}), {0, Connectivity::Eight});
    // Layer 1 holds a solid tile and an empty cell, so both cells are blocked, while layer 0 would
    // give 1 and 1.
    const Entity b = s.spawn(map_of(2, 1, {{1, 1}, {2, 0}}), {1, Connectivity::Four});
    const Entity off = s.spawn(map_of(2, 1, {{1, 1}}), {4, Connectivity::Four});
    s.step();
    EXPECT_EQ(s.grid(a).graph, graph::GridGraph::create({3, 2}, {1, 0, 1, 0, 3, 0}, Connectivity::Eight));
    EXPECT_EQ(s.grid(b).graph.cells, (std::vector<std::uint16_t>{0, 0}));
    EXPECT_EQ(s.grid(off).graph.cells, (std::vector<std::uint16_t>{0, 0})) << "a layer the map lacks blocks everything";
    EXPECT_EQ(s.grid(a).layer, 0u);

    const quillon_ecs::Tick built = s.changed(a);
    s.step();
    EXPECT_EQ(s.changed(a), built) << "same size, same tile sets: left alone";

    // A rebuild would now yield 1 and 1, so the old zeros after the step prove that the grid was
    // skipped.
    s.world.get_mut<TileMap>(b)->layers[1].cells = {1, 1};  // no event: the grid keeps its cells
    s.step();
    EXPECT_EQ(s.grid(b).graph.cells, (std::vector<std::uint16_t>{0, 0}));

    *s.world.get_mut<TileMap>(a) = map_of(1, 1, {{5}});
    // The map shrinks from 3 by 2 to 1 by 1, and the size mismatch triggers the rebuild. Tile 5
    // gives cost 3, and the connectivity comes from the grid itself.
    s.step();
    EXPECT_EQ(s.grid(a).graph, graph::GridGraph::create({1, 1}, {3}, Connectivity::Eight)) << "resized: rebuilt";
    EXPECT_EQ(s.grid(b).graph.cells, (std::vector<std::uint16_t>{0, 0}));

    // Replacing the resource is enough to trigger a rebuild, even with an empty one. Grid b now
    // picks up the cells written silently above, and tile 1 costs 1 with or without a loaded set.
    s.world.insert_resource(TileSets{});
    s.step();
    EXPECT_EQ(s.grid(b).graph.cells, (std::vector<std::uint16_t>{1, 1})) << "new tile sets: every grid rebuilt";
}

TEST(InitNavGrids, NeedsTheTileSets) {
    World world;
    world.spawn(map_of(1, 1, {{1}}), NavGrid{});
    EXPECT_THROW(init_nav_grids(world), quillon::Panic);
}

TEST(OnTileChanged, PatchesTheOneCellOfTheGridsLayer) {
    NavScene s;
    const Entity map = s.spawn(map_of(3, 1, {{1, 1, 1}, {1, 1, 1}}), {1, Connectivity::Four});
    const Entity bare = s.world.spawn(map_of(1, 1, {{1}}));
    // Builds the graph first, so that the events have cells to patch.
    s.step();
    // Each event gets its own tick, so a grid marked by it differs from the tick saved before.
    const auto trigger = [&](TileChanged event) {
        s.world.increment_change_tick();
        s.world.trigger(event);
    };
    quillon_ecs::Tick before = s.changed(map);
    s.world.get_mut<TileMap>(map)->set_tile(1, 1, 0, 2);
    // Would turn the last cell to 0 if the observer ignored the layer; the grid follows layer 1,
    // so that cell stays 1.
    s.world.get_mut<TileMap>(map)->set_tile(0, 2, 0, 2);
    s.world.increment_change_tick();
    quillon_tilemap::map::drain_tile_events(s.world);
    EXPECT_EQ(s.grid(map).graph.cells, (std::vector<std::uint16_t>{1, 0, 1})) << "only the grid's layer";
    EXPECT_NE(s.changed(map), before);

    before = s.changed(map);
    trigger({map, 0, 0, 0, 1, 2});
    EXPECT_EQ(s.changed(map), before) << "another layer: not even marked";
    // Column 5 lies beyond the 3 columns of the graph. The grid is still marked as changed, so a
    // newer tick does not prove that a cell differs.
    trigger({map, 1, 5, 0, 1, 2});
    EXPECT_NE(s.changed(map), before) << "outside the graph: marked, nothing written";
    EXPECT_EQ(s.grid(map).graph.cells, (std::vector<std::uint16_t>{1, 0, 1}));
    trigger({bare, 0, 0, 0, 1, 2});  // a map without a grid
    // The null entity, like the map without a grid, must simply be ignored; the test passes if
    // neither call throws.
    trigger({Entity(), 0, 0, 0, 1, 2});
}

TEST(NavGridDefinition, ReadsTheRecordWithItsDefaults) {
    struct Case {
        const char* text;
        NavGridDef def;
    };
    const Case cases[] = {
        {"()", {0, Connectivity::Four}},
        {"(connectivity: eight)", {0, Connectivity::Eight}},
        {"NavGridDef(layer: 3, connectivity: four)", {3, Connectivity::Four}},
    };
    for (const Case& c : cases) EXPECT_EQ(read_nav_grid_def(c.text).value(), c.def) << c.text;
}

TEST(NavGridDefinition, Refusals) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"(layer: 1, layer: 2)", "Unexpected duplicate field named `layer` in `NavGridDef`"},
        {"(size: 1)",
         "Unexpected field named `size` in `NavGridDef`, expected either `layer` or `connectivity` instead"},
        {"(connectivity: six)",
         "Unexpected variant named `six` in enum `Connectivity`, expected either `four` or `eight` instead"},
        {"Grid(layer: 1)", "Expected struct `NavGridDef` but found `Grid`"},
        {"(layer: -1)", "Integer is out of bounds"},
        {"() ()", "Non-whitespace trailing characters"},
    };
    for (const Case& c : cases) EXPECT_EQ(read_nav_grid_def(c.text).error().message(), c.message) << c.text;
}

TEST(NavGridDefinition, TheFactoryGivesAnEmptyGrid) {
    quillon_defs::database::ComponentEntry entry;
    entry.text = "(layer: 2, connectivity: eight)";
    entry.location = {"demo", "defs/level.ron", "components.NavGrid", 3, 5};
    auto built = quillon_defs::registry::DefFactory<NavGrid>::build(entry, {});
    ASSERT_TRUE(built);
    const auto grid = std::move(*built).into_any().take<NavGrid>();
    ASSERT_TRUE(grid);
    EXPECT_EQ(*grid, NavGrid::from_def({2, Connectivity::Eight}));
    // The factory sees only the definition and no map, so the graph has no nodes, but the
    // connectivity is already stored as the diagonal flag.
    EXPECT_EQ(grid->graph.node_count(), 0u);
    EXPECT_TRUE(grid->graph.diagonal);

    // The unknown field name is appended to the entry's own path, so the error points at the exact
    // field.
    entry.text = "(layers: 2)";
    const auto refused = quillon_defs::registry::DefFactory<NavGrid>::build(entry, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().path, "components.NavGrid.layers");
}

}  // namespace
}  // namespace quillon_pathfinding::tilemap
