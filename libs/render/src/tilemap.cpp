#include "quillon_render/tilemap.hpp"

#include <algorithm>

namespace quillon_render::tilemap {

TileMapDraw& tile_map_draw_entry(std::vector<TileMapDraw>& list, std::uint64_t map, std::uint32_t map_layer,
                                 std::int32_t layer) {
    for (TileMapDraw& entry : list) {
        if (entry.map == map && entry.map_layer == map_layer) return entry;
    }
    const auto at = std::upper_bound(list.begin(), list.end(), layer,
                                     [](std::int32_t l, const TileMapDraw& entry) { return l < entry.layer; });
    return *list.insert(at, TileMapDraw{.chunks = {}, .map = map, .map_layer = map_layer, .layer = layer});
}

}  // namespace quillon_render::tilemap
