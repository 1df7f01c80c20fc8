#pragma once
// Shape assets: a `ShapeDef` checked and tessellated into one triangle mesh with a colour
// per vertex, shared by every definition of the same content; and the check of a
// `ShapeVisual` against the built meshes.
//
// Each part becomes a path (curves cut into straight segments), filled with the even-odd
// rule (a ring's inner circle is a hole) or, for the open kinds, stroked as a band of the
// part's width; an outline stroke follows a closed part's edge. Fill colours are computed
// at every vertex from the sRGB colours and converted to linear light. Parts go into the
// mesh in order, each part's fill before its stroke. A mesh holds at most 16384 vertices.

#include "quillon_render/error.hpp"
#include "quillon_render/shape_defs.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_defs/refs.hpp>
#include <quillon_tess/path.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillon_render::shapes {

/// The most vertices one shape mesh may have.
inline constexpr std::uint32_t MAX_SHAPE_VERTICES = 16384;
/// The accepted `curve_segments` range.
inline constexpr std::uint32_t MIN_CURVE_SEGMENTS = 3;
inline constexpr std::uint32_t MAX_CURVE_SEGMENTS = 360;

struct ShapeVertex {
    /// In the shape's own coordinates.
    std::array<float, 2> position{0.0f, 0.0f};
    /// Linear RGBA.
    std::array<float, 4> color{0.0f, 0.0f, 0.0f, 0.0f};
    friend bool operator==(const ShapeVertex&, const ShapeVertex&) = default;
};

/// One tessellated shape; immutable once built and shared.
struct ShapeMesh {
    std::vector<ShapeVertex> vertices;
    /// Three per triangle.
    std::vector<std::uint32_t> indices;
    /// From a process-wide counter, one per tessellated mesh (cache hits take none).
    std::uint64_t id = 0;
};

using SharedShapeMesh = std::shared_ptr<const ShapeMesh>;

/// Meshes by content key: identical shapes share one mesh.
using ShapeCache = std::unordered_map<std::string, SharedShapeMesh>;
/// Meshes by the `DefId` of their definition.
using ShapeTable = std::map<quillon_defs::DefId, SharedShapeMesh>;

/// A checked `ShapeVisual`: the mesh it draws and its instance values.
struct ShapeVisualInstance {
    SharedShapeMesh mesh;
    std::array<float, 2> scale{1.0f, 1.0f};
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
    float rotation = 0.0f;
    std::int32_t layer = 0;
};

/// The first rule `part` breaks, or nothing: "fill and stroke cannot both be absent";
/// "shape: " and its geometry's message; "fill.color must be finite" (and fill.top,
/// fill.bottom, fill.inner, fill.outer); "stroke is not supported on Line/Polyline";
/// "stroke.width must be finite and > 0"; "stroke.color must be finite".
std::optional<std::string> validate_shape_part(const ShapePart& part);

/// The bounding box [min x, min y, max x, max y] of a geometry; widths are not part of it.
std::array<double, 4> shape_bounds(const ShapeGeom& geom);

/// The fill's sRGB colour at (x, y), channels clamped to [0, 1] before blending.
std::array<double, 4> fill_color_at(const FillDef& fill, const ShapeGeom& geom, double x, double y);

/// An sRGB colour in linear light, alpha unchanged, computed in 64-bit floats.
std::array<float, 4> srgb_to_linear_f64(const std::array<double, 4>& srgb);

/// Segments of a curve of `radius`: `curve_segments` when given, else 12 up to radius 0.5
/// and ceil(π / acos(1 − 0.5 / radius)) clamped to 12..=360 above.
std::uint32_t curve_segment_count(std::optional<std::uint32_t> curve_segments, double radius);

/// The path of a part's geometry in 32-bit floats: closed for Rect, Circle, Ring (outer,
/// then inner sub-path), Ellipse and Polygon (a last point equal to the first dropped);
/// open for Polyline and Line.
quillon_tess::Path shape_path(const ShapeGeom& geom, std::optional<std::uint32_t> curve_segments);

/// The bytes of a shape's whole content; equal exactly when every number has the same bits.
std::string shape_content_key(const ShapeDef& def);

/// Collects a shape's vertices and triangles for the tessellator. `begin_geometry` marks
/// the lists, `abort_geometry` cuts them back; a triangle repeating a vertex is kept and
/// logged as a warning, target `quillon_render::assets`.
class ShapeMeshBuilder final : public quillon_tess::FillGeometryBuilder, public quillon_tess::StrokeGeometryBuilder {
public:
    /// Colours the vertices that follow: a fill at the vertex position, or one stroke colour.
    void paint_fill(const FillDef& fill, const ShapeGeom& geom);
    void paint_stroke(const Color& color);

    void begin_geometry() override;
    void end_geometry() override {}
    void abort_geometry() override;
    void add_triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) override;
    quillon::Expected<std::uint32_t, quillon_tess::TessError> add_fill_vertex(quillon_tess::Point position) override;
    quillon::Expected<std::uint32_t, quillon_tess::TessError> add_stroke_vertex(
        const quillon_tess::StrokeVertex& vertex) override;

    /// The vertices and indices collected so far.
    ShapeMesh take();
    std::size_t vertex_count() const { return mesh_.vertices.size(); }

private:
    quillon::Expected<std::uint32_t, quillon_tess::TessError> push(double x, double y);

    ShapeMesh mesh_;
    std::size_t mark_vertices_ = 0;
    std::size_t mark_indices_ = 0;
    const FillDef* fill_ = nullptr;
    const ShapeGeom* geom_ = nullptr;
    std::array<float, 4> stroke_color_{};
};

/// Checks and tessellates `def` into a mesh without an id: "parts: at least one part is
/// required", "curve_segments must be in 3..=360", "parts[{}].{}" (a part's rule),
/// "tessellation failed: {}", "shape needs {} vertices, over the 16384 budget".
quillon::Expected<ShapeMesh, RenderError> tessellate_shape(const ShapeDef& def);

/// The shape phase for one definition: the cached mesh of the same content, else the newly
/// tessellated one, which takes the next id and goes into `cache`. An empty mesh is kept
/// and warned about for each definition that gets it, from the cache too: "ShapeDef {id}
/// tessellates to nothing (degenerate geometry)".
quillon::Expected<SharedShapeMesh, RenderError> shape_mesh(const ShapeDef& def, std::string_view def_id,
                                                           ShapeCache& cache);

/// The instance of `visual`: "ShapeVisual.shape must reference a concrete ShapeDef" unless
/// its shape is resolved and built; "invalid ShapeVisual transform/color" for a zero or
/// non-finite scale, or a non-finite colour or rotation.
quillon::Expected<ShapeVisualInstance, RenderError> validate_shape_visual(const ShapeVisual& visual,
                                                                          const ShapeTable& shapes);

}  // namespace quillon_render::shapes
