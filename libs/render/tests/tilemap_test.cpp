#include "quillon_render/tilemap.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace quillon_render::tilemap {
namespace {

// (map, map layer, layer) of every entry, in list order.
std::vector<std::tuple<std::uint64_t, std::uint32_t, std::int32_t>> keys(const std::vector<TileMapDraw>& list) {
    std::vector<std::tuple<std::uint64_t, std::uint32_t, std::int32_t>> out;
    for (const TileMapDraw& entry : list) out.emplace_back(entry.map, entry.map_layer, entry.layer);
    return out;
}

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
    tile_map_draw_entry(list, 7, 2, 5).chunks.resize(3);
    TileMapDraw& again = tile_map_draw_entry(list, 7, 2, -9);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(again.layer, 5) << "an existing entry keeps its layer";
    EXPECT_EQ(again.chunks.size(), 3u);
}

}  // namespace
}  // namespace quillon_render::tilemap
