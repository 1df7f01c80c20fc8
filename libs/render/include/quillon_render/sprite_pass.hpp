#pragma once
// The sprite pass draws scene sprites, tile maps and shapes in one sequence ordered by
// layer: `build_sprite_pass_walk` merges the three layer-sorted batch lists (on equal
// layers tile maps first, then shapes, then sprites). `draw_sprite_batches` records one
// list of sprite batches on its own, as the UI lists are drawn.

#include "quillon_render/shape_instances.hpp"
#include "quillon_render/sprite_batch.hpp"

#include <quillon_gpu/gpu.hpp>

#include <cstdint>
#include <span>
#include <vector>

namespace quillon_render::gpu {

struct Renderer;

/// Which list a walk entry draws from.
enum class WalkKind : std::uint32_t { Sprite = 0, TileMap = 1, Shape = 2 };

/// One batch of the sprite pass: its list and its position there.
struct WalkEntry {
    WalkKind kind = WalkKind::Sprite;
    std::uint32_t index = 0;
    friend bool operator==(const WalkEntry&, const WalkEntry&) = default;
};

/// Empties `walk` and fills it with every batch of the three lists once, layers never
/// decreasing, each list keeping its order.
void build_sprite_pass_walk(std::span<const batch::DrawBatch> sprites, std::span<const batch::DrawBatch> tile_maps,
                            std::span<const shapes::ShapeBatch> shapes, std::vector<WalkEntry>& walk);

/// Records `batches` (whose instances are in `instances`) with the UI camera: the sprite
/// pipeline of each blend mode when it changes, each resolvable page's group, six vertices
/// per instance. An empty list records nothing.
void draw_sprite_batches(const Renderer& renderer, quillon_gpu::RenderPassEncoder& pass,
                         const quillon_gpu::Buffer& instances, std::span<const batch::DrawBatch> batches);

}  // namespace quillon_render::gpu
