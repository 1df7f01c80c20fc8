#pragma once
// Paths of straight segments and the interface through which the tessellator hands out
// its triangles.
//
// A `Path` is a list of sub-paths, each an ordered list of points that is open or closed.
// The tessellator (fill.hpp, stroke.hpp) reports every new vertex to a geometry builder,
// which stores it and answers its index, and then every triangle by three such indices.
// A builder may refuse a vertex (for example when its index space is spent); the
// tessellation then aborts the geometry and fails with the builder's error.

#include <quillon_base/expected.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace quillon_tess {

struct Point {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const Point&, const Point&) = default;
};

/// A failed tessellation, with a readable text.
struct TessError {
    std::string message;
    friend bool operator==(const TessError&, const TessError&) = default;
};

/// Sub-paths of straight segments.
class Path {
public:
    struct SubPath {
        std::vector<Point> points;
        bool closed = false;
    };

    /// Starts a sub-path at `point` (ending an unfinished one open).
    void begin(Point point);
    /// Adds a segment from the last point to `point` (starting a sub-path when none is open).
    void line_to(Point point);
    /// Ends the current sub-path; a closed one joins its last point back to its first.
    void end(bool close);

    const std::vector<SubPath>& sub_paths() const { return sub_paths_; }
    bool empty() const { return sub_paths_.empty(); }

private:
    std::vector<SubPath> sub_paths_;
    bool open_ = false;
};

/// Receives triangles; the vertex calls are in the builders below.
class GeometryBuilder {
public:
    virtual ~GeometryBuilder() = default;
    /// Called once before the first vertex of a tessellation.
    virtual void begin_geometry() = 0;
    /// Called once after the last triangle of a successful tessellation.
    virtual void end_geometry() = 0;
    /// Called instead of `end_geometry` when a tessellation fails after it began.
    virtual void abort_geometry() = 0;
    /// One triangle of three vertex indices this builder returned.
    virtual void add_triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) = 0;
};

/// The builder of fills: each vertex is a position.
class FillGeometryBuilder : public GeometryBuilder {
public:
    virtual quillon::Expected<std::uint32_t, TessError> add_fill_vertex(Point position) = 0;
};

/// A vertex of a stroke: the point on the path, the direction and distance (in half widths)
/// to the vertex, and the half width. The vertex lies at `position + normal × half_width`.
struct StrokeVertex {
    Point position;
    Point normal;
    float half_width = 0.0f;
};

/// The builder of strokes.
class StrokeGeometryBuilder : public GeometryBuilder {
public:
    virtual quillon::Expected<std::uint32_t, TessError> add_stroke_vertex(const StrokeVertex& vertex) = 0;
};

/// The largest vertex index a builder may hand out; the next vertex is "too many vertices".
inline constexpr std::uint32_t MAX_VERTEX_INDEX = 0xFFFF'FFFEu;

/// The error of a builder whose index space is spent.
inline TessError too_many_vertices() { return TessError{"too many vertices"}; }

}  // namespace quillon_tess
