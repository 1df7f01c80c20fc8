// Tile set lookups: groups, solidity, animation frames, the column count and source
// rectangles.
#include "quillon_tilemap/set.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace quillon_tilemap::set {
namespace {

using quillon_render::atlas::PixelRect;

// Shared by the group and solidity tests. Tile 6 is listed in both groups, and the groups are
// added in reverse order of name, so a lookup by insertion order would give other results than one
// by name.
TileSet grouped_set() {
    TileSet tileset;
    tileset.tile = {16, 16};
    tileset.autotiles["b_walls"] = AutotileDef{.members = {5, 6}, .solid = true};
    tileset.autotiles["a_water"] = AutotileDef{.members = {6, 7}};
    tileset.tiles[6].autotile = "b_walls";  // named group wins over the first by name
    tileset.tiles[7].autotile = "missing";  // falls back to the members lookup
    tileset.tiles[8].solid = true;
    tileset.tiles[5].solid = false;  // own props say not solid, the group says solid
    return tileset;
}

TEST(TileSetTest, AGroupIsTheNamedOneElseTheFirstByNameListingTheTile) {
    const TileSet tileset = grouped_set();
    struct Case {
        std::uint16_t tile;
        const char* group;
    };
    // Tile 5 has properties without a group and is found through the members of b_walls. Tile 8
    // has properties but no group lists it, and 0 has neither, so both give null.
    const Case cases[] = {{5, "b_walls"}, {6, "b_walls"}, {7, "a_water"}, {8, nullptr}, {0, nullptr}};
    for (const Case& c : cases) {
        const AutotileDef* found = tileset.autotile_for(c.tile);
        // Addresses are compared, not values: the lookup must return the entry inside the tile set
        // and not a copy, so the pointer is good only while the set lives and keeps that entry.
        const AutotileDef* expected = c.group ? &tileset.autotiles.at(c.group) : nullptr;
        EXPECT_EQ(found, expected) << c.tile;
    }
}

// Solidity is an "or" of the tile's own flag and its group's flag. A false flag on the tile
// therefore can't switch off a solid group, as tile 5 shows.
TEST(TileSetTest, SolidFromTheTileOrElseItsGroup) {
    const TileSet tileset = grouped_set();
    EXPECT_TRUE(tileset.is_solid(5)) << "its group is solid";
    EXPECT_TRUE(tileset.is_solid(6));
    EXPECT_FALSE(tileset.is_solid(7));
    EXPECT_TRUE(tileset.is_solid(8));
    EXPECT_FALSE(tileset.is_solid(9)) << "no properties, no group";
}

TEST(TileSetTest, AnimatedTilesWalkTheirFrames) {
    TileSet tileset;
    // One round lasts 10 + 5 = 15 ticks: 0 to 9 draw 7, 10 to 14 draw 8, and 15 starts again. The
    // tick 1'500'000'000'000 is a multiple of 15 and too large for 32 bits, so it must draw 7 and
    // ten ticks later 8.
    tileset.tiles[1].frames = {{7, 10}, {8, 5}};
    // A frame of 0 ticks is shown for one tick, which also keeps the round from having length 0.
    // Tile 3 mixes both kinds: 2 + 1 = 3 ticks a round, so tick 2 draws 6 and tick 3 draws 5
    // again.
    tileset.tiles[2].frames = {{7, 0}, {8, 0}};
    tileset.tiles[3].frames = {{5, 2}, {6, 0}};
    tileset.tiles[4].solid = true;  // properties without frames
    struct Case {
        std::uint16_t gid;
        std::uint64_t tick;
        std::uint16_t drawn;
    };
    // The last two rows draw the tile itself: 4 has properties without frames, 9 has no properties
    // at all.
    const Case cases[] = {
        {1, 0, 7},
        {1, 9, 7},
        {1, 10, 8},
        {1, 14, 8},
        {1, 15, 7},
        {1, 1'500'000'000'000, 7},
        {1, 1'500'000'000'010, 8},
        {2, 0, 7},
        {2, 1, 8},
        {2, 2, 7},
        {3, 0, 5},
        {3, 1, 5},
        {3, 2, 6},
        {3, 3, 5},
        {4, 9, 4},
        {9, 3, 9},
    };
    for (const Case& c : cases) EXPECT_EQ(tileset.animated_tile(c.gid, c.tick), c.drawn) << c.gid << "@" << c.tick;
}

TEST(TileSetTest, ColumnsFitTheTextureWidth) {
    struct Case {
        std::uint32_t width, tile, margin, spacing, columns;
    };
    // Spacing lies between tiles and is not needed after the last. With width 100, tile 16, margin
    // 2 and spacing 1, five columns end at 2 + 5 * 16 + 4 = 86, while a sixth would end at 103. A
    // margin wider than the texture gives 0. In 32 bits, tile 1 plus spacing 0xFFFF'FFFF would
    // wrap to a step of 0.
    const Case cases[] = {
        {128, 16, 0, 0, 8},
        {100, 16, 2, 1, 5},
        {20, 16, 10, 0, 0},
        {16, 16, 0, 0, 1},
        {15, 16, 0, 0, 0},
        // Sums beyond 32 bits do not wrap.
        {100, 16, 0, 0xFFFF'FFFFu, 1},
        {0xFFFF'FFFFu, 1, 0, 0xFFFF'FFFFu, 1},
        {64, 1, 0xFFFF'FFFFu, 0, 0},
    };
    for (const Case& c : cases) {
        TileSet tileset;
        tileset.tile = {c.tile, c.tile};
        tileset.margin = c.margin;
        tileset.spacing = c.spacing;
        EXPECT_EQ(tile_columns(tileset, c.width), c.columns) << c.width << " " << c.tile << " " << c.margin;
    }
}

TEST(TileSetTest, SourceRectanglesOfTheGrid) {
    LoadedTileSet loaded;
    loaded.set.tile = {16, 16};
    loaded.set.margin = 1;
    loaded.set.spacing = 2;
    loaded.columns = 2;
    loaded.region_height = 100;
    // Tile ids start at 1, so tile 3 is index 2: with two columns that is row 1, column 0. The
    // step is 16 + 2 = 18, giving x = 1 and y = 1 + 18 = 19.
    EXPECT_EQ(tile_source_rect(loaded, 3), (PixelRect{1, 19, 16, 16}));
    EXPECT_EQ(tile_source_rect(loaded, 4), (PixelRect{19, 19, 16, 16}));
    EXPECT_EQ(tile_source_rect(loaded, 1), (PixelRect{1, 1, 16, 16}));
    // Id 0 is the empty cell and has no rectangle.
    EXPECT_EQ(tile_source_rect(loaded, 0), std::nullopt);
    // At this height the second row no longer fits, but tile 2 in the first row ends at 1 + 16 =
    // 17 and is still found.
    loaded.region_height = 34;
    EXPECT_EQ(tile_source_rect(loaded, 3), std::nullopt) << "19 + 16 > 34";
    EXPECT_EQ(tile_source_rect(loaded, 2), (PixelRect{19, 1, 16, 16}));
    // Zero columns means that no tile fits the texture; the lookup must give nothing instead of
    // dividing by it.
    loaded.columns = 0;
    EXPECT_EQ(tile_source_rect(loaded, 1), std::nullopt);

    LoadedTileSet wide;
    wide.set.tile = {16, 16};
    wide.set.margin = 2;
    wide.set.spacing = 1;
    wide.columns = 5;
    wide.region_height = 100;
    EXPECT_EQ(tile_source_rect(wide, 7), (PixelRect{19, 19, 16, 16})) << "index 6: row 1, column 1";
}

TEST(TileSetsTest, FindsTheSetOfAResolvedReference) {
    TileSets sets;
    sets.sets.emplace(quillon_defs::DefId{2}, LoadedTileSet{});
    // The id alone decides. The reference with id 1 carries the same name and is still not found.
    EXPECT_NE(sets.find(quillon_defs::DefRef{quillon_defs::DefId{2}, "demo:a"}), nullptr);
    EXPECT_EQ(sets.find(quillon_defs::DefRef{quillon_defs::DefId{1}, "demo:a"}), nullptr);
    EXPECT_EQ(sets.find(quillon_defs::DefRef{std::nullopt, "demo:a"}), nullptr) << "unresolved";
}

}  // namespace
}  // namespace quillon_tilemap::set
