#pragma once
// Point-by-point checks of a fill, shared by the unit tests and the fuzz target: the winding
// number of a path around a point, and how many triangles of a mesh cover it.

#include "quillon_tess/path.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace quillon_tess::testing {

/// Winding number of `path` around (x, y), every sub-path closed.
inline int winding(const Path& path, double x, double y) {
    int w = 0;
    for (const auto& sub : path.sub_paths()) {
        const auto& p = sub.points;
        for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
            const double x0 = p[j].x, y0 = p[j].y, x1 = p[i].x, y1 = p[i].y;
            if ((y0 > y) == (y1 > y)) continue;
            if (x < (x1 - x0) * (y - y0) / (y1 - y0) + x0) w += y1 > y0 ? 1 : -1;
        }
    }
    return w;
}

/// Distance from (x, y) to the segment from `a` to `b`.
inline double distance_to_segment(Point a, Point b, double x, double y) {
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    const double length2 = dx * dx + dy * dy;
    const double t = length2 > 0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / length2, 0.0, 1.0) : 0.0;
    return std::hypot(a.x + t * dx - x, a.y + t * dy - y);
}

/// Whether (x, y) lies within `margin` of an edge of `path`, every sub-path closed.
inline bool near_an_edge(const Path& path, double x, double y, double margin) {
    for (const auto& sub : path.sub_paths()) {
        const auto& p = sub.points;
        for (std::size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
            if (distance_to_segment(p[j], p[i], x, y) < margin) return true;
        }
    }
    return false;
}

/// Points this close to a triangle's edge are on it: rounding decides their side.
inline constexpr double ON_AN_EDGE = 1e-6;

/// How many of the triangles (`indices` into `vertices`, three by three) hold (x, y)
/// strictly inside; nothing when the point lies on a triangle's edge. Two triangles that
/// share an edge both leave its points out, so a count there says nothing about the fill.
inline std::optional<int> cover_count(const std::vector<Point>& vertices, const std::vector<std::uint32_t>& indices,
                                      double x, double y) {
    // The side of p–q on which (x, y) lies (twice the signed area), and whether it lies on it.
    const auto side = [&](Point p, Point q) {
        return (double(q.x) - p.x) * (y - p.y) - (double(q.y) - p.y) * (x - p.x);
    };
    const auto on = [&](Point p, Point q, double d) {
        const double dx = double(q.x) - p.x, dy = double(q.y) - p.y;
        return d * d < ON_AN_EDGE * ON_AN_EDGE * (dx * dx + dy * dy) && x > std::min(p.x, q.x) - ON_AN_EDGE &&
               x < std::max(p.x, q.x) + ON_AN_EDGE && y > std::min(p.y, q.y) - ON_AN_EDGE &&
               y < std::max(p.y, q.y) + ON_AN_EDGE;
    };
    int count = 0;
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        const Point a = vertices[indices[t]], b = vertices[indices[t + 1]], c = vertices[indices[t + 2]];
        // A triangle wholly to one side of the point neither holds it nor passes by it.
        const double left = x - ON_AN_EDGE, right = x + ON_AN_EDGE, low = y - ON_AN_EDGE, high = y + ON_AN_EDGE;
        if ((a.x < left && b.x < left && c.x < left) || (a.x > right && b.x > right && c.x > right) ||
            (a.y < low && b.y < low && c.y < low) || (a.y > high && b.y > high && c.y > high))
            continue;
        const double d0 = side(a, b), d1 = side(b, c), d2 = side(c, a);
        if (on(a, b, d0) || on(b, c, d1) || on(c, a, d2)) return std::nullopt;
        if ((d0 > 0 && d1 > 0 && d2 > 0) || (d0 < 0 && d1 < 0 && d2 < 0)) ++count;
    }
    return count;
}

}  // namespace quillon_tess::testing
