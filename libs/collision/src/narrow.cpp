#include "quillon_collision/narrow.hpp"

#include "narrow_overlap.hpp"
#include "quillon_collision/vec_math.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>

namespace quillon_collision::narrow {

namespace {

using namespace quillon_collision::vec;
constexpr float INF = std::numeric_limits<float>::infinity();

struct Edge {
    Vec2 start;
    Vec2 end;
};

// Edge i of a core point set: (p0, p0) for one point, (p0, p1) for two, and from point i
// to point (i + 1) mod n for three or more.
std::size_t edge_count(std::span<const Vec2> points) { return points.size() < 3 ? 1 : points.size(); }
Edge edge_of(std::span<const Vec2> points, std::size_t i) {
    if (points.size() == 1) return {points[0], points[0]};
    if (points.size() == 2) return {points[0], points[1]};
    return {points[i], points[(i + 1) % points.size()]};
}

// The closest point of an edge to q, and whether it lies strictly inside the edge.
struct OnEdge {
    Vec2 point;
    bool inside;
};

OnEdge closest_on_segment(const Edge& edge, Vec2 q) {
    const Vec2 d = sub(edge.end, edge.start);
    const float length2 = dot(d, d);
    if (length2 == 0.0f) return {edge.start, false};
    float t = dot(sub(q, edge.start), d) / length2;
    const bool inside = t > 0.0f && t < 1.0f;
    if (t < 0.0f) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    return {add(edge.start, scale(d, t)), inside};
}

// The unit direction from A's closest point toward B's. When one of them lies inside an
// edge, the direction is that edge's perpendicular: the difference of the two points is
// off it by the rounding of the point on the edge, which on a long edge is enough to
// make the edge's far end look lower than its near one.
Vec2 closest_direction(Vec2 on_a, Vec2 on_b, float distance, const Edge* edge) {
    const Vec2 d = sub(on_b, on_a);
    const Vec2 direct{d.x / distance, d.y / distance};
    if (edge == nullptr) return direct;
    const auto across = unit(Vec2{edge->end.y - edge->start.y, edge->start.x - edge->end.x});
    if (!across) return direct;
    return dot(*across, direct) < 0.0f ? neg(*across) : *across;
}

Vec2 mean(std::span<const Vec2> points) {
    Vec2 sum{};
    for (const Vec2& p : points) sum = add(sum, p);
    const float n = static_cast<float>(points.size());
    return {sum.x / n, sum.y / n};
}

}  // namespace

ClosestPoints polygon_closest_points(std::span<const Vec2> a, std::span<const Vec2> b) {
    if (a.empty() || b.empty()) quillon::panic("polygon_closest_points needs points on both sides");
    float best = INF;
    Vec2 on_a{};
    Vec2 on_b{};
    std::optional<Edge> inside_edge;
    for (const Vec2& p : a) {
        for (std::size_t i = 0; i < edge_count(b); ++i) {
            const Edge edge = edge_of(b, i);
            const OnEdge c = closest_on_segment(edge, p);
            const float d2 = length_squared(sub(p, c.point));
            if (d2 < best) {
                best = d2;
                on_a = p;
                on_b = c.point;
                inside_edge = c.inside ? std::optional<Edge>(edge) : std::nullopt;
            }
        }
    }
    for (const Vec2& q : b) {
        for (std::size_t i = 0; i < edge_count(a); ++i) {
            const Edge edge = edge_of(a, i);
            const OnEdge c = closest_on_segment(edge, q);
            const float d2 = length_squared(sub(c.point, q));
            if (d2 < best) {
                best = d2;
                on_a = c.point;
                on_b = q;
                inside_edge = c.inside ? std::optional<Edge>(edge) : std::nullopt;
            }
        }
    }
    const float distance = std::sqrt(best);
    if (best > 0.0f) return {distance, closest_direction(on_a, on_b, distance, inside_edge ? &*inside_edge : nullptr)};
    const auto direction = unit(sub(mean(b), mean(a)));
    return {0.0f, direction.value_or(Vec2{1.0f, 0.0f})};
}

namespace {

// The separating-axis pass of `shape_contact`: the shallowest overlap over the axes of a,
// then of b, or the first axis that parts the cores.
struct AxisResult {
    float best;
    Vec2 normal;
    bool separated;
};

// Calls visit(axis, a's extent, b's extent) for the axes of a, then those of b, each in
// edge order (the normals and each shape's own extents were measured when the shapes were
// built), until it returns false.
template <typename Visit>
void for_each_axis(const WorldShape& a, const WorldShape& b, Visit&& visit) {
    for (int owner = 0; owner < 2; ++owner) {
        const bool own_a = owner == 0;
        const WorldShape& shape = own_a ? a : b;
        for (std::uint32_t mask = shape.axes; mask != 0; mask &= mask - 1) {
            const std::size_t i = static_cast<std::size_t>(std::countr_zero(mask));
            const Vec2 axis = shape.normals[i];
            const shape::Extent on_a = own_a ? a.extents[i] : shape::project(a.used(), axis);
            const shape::Extent on_b = own_a ? shape::project(b.used(), axis) : b.extents[i];
            if (!visit(axis, on_a, on_b)) return;
        }
    }
}

AxisResult separating_axes(const WorldShape& a, const WorldShape& b) {
    AxisResult result{-INF, {1.0f, 0.0f}, false};
    for_each_axis(a, b, [&](Vec2 axis, const shape::Extent& on_a, const shape::Extent& on_b) {
        if (on_b.min > on_a.max || on_a.min > on_b.max) {
            result.separated = true;
            return false;
        }
        const float a_into_b = on_a.max - on_b.min;
        const float b_into_a = on_b.max - on_a.min;
        const float overlap = b_into_a < a_into_b ? b_into_a : a_into_b;
        const Vec2 candidate = b_into_a >= a_into_b ? axis : neg(axis);
        if (-overlap > result.best) {
            result.best = -overlap;
            result.normal = candidate;
        }
        return true;
    });
    return result;
}

ShapeContact finish_contact(const WorldShape& a, const WorldShape& b, const AxisResult& axes) {
    float core = axes.best;
    Vec2 normal = axes.normal;
    if (axes.separated || (a.axes | b.axes) == 0) {
        const ClosestPoints closest = polygon_closest_points(a.used(), b.used());
        core = closest.distance;
        normal = closest.normal;
    }
    return {normal, core - (a.radius + b.radius)};
}

}  // namespace

ShapeContact shape_contact(const WorldShape& a, const WorldShape& b) {
    return finish_contact(a, b, separating_axes(a, b));
}

ShapeContact detail::near_contact(const WorldShape& a, const WorldShape& b) {
    const AxisResult axes = separating_axes(a, b);
    if (!(axes.separated && a.radius == 0.0f && b.radius == 0.0f)) return finish_contact(a, b, axes);
    float widest = -INF;
    Vec2 normal{1.0f, 0.0f};
    for_each_axis(a, b, [&](Vec2 axis, const shape::Extent& on_a, const shape::Extent& on_b) {
        const float ahead = on_b.min - on_a.max;
        const float behind = on_a.min - on_b.max;
        const float gap = ahead >= behind ? ahead : behind;
        if (gap > widest) {
            widest = gap;
            normal = ahead >= behind ? axis : neg(axis);
        }
        return true;
    });
    return {normal, widest};
}

std::optional<ShapeContact> detail::overlapping_contact(const WorldShape& a, const WorldShape& b) {
    const AxisResult axes = separating_axes(a, b);
    if (axes.separated && a.radius == 0.0f && b.radius == 0.0f) return std::nullopt;
    return finish_contact(a, b, axes);
}

}  // namespace quillon_collision::narrow
