// Autotiling: neighbour masks of small patterns in both neighbourhoods, and the pass that
// re-tiles a layer in row order through `set_tile`.
#include "autotile.hpp"

#include "tilemap_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon_tilemap::autotile {
namespace {

using set::AutotileDef;
using set::Neighborhood;
using testing::cells_of;
using testing::make_map;

// A map from rows of '#' (a member, tile 1), '.' (empty) and 'o' (the cell whose mask is
// asked, also a member); returns the map and the position of 'o'.
std::pair<map::TileMap, std::array<std::uint32_t, 2>> pattern(std::vector<std::string> rows) {
    std::array<std::uint32_t, 2> at{};
    std::vector<std::uint16_t> cells;
    for (std::uint32_t y = 0; y < rows.size(); ++y) {
        for (std::uint32_t x = 0; x < rows[y].size(); ++x) {
            if (rows[y][x] == 'o') at = {x, y};
            cells.push_back(rows[y][x] == '.' ? 0 : 1);
        }
    }
    return {make_map(static_cast<std::uint32_t>(rows[0].size()), static_cast<std::uint32_t>(rows.size()), 4, {cells}),
            at};
}

TEST(AutotileMask, MasksOfSmallPatterns) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        Neighborhood neighborhood;
        bool edge_fill;
        std::uint8_t mask;
    };
    const Case cases[] = {
        {"alone, four", {"...", ".o.", "..."}, Neighborhood::Four, false, 0},
        {"above and left, four", {".#.", "#o.", "..."}, Neighborhood::Four, false, 9},
        {"all sides, four", {".#.", "#o#", ".#."}, Neighborhood::Four, false, 15},
        {"corner of the map, four", {"o#", "#."}, Neighborhood::Four, false, 6},
        {"corner of the map with edge fill, four", {"o#", "#."}, Neighborhood::Four, true, 15},
        {"up-right without up, eight", {"..#", ".o#", "..."}, Neighborhood::Eight, false, 16},
        {"up and up-right only, eight", {".##", ".o.", "..."}, Neighborhood::Eight, false, 2},
        {"up, up-right and right, eight", {".##", ".o#", "..."}, Neighborhood::Eight, false, 22},
        {"surrounded, eight", {"###", "#o#", "###"}, Neighborhood::Eight, false, 255},
        {"top-left corner with edge fill, eight", {"o#", "##"}, Neighborhood::Eight, true, 255},
        {"top-left corner, eight", {"o#", "##"}, Neighborhood::Eight, false, 208},
        {"diagonals alone, eight", {"#.#", ".o.", "#.#"}, Neighborhood::Eight, false, 0},
    };
    for (const Case& c : cases) {
        const auto [map, at] = pattern(c.rows);
        const AutotileDef group{{1}, c.neighborhood, c.edge_fill, false, {}, 0};
        EXPECT_EQ(autotile_mask(map, 0, at[0], at[1], group), c.mask) << c.name;
    }
}

TEST(AutotileMask, OnlyTheGroupsOwnMembersCount) {
    const map::TileMap map = make_map(3, 1, 4, {{2, 1, 3}});
    const AutotileDef group{{1, 3}, Neighborhood::Four, false, false, {}, 0};
    EXPECT_EQ(autotile_mask(map, 0, 1, 0, group), 2) << "tile 2 belongs to no member list here";
}

set::TileSet four_way_set() {
    set::TileSet tileset;
    // Group "road": members 1 to 3; a lone road is 1, a road joined left and right only
    // is 2, anything else is 3.
    tileset.autotiles["road"] = AutotileDef{{1, 2, 3}, Neighborhood::Four, false, false, {{0, 1}, {10, 2}}, 3};
    return tileset;
}

TEST(ApplyAutotiles, ResolvesCellsInRowOrderSeeingEarlierWrites) {
    // Row 0: three roads; a rule turning a lone road into tile 9 (no member) makes the
    // cells after it see a non-member.
    set::TileSet tileset;
    tileset.autotiles["road"] = AutotileDef{{1}, Neighborhood::Four, false, false, {{2, 9}, {10, 1}}, 1};
    map::TileMap map = make_map(3, 1, 4, {{1, 1, 1}});
    map.apply_autotiles(tileset, 0);
    // (0,0): right is a member -> mask 2 -> 9. (1,0): left is now 9, right a member -> mask 2 -> 9.
    // (2,0): left is 9 -> mask 0 -> default 1, unchanged.
    EXPECT_EQ(map.layers[0].cells, (std::vector<std::uint16_t>{9, 9, 1}));
    EXPECT_EQ(map.pending_changes, (std::vector<map::TileChange>{{0, 0, 0, 1, 9}, {0, 1, 0, 1, 9}}));
    EXPECT_EQ(map.overrides.size(), 2u) << "unchanged cells are not recorded";
}

TEST(ApplyAutotiles, ASecondPassOverStableResultsChangesNothing) {
    map::TileMap map = make_map(4, 3, 2, {cells_of({"1111", ".1..", ".1.."})});
    const set::TileSet tileset = four_way_set();
    map.apply_autotiles(tileset, 0);
    EXPECT_EQ(map.layers[0].cells, cells_of({"3323", ".3..", ".3.."}));
    const std::size_t changes = map.pending_changes.size();
    map.apply_autotiles(tileset, 0);
    EXPECT_EQ(map.pending_changes.size(), changes);
}

TEST(ApplyAutotiles, ATilesNamedGroupGovernsItEvenWhenAnotherSortsFirst) {
    set::TileSet tileset;
    tileset.autotiles["a"] = AutotileDef{{5}, Neighborhood::Four, false, false, {}, 6};
    tileset.autotiles["b"] = AutotileDef{{5, 7}, Neighborhood::Four, false, false, {{2, 8}}, 7};
    tileset.tiles[5].autotile = "b";
    map::TileMap map = make_map(2, 1, 2, {{5, 7}});
    map.apply_autotiles(tileset, 0);
    EXPECT_EQ(map.layers[0].cells, (std::vector<std::uint16_t>{8, 7}));
}

TEST(ApplyAutotiles, EmptyCellsAreReTiledWhenTheirPropertiesNameAGroup) {
    set::TileSet tileset;
    tileset.autotiles["fill"] = AutotileDef{{4}, Neighborhood::Four, false, false, {}, 4};
    tileset.tiles[0].autotile = "fill";
    map::TileMap map = make_map(2, 1, 2, {{0, 3}});
    map.apply_autotiles(tileset, 0);
    EXPECT_EQ(map.layers[0].cells, (std::vector<std::uint16_t>{4, 3}));
}

TEST(ApplyAutotiles, LayersBeyondTheMapAndCellsWithoutAGroupAreLeftAlone) {
    map::TileMap map = make_map(2, 2, 2, {{9, 9, 9, 9}});
    const map::TileMap before = map;
    map.apply_autotiles(four_way_set(), 0);
    map.apply_autotiles(four_way_set(), 5);
    EXPECT_EQ(map, before);
}

}  // namespace
}  // namespace quillon_tilemap::autotile
