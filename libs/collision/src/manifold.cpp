#include "quillon_collision/manifold.hpp"

#include "lanes.hpp"
#include "narrow_overlap.hpp"
#include "quillon_collision/vec_math.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillon_collision::manifold {

namespace {

using namespace quillon_collision::vec;

// The sine and cosine of 2.5 degrees: how far a capsule's contact may turn from a face
// and still be clipped against it (a round end's surface then lies within a thousandth
// of its radius of the face's line).
constexpr float ALONG_SINE = 0.0436194f;
constexpr float ALONG_COSINE = 0.9990482f;

// Whether the contact normal `normal` follows the reference face's unit normal `face`,
// and the incident edge `edge` runs along the face, both within 2.5 degrees.
bool lies_along(Vec2 face, Vec2 normal, Vec2 edge) {
    const float across = dot(edge, face);
    return dot(face, normal) >= ALONG_COSINE && across * across <= ALONG_SINE * ALONG_SINE * dot(edge, edge);
}

// The single-point manifold with its depth.
ContactManifold fallback(const WorldShape& a, const WorldShape& b, Vec2 normal, float depth) {
    ContactManifold m = single_point_manifold(a, b, normal);
    m.depth = depth;
    m.point_depths[0] = depth;
    return m;
}

// The outward unit normal of edge i of a shape's core, as measured when the shape was built.
// A capsule's segment is a polygon of two edges, there (point 0 to 1) and back, whose
// outward normals are the segment's two sides.
Vec2 face_normal(const WorldShape& shape, std::size_t i) {
    if (shape.count == 2) return i == 0 ? neg(shape.normals[0]) : shape.normals[0];
    return shape.normals[i];
}

// `best_edge` over those normals (the same numbers `edge_normal` gives a polygon). A
// capsule's two faces are opposite: the second wins only when it faces `direction`.
// The first of the largest of `count` dot products above −∞ (NaN never is), or 0.
std::size_t first_largest(const float* dots, std::size_t count) {
    std::size_t best = 0;
    float best_dot = -std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < count; ++i) {
        const bool larger = dots[i] > best_dot;
        best_dot = larger ? dots[i] : best_dot;
        best = larger ? i : best;
    }
    return best;
}

std::size_t best_normal(const WorldShape& shape, Vec2 direction) {
    if (shape.count == 2) return dot(shape.normals[0], direction) > 0.0f ? 1 : 0;
    alignas(16) float dots[shape::MAX_SHAPE_POINTS];
    // A rectangle's (or a quadrilateral's) four, one group and no loop over a count.
    if (shape.count == 4) {
        lanes::dot_normals(shape, 4, direction, dots);
        return first_largest(dots, 4);
    }
    lanes::dot_normals(shape, shape.count, direction, dots);
    return first_largest(dots, shape.count);
}

}  // namespace

std::size_t best_edge(std::span<const Vec2> points, Vec2 direction) {
    std::size_t best = 0;
    float best_dot = -std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < points.size(); ++i) {
        const float d = dot(edge_normal(points, i), direction);
        if (d > best_dot) {
            best_dot = d;
            best = i;
        }
    }
    return best;
}

Vec2 edge_normal(std::span<const Vec2> points, std::size_t i) {
    if (points.empty()) quillon::panic("edge_normal of a shape without points");
    const Vec2 e = sub(points[(i + 1) % points.size()], points[i]);
    const auto inverse = usable_reciprocal(length(e));
    if (!inverse) return {1.0f, 0.0f};
    return scale(Vec2{e.y, -e.x}, *inverse);
}

bool clip_segment(Segment& segment, Vec2 point, Vec2 direction) {
    const float d1 = dot(sub(segment.first, point), direction);
    const float d2 = dot(sub(segment.second, point), direction);
    if (d1 < 0.0f && d2 < 0.0f) return false;
    if (d1 < 0.0f || d2 < 0.0f) {
        const Vec2 crossing = add(segment.first, scale(sub(segment.second, segment.first), d1 / (d1 - d2)));
        (d1 < 0.0f ? segment.first : segment.second) = crossing;
    }
    return true;
}

Segment support_segment(std::span<const Vec2> points, Vec2 direction) {
    float level = -std::numeric_limits<float>::infinity();
    for (const Vec2& p : points) {
        const float d = dot(p, direction);
        if (d > level) level = d;
    }
    const float threshold = level - 0.0001f;
    std::optional<Vec2> low;
    std::optional<Vec2> high;
    float low_u = std::numeric_limits<float>::infinity();
    float high_u = -std::numeric_limits<float>::infinity();
    for (const Vec2& p : points) {
        if (!(dot(p, direction) >= threshold)) continue;
        const float u = direction.x * p.y - direction.y * p.x;
        if (!low || u <= low_u) {
            low = p;
            low_u = u;
        }
        if (!high || u >= high_u) {
            high = p;
            high_u = u;
        }
    }
    if (!low) {
        const Vec2 first = points.empty() ? Vec2{} : points[0];
        return {first, first};
    }
    return {*low, *high};
}

Vec2 point_at_tangent(const Segment& segment, Vec2 tangent, float coordinate) {
    const Vec2 along = sub(segment.second, segment.first);
    const float r = dot(along, tangent);
    if (std::fabs(r) < 0.000001f) return scale(add(segment.first, segment.second), 0.5f);
    float s = (coordinate - dot(segment.first, tangent)) / r;
    if (s < 0.0f) s = 0.0f;
    if (s > 1.0f) s = 1.0f;
    return add(segment.first, scale(along, s));
}

ContactManifold single_point_manifold(const WorldShape& a, const WorldShape& b, Vec2 normal) {
    const Vec2 tangent{-normal.y, normal.x};
    const Segment on_a = support_segment(a.used(), normal);
    const Segment on_b = support_segment(b.used(), neg(normal));
    const float a0 = dot(on_a.first, tangent);
    const float a1 = dot(on_a.second, tangent);
    const float b0 = dot(on_b.first, tangent);
    const float b1 = dot(on_b.second, tangent);
    const float a_bottom = std::min(a0, a1);
    const float a_top = std::max(a0, a1);
    const float b_bottom = std::min(b0, b1);
    const float b_top = std::max(b0, b1);
    const float coordinate = (std::min(a_top, b_top) + std::max(a_bottom, b_bottom)) / 2.0f;
    const Vec2 surface_a = add(point_at_tangent(on_a, tangent, coordinate), scale(normal, a.radius));
    const Vec2 surface_b = sub(point_at_tangent(on_b, tangent, coordinate), scale(normal, b.radius));
    ContactManifold m;
    m.points[0] = scale(add(surface_a, surface_b), 0.5f);
    m.normal = normal;
    m.count = 1;
    return m;
}

ContactManifold reversed(const ContactManifold& manifold) {
    ContactManifold m = manifold;
    m.normal = neg(manifold.normal);
    for (std::uint32_t& feature : m.features) feature = swapped_feature(feature);
    return m;
}

std::optional<ContactManifold> contact_manifold(const WorldShape& a, const WorldShape& b) {
    return contact_manifold_within(a, b, 0.0f);
}

std::optional<ContactManifold> contact_manifold_within(const WorldShape& a, const WorldShape& b, float margin) {
    // Without a margin, shapes a separating axis parts are apart; touching (separation 0)
    // is no contact, and neither is a separation that is not a number.
    std::optional<narrow::ShapeContact> found;
    if (margin > 0.0f) {
        found = narrow::detail::near_contact(a, b);
    } else {
        found = narrow::detail::overlapping_contact(a, b);
    }
    if (!found) return std::nullopt;
    const narrow::ShapeContact contact = *found;
    if (!(contact.separation < margin)) return std::nullopt;
    // The points below the reference face and those within the margin above it, whether
    // the shapes overlap or not: a face that rounding leaves a hair off parallel to the
    // other keeps both its ends.
    const float highest = margin;
    const Vec2 n = contact.normal;
    const float depth = -contact.separation;
    // A circle has no face; a capsule's segment is clipped as a polygon of two edges.
    if (a.count < 2 || b.count < 2) return fallback(a, b, n, depth);

    const std::size_t ia = best_normal(a, n);
    const std::size_t ib = best_normal(b, neg(n));
    const Vec2 ea = face_normal(a, ia);
    const Vec2 eb = face_normal(b, ib);
    const bool b_is_reference = dot(ea, n) < dot(eb, neg(n));
    const WorldShape& reference = b_is_reference ? b : a;
    const WorldShape& incident = b_is_reference ? a : b;
    const Vec2 face = b_is_reference ? eb : ea;

    const std::size_t k = best_normal(reference, face);
    // The face's unit tangent is its unit normal turned back a quarter (the same numbers
    // as the edge made unit); an edge without a normal has none.
    if ((reference.axes >> k & 1u) == 0) return fallback(a, b, n, depth);
    const Vec2 p = reference.points[k];
    const Vec2 q = reference.points[(k + 1) % reference.count];
    const Vec2 k_normal = face_normal(reference, k);
    const Vec2 tangent{-k_normal.y, k_normal.x};
    const std::size_t j = best_normal(incident, neg(face));
    Segment clipped{incident.points[j], incident.points[(j + 1) % incident.count]};
    // Two polygons always meet along a face normal of one of them, and clipping measures
    // each point across that face. A capsule clips only where its segment lies along the
    // face it meets (or a face lies along its side), the normal across both: a round end
    // against a corner, or a segment at an angle to the face, meets along the line between
    // the nearest points, and a point clipped on the face would take its depth across the
    // face instead. Such contacts keep the single point, at the shapes' distance.
    if ((a.radius > 0.0f || b.radius > 0.0f) &&
        !(lies_along(face, b_is_reference ? neg(n) : n, sub(clipped.second, clipped.first)))) {
        return fallback(a, b, n, depth);
    }
    if (!clip_segment(clipped, p, tangent) || !clip_segment(clipped, q, neg(tangent))) {
        return fallback(a, b, n, depth);
    }
    const std::size_t edge_a = b_is_reference ? j : k;
    const std::size_t edge_b = b_is_reference ? k : j;
    // The incident edge runs against the reference face, so its first point is the end of
    // the touching stretch toward the reference edge's second point, whichever corner clips
    // it there: the far end of a's edge when a is the reference, its near end when b is.
    // Named by their place in the edge, the two points never share an id, even when an
    // edge nearly perpendicular to the face lets rounding clip its ends out of order.
    const std::array<bool, 2> far_end{!b_is_reference, b_is_reference};
    // The radii lie between the cores: a point's height counts from the surfaces, and the
    // point lies on the incident shape's surface, as a polygon's corner does.
    const float radii = a.radius + b.radius;
    ContactManifold m;
    m.normal = n;
    m.depth = depth;
    const std::array<Vec2, 2> ends{clipped.first, clipped.second};
    for (std::size_t e = 0; e < 2; ++e) {
        const float height = dot(sub(ends[e], p), face) - radii;
        if (!(height <= highest)) continue;
        m.points[m.count] = incident.radius > 0.0f ? sub(ends[e], scale(face, incident.radius)) : ends[e];
        m.point_depths[m.count] = -height;
        m.features[m.count] = clipped_feature(edge_a, edge_b, far_end[e]);
        ++m.count;
    }
    if (m.count == 0) return fallback(a, b, n, depth);
    return m;
}

}  // namespace quillon_collision::manifold
