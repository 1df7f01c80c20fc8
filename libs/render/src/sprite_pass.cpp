/*
 * Merges the frame's tile map, shape and sprite batches into one layer-ordered walk, and records
 * the draws of sprite batches into a render pass. The walk stores a kind and an index rather than
 * the batch, so it is usable only while the three input lists stay unchanged. Drawing reads one
 * shared instance buffer and switches pipeline only where the blend mode changes.
 */
#include "quillon_render/sprite_pass.hpp"

#include "quillon_render/renderer.hpp"

#include <optional>

namespace quillon_render::gpu {

void build_sprite_pass_walk(std::span<const batch::DrawBatch> sprites, std::span<const batch::DrawBatch> tile_maps,
                            std::span<const shapes::ShapeBatch> shapes, std::vector<WalkEntry>& walk) {
    walk.clear();
    std::size_t tile = 0;
    std::size_t shape = 0;
    std::size_t sprite = 0;
    // Only the head of each list is compared, so every list keeps its own order, and the walk is
    // sorted by layer only if the inputs are. Tile layers {0, 5}, shape {0} and sprites {-1, 5}
    // give sprite 0, tile 0, shape 0, tile 1, sprite 1.
    while (tile < tile_maps.size() || shape < shapes.size() || sprite < sprites.size()) {
        // Candidates in the fixed order tile map, shape, sprite; the first smallest layer wins.
        std::optional<WalkKind> chosen;
        std::int32_t layer = 0;
        const auto consider = [&](bool present, std::int32_t candidate, WalkKind kind) {
            if (present && (!chosen || candidate < layer)) {
                chosen = kind;
                layer = candidate;
            }
        };
        consider(tile < tile_maps.size(), tile < tile_maps.size() ? tile_maps[tile].layer : 0, WalkKind::TileMap);
        consider(shape < shapes.size(), shape < shapes.size() ? shapes[shape].layer : 0, WalkKind::Shape);
        consider(sprite < sprites.size(), sprite < sprites.size() ? sprites[sprite].layer : 0, WalkKind::Sprite);
        std::size_t& position = *chosen == WalkKind::TileMap ? tile : *chosen == WalkKind::Shape ? shape : sprite;
        walk.push_back({*chosen, static_cast<std::uint32_t>(position)});
        ++position;
    }
}

void draw_sprite_batches(const Renderer& r, quillon_gpu::RenderPassEncoder& pass, const quillon_gpu::Buffer& instances,
                         std::span<const batch::DrawBatch> batches) {
    if (batches.empty()) return;
    pass.set_bind_group(0, r.ui_camera_group);
    pass.set_vertex_buffer(0, instances);
    std::optional<bool> blend;
    for (const batch::DrawBatch& b : batches) {
        // An empty optional differs from both bool values, so the first batch always sets a
        // pipeline.
        if (blend != b.additive) {
            pass.set_pipeline(r.sprite_pipelines[b.additive ? 1 : 0]);
            blend = b.additive;
        }
        const quillon_gpu::BindGroup* page = page_bind_group(r, b.page);
        if (!page) continue;
        pass.set_bind_group(1, *page);
        // The range is half-open: start 10 and end 14 draw 4 instances, beginning at instance 10.
        pass.draw(6, b.end - b.start, 0, b.start);
    }
}

}  // namespace quillon_render::gpu
