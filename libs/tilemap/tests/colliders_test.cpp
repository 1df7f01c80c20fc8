// Colliders from tiles: the row-run merge of small maps, and the system that keeps the
// collider entities of stale chunks in step.
#include "quillon_tilemap/colliders.hpp"

#include "tilemap_fixture.hpp"

#include "quillon_test/log_capture.hpp"

#include <quillon_collision/components.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_ecs/hierarchy.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_ecs/world.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quillon_tilemap::colliders {
namespace {

using quillon_ecs::Entity;
using quillon_ecs::World;
using testing::cells_of;
using testing::make_map;
using testing::solid_tiles;
using testing::tilesets_with;

// Shapes of layer 0 alone, for one chunk, so each case below can be written as a plain list of
// centres and half extents. Unless a test brings its own tile set, tile 1 is the solid one and
// other numbers build nothing.
std::vector<ColliderShape> shapes_of(const map::TileMap& map, std::uint32_t chunk = 0,
                                     const set::TileSet& tileset = solid_tiles({1})) {
    return tile_collider_shapes(map, tilesets_with(tileset), 0, chunk);
}

// Solid cells are first joined along a row, and a run then grows downwards only while the next row
// repeats exactly the same columns. For the three by two block, columns 2 to 4 span x 32..80 and
// rows 1 to 2 span y 16..48, which gives centre (56, 32) and half extents (24, 16). The expected
// lists are compared in order, so the order in which rectangles are emitted is checked too.
TEST(TileColliderShapes, MergesRowRunsIntoRectangles) {
    struct Case {
        const char* name;
        std::vector<std::uint16_t> cells;
        std::vector<ColliderShape> shapes;
    };
    // Each shape is written as its centre in pixels and then its half extents, with tiles 16
    // pixels wide and high. In the L, row 0 covers three columns and row 1 only one, so the widths
    // differ and row 1 becomes its own 16 by 16 box centred at (8, 24).
    const Case cases[] = {
        {"a block of three by two", cells_of({"......", "..111.", "..111.", "......"}), {{{56, 32}, {24, 16}}}},
        {"an L closes its long arm first",
         cells_of({"111...", "1.....", "......", "......"}),
         {{{24, 8}, {24, 8}}, {{8, 24}, {8, 8}}}},
        {"equal runs apart",
         cells_of({"11....", "......", "11....", "......"}),
         {{{16, 8}, {16, 8}}, {{16, 40}, {16, 8}}}},
        {"a narrower run starts anew",
         cells_of({"1111..", "1111..", "11....", "......"}),
         {{{32, 16}, {32, 16}}, {{16, 40}, {16, 8}}}},
        {"two runs in one row",
         cells_of({"11.11.", "......", "......", "......"}),
         {{{16, 8}, {16, 8}}, {{64, 8}, {16, 8}}}},
        {"nothing solid", cells_of({"......", "......", "......", "......"}), {}},
        {"only unknown and empty tiles", cells_of({"2.2...", "......", "......", "......"}), {}},
    };
    // The chunk size of 16 exceeds both map sides, so every case lies in a single chunk and chunk
    // borders play no part here.
    for (const Case& c : cases) EXPECT_EQ(shapes_of(make_map(6, 4, 16, {c.cells})), c.shapes) << c.name;
}

// Four solid tiles in row 0 straddle the border at column 16. Chunk 0 keeps columns 14 and 15, x
// 224..256 with centre 240; chunk 1 takes columns 16 and 17, x 256..288 with centre 272. Because
// no shape spans two chunks, one chunk can be rebuilt without touching its neighbours.
TEST(TileColliderShapes, ARectangleNeverCrossesAChunk) {
    std::vector<std::uint16_t> cells(20 * 2, 0);
    for (std::uint32_t x = 14; x <= 17; ++x) cells[x] = 1;
    const map::TileMap map = make_map(20, 2, 16, {cells});
    EXPECT_EQ(shapes_of(map, 0), (std::vector<ColliderShape>{{{240, 8}, {16, 8}}}));
    EXPECT_EQ(shapes_of(map, 1), (std::vector<ColliderShape>{{{272, 8}, {16, 8}}}));

    const map::TileMap full = make_map(4, 4, 4, {std::vector<std::uint16_t>(16, 1)});
    EXPECT_EQ(shapes_of(full), (std::vector<ColliderShape>{{{32, 32}, {32, 32}}})) << "a solid chunk is one collider";
}

// An isometric run is boxed by the centres of its first and last cells, widened by half a tile on
// each side. For 111. the centres are (128, 16) and (192, 48), a span of 64 by 32; half of that
// plus half a 64 by 32 tile gives (64, 32).
TEST(TileColliderShapes, IsometricBoxesSpanTheCornerCentres) {
    const auto iso = [](std::vector<std::uint16_t> cells) {
        map::TileMap map = make_map(4, 4, 4, {std::move(cells)}, 32, map::TileOrientation::Isometric);
        // The tile size is replaced before the shapes are asked for, because these cases need a
        // tile twice as wide as high.
        map.tile = {64, 32};
        return shapes_of(map);
    };
    // Drops the centres, so that the extents can be compared alone; the centre is checked once,
    // for the single cell.
    const auto halves = [](const std::vector<ColliderShape>& shapes) {
        std::vector<std::array<float, 2>> out;
        for (const ColliderShape& s : shapes) out.push_back(s.half_extents);
        return out;
    };
    using H = std::vector<std::array<float, 2>>;
    const auto single = iso(cells_of({"....", ".1..", "....", "...."}));
    EXPECT_EQ(halves(single), (H{{32, 16}}));
    // Cell (1, 1) of a 4-high iso map: centre (32 + (1 - 1 + 3) * 32, 16 + 2 * 16).
    EXPECT_EQ(single[0].center, (std::array<float, 2>{128, 48}));
    EXPECT_EQ(halves(iso(cells_of({"111.", "....", "....", "...."}))), (H{{64, 32}}));
    // Cells (0, 0) and (1, 1) both have their centre at x 128, so the box stays one tile wide,
    // while y 16 and 48 make it two half tiles taller: half extents (32, 32).
    EXPECT_EQ(halves(iso(cells_of({"11..", "11..", "....", "...."}))), (H{{32, 32}}))
        << "only the first and last cells' centres span the box";
}

// A tile counts as solid when either its own entry or the autotile group it belongs to says so.
// Tiles 2 and 3 come from the group and merge into one box over x 0..32; tile 0 is skipped
// whatever its entry says, and tile 4 has neither an entry nor a group.
TEST(TileColliderShapes, SolidityComesFromTheTileOrItsGroup) {
    set::TileSet tileset = solid_tiles({});
    tileset.autotiles["wall"] = set::AutotileDef{{2, 3}, set::Neighborhood::Four, false, true, {}, 2};
    tileset.tiles[3].solid = false;  // own props say not solid; the group is
    tileset.tiles[0].solid = true;   // never counts for empty cells
    const map::TileMap map = make_map(4, 1, 4, {{2, 3, 0, 4}});
    EXPECT_EQ(shapes_of(map, 0, tileset), (std::vector<ColliderShape>{{{16, 8}, {16, 8}}}));
}

// Both lookups that can fail give an empty list and no error: a tile set that is not loaded, and
// layer number 1 on a map that has only layer 0.
TEST(TileColliderShapes, NoneWithoutALoadedTileSetOrLayer) {
    const map::TileMap map = make_map(2, 1, 2, {{1, 1}});
    EXPECT_TRUE(tile_collider_shapes(map, set::TileSets{}, 0, 0).empty());
    EXPECT_TRUE(tile_collider_shapes(map, tilesets_with(solid_tiles({1})), 1, 0).empty());
}

// A world with the loaded tile set, and a map spawned into it.
struct ColliderScene {
    World world;
    ColliderScene() { world.insert_resource(tilesets_with(solid_tiles({1}))); }
    Entity spawn(map::TileMap map) { return world.spawn(std::move(map)); }
    // The result of get_mut is dereferenced unchecked, so the entity must be alive and carry a
    // tile map. Tests call this anew after each sync and do not hold on to the reference.
    map::TileMap& map(Entity e) { return *world.get_mut<map::TileMap>(e); }
    // Finds colliders by their marker component and not through the chunk lists of a map, so
    // strays that no map lists any more are counted as well. Sorting makes comparisons independent
    // of the order the query visits entities in.
    std::vector<Entity> colliders() {
        std::vector<Entity> out;
        quillon_ecs::QueryState<Entity, quillon_ecs::With<TileCollider>> query;
        query.for_each(world, [&](Entity e) { out.push_back(e); });
        std::sort(out.begin(), out.end());
        return out;
    }
};

map::TileMap collision_map(std::vector<std::uint16_t> cells, std::uint32_t width = 4, std::uint32_t chunk = 2) {
    // The height is worked out before the cells are moved into the map on the next line. The
    // number of cells has to be a multiple of the width, since the division drops a remainder.
    const auto height = static_cast<std::uint32_t>(cells.size()) / width;
    map::TileMap map = make_map(width, height, chunk, {std::move(cells)});
    // A layer gets colliders only when this flag is set, as the two-layer test below shows.
    map.layers[0].collision = true;
    return map;
}

// The 4 by 2 map with chunk size 2 has two chunks side by side. The left one is wholly solid and
// yields one collider, the right one is empty and yields none, yet both end with their stale flag
// cleared.
TEST(SyncTileColliders, SpawnsChildCollidersWithTheFiveComponents) {
    ColliderScene s;
    map::TileMap built = collision_map(cells_of({"11..", "11.."}));
    const Entity map = s.spawn(std::move(built));
    sync_tile_colliders(s.world);
    const std::vector<Entity> colliders = s.map(map).layers[0].chunk_colliders[0];
    ASSERT_EQ(colliders.size(), 1u);
    const Entity collider = colliders[0];
    // The five are the marker with map and layer, the parent link, the transform, the collider and
    // its collision layers. Each is checked by value below, so the count guards against a sixth.
    EXPECT_EQ(s.world.entity_components(collider).size(), 5u);
    EXPECT_EQ(*s.world.get<TileCollider>(collider), (TileCollider{map, 0}));
    EXPECT_EQ(s.world.get<quillon_ecs::ChildOf>(collider)->parent, map);
    // The centre of the rectangle goes into the transform and the collider's own offset stays
    // zero; using both would shift the shape twice.
    EXPECT_EQ(*s.world.get<quillon_core::transform::Transform2d>(collider),
              (quillon_core::transform::Transform2d{{16, 16}, 0, {1, 1}}));
    EXPECT_EQ(*s.world.get<quillon_collision::Collider>(collider),
              (quillon_collision::Collider{quillon_collision::shape::Rect{{16, 16}}, {0, 0}, 0}));
    // This layer names no collision layers of its own, so the collider gets membership 1 and a
    // mask with all 32 bits set.
    EXPECT_EQ(*s.world.get<quillon_collision::CollisionLayers>(collider),
              (quillon_collision::CollisionLayers{1, 0xFFFF'FFFFu}));
    EXPECT_EQ(s.map(map).layers[0].collider_dirty, std::vector<bool>(2, false));
    EXPECT_TRUE(s.map(map).layers[0].chunk_colliders[1].empty()) << "a chunk without solid tiles has none";
}

// Both layers hold the same solid tiles, but only layer 0 has collision switched on. Its two tiles
// merge, so exactly one collider exists in the whole world.
TEST(SyncTileColliders, TakesTheLayersCollisionLayersAndSkipsLayersWithoutCollision) {
    ColliderScene s;
    map::TileMap built = make_map(2, 1, 2, {{1, 1}, {1, 1}});
    built.layers[0].collision = true;
    built.layers[0].collision_layers = quillon_collision::CollisionLayers{4, 1};
    const Entity map = s.spawn(std::move(built));
    sync_tile_colliders(s.world);
    ASSERT_EQ(s.colliders().size(), 1u);
    EXPECT_EQ(*s.world.get<quillon_collision::CollisionLayers>(s.colliders()[0]),
              (quillon_collision::CollisionLayers{4, 1}));
    EXPECT_EQ(s.map(map).layers[1].collider_dirty, std::vector<bool>{false}) << "flags consumed all the same";
}

// The right chunk starts with column 3 solid in both rows, one rectangle. Filling cell (2, 0)
// makes row 0 two tiles wide while row 1 stays one wide, so the runs no longer match and two
// colliders replace the old one. The left chunk keeps the very same entity.
TEST(SyncTileColliders, ATileChangeReplacesOnlyItsChunkOnItsLayer) {
    ColliderScene s;
    const Entity map = s.spawn(collision_map(cells_of({"1..1", "1..1"})));
    sync_tile_colliders(s.world);
    const Entity left = s.map(map).layers[0].chunk_colliders[0][0];
    const Entity right = s.map(map).layers[0].chunk_colliders[1][0];
    s.map(map).set_tile(0, 2, 0, 1);
    sync_tile_colliders(s.world);
    EXPECT_EQ(s.map(map).layers[0].chunk_colliders[0], std::vector<Entity>{left});
    EXPECT_FALSE(s.world.contains(right));
    ASSERT_EQ(s.map(map).layers[0].chunk_colliders[1].size(), 2u) << "(2..4, row 0) and (3, row 1)";
    EXPECT_EQ(s.colliders().size(), 3u);
    sync_tile_colliders(s.world);
    EXPECT_EQ(s.colliders().size(), 3u) << "nothing stale, nothing rebuilt";
}

TEST(SyncTileColliders, WithoutTileSetsNothingIsBuiltOrRemoved) {
    ColliderScene s;
    const Entity map = s.spawn(collision_map(cells_of({"11..", "...."})));
    sync_tile_colliders(s.world);
    const std::vector<Entity> before = s.colliders();
    // The first sync consumed the flags, so they are raised again to give the second one a reason
    // to work if it got that far.
    s.map(map).layers[0].collider_dirty.assign(2, true);
    s.world.remove_resource<set::TileSets>();
    // With no layers left, the collider's layer is gone and a sweep would remove it. That it
    // survives shows the system stops before the sweep when the tile set resource is absent.
    s.world.get_mut<map::TileMap>(map)->layers.clear();
    sync_tile_colliders(s.world);
    EXPECT_EQ(s.colliders(), before) << "not even the sweep runs";
}

// Here the resource exists but holds no tile sets, unlike the test above. The stale chunk is
// rebuilt from an empty list of shapes, so its old collider goes and nothing takes its place.
TEST(SyncTileColliders, AMapWhoseTileSetIsGoneLosesItsColliders) {
    ColliderScene s;
    const Entity map = s.spawn(collision_map(cells_of({"11..", "...."})));
    sync_tile_colliders(s.world);
    ASSERT_EQ(s.colliders().size(), 1u);
    s.world.insert_resource(set::TileSets{});
    for (map::TileLayer& layer : s.map(map).layers) layer.mark_all_dirty();
    sync_tile_colliders(s.world);
    EXPECT_TRUE(s.colliders().empty());
}

// The chunk list still names the despawned entity, so the rebuild tries to despawn it again, logs
// one warning and carries on. The new tile at (0, 1) forms a one-wide run under the two-wide one,
// hence two new colliders.
TEST(SyncTileColliders, AColliderDespawnedByHandIsSkippedWithTheFrameworksWarning) {
    ColliderScene s;
    const Entity map = s.spawn(collision_map(cells_of({"11..", "...."})));
    sync_tile_colliders(s.world);
    const Entity gone = s.map(map).layers[0].chunk_colliders[0][0];
    s.world.despawn(gone);
    s.map(map).set_tile(0, 0, 1, 1);
    // Capturing starts after the despawn by hand, so the only line expected is the one the sync
    // causes.
    quillon_test::LogCapture log;
    sync_tile_colliders(s.world);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"WARN quillon_ecs despawn called for entity " +
                                                   fmt::format("{}", gone) + ", which does not exist"}));
    EXPECT_EQ(s.map(map).layers[0].chunk_colliders[0].size(), 2u);
}

// Three colliders exist at first: one on each layer of the first map and one on the other map. One
// then loses its layer and one its map component, although both map entities stay alive, so
// despawning with the parent cannot account for their removal.
TEST(SyncTileColliders, SweepsCollidersWhoseMapOrLayerIsGone) {
    ColliderScene s;
    map::TileMap two = make_map(2, 1, 2, {{1, 1}, {1, 0}});
    two.layers[0].collision = two.layers[1].collision = true;
    const Entity map = s.spawn(std::move(two));
    const Entity other = s.spawn(collision_map(cells_of({"1..."}), 4, 4));
    sync_tile_colliders(s.world);
    ASSERT_EQ(s.colliders().size(), 3u);
    const Entity kept = s.map(map).layers[0].chunk_colliders[0][0];
    map::TileMap fewer = make_map(2, 1, 2, {{1, 1}});
    // The replacement map takes over the surviving collider by hand, and the cleared flag below
    // keeps its chunk from being rebuilt, which would exchange that entity for a new one.
    fewer.layers[0].chunk_colliders[0] = {kept};
    fewer.layers[0].collider_dirty = {false};
    s.world.insert(map, std::move(fewer));
    s.world.remove<map::TileMap>(other);
    sync_tile_colliders(s.world);
    EXPECT_EQ(s.colliders(), std::vector<Entity>{kept});
}

// The colliders are children of the map, so they go at once with its despawn, before any sync
// runs. The second sync checks that nothing comes back.
TEST(SyncTileColliders, DespawningTheMapTakesItsColliders) {
    ColliderScene s;
    const Entity map = s.spawn(collision_map(cells_of({"1..1", "...."})));
    sync_tile_colliders(s.world);
    s.world.despawn(map);
    EXPECT_TRUE(s.colliders().empty());
    sync_tile_colliders(s.world);
    EXPECT_TRUE(s.colliders().empty());
}

}  // namespace
}  // namespace quillon_tilemap::colliders
