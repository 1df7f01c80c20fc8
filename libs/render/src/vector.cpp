/*
 * Checks vector styles and turns stamp outlines into triangles ready for upload. Both public
 * functions stop at the first bad entry and return an error that names its index, so no partly
 * valid set gets out. The shapes share one point list and one index list, and a record per shape
 * tells where its part lies.
 */
#include "quillon_render/vector.hpp"

#include <quillon_tess/fill.hpp>

#include <fmt/format.h>

#include <cmath>

namespace quillon_render::vector {
namespace {

// Both ends of the range 0 to 1 are allowed; NaN fails the finite test.
bool valid_color(const Rgba& color) {
    for (const float c : color) {
        if (!std::isfinite(c) || c < 0.0f || c > 1.0f) return false;
    }
    return true;
}

// hypot(x, y), the same bits everywhere: the float products are exact in double.
float distance_from_origin(float x, float y) { return static_cast<float>(std::sqrt(double(x) * x + double(y) * y)); }

bool finite_positive(float value) { return std::isfinite(value) && value > 0.0f; }

// An undashed pattern passes whatever its dash and gap hold.
bool valid_pattern(const LinePattern& pattern) {
    return !pattern.dashed() || (finite_positive(pattern.dash) && finite_positive(pattern.gap));
}

bool valid_style(const VectorStyle& s) {
    // 1. Colours, each only where it is read.
    if (!valid_color(s.fill_color) || !valid_color(s.stroke_color)) return false;
    if (s.casing && !valid_color(s.casing->color)) return false;
    if (s.overlay && !valid_color(s.overlay->color)) return false;
    if (s.hatch_color && !valid_color(*s.hatch_color)) return false;
    if (s.outline && !valid_color(s.outline->color)) return false;
    if (s.extrusion) {
        if (!valid_color(s.extrusion->color_b)) return false;
        // The first extrusion colour is checked in blended mode alone, so in other modes an
        // unusable value there does not reject the style.
        if (s.extrusion->mode == EXTRUSION_BLENDED && !valid_color(s.extrusion->color_a)) return false;
    }
    // 2.–3. Sizes in pixels; a hatch period below 2 pixels would not show as stripes.
    if (!std::isfinite(s.min_px) || s.min_px < 0.0f) return false;
    // Zero is accepted, as is 2 or more; 1.5 is refused.
    if (!std::isfinite(s.hatch) || s.hatch < 0.0f || (s.hatch > 0.0f && s.hatch < 2.0f)) return false;
    // 4.–7. Patterns and widths.
    if (!valid_pattern(s.pattern)) return false;
    // The minimum width needs to be finite but may be negative, while the width itself must be
    // above zero. A casing, further down, may also have width zero.
    if (s.outline && (!finite_positive(s.outline->width) || !std::isfinite(s.outline->min_px))) return false;
    if (s.overlay && (!finite_positive(s.overlay->width) || !std::isfinite(s.overlay->min_px) ||
                      !valid_pattern(s.overlay->pattern))) {
        return false;
    }
    if (s.casing && (!std::isfinite(s.casing->width) || s.casing->width < 0.0f)) return false;
    return true;
}

// Keeps a shape's fill vertices and triangles, local to the shape.
class StampBuilder final : public quillon_tess::FillGeometryBuilder {
public:
    std::vector<std::array<float, 2>> points;
    std::vector<std::uint32_t> indices;

    void begin_geometry() override {}
    void end_geometry() override {}
    void abort_geometry() override {
        points.clear();
        indices.clear();
    }
    void add_triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) override {
        indices.insert(indices.end(), {a, b, c});
    }
    // Returns the position of the new point, which the tessellator hands back in add_triangle.
    // Counting starts at 0 for each shape because the lists are emptied before each fill.
    quillon::Expected<std::uint32_t, quillon_tess::TessError> add_fill_vertex(quillon_tess::Point p) override {
        points.push_back({p.x, p.y});
        return static_cast<std::uint32_t>(points.size() - 1);
    }
};

RenderError invalid_shape(std::size_t index, std::string_view reason) {
    return RenderError(RenderError::InvalidStampShape{index, reason});
}

}  // namespace

quillon::Expected<VectorStyleSet, RenderError> VectorStyleSet::create(std::vector<VectorStyle> styles) {
    // Styles are checked before their number, so a list that is both too long and holds an invalid
    // style reports the style.
    for (std::size_t i = 0; i < styles.size(); ++i) {
        if (!valid_style(styles[i]))
            return quillon::unexpected(RenderError::message(fmt::format("vector style {} is invalid", i)));
    }
    if (styles.size() > MAX_VECTOR_STYLES) return quillon::unexpected(RenderError::message("too many vector styles"));
    return VectorStyleSet{std::move(styles), std::nullopt};
}

quillon::Expected<StampShapeSet, RenderError> build_stamp_shapes(
    const std::vector<std::vector<std::array<float, 2>>>& rings) {
    StampShapeSet set;
    StampBuilder builder;
    for (std::size_t i = 0; i < rings.size(); ++i) {
        std::vector<std::array<float, 2>> ring = rings[i];
        // A ring may repeat its first point at the end. The repeat is dropped before counting, so
        // four points with the last equal to the first count as three and pass. The comparison is
        // exact, so a nearly equal end point stays a vertex of its own.
        if (ring.size() > 1 && ring.back()[0] == ring.front()[0] && ring.back()[1] == ring.front()[1]) ring.pop_back();
        if (ring.size() < 3 || ring.size() > 32)
            return quillon::unexpected(invalid_shape(i, "ring must have 3..=32 vertices"));
        float radius = 0.0f;
        for (const auto& p : ring) {
            if (!std::isfinite(p[0]) || !std::isfinite(p[1]))
                return quillon::unexpected(invalid_shape(i, "non-finite vertex"));
        }
        // The radius is measured from the origin, not from the ring's centre: a farthest vertex at
        // (3, 4) gives 5. It runs after the finite test, so no NaN or infinite coordinate reaches
        // it.
        for (const auto& p : ring) radius = std::max(radius, distance_from_origin(p[0], p[1]));
        quillon_tess::Path path;
        path.begin({ring[0][0], ring[0][1]});
        for (std::size_t k = 1; k < ring.size(); ++k) path.line_to({ring[k][0], ring[k][1]});
        path.end(true);
        // One builder serves all the rings, so what the previous shape left must go first.
        builder.points.clear();
        builder.indices.clear();
        // Under the even-odd rule, an area the ring winds around twice stays open, like the middle
        // of a five-pointed star drawn in one stroke.
        if (!quillon_tess::fill(path, {.rule = quillon_tess::FillRule::EvenOdd}, builder)) {
            return quillon::unexpected(invalid_shape(i, "tessellation failed"));
        }
        // The starts are taken before this shape's data is appended. If the first shape has 4
        // points and 6 indices, the second starts at index 6 and vertex 4. Its indices still count
        // from 0, so a draw must add the vertex start as base vertex.
        const auto index_start = static_cast<std::uint32_t>(set.indices.size());
        set.shapes.push_back(StampShapeInfo{index_start,
                                            index_start + static_cast<std::uint32_t>(builder.indices.size()),
                                            static_cast<std::uint32_t>(set.points.size()), radius});
        set.points.insert(set.points.end(), builder.points.begin(), builder.points.end());
        set.indices.insert(set.indices.end(), builder.indices.begin(), builder.indices.end());
    }
    return set;
}

}  // namespace quillon_render::vector
