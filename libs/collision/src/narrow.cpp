#include "quillon_collision/narrow.hpp"

#include "lanes.hpp"
#include "narrow_overlap.hpp"
#include "quillon_collision/vec_math.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <utility>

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
// then of b, or that an axis parts the cores.
struct AxisResult {
    float best;
    Vec2 normal;
    bool separated;
};

// What every axis of both shapes says of the pair, a's axes in slots 0 to 15 and b's in 16
// to 31, measured four axes at a time. With e_a and e_b the projections of a's and b's
// points on the axis (each shape's own were measured when it was built):
struct AxisMeasures {
    /// −min(e_b.max − e_a.min, e_a.max − e_b.min): the overlap, negated.
    alignas(16) float shallowest[2 * shape::MAX_SHAPE_POINTS];
    /// max(e_b.min − e_a.max, e_a.min − e_b.max): the gap.
    alignas(16) float gap[2 * shape::MAX_SHAPE_POINTS];
    /// Bit i: the overlap on axis i is shallowest with b ahead (the axis, not its opposite).
    std::uint32_t overlap_ahead[2];
    /// Bit i: the gap on axis i lies ahead of a (the axis, not its opposite).
    std::uint32_t gap_ahead[2];
    /// Some axis parts the cores.
    bool separated;
};

// Fills the slots of `owner`'s axes (side 0 when owner is a, whose extents then stand as
// e_a and the other's projections as e_b; side 1 the reverse).
template <std::size_t Side>
void measure_axes(const WorldShape& owner, std::span<const Vec2> other_points, AxisMeasures& out) {
    out.overlap_ahead[Side] = 0;
    out.gap_ahead[Side] = 0;
    if (owner.axes == 0) return;
    std::uint32_t separated = 0;
    for (std::size_t g = 0; g < owner.count; g += 4) {
        const lanes::F4 xs = lanes::xs_of(&owner.normals[g]);
        const lanes::F4 ys = lanes::ys_of(&owner.normals[g]);
        // shape::project of the other's points on four axes.
        lanes::F4 other_min = lanes::splat(INF);
        lanes::F4 other_max = lanes::splat(-INF);
        for (const Vec2& p : other_points) {
            const lanes::F4 d = lanes::splat(p.x) * xs + lanes::splat(p.y) * ys;
            other_min = lanes::a_if_less(d, other_min);
            other_max = lanes::a_if_greater(d, other_max);
        }
        const lanes::F4 own_min = lanes::mins_of(&owner.extents[g]);
        const lanes::F4 own_max = lanes::maxs_of(&owner.extents[g]);
        const lanes::F4 a_min = Side == 0 ? own_min : other_min;
        const lanes::F4 a_max = Side == 0 ? own_max : other_max;
        const lanes::F4 b_min = Side == 0 ? other_min : own_min;
        const lanes::F4 b_max = Side == 0 ? other_max : own_max;
        separated |= lanes::bits(lanes::greater(b_min, a_max) | lanes::greater(a_min, b_max)) << g;
        const lanes::F4 a_into_b = a_max - b_min;
        const lanes::F4 b_into_a = b_max - a_min;
        lanes::store(lanes::negate(lanes::a_if_less(b_into_a, a_into_b)), &out.shallowest[Side * 16 + g]);
        out.overlap_ahead[Side] |= lanes::bits(lanes::greater_equal(b_into_a, a_into_b)) << g;
        const lanes::F4 ahead = b_min - a_max;
        const lanes::F4 behind = a_min - b_max;
        const lanes::M4 is_ahead = lanes::greater_equal(ahead, behind);
        lanes::store(lanes::select(is_ahead, ahead, behind), &out.gap[Side * 16 + g]);
        out.gap_ahead[Side] |= lanes::bits(is_ahead) << g;
    }
    if ((separated & owner.axes) != 0) out.separated = true;
}

void measure_axes(const WorldShape& a, const WorldShape& b, AxisMeasures& out) {
    out.separated = false;
    measure_axes<0>(a, b.used(), out);
    measure_axes<1>(b, a.used(), out);
}

// The axis (a's, then b's, each in edge order) whose value is the largest, the first of
// equals (as a scan that takes each value above the best so far finds it), with the axis
// turned where its `ahead` bit is clear; (−∞, (1, 0)) when no value is above −∞ (NaN never
// is).
std::pair<float, Vec2> largest(const WorldShape& a, const WorldShape& b, const float* values,
                               const std::uint32_t* ahead) {
    const lanes::F4 none = lanes::splat(-INF);
    lanes::F4 top = none;
    for (std::size_t side = 0; side < 2; ++side) {
        const WorldShape& owner = side == 0 ? a : b;
        for (std::size_t g = 0; g < owner.count && (owner.axes >> g) != 0; g += 4) {
            const lanes::F4 v = lanes::load(&values[side * 16 + g]);
            const lanes::M4 counted = lanes::mask_of(owner.axes >> g) & lanes::greater(v, none);
            top = lanes::a_if_greater(lanes::select(counted, v, none), top);
        }
    }
    const float best = lanes::largest_of(top);
    if (!(best > -INF)) return {-INF, Vec2{1.0f, 0.0f}};
    const lanes::F4 target = lanes::splat(best);
    for (std::size_t side = 0; side < 2; ++side) {
        const WorldShape& owner = side == 0 ? a : b;
        for (std::size_t g = 0; g < owner.count && (owner.axes >> g) != 0; g += 4) {
            const float* slots = &values[side * 16 + g];
            const std::uint32_t hits = lanes::bits(lanes::equal(lanes::load(slots), target)) & (owner.axes >> g) & 0xFu;
            if (hits == 0) continue;
            const std::size_t i = g + static_cast<std::size_t>(std::countr_zero(hits));
            const Vec2 axis = owner.normals[i];
            return {values[side * 16 + i], (ahead[side] >> i & 1u) != 0 ? axis : neg(axis)};
        }
    }
    quillon::panic("the largest axis value is one of them");
}

AxisResult separating_axes(const WorldShape& a, const WorldShape& b, const AxisMeasures& measures) {
    if (measures.separated) return {-INF, {1.0f, 0.0f}, true};
    const auto [best, normal] = largest(a, b, measures.shallowest, measures.overlap_ahead);
    return {best, normal, false};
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
    AxisMeasures measures;
    measure_axes(a, b, measures);
    return finish_contact(a, b, separating_axes(a, b, measures));
}

ShapeContact detail::near_contact(const WorldShape& a, const WorldShape& b) {
    AxisMeasures measures;
    measure_axes(a, b, measures);
    const AxisResult axes = separating_axes(a, b, measures);
    if (!(axes.separated && a.radius == 0.0f && b.radius == 0.0f)) return finish_contact(a, b, axes);
    const auto [widest, normal] = largest(a, b, measures.gap, measures.gap_ahead);
    return {normal, widest};
}

std::optional<ShapeContact> detail::overlapping_contact(const WorldShape& a, const WorldShape& b) {
    AxisMeasures measures;
    measure_axes(a, b, measures);
    const AxisResult axes = separating_axes(a, b, measures);
    if (axes.separated && a.radius == 0.0f && b.radius == 0.0f) return std::nullopt;
    return finish_contact(a, b, axes);
}

}  // namespace quillon_collision::narrow
