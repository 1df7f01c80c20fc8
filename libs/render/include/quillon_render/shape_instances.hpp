#pragma once
// The frame's shape draws as GPU instances: one `ShapeInstance` per visible shape in layer
// order (draws of one layer keep list order), cut into `ShapeBatch` runs of one mesh
// object on one layer, each drawn with one indexed, instanced call.

#include "quillon_render/error.hpp"
#include "quillon_render/shapes.hpp"

#include <quillon_base/expected.hpp>

#include <array>
#include <cstdint>
#include <vector>

namespace quillon_render::shapes {

/// One shape to draw: a vertex at local p lands at `offset` + R(`rotation`) (p × `scale`),
/// coloured vertex colour × `tint`.
struct ShapeDraw {
    SharedShapeMesh mesh;
    std::array<float, 2> offset{0.0f, 0.0f};
    std::array<float, 2> scale{1.0f, 1.0f};
    std::array<float, 4> tint{1.0f, 1.0f, 1.0f, 1.0f};
    float rotation = 0.0f;
    std::int32_t layer = 0;
};

/// The shape pipeline's per-instance record (40 bytes, vertex-buffer slot 1).
struct ShapeInstance {
    std::array<float, 2> offset{0.0f, 0.0f};
    std::array<float, 2> cos_sin{1.0f, 0.0f};
    std::array<float, 2> scale{1.0f, 1.0f};
    std::array<float, 4> tint{1.0f, 1.0f, 1.0f, 1.0f};
    friend bool operator==(const ShapeInstance&, const ShapeInstance&) = default;
};
static_assert(sizeof(ShapeInstance) == 40);

/// Instances [`start`, `end`) of one mesh on one layer; holds the mesh until the next build.
struct ShapeBatch {
    SharedShapeMesh mesh;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::int32_t layer = 0;
};

/// The frame's shape instances and batches, rebuilt every frame; arrays keep their capacity.
struct ShapeInstances {
    std::vector<ShapeInstance> instances;
    std::vector<ShapeBatch> batches;
    /// Indices into the draw list, in draw order.
    std::vector<std::uint32_t> order;
};

/// Rebuilds `out` from `draws`: "too many shapes" beyond u32 draws; "non-finite shape
/// transform or color" for any non-finite offset, scale, tint or rotation (checked before
/// anything changes). Draws with a zero scale component or an empty mesh are skipped.
quillon::Expected<void, RenderError> build_shape_instances(const std::vector<ShapeDraw>& draws, ShapeInstances& out);

}  // namespace quillon_render::shapes
