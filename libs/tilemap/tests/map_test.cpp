// The tile map model: chunk arithmetic, cell centres, reads, `set_tile` and the change
// events.
#include "quillon_tilemap/map.hpp"

#include "tilemap_fixture.hpp"

#include <quillon_ecs/query.hpp>
#include <quillon_ecs/world.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quillon_tilemap::map {
namespace {

using quillon_ecs::Entity;
using quillon_ecs::World;
using testing::make_map;

// Builds the expected flags of a layer, one for each chunk, with the listed chunks set. The listed
// numbers must be below the count, as they index the vector directly.
std::vector<bool> flags(std::size_t count, std::initializer_list<std::size_t> set) {
    std::vector<bool> out(count, false);
    for (std::size_t i : set) out[i] = true;
    return out;
}

// A new layer starts with all chunks dirty, which would hide what a single write marks, so tests
// clear the flags first. Assigning the old size keeps one flag per chunk.
void clear_dirty(TileMap& map) {
    for (TileLayer& layer : map.layers) {
        layer.render_dirty.assign(layer.render_dirty.size(), false);
        layer.collider_dirty.assign(layer.collider_dirty.size(), false);
    }
}

// The number of chunks is the map size divided by the chunk size and rounded up, and chunks are
// numbered row by row. With 10 cells and chunk size 4 there are three across; cell (9, 9) lies in
// column 2 and row 2, so its chunk is 2 * 3 + 2 = 8.
TEST(TileMapChunks, CountsChunksAndPlacesCellsInThem) {
    struct Case {
        std::uint32_t width, height, chunk;
        std::uint32_t across, down;
        std::uint32_t x, y, chunk_of_cell;
    };
    const Case cases[] = {
        {10, 10, 4, 3, 3, 9, 9, 8}, {10, 10, 4, 3, 3, 4, 0, 1}, {16, 16, 16, 1, 1, 15, 15, 0},
        {10, 7, 4, 3, 2, 9, 6, 5},  {16, 3, 8, 2, 1, 8, 2, 1},  {1, 1, 7, 1, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const TileMap map = make_map(c.width, c.height, c.chunk);
        const TileGeometry geometry = map.geometry();
        EXPECT_EQ(geometry.chunks, (std::array<std::uint32_t, 2>{c.across, c.down})) << c.width << "x" << c.height;
        EXPECT_EQ(map.chunk_count(), c.across * c.down);
        EXPECT_EQ(geometry.chunk_of(c.x, c.y), c.chunk_of_cell) << c.x << "," << c.y;
        // The lists of a layer run parallel to the chunk numbers, so each must have exactly one
        // entry per chunk.
        EXPECT_EQ(map.layers[0].render_dirty.size(), c.across * c.down);
        EXPECT_EQ(map.layers[0].chunk_colliders.size(), c.across * c.down);
        EXPECT_EQ(map.layers[0].animated_cells.size(), c.across * c.down);
    }
}

// A range is written as first and end x, then first and end y, with the ends excluded. Chunk 5 of
// the 10 by 7 map is column 2, row 1: it would reach to x 12 and y 8 but is cut to 10 and 7.
TEST(TileMapChunks, EdgeChunksArePartial) {
    const TileGeometry geometry = make_map(10, 7, 4).geometry();
    EXPECT_EQ(geometry.chunk_cells(0), (CellRange{0, 4, 0, 4}));
    EXPECT_EQ(geometry.chunk_cells(2), (CellRange{8, 10, 0, 4}));
    EXPECT_EQ(geometry.chunk_cells(5), (CellRange{8, 10, 4, 7}));
}

// Cells outside the map have no centre. In the isometric layout x is 32 + (x - y + height - 1) *
// 32 for a tile 64 wide, so (0, 2) in a map three high lands at 32 and no cell goes left of zero.
TEST(TileGeometryTest, CellCentresOfTheThreeLayouts) {
    struct Case {
        TileOrientation orientation;
        std::array<std::uint32_t, 2> size, tile;
        std::uint32_t x, y;
        std::optional<std::array<float, 2>> centre;
    };
    using P = std::array<float, 2>;
    // Hexagonal rows advance by three quarters of the tile height, and odd rows shift right by
    // half a tile: (0, 1) is at (16 + 16, 16 + 24) = (32, 40). The last case shows that a value
    // outside the enum is laid out like the hexagonal one.
    const Case cases[] = {
        {TileOrientation::Orthogonal, {1, 1}, {16, 16}, 0, 0, P{8, 8}},
        {TileOrientation::Orthogonal, {1, 1}, {16, 16}, 1, 0, std::nullopt},
        {TileOrientation::Orthogonal, {1, 1}, {16, 16}, 0, 1, std::nullopt},
        {TileOrientation::Orthogonal, {4, 4}, {16, 8}, 2, 3, P{40, 28}},
        {TileOrientation::Isometric, {4, 3}, {64, 32}, 0, 0, P{96, 16}},
        {TileOrientation::Isometric, {4, 3}, {64, 32}, 0, 2, P{32, 48}},
        {TileOrientation::Isometric, {4, 3}, {64, 32}, 3, 0, P{192, 64}},
        {TileOrientation::Hexagonal, {4, 4}, {32, 32}, 0, 0, P{16, 16}},
        {TileOrientation::Hexagonal, {4, 4}, {32, 32}, 0, 1, P{32, 40}},
        {TileOrientation::Hexagonal, {4, 4}, {32, 32}, 1, 2, P{48, 64}},
        {static_cast<TileOrientation>(7), {4, 4}, {32, 32}, 0, 1, P{32, 40}},
    };
    for (const Case& c : cases) {
        const TileGeometry geometry{c.tile, c.size, 4, {1, 1}, c.orientation};
        EXPECT_EQ(geometry.cell_center(c.x, c.y), c.centre)
            << orientation_name(c.orientation) << " " << c.x << "," << c.y;
    }
}

// Cells are stored row by row, so (2, 1) in a map three wide is index 5. The column has to be
// checked on its own: (3, 0) would otherwise read index 3, which is the first cell of the next
// row.
TEST(TileMapTest, ReadsCellsWithinTheLayerAndTheMap) {
    TileMap map = make_map(3, 2, 4, {{1, 2, 3, 4, 5, 6}, {}});
    // A layer may hold fewer cells than the map has, and the read is bounded by both. Index 2
    // still gives 7, while (0, 1) is index 3 and gives nothing.
    map.layers[1].cells = {9, 8, 7};  // shorter than the map
    EXPECT_EQ(map.tile_at(0, 2, 1), std::optional<std::uint16_t>(6));
    EXPECT_EQ(map.tile_at(1, 2, 0), std::optional<std::uint16_t>(7));
    EXPECT_EQ(map.tile_at(1, 0, 1), std::nullopt) << "beyond the layer's cells";
    EXPECT_EQ(map.tile_at(2, 0, 0), std::nullopt) << "a layer number equal to the layer count";
    EXPECT_EQ(map.tile_at(0, 3, 0), std::nullopt);
    EXPECT_EQ(map.tile_at(0, 0, 2), std::nullopt);
}

// Three writes miss the map by exactly one, in x, in y and in the layer number, and the fourth
// repeats the tile already there. Comparing the whole map with its copy covers the flags, the
// overrides and the queue as well as the cells.
TEST(TileMapSetTile, WritesOutsideTheMapOrOfTheSameTileChangeNothing) {
    TileMap map = make_map(4, 4, 2, {{}, {}});
    map.set_tile(0, 1, 1, 5);
    clear_dirty(map);
    map.pending_changes.clear();
    const TileMap before = map;
    map.set_tile(0, 4, 0, 1);
    map.set_tile(0, 0, 4, 1);
    map.set_tile(2, 0, 0, 1);
    map.set_tile(0, 1, 1, 5);
    EXPECT_EQ(map, before);
}

// Cell (3, 0) is index 3 and lies in chunk 1. The override keeps only the latest tile for a layer
// and cell index, while the queue keeps every step with its old and new tile. Writing 0 again does
// not remove the override, though the cell is back at its first value.
TEST(TileMapSetTile, AWriteMarksItsChunkRecordsTheCellAndQueuesTheChange) {
    TileMap map = make_map(4, 4, 2, {{}, {}});
    clear_dirty(map);
    map.set_tile(1, 3, 0, 7);
    map.set_tile(1, 3, 0, 8);
    map.set_tile(1, 3, 0, 0);
    EXPECT_EQ(map.layers[1].cells[3], 0);
    EXPECT_EQ(map.layers[1].render_dirty, flags(4, {1}));
    EXPECT_EQ(map.layers[1].collider_dirty, flags(4, {1}));
    EXPECT_EQ(map.layers[0].render_dirty, flags(4, {})) << "only the written layer";
    EXPECT_EQ(map.overrides, (std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint16_t>{{{1, 3}, 0}}));
    EXPECT_EQ(map.pending_changes, (std::vector<TileChange>{{1, 3, 0, 0, 7}, {1, 3, 0, 7, 8}, {1, 3, 0, 8, 0}}));
}

// The last argument is the number of chunks, and it alone sets the length of the flag and list
// members; two cells with three chunks are accepted as given. The settings can be read back
// unchanged from the layer.
TEST(TileLayerTest, ANewLayerIsDirtyEverywhereWithNothingGenerated) {
    const TileLayer layer =
        TileLayer::create({"ground", quillon_collision::CollisionLayers{4, 1}, 0.5f, -2, false, true, true}, {1, 2}, 3);
    EXPECT_EQ(layer.name, "ground");
    EXPECT_EQ(layer.cells, (std::vector<std::uint16_t>{1, 2}));
    EXPECT_EQ(layer.render_dirty, std::vector<bool>(3, true));
    EXPECT_EQ(layer.collider_dirty, std::vector<bool>(3, true));
    EXPECT_EQ(layer.chunk_colliders, std::vector<std::vector<Entity>>(3));
    EXPECT_EQ(layer.animated_cells, std::vector<std::vector<std::uint32_t>>(3));
    EXPECT_EQ(layer.settings(),
              (TileLayerSettings{"ground", quillon_collision::CollisionLayers{4, 1}, 0.5f, -2, false, true, true}));
}

// Records every `TileChanged` as it arrives.
struct Recorder {
    static constexpr std::string_view type_path = "quillon_tilemap::map::Recorder";
    std::vector<TileChanged> events;
};

// The second map is written first, yet its event comes last: queues are announced map by map, and
// within a map in the order of the writes. The repeated tile 2 queues nothing, so three events
// remain.
TEST(DrainTileEvents, AnnouncesEveryQueuedChangeOnceMapByMap) {
    World world;
    world.insert_resource(Recorder{});
    world.add_observer<TileChanged>("record", [](World& w, const quillon_ecs::Trigger<TileChanged>& t) {
        w.resource_mut<Recorder>().events.push_back(t.event);
    });
    const Entity first = world.spawn(make_map(4, 4, 4));
    const Entity second = world.spawn(make_map(4, 4, 4));
    world.get_mut<TileMap>(second)->set_tile(0, 1, 1, 3);
    world.get_mut<TileMap>(first)->set_tile(0, 0, 0, 1);
    world.get_mut<TileMap>(first)->set_tile(0, 0, 0, 2);
    world.get_mut<TileMap>(first)->set_tile(0, 0, 0, 2);  // no change
    drain_tile_events(world);
    EXPECT_EQ(world.resource<Recorder>().events,
              (std::vector<TileChanged>{{first, 0, 0, 0, 0, 1}, {first, 0, 0, 0, 1, 2}, {second, 0, 1, 1, 0, 3}}));
    EXPECT_TRUE(world.get<TileMap>(first)->pending_changes.empty());
    drain_tile_events(world);
    EXPECT_EQ(world.resource<Recorder>().events.size(), 3u) << "each change is announced once";
}

// All queues are emptied before the first event is sent, so a write made by an observer lands in a
// fresh queue. It is announced by the next run and does not extend the current one.
TEST(DrainTileEvents, AWriteByAnObserverWaitsForTheNextRun) {
    World world;
    world.insert_resource(Recorder{});
    world.add_observer<TileChanged>("echo", [](World& w, const quillon_ecs::Trigger<TileChanged>& t) {
        w.resource_mut<Recorder>().events.push_back(t.event);
        TileMap& map = *w.get_mut<TileMap>(t.event.map);
        EXPECT_TRUE(map.pending_changes.empty()) << "observers see drained queues";
        // The observer writes only in answer to tile 1. Its own write sets tile 9, so the exchange
        // ends after one echo.
        if (t.event.new_tile == 1) map.set_tile(0, 1, 0, 9);
    });
    const Entity map = world.spawn(make_map(2, 1, 2));
    world.get_mut<TileMap>(map)->set_tile(0, 0, 0, 1);
    drain_tile_events(world);
    ASSERT_EQ(world.resource<Recorder>().events.size(), 1u);
    drain_tile_events(world);
    EXPECT_EQ(world.resource<Recorder>().events,
              (std::vector<TileChanged>{{map, 0, 0, 0, 0, 1}, {map, 0, 1, 0, 0, 9}}));
}

// Change ticks tell whether the system touched a map. The world's tick is advanced before each
// run, since a write within the same tick would look the same as no write.
TEST(DrainTileEvents, MarksAMapChangedOnlyInTheRunThatDrainsIt) {
    World world;
    const Entity map = world.spawn(make_map(2, 2, 2));
    const Entity despawned = world.spawn(make_map(2, 2, 2));
    world.get_mut<TileMap>(despawned)->set_tile(0, 0, 0, 4);
    world.despawn(despawned);  // its change goes with it
    world.get_mut<TileMap>(map)->set_tile(0, 1, 1, 2);
    // Reads the tick through the component's bookkeeping, without asking for mutable access to the
    // map, so that looking does not count as a change.
    const auto changed_tick = [&] { return world.component_ticks<TileMap>(map)->changed; };
    const quillon_ecs::Tick written = changed_tick();
    world.increment_change_tick();
    drain_tile_events(world);
    const quillon_ecs::Tick drained = changed_tick();
    EXPECT_NE(drained, written) << "draining marks the map changed";
    world.increment_change_tick();
    drain_tile_events(world);
    EXPECT_EQ(changed_tick(), drained) << "a map with nothing queued is not touched";
}

// The answer is false both for a map whose flag is not set and for an entity without any tile map,
// so callers need not check for the component first.
TEST(TileMapTest, APendingBaseRebuildIsTheFlagOfTheEntitysMap) {
    World world;
    TileMap loaded = make_map(1, 1, 1);
    loaded.needs_rebuild = true;
    const Entity pending = world.spawn(std::move(loaded));
    const Entity done = world.spawn(make_map(1, 1, 1));
    const Entity other = world.spawn(quillon_collision::CollisionLayers{});
    EXPECT_TRUE(is_pending_base_rebuild(world, pending));
    EXPECT_FALSE(is_pending_base_rebuild(world, done));
    EXPECT_FALSE(is_pending_base_rebuild(world, other));
}

}  // namespace
}  // namespace quillon_tilemap::map
