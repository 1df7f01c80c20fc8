// Drawing tile maps into the render scene's tile-map list: which maps and layers are drawn,
// the records of a chunk, incremental rebuilds, animation, transforms and chunk boxes.
#include "quillon_tilemap/render.hpp"

#include "tilemap_fixture.hpp"

#include <quillon_base/panic.hpp>
#include <quillon_core/time.hpp>
#include <quillon_ecs/world.hpp>
#include <quillon_render/scene.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace quillon_tilemap::render {
namespace {

using quillon_core::transform::GlobalTransform2d;
using quillon_core::transform::InheritedVisibility;
using quillon_core::transform::Transform2d;
using quillon_core::transform::Visibility;
using quillon_ecs::Entity;
using quillon_ecs::World;
using quillon_render::RenderScene;
using quillon_render::atlas::PixelRect;
using quillon_render::batch::SpriteDraw;
using quillon_render::tilemap::TileMapDraw;
using testing::make_map;

// A world with a 64 × 64 texture "tiles" cut into 16 × 16 tiles (4 columns), the loaded
// tile set and the simulation clock.
struct RenderedScene {
    World world;
    quillon_render::atlas::TextureHandle texture;

    RenderedScene() {
        // The texture is registered while the scene is still a local, because insert_resource
        // takes the scene by move. The handle is kept so that the expected records can name the
        // same texture.
        RenderScene scene;
        texture = scene.assets.atlas.register_texture("tiles", 64, 64, quillon::Bytes(64 * 64 * 4, 255)).value();
        world.insert_resource(std::move(scene));
        set::TileSet tileset;
        tileset.texture = "tiles";
        tileset.tile = {16, 16};
        // Tile 5 animates: two ticks of itself, then tile 6 with a duration of 0. The animation
        // test relies on that zero to show that such a frame still lasts one tick.
        tileset.tiles[5].frames = {{5, 2}, {6, 0}};
        // The 4 is the column count and the 64 the texture height, as 64 / 16 gives 4 in each
        // direction. Tile ids start at 1, because 0 is an empty cell, so ids 1 to 16 lie inside
        // the texture.
        world.insert_resource(testing::tilesets_with(std::move(tileset), 4, 64));
        world.insert_resource(quillon_core::time::SimulationTime{});
    }
    Entity spawn(map::TileMap map, Transform2d transform = {}) { return world.spawn(std::move(map), transform); }
    // This refers to the scene's live list, which render_tile_maps changes, so the tests ask again
    // after each render instead of keeping references to entries.
    const std::vector<TileMapDraw>& draws() { return world.resource<RenderScene>().tile_maps; }
    // The pointer is dereferenced unchecked, so the entity must still carry a TileMap.
    map::TileMap& map(Entity e) { return *world.get_mut<map::TileMap>(e); }
    void at_tick(std::uint64_t tick) { world.resource_mut<quillon_core::time::SimulationTime>().tick = tick; }
};

// Builds the expected draw record of an unrotated tile. x and y are the tile's centre, matching
// the origin of 0.5, and fields not set here keep SpriteDraw's defaults.
SpriteDraw record(quillon_render::atlas::TextureHandle texture, float x, float y, PixelRect rect, float size = 16,
                  float alpha = 1, std::int32_t layer = 0) {
    SpriteDraw d;
    d.texture = texture;
    d.color = {1, 1, 1, alpha};
    d.position = {x, y};
    d.size = {size, size};
    d.origin = {0.5f, 0.5f};
    d.layer = layer;
    d.rect = rect;
    return d;
}

TEST(RenderTileMaps, DrawsEachChunkOfAVisibleLayer) {
    RenderedScene s;
    // The cells are row by row: 1 0 6 above 0 0 2. With chunks of 2 × 2, three columns need two
    // chunks and two rows need one, so the right chunk holds only column 2.
    map::TileMap built = make_map(3, 2, 2, {{1, 0, 6, 0, 0, 2}});
    built.layers[0].opacity = 0.5f;
    built.layers[0].render_layer = 4;
    const Entity map = s.spawn(std::move(built), Transform2d{{100, 10}, 0, {1, 1}});
    render_tile_maps(s.world);
    ASSERT_EQ(s.draws().size(), 1u);
    const TileMapDraw& draw = s.draws()[0];
    EXPECT_EQ(draw.map, map.to_bits());
    EXPECT_EQ(draw.map_layer, 0u);
    EXPECT_EQ(draw.layer, 4);
    ASSERT_EQ(draw.chunks.size(), 2u);
    // Cell (0, 0) has its centre at (8, 8), and the map's translation (100, 10) moves it to (108,
    // 18). The three zero cells of this chunk leave no records.
    EXPECT_EQ(draw.chunks[0].tiles, (std::vector<SpriteDraw>{record(s.texture, 108, 18, {0, 0, 16, 16}, 16, 0.5f, 4)}));
    // Column 2 has its centre at 2 × 16 + 8 + 100 = 140. Tile 6 is index 5, which is column 1 and
    // row 1 of the texture, hence the rect at (16, 16); tile 2 is index 1, hence (16, 0).
    EXPECT_EQ(draw.chunks[1].tiles,
              (std::vector<SpriteDraw>{record(s.texture, 140, 18, {16, 16, 16, 16}, 16, 0.5f, 4),
                                       record(s.texture, 140, 34, {16, 0, 16, 16}, 16, 0.5f, 4)}));
    EXPECT_TRUE(draw.chunks[0].animated.empty());
    // Bounds are min x, min y, max x, max y in world space. They span the whole chunk, including
    // its empty cells.
    EXPECT_EQ(draw.chunks[0].bounds, (std::array<float, 4>{100, 10, 132, 42}));
    EXPECT_EQ(draw.chunks[1].bounds, (std::array<float, 4>{132, 10, 148, 42})) << "the right chunk is one column wide";
    // Drawing a layer clears its render marks; a mark left set would rebuild that chunk again in
    // the next frame.
    EXPECT_EQ(s.map(map).layers[0].render_dirty, std::vector<bool>(2, false));
}

TEST(RenderTileMaps, WhichMapsAndLayersAreDrawn) {
    // The has_ flags and the two transform flags decide whether a component is inserted at all.
    // inherited and hidden are only the values and mean nothing without their has_ flag.
    struct Case {
        const char* name;
        bool inherited, has_inherited, hidden, has_visibility, global, local;
        bool drawn;
    };
    // The rows fix the precedence: InheritedVisibility decides when it is present, Visibility
    // counts only without it, and a map with neither is visible. Either kind of transform is
    // enough for a position, but one of them is required.
    const Case cases[] = {
        {"no visibility components", false, false, false, false, false, true, true},
        {"hidden but inherited visible", true, true, true, true, false, true, true},
        {"inherited invisible", false, true, false, true, false, true, false},
        {"hidden without inherited", false, false, true, true, false, true, false},
        {"a world transform only", false, false, false, false, true, false, true},
        {"no transform", false, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        RenderedScene s;
        // Spawned through the world directly, because RenderedScene::spawn adds a Transform2d and
        // would spoil the cases without one.
        const Entity map = s.world.spawn(make_map(1, 1, 1, {{1}}));
        if (c.has_inherited) s.world.insert(map, InheritedVisibility{c.inherited});
        if (c.has_visibility) s.world.insert(map, c.hidden ? Visibility::Hidden : Visibility::Visible);
        if (c.global) s.world.insert(map, GlobalTransform2d{});
        if (c.local) s.world.insert(map, Transform2d{});
        render_tile_maps(s.world);
        EXPECT_EQ(s.draws().size(), c.drawn ? 1u : 0u) << c.name;
    }

    RenderedScene s;
    // Four identical layers, of which all but the first are disabled in a different way each, so
    // the one remaining entry must be layer 0.
    std::vector<std::vector<std::uint16_t>> layers{{1}, {1}, {1}, {1}};
    map::TileMap built = make_map(1, 1, 1, layers);
    built.layers[1].opacity = 0.0f;
    built.layers[2].visible = false;
    built.layers[3].cells.clear();
    s.spawn(std::move(built));
    render_tile_maps(s.world);
    ASSERT_EQ(s.draws().size(), 1u) << "transparent, hidden and empty layers are not drawn";
    EXPECT_EQ(s.draws()[0].map_layer, 0u);
}

TEST(RenderTileMaps, EntriesLeaveWithTheirMapAndComeBackWhole) {
    RenderedScene s;
    const Entity map = s.spawn(make_map(2, 1, 1, {{1, 2}}));
    render_tile_maps(s.world);
    ASSERT_EQ(s.draws().size(), 1u);
    s.world.remove<Transform2d>(map);
    render_tile_maps(s.world);
    EXPECT_TRUE(s.draws().empty()) << "a map without a position vanishes in that frame";
    s.world.insert(map, Transform2d{});
    // The position is back but the layer is now hidden, so the entry stays away for a second
    // reason.
    s.map(map).layers[0].visible = false;
    render_tile_maps(s.world);
    EXPECT_TRUE(s.draws().empty());
    // Writing the field marks no chunk dirty. The new entry therefore cannot rely on dirty marks
    // to get its records.
    s.map(map).layers[0].visible = true;
    render_tile_maps(s.world);
    ASSERT_EQ(s.draws().size(), 1u);
    EXPECT_EQ(s.draws()[0].chunks[1].tiles.size(), 1u) << "a new entry is filled completely, dirty or not";
    s.world.despawn(map);
    render_tile_maps(s.world);
    EXPECT_TRUE(s.draws().empty());
}

TEST(RenderTileMaps, OnlyDirtyChunksAreRebuilt) {
    RenderedScene s;
    const Entity map = s.spawn(make_map(2, 1, 1, {{1, 2}}));
    render_tile_maps(s.world);
    s.map(map).layers[0].cells = {3, 3};  // behind the renderer's back: no dirty mark
    // set_tile marks only the chunk of the cell it changes, here chunk 1, since each chunk is one
    // cell wide. Chunk 0 still shows tile 1 although its cell now holds 3.
    s.map(map).set_tile(0, 1, 0, 4);
    render_tile_maps(s.world);
    EXPECT_EQ(s.draws()[0].chunks[0].tiles[0].rect, (PixelRect{0, 0, 16, 16})) << "a clean chunk keeps its records";
    // Tile 4 is index 3, so its rect starts at 3 × 16 = 48.
    EXPECT_EQ(s.draws()[0].chunks[1].tiles[0].rect, (PixelRect{48, 0, 16, 16}));
}

TEST(RenderTileMaps, AnimatedTilesFollowTheSimulationTick) {
    RenderedScene s;
    const Entity map = s.spawn(make_map(2, 1, 2, {{5, 1}}));
    // The cycle is 2 + 1 = 3 ticks long: ticks 0 and 1 show tile 5, tick 2 shows tile 6, and tick
    // 3 wraps round to tile 5.
    const std::vector<std::uint16_t> expected{5, 5, 6, 5};
    for (std::uint64_t tick = 0; tick < expected.size(); ++tick) {
        s.at_tick(tick);
        render_tile_maps(s.world);
        const auto& chunk = s.draws()[0].chunks[0];
        ASSERT_EQ(chunk.animated.size(), 1u);
        // Tile 5 is index 4, column 0 of row 1, and tile 6 is column 1 of the same row. That is
        // why only x changes and y stays 16.
        const std::uint32_t column = (expected[tick] - 1u) % 4;
        EXPECT_EQ(chunk.animated[0].rect, (PixelRect{column * 16, 16, 16, 16})) << "tick " << tick;
        EXPECT_EQ(chunk.tiles.size(), 1u) << "the static tile stays";
    }
    EXPECT_EQ(s.map(map).layers[0].animated_cells[0], std::vector<std::uint32_t>{0});
    EXPECT_EQ(s.map(map).layers[0].cells[0], 5) << "drawing never changes the cell";
}

TEST(RenderTileMaps, TransformsPlaceScaleMirrorAndTurnTheTiles) {
    RenderedScene s;
    // The map's tile is 32 wide while the tile set cuts 16 × 16, so the size on screen and the
    // rect in the texture can be told apart.
    map::TileMap built = make_map(1, 1, 1, {{1}}, 32);
    s.spawn(std::move(built), Transform2d{{0, 0}, 0, {-1, 2}});
    render_tile_maps(s.world);
    const SpriteDraw& tile = s.draws()[0].chunks[0].tiles[0];
    EXPECT_EQ(tile.size, (std::array<float, 2>{-32, 64})) << "the map's tile, mirrored and scaled";
    EXPECT_EQ(tile.rect, (PixelRect{0, 0, 16, 16})) << "the tile set's tile";
    // The centre (16, 16) times the scale (-1, 2) gives (-16, 32).
    EXPECT_EQ(tile.position, (std::array<float, 2>{-16, 32}));
    EXPECT_EQ(tile.rotation, 0.0f);
    // Mirroring turns the x range 0 to 32 into 0 to -32; the bounds are still ordered with the
    // smaller value first.
    EXPECT_EQ(s.draws()[0].chunks[0].bounds, (std::array<float, 4>{-32, 0, 0, 64}));

    RenderedScene turned;
    // The first four numbers are the columns of a quarter turn and the last two the translation.
    // The centre (8, 8) turns to (-8, 8) and moves by 5 to (-3, 8).
    turned.world.spawn(make_map(1, 1, 1, {{1}}), GlobalTransform2d{0, 1, -1, 0, 5, 0});
    render_tile_maps(turned.world);
    const SpriteDraw& quarter = turned.draws()[0].chunks[0].tiles[0];
    EXPECT_FLOAT_EQ(quarter.rotation, 1.5707964f);
    EXPECT_EQ(quarter.position, (std::array<float, 2>{-3, 8}));
    EXPECT_EQ(quarter.size, (std::array<float, 2>{16, 16}));
}

TEST(RenderTileMaps, AMovedMapIsDirtyEverywhereEvenInLayersNotDrawn) {
    RenderedScene s;
    map::TileMap built = make_map(2, 1, 1, {{1, 1}, {1, 1}});
    built.layers[1].visible = false;
    const Entity map = s.world.spawn(std::move(built), GlobalTransform2d{});
    render_tile_maps(s.world);
    // Both lists are cleared by hand so that a mark seen later can only come from the render call
    // that follows.
    for (map::TileLayer& layer : s.map(map).layers) {
        layer.render_dirty.assign(2, false);
        layer.collider_dirty.assign(2, false);
    }
    render_tile_maps(s.world);
    EXPECT_EQ(s.map(map).layers[1].collider_dirty, std::vector<bool>(2, false)) << "an unmoved map stays clean";
    // Only the transform changes, not a cell. Colliders lie in world space, so moving the map
    // outdates them in each layer, drawn or not.
    s.world.get_mut<GlobalTransform2d>(map)->tx = 3;
    render_tile_maps(s.world);
    EXPECT_EQ(s.map(map).layers[0].collider_dirty, std::vector<bool>(2, true));
    EXPECT_EQ(s.map(map).layers[1].collider_dirty, std::vector<bool>(2, true));
    EXPECT_EQ(s.map(map).layers[1].render_dirty, std::vector<bool>(2, true)) << "only drawn layers are redrawn";
    // The visible layer was marked as well, but drawing it in the same call cleared its render
    // marks again. Its collider marks remain because rendering does not consume them.
    EXPECT_EQ(s.map(map).layers[0].render_dirty, std::vector<bool>(2, false));
    EXPECT_EQ(s.draws()[0].chunks[0].tiles[0].position, (std::array<float, 2>{11, 8}));
}

TEST(RenderTileMaps, TilesOutsideTheTextureAndUnknownSetsDrawNothing) {
    RenderedScene s;
    // Tile 16 is index 15, the last cell of the texture at column 3 and row 3. Tile 17 would start
    // at y = 64, just below the texture.
    s.spawn(make_map(2, 1, 1, {{16, 17}}));  // tile 17 is row 4 of a 4-row texture
    render_tile_maps(s.world);
    EXPECT_EQ(s.draws()[0].chunks[0].tiles.size(), 1u);
    // The chunk keeps its place in the entry and merely has no records, so chunk indices do not
    // shift.
    EXPECT_TRUE(s.draws()[0].chunks[1].tiles.empty());

    RenderedScene unknown;
    map::TileMap built = make_map(1, 1, 1, {{1}});
    // Without a resolved tile set the whole map gets no entry, unlike a single bad tile, which
    // only loses its record.
    built.tileset.resolved.reset();
    unknown.spawn(std::move(built));
    render_tile_maps(unknown.world);
    EXPECT_TRUE(unknown.draws().empty());
}

TEST(RenderTileMaps, MissingResources) {
    RenderedScene s;
    s.spawn(make_map(1, 1, 1, {{1}}));
    s.world.remove_resource<set::TileSets>();
    render_tile_maps(s.world);
    EXPECT_TRUE(s.draws().empty());
    s.world.insert_resource(set::TileSets{});
    s.world.remove_resource<quillon_core::time::SimulationTime>();
    // An empty TileSets resource is enough to reach the clock check, so the missing clock panics
    // although this map has no loaded set to draw with.
    EXPECT_THROW(render_tile_maps(s.world), quillon::Panic);
    s.world.remove_resource<RenderScene>();
    render_tile_maps(s.world);  // without a scene nothing happens, not even the clock check
}

}  // namespace
}  // namespace quillon_tilemap::render
