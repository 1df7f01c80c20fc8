#pragma once
// Tessellation of one vector map chunk at one level of detail into GPU-ready geometry.
//
// `tessellate_chunk` asks the source for the chunk's features and turns them into one
// triangle mesh per draw layer (fills, building walls and roofs, outlines, casings, dashed
// and solid strokes), the stamp instances grouped into runs, and the chunk's point and path
// labels. It is a pure function of its inputs, bit for bit: it runs on a task-pool worker
// or on the main thread and reads the source and the style set without locking. Fills and
// strokes go through platform/standalone/tess; walls, stamps and labels are made here.
//
// Output positions are metres relative to the chunk's origin (centimetres × 0.01 in single
// precision); the renderer adds the chunk's origin on the GPU.

#include "quillon_render/error.hpp"
#include "quillon_render/vector.hpp"
#include "quillon_render/vector/source.hpp"

#include <quillon_base/expected.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillon_render::vector::tessellate {

/// The vertex of the vector pipeline, 36 bytes. A stroke vertex lands at `position` +
/// `normal` × max(`half_width`, `min_half_px` × metres per pixel) in the shader.
struct VectorVertex {
    /// Fill point, point on a stroke's centre line, or wall corner (chunk metres).
    std::array<float, 2> position{};
    /// The tessellator's normal of a stroke vertex, in half widths; zero otherwise.
    std::array<float, 2> normal{};
    /// Stroke width ÷ 2 in metres; 0 for fills and walls.
    float half_width = 0.0f;
    /// Least stroke width ÷ 2 in pixels; 0 for fills and walls.
    float min_half_px = 0.0f;
    /// sRGB RGBA bytes: round(clamp(c, 0, 1) × 255), a NaN channel 0.
    std::array<std::uint8_t, 4> color{};
    /// Hatch period in pixels of a fill, 0 for none.
    float hatch = 0.0f;
    /// Roof height of a fill, or 0 (bottom) or the height (top) of a wall corner.
    float height = 0.0f;
    friend bool operator==(const VectorVertex&, const VectorVertex&) = default;
};
static_assert(sizeof(VectorVertex) == 36);

/// Everything one chunk draws in one layer; indices count from this mesh's first vertex.
struct LayerMesh {
    std::vector<VectorVertex> vertices;
    std::vector<std::uint32_t> indices;
    std::int16_t layer = 0;
};

/// A stamp instance, 16 bytes (the stamp pipeline's instance layout).
struct StampInstance {
    /// Position in chunk metres.
    std::array<float, 2> offset{};
    /// Half-precision cosine of the rotation in the low 16 bits, sine in the high 16.
    std::uint32_t rot = 0;
    /// Half-precision scale in the low 16 bits.
    std::uint32_t scale = 0;
    friend bool operator==(const StampInstance&, const StampInstance&) = default;
};
static_assert(sizeof(StampInstance) == 16);

/// The instances `start` .. `end` of one (layer, shape, style), 32 bytes.
struct StampRun {
    /// The style's `fill_color`.
    Rgba color{};
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    /// The style's `min_px` ÷ the shape's radius (0 without a radius).
    float min_scale_per_px = 0.0f;
    std::int16_t layer = 0;
    std::uint16_t shape = 0;
    friend bool operator==(const StampRun&, const StampRun&) = default;
};
static_assert(sizeof(StampRun) == 32);

/// A label feature, in metres.
struct PointLabel {
    std::shared_ptr<const std::string> text;
    std::array<float, 2> position{};
    LabelAttributes attributes{};
};

/// A named line: every point in metres, its name and id.
struct PathLabel {
    std::vector<std::array<float, 2>> points;
    std::shared_ptr<const std::string> text;
    std::uint64_t id = 0;
};

/// One chunk's geometry; immutable once made and shared by the cache and the GPU side.
struct ChunkMesh {
    /// Ascending by layer; only layers with at least one index.
    std::vector<LayerMesh> layers;
    std::vector<PointLabel> point_labels;
    std::vector<PathLabel> path_labels;
    /// Grouped run by run, runs in `stamp_runs` order.
    std::vector<StampInstance> stamp_instances;
    /// Ascending by (layer, shape, style id).
    std::vector<StampRun> stamp_runs;

    /// True when all five lists are empty.
    bool empty() const;
    /// Vertices and indices over all layers.
    std::uint64_t vertex_count() const;
    std::uint64_t index_count() const;
};

/// One stroke request.
struct StrokeParams {
    LinePattern pattern{};
    Rgba color{};
    /// Metres.
    float width = 0.0f;
    /// Pixels.
    float min_px = 0.0f;
    std::int16_t layer = 0;
    /// `CAP_ROUND`, `CAP_BUTT` or `CAP_SQUARE` (other codes: butt).
    std::uint8_t cap = CAP_ROUND;
};

/// Tessellates chunk `key` of `source` with the flattening `tolerance` in metres. Refusals:
/// the source's error unchanged; "tessellation tolerance must be positive" (only checked
/// when the chunk has data); "unknown vector style {}"; `UnknownStampShape`; "tessellation
/// failed: {}" with the tessellator's text. The first failure ends the call.
quillon::Expected<ChunkMesh, RenderError> tessellate_chunk(const VectorSource& source, const VectorStyleSet& styles,
                                                           ChunkKey key, float tolerance);

/// IEEE half precision, mantissa rounded half to even; results below the smallest normal
/// half become signed zero, results above the largest finite half, infinities and NaN a
/// signed infinity.
std::uint16_t f32_to_f16_bits(float value);

/// round(clamp(c, 0, 1) × 255) per channel, halves away from zero; NaN gives 0.
std::array<std::uint8_t, 4> color_bytes(const Rgba& color);

}  // namespace quillon_render::vector::tessellate
