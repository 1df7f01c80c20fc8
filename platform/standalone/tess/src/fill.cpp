/*
 * Turns closed outlines into triangles by sweeping from the smallest y to the largest. Each
 * non-horizontal edge is stored with y0 < y1, and the y of every point and crossing goes into one
 * sorted list whose neighbouring values bound the slabs. In each slab the edges that span it are
 * ordered left to right, their windings are summed, and each inside gap between neighbours becomes
 * a trapezoid of two triangles. Coordinates are checked before `begin_geometry`, so a non-finite
 * point fails without the builder being called at all.
 */
#include "quillon_tess/fill.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace quillon_tess {
namespace {

// A non-horizontal edge with y0 < y1; `winding` is +1 when the path ran downwards along it.
struct Edge {
    // Widened from float without loss, so edge ends compare exactly equal to the slab boundaries
    // taken from the same points.
    double x0, y0, x1, y1;
    int winding;
};

// The early returns give the exact end x, so edges that meet at a point agree on it without
// rounding. Between the ends y1 > y0 keeps the division valid: for (0,0)-(10,4), y = 1 gives 10 ×
// 0.25 = 2.5.
double x_at(const Edge& e, double y) {
    if (y <= e.y0) return e.x0;
    if (y >= e.y1) return e.x1;
    return e.x0 + (e.x1 - e.x0) * ((y - e.y0) / (e.y1 - e.y0));
}

// The y of a proper crossing of two edges, if any.
bool crossing_y(const Edge& a, const Edge& b, double& y) {
    const double ax = a.x1 - a.x0, ay = a.y1 - a.y0;
    const double bx = b.x1 - b.x0, by = b.y1 - b.y0;
    const double denom = ax * by - ay * bx;
    // Parallel edges, overlapping ones included, add no boundary: their ends are in the list
    // already.
    if (denom == 0.0) return false;
    const double cx = b.x0 - a.x0, cy = b.y0 - a.y0;
    const double t = (cx * by - cy * bx) / denom;
    const double u = (cx * ay - cy * ax) / denom;
    // Both parameters must lie strictly inside the edges, since a touch at an end is already a
    // boundary. For (0,0)-(4,4) and (4,0)-(0,4), denom is 32, t and u are both 16 / 32 = 0.5, and
    // y is 2.
    if (!(t > 0.0 && t < 1.0 && u > 0.0 && u < 1.0)) return false;
    y = a.y0 + ay * t;
    return true;
}

// Hands vertices to the builder once per distinct position and remembers their indices for the
// whole fill, so neighbouring trapezoids share corners.
class Emitter {
public:
    explicit Emitter(FillGeometryBuilder& builder) : builder_(builder) {}

    quillon::Expected<std::uint32_t, TessError> vertex(float x, float y) {
        // The key is the raw bits of both floats, under which -0 and +0 would differ; callers
        // therefore pass values through `to_float` first.
        const std::uint64_t key =
            (std::uint64_t(std::bit_cast<std::uint32_t>(x)) << 32) | std::bit_cast<std::uint32_t>(y);
        if (auto found = ids_.find(key); found != ids_.end()) return found->second;
        auto id = builder_.add_fill_vertex(Point{x, y});
        if (!id) return id;
        ids_.emplace(key, *id);
        return id;
    }

    void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        // A trapezoid that narrows to a point has two equal indices on that side, so one of its
        // two triangles is dropped here and the other remains.
        if (a == b || b == c || a == c) return;
        builder_.add_triangle(a, b, c);
    }

private:
    FillGeometryBuilder& builder_;
    std::unordered_map<std::uint64_t, std::uint32_t> ids_;
};

// Normalises -0 to +0 so that equal positions share a vertex.
float to_float(double v) { return static_cast<float>(v) + 0.0f; }

}  // namespace

quillon::Expected<void, TessError> fill(const Path& path, const FillOptions& options, FillGeometryBuilder& builder) {
    std::vector<Edge> edges;
    std::vector<double> ys;
    for (const Path::SubPath& sub : path.sub_paths()) {
        const std::size_t n = sub.points.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Point a = sub.points[i];
            if (!std::isfinite(a.x) || !std::isfinite(a.y))
                return quillon::unexpected(TessError{"path coordinates must be finite"});
            ys.push_back(a.y);
            // The index wraps to the first point whatever the `closed` flag says. A sub-path of
            // one point pairs with itself and is skipped as horizontal.
            const Point b = sub.points[(i + 1) % n];
            if (a.y == b.y) continue;
            if (a.y < b.y)
                edges.push_back({a.x, a.y, b.x, b.y, +1});
            else
                edges.push_back({b.x, b.y, a.x, a.y, -1});
        }
    }
    // Slab boundaries: every vertex and every crossing.
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
    for (std::size_t i = 0; i < edges.size(); ++i) {
        // Edges are sorted by y0, so the first one that starts at or beyond the end of edge i ends
        // the search: no later one can cross it either.
        for (std::size_t j = i + 1; j < edges.size() && edges[j].y0 < edges[i].y1; ++j) {
            const Edge& a = edges[i];
            const Edge& b = edges[j];
            if (std::max(a.x0, a.x1) < std::min(b.x0, b.x1) || std::max(b.x0, b.x1) < std::min(a.x0, a.x1)) continue;
            double y;
            if (crossing_y(a, b, y)) ys.push_back(y);
        }
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

    builder.begin_geometry();
    Emitter emit(builder);
    struct Active {
        const Edge* edge;
        double top, mid, bottom;
    };
    // Both lists point into `edges`, which must not change from here on.
    std::vector<Active> active;
    std::size_t next_edge = 0;
    std::vector<const Edge*> live;
    for (std::size_t s = 0; s + 1 < ys.size(); ++s) {
        const double ya = ys[s];
        const double yb = ys[s + 1];
        const float fa = to_float(ya);
        const float fb = to_float(yb);
        while (next_edge < edges.size() && edges[next_edge].y0 <= ya) live.push_back(&edges[next_edge++]);
        std::erase_if(live, [ya](const Edge* e) { return e->y1 <= ya; });
        // Crossings are computed in doubles, so two distinct boundaries can round to one float;
        // the slab between them would have no height in the output.
        if (fa == fb) continue;
        const double ym = 0.5 * (ya + yb);
        active.clear();
        for (const Edge* e : live) {
            // Every edge end is a boundary, so an edge that has started and not yet ended reaches
            // across the whole slab.
            if (e->y0 <= ya && e->y1 >= yb) active.push_back({e, x_at(*e, ya), x_at(*e, ym), x_at(*e, yb)});
        }
        // Sorting uses the middle of the slab because edges may meet at its top or bottom, where
        // their x values tie.
        std::sort(active.begin(), active.end(), [](const Active& a, const Active& b) {
            if (a.mid != b.mid) return a.mid < b.mid;
            return a.top < b.top;
        });
        int winding = 0;
        for (std::size_t i = 0; i + 1 < active.size(); ++i) {
            winding += active[i].edge->winding;
            // Each edge adds +1 or -1, so the lowest bit of the sum is the parity of the edges
            // passed. Two nested squares running the same way give sums of 1, 2, 1, 0 in size:
            // non-zero fills all three spans, even-odd leaves the middle one out.
            const bool inside = options.rule == FillRule::EvenOdd ? (winding & 1) != 0 : winding != 0;
            if (!inside) continue;
            const Active& l = active[i];
            const Active& r = active[i + 1];
            const float tl = to_float(l.top), bl = to_float(l.bottom);
            // Inside a slab no two edges cross, so the right edge never lies left of the
            // left one; where rounding says otherwise (a crossing a rounding step away from
            // the slab's boundary), the span is taken as empty there rather than twisted.
            const float tr = std::max(tl, to_float(r.top)), br = std::max(bl, to_float(r.bottom));
            if (tl == tr && bl == br) continue;
            // Each corner is requested only if the one before succeeded, and a failure is carried
            // along, so the single check of `v_bl` covers all four.
            auto v_tl = emit.vertex(tl, fa);
            auto v_tr = v_tl ? emit.vertex(tr, fa) : v_tl;
            auto v_br = v_tr ? emit.vertex(br, fb) : v_tr;
            auto v_bl = v_br ? emit.vertex(bl, fb) : v_br;
            if (!v_bl) {
                builder.abort_geometry();
                return quillon::unexpected(std::move(v_bl).error());
            }
            emit.triangle(*v_tl, *v_tr, *v_br);
            emit.triangle(*v_tl, *v_br, *v_bl);
        }
    }
    builder.end_geometry();
    return {};
}

}  // namespace quillon_tess
