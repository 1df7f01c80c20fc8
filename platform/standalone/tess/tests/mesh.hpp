/*
 * Records the vertices and triangles a fill or stroke emits, so tests can measure the result by
 * area, triangle count and index checks. Every vertex goes through one push, which hands back the
 * index that later triangles refer to. Two helpers build the input paths.
 */
#pragma once
// A builder that keeps what the tessellator hands out, and the measures the tests check.

#include "quillon_tess/path.hpp"

#include <cmath>
#include <initializer_list>
#include <vector>

namespace quillon_tess::testing {

// Nothing is cleared by begin_geometry or abort_geometry, so a mesh used for a second run holds
// the output and counts of both.
struct Mesh final : FillGeometryBuilder, StrokeGeometryBuilder {
    std::vector<Point> vertices;
    std::vector<std::uint32_t> indices;
    int begun = 0, ended = 0, aborted = 0;
    /// Refuse vertices beyond this many (to test failures).
    std::size_t limit = 1u << 30;

    void begin_geometry() override { ++begun; }
    void end_geometry() override { ++ended; }
    void abort_geometry() override { ++aborted; }
    void add_triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) override {
        indices.insert(indices.end(), {a, b, c});
    }
    quillon::Expected<std::uint32_t, TessError> add_fill_vertex(Point p) override { return push(p); }
    quillon::Expected<std::uint32_t, TessError> add_stroke_vertex(const StrokeVertex& v) override {
        // Moved half a width along its normal, the vertex lands on the band's real edge, so area()
        // can be compared with plain geometry.
        return push({v.position.x + v.normal.x * v.half_width, v.position.y + v.normal.y * v.half_width});
    }
    quillon::Expected<std::uint32_t, TessError> push(Point p) {
        // A refused vertex leaves the list as it was: with limit 3, the fourth push fails.
        if (vertices.size() >= limit) return quillon::unexpected(too_many_vertices());
        vertices.push_back(p);
        return static_cast<std::uint32_t>(vertices.size() - 1);
    }

    std::size_t triangles() const { return indices.size() / 3; }
    /// Signed area of triangle t.
    double signed_area(std::size_t t) const {
        const Point a = vertices[indices[3 * t]], b = vertices[indices[3 * t + 1]], c = vertices[indices[3 * t + 2]];
        // Half the cross product of ab and ac: (0,0) (4,0) (2,3) gives 0.5 * (4*3 - 2*0) = 6, and
        // swapping two corners gives -6.
        return 0.5 * ((double(b.x) - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (double(b.y) - a.y));
    }
    /// Sum of the triangles' areas (overlaps counted twice).
    double area() const {
        double sum = 0.0;
        for (std::size_t t = 0; t < triangles(); ++t) sum += std::abs(signed_area(t));
        return sum;
    }
    bool has_repeated_index() const {
        for (std::size_t t = 0; t < triangles(); ++t) {
            const auto a = indices[3 * t], b = indices[3 * t + 1], c = indices[3 * t + 2];
            if (a == b || b == c || a == c) return true;
        }
        return false;
    }
};

inline Path polygon(std::initializer_list<Point> points, bool closed = true) {
    Path path;
    bool first = true;
    for (const Point p : points) {
        if (first)
            path.begin(p);
        else
            path.line_to(p);
        first = false;
    }
    path.end(closed);
    return path;
}

// Adds the ring to the path passed in, so rings can be nested. Its corners lie on the circle,
// which keeps its area a little under that of the true disc.
inline Path circle(float cx, float cy, float r, int n, Path path = {}) {
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * 3.14159265358979323846 * i / n;
        const Point p{float(cx + r * std::cos(a)), float(cy + r * std::sin(a))};
        if (i == 0)
            path.begin(p);
        else
            path.line_to(p);
    }
    path.end(true);
    return path;
}

}  // namespace quillon_tess::testing
