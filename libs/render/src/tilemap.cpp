/*
 * Turns tile map chunks into sprite instances and the batches that draw them.
 * `tile_map_draw_entry` finds or adds the entry of one map layer and places new entries by draw
 * layer. `build_tilemap_instances` walks such a list in layer order, drops chunks outside the view
 * and converts the remaining records into one instance array. Neighbouring instances that share a
 * page and a layer share a batch, so the walk order settles both the drawing order and the number
 * of batches.
 */
#include "quillon_render/tilemap.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quillon_render::tilemap {

// The binary search needs `list` sorted by layer already. The returned reference points into the
// vector, so a later call that inserts can invalidate it.
TileMapDraw& tile_map_draw_entry(std::vector<TileMapDraw>& list, std::uint64_t map, std::uint32_t map_layer,
                                 std::int32_t layer) {
    for (TileMapDraw& entry : list) {
        // The layer takes no part in the match: a found entry keeps the layer it was created with,
        // whatever `layer` says.
        if (entry.map == map && entry.map_layer == map_layer) return entry;
    }
    // A new entry goes after those of equal layer: with layers 0, 1, 1, 3 a new 1 lands at index
    // 3.
    const auto at = std::upper_bound(list.begin(), list.end(), layer,
                                     [](std::int32_t l, const TileMapDraw& entry) { return l < entry.layer; });
    return *list.insert(at, TileMapDraw{.chunks = {}, .map = map, .map_layer = map_layer, .layer = layer});
}

quillon::Expected<void, RenderError> build_tilemap_instances(const std::vector<TileMapDraw>& list,
                                                             const atlas::TextureAtlas& atlas,
                                                             const std::optional<std::array<float, 4>>& view,
                                                             TileMapInstances& out) {
    // Emptied, not replaced, so the buffers can be reused between calls. A failed conversion
    // returns midway and leaves the instances made so far in `out`.
    out.instances.clear();
    out.batches.clear();
    out.order.resize(static_cast<std::uint32_t>(list.size()));
    out.culled = 0;
    std::iota(out.order.begin(), out.order.end(), 0u);
    const auto by_layer = [&list](std::uint32_t a, std::uint32_t b) { return list[a].layer < list[b].layer; };
    // Layers can be changed after insertion, so the order is checked again; the stable sort keeps
    // list order among equal layers.
    if (!std::is_sorted(out.order.begin(), out.order.end(), by_layer)) {
        std::stable_sort(out.order.begin(), out.order.end(), by_layer);
    }

    const auto convert = [&](const batch::SpriteDraw& record,
                             std::int32_t layer) -> quillon::Expected<void, RenderError> {
        auto converted =
            batch::make_sprite_instance(atlas, record, std::sin(record.rotation), std::cos(record.rotation));
        if (!converted) return quillon::unexpected(std::move(converted).error());
        // An empty result without an error means the record draws nothing; it adds no instance.
        if (!*converted) return {};
        out.instances.push_back((*converted)->instance);
        const auto count = static_cast<std::uint32_t>(out.instances.size());
        batch::DrawBatch* last = out.batches.empty() ? nullptr : &out.batches.back();
        // Only the last batch can grow, because a batch is one contiguous range. Pages 0, 0, 1 on
        // one layer give the ranges [0, 2) and [2, 3).
        if (last && last->page == (*converted)->page && last->layer == layer) {
            last->end = count;
        } else {
            out.batches.push_back({(*converted)->page, layer, count - 1, count, false});
        }
        return {};
    };

    for (const std::uint32_t index : out.order) {
        const TileMapDraw& draw = list[index];
        for (const TileChunkDraw& chunk : draw.chunks) {
            const auto& b = chunk.bounds;
            // Both boxes are min x, min y, max x, max y. The comparisons are strict, so a chunk
            // that only touches the view's edge is kept; without a view nothing is culled.
            if (view && ((*view)[0] > b[2] || b[0] > (*view)[2] || (*view)[1] > b[3] || b[1] > (*view)[3])) {
                ++out.culled;
                continue;
            }
            // Within a chunk the animated tiles follow the plain ones and so come later in the
            // instance order.
            for (const auto* records : {&chunk.tiles, &chunk.animated}) {
                for (const batch::SpriteDraw& record : *records) {
                    if (auto done = convert(record, draw.layer); !done) return done;
                }
            }
        }
    }
    return {};
}

}  // namespace quillon_render::tilemap
