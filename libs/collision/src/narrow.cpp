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

// What four axes of one shape (its normal slots g to g + 3) say of the pair. With e_a and
// e_b the projections of a's and b's points on an axis (each shape's own were measured
// when it was built):
struct AxisGroup {
    /// −min(e_b.max − e_a.min, e_a.max − e_b.min): the overlap, negated.
    lanes::F4 shallowest;
    /// max(e_b.min − e_a.max, e_a.min − e_b.max): the gap.
    lanes::F4 gap;
    /// The lanes that are axes of the shape (the others hold what nothing reads).
    lanes::M4 used;
    std::uint32_t used_bits;
    /// Lanes whose axis parts the cores.
    std::uint32_t separated;
    /// Lanes whose overlap is shallowest with b ahead (the axis, not its opposite).
    std::uint32_t overlap_ahead;
    /// Lanes whose gap lies ahead of a (the axis, not its opposite).
    std::uint32_t gap_ahead;
    /// The shape's normals g to g + 3.
    const Vec2* normals;
};

// Side 0 when `owner` is a, whose extents then stand as e_a and the other's projections
// as e_b; side 1 the reverse.
template <std::size_t Side, std::size_t Points>
AxisGroup measure_group(const WorldShape& owner, std::size_t g, std::span<const Vec2, Points> other_points) {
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
    const std::uint32_t used = (owner.axes >> g) & 0xFu;
    const lanes::F4 a_into_b = a_max - b_min;
    const lanes::F4 b_into_a = b_max - a_min;
    const lanes::F4 ahead = b_min - a_max;
    const lanes::F4 behind = a_min - b_max;
    const lanes::M4 is_ahead = lanes::greater_equal(ahead, behind);
    return AxisGroup{
        .shallowest = lanes::negate(lanes::a_if_less(b_into_a, a_into_b)),
        .gap = lanes::select(is_ahead, ahead, behind),
        .used = lanes::mask_of(used),
        .used_bits = used,
        .separated = lanes::bits(lanes::greater(b_min, a_max) | lanes::greater(a_min, b_max)) & used,
        .overlap_ahead = lanes::bits(lanes::greater_equal(b_into_a, a_into_b)),
        .gap_ahead = lanes::bits(is_ahead),
        .normals = &owner.normals[g],
    };
}

// The groups that hold axes of a, then those of b, each in edge order.
struct AxisMeasures {
    std::array<AxisGroup, 2 * shape::MAX_SHAPE_POINTS / 4> groups;
    std::size_t count;
    /// Some axis parts the cores.
    bool separated;
};

template <std::size_t Side, std::size_t Points>
void measure_axes_of(const WorldShape& owner, std::span<const Vec2, Points> other_points, AxisMeasures& out) {
    for (std::size_t g = 0; g < owner.count && (owner.axes >> g) != 0; g += 4) {
        const AxisGroup& group = out.groups[out.count++] = measure_group<Side, Points>(owner, g, other_points);
        out.separated = out.separated || group.separated != 0;
    }
}

// The other shape's points, four of them (a rectangle's) as a fixed count that the loops
// over them unroll.
template <std::size_t Side>
void measure_axes_against(const WorldShape& owner, const WorldShape& other, AxisMeasures& out) {
    if (other.count == 4) {
        measure_axes_of<Side, 4>(owner, std::span<const Vec2, 4>(other.points.data(), 4), out);
    } else {
        measure_axes_of<Side, std::dynamic_extent>(owner, other.used(), out);
    }
}

void measure_axes(const WorldShape& a, const WorldShape& b, AxisMeasures& out) {
    out.count = 0;
    out.separated = false;
    measure_axes_against<0>(a, b, out);
    measure_axes_against<1>(b, a, out);
}

// The axis whose value is the largest, the first of equals in the groups' order (as a scan
// that takes each value above the best so far finds it), turned where its `Ahead` bit is
// clear; (−∞, (1, 0)) when no value is above −∞ (NaN never is).
template <lanes::F4 AxisGroup::*Values, std::uint32_t AxisGroup::*Ahead>
std::pair<float, Vec2> largest(const AxisMeasures& measures) {
    const lanes::F4 none = lanes::splat(-INF);
    lanes::F4 top = none;
    for (std::size_t k = 0; k < measures.count; ++k) {
        const AxisGroup& group = measures.groups[k];
        const lanes::F4 v = group.*Values;
        top = lanes::a_if_greater(lanes::select(group.used & lanes::greater(v, none), v, none), top);
    }
    const float best = lanes::largest_of(top);
    if (!(best > -INF)) return {-INF, Vec2{1.0f, 0.0f}};
    const lanes::F4 target = lanes::splat(best);
    for (std::size_t k = 0; k < measures.count; ++k) {
        const AxisGroup& group = measures.groups[k];
        const std::uint32_t hits = lanes::bits(lanes::equal(group.*Values, target)) & group.used_bits;
        if (hits == 0) continue;
        const auto i = static_cast<std::size_t>(std::countr_zero(hits));
        alignas(16) float values[4];
        lanes::store(group.*Values, values);
        const Vec2 axis = group.normals[i];
        return {values[i], (group.*Ahead >> i & 1u) != 0 ? axis : neg(axis)};
    }
    quillon::panic("the largest axis value is one of them");
}

AxisResult separating_axes(const AxisMeasures& measures) {
    if (measures.separated) return {-INF, {1.0f, 0.0f}, true};
    const auto [best, normal] = largest<&AxisGroup::shallowest, &AxisGroup::overlap_ahead>(measures);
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
    return finish_contact(a, b, separating_axes(measures));
}

ShapeContact detail::near_contact(const WorldShape& a, const WorldShape& b) {
    AxisMeasures measures;
    measure_axes(a, b, measures);
    const AxisResult axes = separating_axes(measures);
    if (!(axes.separated && a.radius == 0.0f && b.radius == 0.0f)) return finish_contact(a, b, axes);
    const auto [widest, normal] = largest<&AxisGroup::gap, &AxisGroup::gap_ahead>(measures);
    return {normal, widest};
}

std::optional<ShapeContact> detail::overlapping_contact(const WorldShape& a, const WorldShape& b) {
    AxisMeasures measures;
    measure_axes(a, b, measures);
    const AxisResult axes = separating_axes(measures);
    if (axes.separated && a.radius == 0.0f && b.radius == 0.0f) return std::nullopt;
    return finish_contact(a, b, axes);
}

}  // namespace quillon_collision::narrow
