/*
 * Checks how a list of TileMapDraw becomes instances and batches, and how such a list is kept in
 * order. build_tilemap_instances converts the tiles of each chunk against a rebuilt atlas, merges
 * neighbours that share a page and a layer, and drops chunks outside the view. The last tests
 * cover tile_map_draw_entry, which finds an entry or inserts a new one at its place.
 */
#include "quillon_render/tilemap.hpp"

#include "render_fixture.hpp"

#include <gtest/gtest.h>

#include <tuple>
#include <utility>
#include <vector>

namespace quillon_render::tilemap {
namespace {

using atlas::TextureAtlas;
using atlas::TextureHandle;
using batch::DrawBatch;
using batch::SpriteDraw;

struct Fixture {
    // A 14-pixel texture with 1 pixel of padding on each side fills a 16-pixel page, so the two
    // textures end up on pages 0 and 1. The atlas must stay declared first, as the handles are
    // registered in it during member initialisation.
    TextureAtlas atlas = TextureAtlas::create({.page_size = 16, .padding = 1, .max_pages = 4}).value();
    TextureHandle page0 = atlas.register_texture("a", 14, 14, testing::solid_pixels(14, 14, 255, 0, 0)).value();
    TextureHandle page1 = atlas.register_texture("b", 14, 14, testing::solid_pixels(14, 14, 0, 255, 0)).value();
    Fixture() { atlas::rebuild_atlas(atlas).value(); }
};

SpriteDraw tile(TextureHandle texture, float x = 0.0f) {
    SpriteDraw d;
    d.texture = texture;
    d.position = {x, 0.0f};
    d.size = {16.0f, 16.0f};
    d.layer = 99;                            // ignored: the draw's layer counts
    d.blend = batch::SpriteBlend::Additive;  // ignored: tiles are alpha blended
    return d;
}

// The bounds (min x, min y, max x, max y) are taken as given, not worked out from the tiles.
TileChunkDraw chunk(std::vector<SpriteDraw> tiles, std::array<float, 4> bounds, std::vector<SpriteDraw> animated = {}) {
    return {std::move(tiles), std::move(animated), bounds};
}

TEST(TileMapTest, DrawsLayersInOrderAndMergesPagesAcrossDraws) {
    Fixture f;
    struct Case {
        const char* name;
        std::vector<TileMapDraw> list;
        std::vector<DrawBatch> expected;
    };
    // A batch reads page, layer, first instance, end instance (exclusive). In the second case the
    // list is unsorted, and layer 1 still comes out first, as instances 0 to 1 on page 1.
    const Case cases[] = {
        {"empty", {}, {}},
        {"layer 3 listed before layer 1",
         {{{chunk({tile(f.page0)}, {0, 0, 16, 16})}, 1, 0, 3}, {{chunk({tile(f.page1)}, {0, 0, 16, 16})}, 2, 0, 1}},
         {{1, 1, 0, 1, false}, {0, 3, 1, 2, false}}},
        {"static first, then animated",
         {{{chunk({tile(f.page0), tile(f.page0)}, {0, 0, 32, 16}, {tile(f.page1)})}, 1, 0, 0}},
         {{0, 0, 0, 2, false}, {1, 0, 2, 3, false}}},
        {"one page across two draws of a layer",
         {{{chunk({tile(f.page0)}, {0, 0, 16, 16})}, 1, 0, 4}, {{chunk({tile(f.page0)}, {0, 0, 16, 16})}, 2, 0, 4}},
         {{0, 4, 0, 2, false}}},
    };
    for (const Case& c : cases) {
        TileMapInstances out;
        build_tilemap_instances(c.list, f.atlas, std::nullopt, out).value();
        EXPECT_EQ(out.batches, c.expected) << c.name;
        EXPECT_EQ(out.culled, 0u);
    }
}

TEST(TileMapTest, CullsWholeChunksOutsideTheView) {
    Fixture f;
    // Has the atlas's own identity but matches no registered texture, so converting it fails.
    // Success with the view below therefore means that the culled chunk was not converted.
    const TextureHandle stale{f.atlas.identity(), 7, 0};
    std::vector<TileMapDraw> list = {{{chunk({tile(f.page0)}, {-16, 0, 0, 16}),  // touches x = 0
                                       chunk({tile(stale), tile(stale), tile(stale)}, {-64, 0, -32, 16}),  // outside
                                       chunk({tile(f.page0)}, {0, 0, 16, 16})},
                                      1,
                                      0,
                                      0}};
    TileMapInstances out;
    build_tilemap_instances(list, f.atlas, std::array<float, 4>{0, 0, 100, 100}, out).value();
    // Counts chunks, not their three tiles. The first chunk ends at x = 0, where the view starts,
    // and touching is enough to be kept.
    EXPECT_EQ(out.culled, 1u);
    EXPECT_EQ(out.instances.size(), 2u);
    // Without a view the stale records are converted and fail.
    auto failed = build_tilemap_instances(list, f.atlas, std::nullopt, out);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().to_string(), "stale texture handle");
}

// (map, map layer, layer) of every entry, in list order.
std::vector<std::tuple<std::uint64_t, std::uint32_t, std::int32_t>> keys(const std::vector<TileMapDraw>& list) {
    std::vector<std::tuple<std::uint64_t, std::uint32_t, std::int32_t>> out;
    for (const TileMapDraw& entry : list) out.emplace_back(entry.map, entry.map_layer, entry.layer);
    return out;
}

// The third call meets an equal layer 2 and goes in behind it; the fourth, with layer 0, lands
// between -1 and 2.
TEST(TileMapDrawEntryTest, KeepsTheListInLayerOrderWithTiesInCreationOrder) {
    std::vector<TileMapDraw> list;
    tile_map_draw_entry(list, 1, 0, 2);
    tile_map_draw_entry(list, 1, 1, -1);
    tile_map_draw_entry(list, 2, 0, 2);
    tile_map_draw_entry(list, 3, 0, 0);
    EXPECT_EQ(keys(list), (std::vector<std::tuple<std::uint64_t, std::uint32_t, std::int32_t>>{
                              {1, 1, -1}, {3, 0, 0}, {1, 0, 2}, {2, 0, 2}}));
}

TEST(TileMapDrawEntryTest, FindsAnEntryByMapAndLayerWhateverItsDrawLayer) {
    std::vector<TileMapDraw> list;
    // The returned reference points into the vector, so it is used at once: a later insertion may
    // move the entries.
    tile_map_draw_entry(list, 7, 2, 5).chunks.resize(3);
    TileMapDraw& again = tile_map_draw_entry(list, 7, 2, -9);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(again.layer, 5) << "an existing entry keeps its layer";
    EXPECT_EQ(again.chunks.size(), 3u);
}

}  // namespace
}  // namespace quillon_render::tilemap
