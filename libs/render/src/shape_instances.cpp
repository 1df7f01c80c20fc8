/*
 * Turns a list of shape draws into per-instance data and batches, where a batch is a run of
 * consecutive instances with one layer and one mesh. The draws are checked first and then sorted
 * by layer through an index list, so the draw list itself stays untouched. On an error the output
 * keeps its earlier contents.
 */
#include "quillon_render/shape_instances.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace quillon_render::shapes {
namespace {

bool draw_is_finite(const ShapeDraw& d) {
    const auto all = [](const auto& values) {
        return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
    };
    return all(d.offset) && all(d.scale) && all(d.tint) && std::isfinite(d.rotation);
}

}  // namespace

quillon::Expected<void, RenderError> build_shape_instances(const std::vector<ShapeDraw>& draws, ShapeInstances& out) {
    if (draws.size() > std::numeric_limits<std::uint32_t>::max()) {
        return quillon::unexpected(RenderError::message("too many shapes"));
    }
    if (!std::all_of(draws.begin(), draws.end(), draw_is_finite)) {
        return quillon::unexpected(RenderError::message("non-finite shape transform or color"));
    }
    out.order.resize(draws.size());
    std::iota(out.order.begin(), out.order.end(), 0u);
    const auto by_layer = [&draws](std::uint32_t a, std::uint32_t b) { return draws[a].layer < draws[b].layer; };
    // The stable sort keeps draws of equal layer in list order: layers 1, 0, 1 give the order 1,
    // 0, 2.
    if (!std::is_sorted(out.order.begin(), out.order.end(), by_layer)) {
        std::stable_sort(out.order.begin(), out.order.end(), by_layer);
    }
    out.instances.clear();
    out.batches.clear();
    for (const std::uint32_t index : out.order) {
        const ShapeDraw& d = draws[index];
        // A skipped draw stays in the order but gets no instance, so instance positions and order
        // positions can differ.
        if (d.scale[0] == 0.0f || d.scale[1] == 0.0f || !d.mesh || d.mesh->indices.empty()) continue;
        const auto position = static_cast<std::uint32_t>(out.instances.size());
        out.instances.push_back({d.offset, {std::cos(d.rotation), std::sin(d.rotation)}, d.scale, d.tint});
        ShapeBatch* last = out.batches.empty() ? nullptr : &out.batches.back();
        if (last && last->layer == d.layer && last->mesh == d.mesh) {
            ++last->end;
        } else {
            out.batches.push_back({d.mesh, position, position + 1, d.layer});
        }
    }
    return {};
}

}  // namespace quillon_render::shapes
