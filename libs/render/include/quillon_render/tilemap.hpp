#pragma once
// Tile maps in the render scene and as sprite instances. The tile-map renderer keeps one
// `TileMapDraw` per visible layer of each map in the scene, its tiles already cut into
// chunks of `SpriteDraw` records: per chunk the static tiles (kept while the chunk does not
// change), the animated tiles (rebuilt as the tick advances) and the chunk's world box.
// Each frame `build_tilemap_instances` drops the chunks outside the view, converts the rest
// and cuts them into `DrawBatch` runs drawn with alpha blending in the draw's layer. The
// records' own `layer` and `blend` play no part.

#include "quillon_render/atlas.hpp"
#include "quillon_render/batch.hpp"
#include "quillon_render/error.hpp"
#include "quillon_render/sprite_batch.hpp"

#include <quillon_base/expected.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillon_render::tilemap {

/// One chunk of a map layer.
struct TileChunkDraw {
    /// Static tiles, kept while the chunk does not change.
    std::vector<batch::SpriteDraw> tiles;
    /// Animated tiles, rebuilt every frame.
    std::vector<batch::SpriteDraw> animated;
    /// World rectangle (min x, min y, max x, max y) enclosing the chunk's quads.
    std::array<float, 4> bounds{0.0f, 0.0f, 0.0f, 0.0f};
};

/// One layer of one tile map.
struct TileMapDraw {
    std::vector<TileChunkDraw> chunks;
    /// Identity of the tile-map entity.
    std::uint64_t map = 0;
    /// Index of the layer within the map.
    std::uint32_t map_layer = 0;
    /// Draw order of the whole layer; lower first.
    std::int32_t layer = 0;
};

/// The frame's tile instances and batches, rebuilt every frame; arrays keep their capacity.
struct TileMapInstances {
    std::vector<batch::SpriteInstance> instances;
    /// `additive` is always false.
    std::vector<batch::DrawBatch> batches;
    /// Indices into the draw list, in draw order.
    std::vector<std::uint32_t> order;
    /// Chunks the view test dropped in the last build.
    std::uint32_t culled = 0;
};

/// The entry of (`map`, `map_layer`), found by a linear scan or, when missing, created
/// with `layer` after the last entry whose layer is at most `layer` (the list stays in
/// layer order, equal layers in insertion order). An existing entry keeps its layer.
TileMapDraw& tile_map_draw_entry(std::vector<TileMapDraw>& list, std::uint64_t map, std::uint32_t map_layer,
                                 std::int32_t layer);

/// Rebuilds `out` from `list`: draws in layer order (stable), chunks outside `view`
/// (strictly) dropped whole and counted, the rest converted static tiles first. The first
/// conversion failure ends the build.
quillon::Expected<void, RenderError> build_tilemap_instances(const std::vector<TileMapDraw>& list,
                                                             const atlas::TextureAtlas& atlas,
                                                             const std::optional<std::array<float, 4>>& view,
                                                             TileMapInstances& out);

}  // namespace quillon_render::tilemap
