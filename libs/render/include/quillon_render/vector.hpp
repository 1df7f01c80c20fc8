#pragma once
// The vector map's style table and stamp shapes.
//
// Every feature of the vector map (a polygon, a line, a stamp) names its look by a 16-bit
// index into one table of `VectorStyle` records. The table and the stamp shapes make up a
// `VectorStyleSet`: built once when a map is made, validated, then shared read-only by the
// map, its background chunk jobs, the tessellator and the GPU preparation, so nothing ever
// locks it. Stamp shapes are small closed polygons tessellated once and drawn as instances.
//
//     auto set = VectorStyleSet::create(styles).value();
//     set.stamp_shapes = build_stamp_shapes({tree_ring}).value();
//     auto shared = std::make_shared<const VectorStyleSet>(std::move(set));
//
// Colours are sRGB RGBA floats in 0..1; widths and dash lengths are world metres; every
// field named `min_px`, and `hatch`, is in screen pixels.

#include "quillon_render/error.hpp"

#include <quillon_base/expected.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillon_render::vector {

/// An sRGB RGBA colour, each component in 0..1.
using Rgba = std::array<float, 4>;

/// `LinePattern::kind` codes.
inline constexpr std::uint32_t LINE_SOLID = 0;
inline constexpr std::uint32_t LINE_DASHED = 1;

/// `VectorStyle::cap` codes.
inline constexpr std::uint8_t CAP_ROUND = 0;
inline constexpr std::uint8_t CAP_BUTT = 1;
inline constexpr std::uint8_t CAP_SQUARE = 2;

/// `Extrusion::mode` codes: walls shaded from `color_b` alone, or blended from `color_a`.
inline constexpr std::uint32_t EXTRUSION_SHADED = 0;
inline constexpr std::uint32_t EXTRUSION_BLENDED = 1;

/// The most styles a table may hold (style ids are 16-bit).
inline constexpr std::size_t MAX_VECTOR_STYLES = 65535;

/// How a line is stroked: solid, or dashes of `dash` metres with gaps of `gap` metres.
struct LinePattern {
    std::uint32_t kind = LINE_SOLID;
    float dash = 0.0f;
    float gap = 0.0f;
    bool dashed() const { return kind == LINE_DASHED; }
    friend bool operator==(const LinePattern&, const LinePattern&) = default;
};

/// A wider line drawn under a line's main stroke.
struct Casing {
    Rgba color{};
    /// Metres added on each side of the line.
    float width = 0.0f;
    /// The casing's own draw order.
    std::int16_t layer = 0;
    friend bool operator==(const Casing&, const Casing&) = default;
};

/// A stroke along the outer ring of a polygon.
struct Outline {
    Rgba color{};
    float width = 0.0f;
    float min_px = 0.0f;
    friend bool operator==(const Outline&, const Outline&) = default;
};

/// A second stroke over a line, with its own pattern, colour and width (butt caps).
struct LineOverlay {
    LinePattern pattern{};
    Rgba color{};
    float width = 0.0f;
    float min_px = 0.0f;
    friend bool operator==(const LineOverlay&, const LineOverlay&) = default;
};

/// Walls of polygons that have a height.
struct Extrusion {
    std::uint32_t mode = EXTRUSION_SHADED;
    Rgba color_a{};
    /// Its alpha is the walls' alpha.
    Rgba color_b{};
    std::int16_t layer = 0;
    friend bool operator==(const Extrusion&, const Extrusion&) = default;
};

/// One entry of the style table; its index is its style id.
struct VectorStyle {
    LinePattern pattern{};
    std::optional<Casing> casing{};
    /// With `hatch` above 0: polygons get a solid `fill_color` fill with stripes of this
    /// colour over it; without it the fill itself is striped.
    std::optional<Rgba> hatch_color{};
    std::optional<Outline> outline{};
    std::optional<LineOverlay> overlay{};
    std::optional<Extrusion> extrusion{};
    /// Fill of polygons; also the colour of stamps of this style.
    Rgba fill_color{};
    /// Main stroke of lines.
    Rgba stroke_color{};
    /// Least on-screen width of the main stroke in pixels (the casing adds 2); also the
    /// least on-screen radius of this style's stamps.
    float min_px = 0.0f;
    /// Period of the diagonal hatch stripes in pixels; 0 is a solid fill.
    float hatch = 0.0f;
    /// Draw order of what this style produces (lower first).
    std::int16_t layer = 0;
    /// `CAP_ROUND`, `CAP_BUTT` or `CAP_SQUARE`.
    std::uint8_t cap = CAP_ROUND;
    friend bool operator==(const VectorStyle&, const VectorStyle&) = default;
};

/// One stamp shape's ranges in the `StampShapeSet` (copied to the GPU side as it is).
struct StampShapeInfo {
    /// First entry of `indices`.
    std::uint32_t index_start = 0;
    /// One past the last entry of `indices`.
    std::uint32_t index_end = 0;
    /// First entry of `points`: the base vertex of the shape's draw.
    std::uint32_t vertex_start = 0;
    /// Largest distance of a ring point from the origin, in metres.
    float radius = 0.0f;
    friend bool operator==(const StampShapeInfo&, const StampShapeInfo&) = default;
};

/// The tessellated stamp shapes.
struct StampShapeSet {
    /// Vertices of all shapes in shape-local metres around each shape's origin.
    std::vector<std::array<float, 2>> points;
    /// Triangle list; a shape's indices count from its own first vertex.
    std::vector<std::uint32_t> indices;
    /// Indexed by the 16-bit shape id of stamp features.
    std::vector<StampShapeInfo> shapes;
    friend bool operator==(const StampShapeSet&, const StampShapeSet&) = default;
};

/// The style table and the optional stamp shapes; immutable once shared.
struct VectorStyleSet {
    std::vector<VectorStyle> styles;
    /// Absent when the map draws no stamps.
    std::optional<StampShapeSet> stamp_shapes;

    /// Validates every style in index order, then the count: "vector style {} is invalid"
    /// (the first bad index) or "too many vector styles" (more than 65,535).
    static quillon::Expected<VectorStyleSet, RenderError> create(std::vector<VectorStyle> styles);
};

/// Tessellates each ring (points in metres; a last point repeating the first is dropped)
/// as one closed even-odd fill. Refusals, `InvalidStampShape` with the ring's index: "ring
/// must have 3..=32 vertices", "non-finite vertex", "tessellation failed".
quillon::Expected<StampShapeSet, RenderError> build_stamp_shapes(
    const std::vector<std::vector<std::array<float, 2>>>& rings);

}  // namespace quillon_render::vector
