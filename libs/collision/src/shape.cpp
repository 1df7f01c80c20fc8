/*
 * Checks the numbers of collider shapes and builds convex polygons. ConvexPolygon::create copies
 * the points, brings them into the order of positive signed area and refuses what is not convex,
 * so validate has nothing left to check on a polygon and tests only the other shapes. Failures
 * come back as error values, which shape_error_message puts into words.
 */
#include "quillon_collision/shape.hpp"

#include <algorithm>
#include <cmath>

namespace quillon_collision::shape {

namespace {

// The signed area of the first `n` slots: the cross products summed in f32, in vertex
// order from vertex 0, times 0.5.
float signed_area(const std::array<Vec2, MAX_POLYGON_VERTICES>& p, std::size_t n) {
    float sum = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2& a = p[i];
        // The modulo joins the last vertex to the first. The square (0,0), (1,0), (1,1), (0,1)
        // sums to 2 and has area 1; in reverse order it has -1.
        const Vec2& b = p[(i + 1) % n];
        sum += a.x * b.y - a.y * b.x;
    }
    return sum * 0.5f;
}

// Checks a number that must be finite and above 0 (or, with `allow_zero`, at least 0).
quillon::Expected<void, ShapeError> check_positive(float value, bool allow_zero = false) {
    if (!std::isfinite(value)) return quillon::unexpected(ShapeError::NonFinite);
    if (allow_zero ? !(value >= 0.0f) : !(value > 0.0f)) return quillon::unexpected(ShapeError::NonPositive);
    return {};
}

}  // namespace

std::string shape_error_message(ShapeError error) {
    switch (error) {
        case ShapeError::NonFinite: return "shape value is not finite";
        case ShapeError::NonPositive: return "radius/half size must be positive";
        case ShapeError::VertexCount: return "polygon needs 3..=16 vertices";
        case ShapeError::NotConvex: return "polygon is not convex (or has zero area / repeated points)";
    }
    return "unknown shape error";
}

quillon::Expected<ConvexPolygon, ShapeError> ConvexPolygon::create(std::span<const Vec2> points) {
    const std::size_t n = points.size();
    if (n < 3 || n > MAX_POLYGON_VERTICES) return quillon::unexpected(ShapeError::VertexCount);
    for (const Vec2& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return quillon::unexpected(ShapeError::NonFinite);
    }
    ConvexPolygon polygon;
    std::copy(points.begin(), points.end(), polygon.slots_.begin());
    polygon.count_ = static_cast<std::uint8_t>(n);
    std::array<Vec2, MAX_POLYGON_VERTICES>& v = polygon.slots_;
    if (signed_area(v, n) < 0.0f) std::reverse(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n));
    if (signed_area(v, n) <= 0.0f) return quillon::unexpected(ShapeError::NotConvex);
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2& start = v[i];
        const Vec2 e{v[(i + 1) % n].x - start.x, v[(i + 1) % n].y - start.y};
        // A repeated neighbour gives an edge of no length, for which every c below is 0 and would
        // pass.
        if (e.x == 0.0f && e.y == 0.0f) return quillon::unexpected(ShapeError::NotConvex);
        // c is the edge length times the distance of q from the edge's line, so scaling by the
        // length allows the same 1e-5 of distance on each edge: for length 10 the limit is -1e-4.
        const float tolerance = -1e-5f * std::sqrt(e.x * e.x + e.y * e.y);
        // Each edge is tested against all vertices, not just the next: a five-pointed star turns
        // the same way at every corner and is still refused.
        for (std::size_t k = 0; k < n; ++k) {
            const Vec2& q = v[k];
            const float c = (q.y - start.y) * e.x - (q.x - start.x) * e.y;
            if (!(c >= tolerance)) return quillon::unexpected(ShapeError::NotConvex);
        }
    }
    return polygon;
}

quillon::Expected<void, ShapeError> validate(const ColliderShape& shape) {
    if (const auto* circle = std::get_if<Circle>(&shape)) return check_positive(circle->radius);
    if (const auto* rect = std::get_if<Rect>(&shape)) {
        if (auto x = check_positive(rect->half_extents.x); !x) return x;
        return check_positive(rect->half_extents.y);
    }
    if (const auto* capsule = std::get_if<Capsule>(&shape)) {
        if (auto radius = check_positive(capsule->radius); !radius) return radius;
        // A half height of 0 is allowed, unlike a radius of 0.
        return check_positive(capsule->half_height, true);
    }
    return {};
}

}  // namespace quillon_collision::shape
