#pragma once
// Contact manifolds: what a contact solver needs of two overlapping world shapes. Two
// polygons resting face to face get up to two points by clipping the incident face
// against the reference face, and so do capsules (a capsule's segment is a polygon of two
// edges, there and back, with its radius around it) where the segment lies along the face
// it meets, so a capsule lying on a box or on another capsule rests on both ends; every
// other case (a circle on either side, a capsule's round end or a capsule at an angle to
// the face, or a case that clipping cannot settle) gets one point in the middle of where
// the two surfaces meet, at the shapes' distance. Each point has its
// own depth, and feature ids that say which edges and which end make it, so a contact
// solver can recognise the same point in the next step.

#include "quillon_collision/narrow.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace quillon_collision::manifold {

using quillon_core::transform::Vec2;
using shape::WorldShape;

/// The feature id of a point that no pair of edges makes: the single point of a circle
/// contact, or of a contact that clipping could not settle.
inline constexpr std::uint32_t SINGLE_POINT_FEATURE = 0;

/// The feature id of a clipped point: the touching edge of the first shape (bits 0-3) and
/// of the second (bits 4-7), which end of the touching stretch the point makes (bit 8 set
/// at the end toward the first shape's edge's second point), and bit 13 set. Whichever
/// face is the reference and whichever corner clips the stretch there, the same end of
/// the same two edges keeps its id, and the two points of a manifold never share one.
constexpr std::uint32_t clipped_feature(std::size_t edge_a, std::size_t edge_b, bool far_end) {
    return static_cast<std::uint32_t>(edge_a | edge_b << 4 | (far_end ? 1u : 0u) << 8 | 1u << 13);
}

/// The same feature seen with the two shapes swapped: the edges trade places, and the end
/// is counted along the other edge, which runs the other way.
constexpr std::uint32_t swapped_feature(std::uint32_t feature) {
    if (feature == SINGLE_POINT_FEATURE) return feature;
    return (feature & 0xFu) << 4 | (feature >> 4 & 0xFu) | ((feature ^ 0x100u) & 0x100u) | (feature & 0x2000u);
}

/// The contact of two overlapping shapes.
struct ContactManifold {
    /// Contact points in world space; only the first `count` are meaningful, a second
    /// point beyond `count` is (0, 0).
    std::array<Vec2, 2> points{};
    /// Unit normal from the first shape toward the second.
    Vec2 normal{1.0f, 0.0f};
    /// Penetration depth, positive (0 or less only from `contact_manifold_within`: minus
    /// the gap of shapes that touch or lie apart).
    float depth = 0.0f;
    /// 1 or 2 (0 only in contacts restored from a save, which carry no points).
    std::uint8_t count = 0;
    /// The penetration depth at each point: how far the incident core point lies below the
    /// reference face, radii included (minus its height above it, for shapes apart), or
    /// `depth` for a single point. A clipped point lies on the incident shape's surface.
    /// Unused entries are 0.
    std::array<float, 2> point_depths{};
    /// The feature id of each point (`clipped_feature`, or `SINGLE_POINT_FEATURE`).
    std::array<std::uint32_t, 2> features{};

    /// The meaningful points.
    std::span<const Vec2> used() const { return {points.data(), count}; }
    friend bool operator==(const ContactManifold&, const ContactManifold&) = default;
};

/// The manifold seen from the other shape: the normal negated and the features' sides
/// swapped; points and depths unchanged.
ContactManifold reversed(const ContactManifold& manifold);

/// A segment of two points.
using Segment = std::pair<Vec2, Vec2>;

/// The manifold of `a` and `b`, or nothing when they do not overlap (shapes that merely
/// touch, separation 0, have none). The normal points from `a` toward `b`.
std::optional<ContactManifold> contact_manifold(const WorldShape& a, const WorldShape& b);

/// The manifold of shapes that overlap, touch or lie less than `margin` apart: `depth` is
/// minus the gap for shapes apart (0 or less), and the points are those below the
/// reference face and those up to `margin` above it (their depths minus their heights),
/// so that a face a hair off parallel to the other keeps both ends whether the shapes
/// overlap or not (`contact_manifold` keeps the points below the face only). Two polygons
/// apart take the face normal that parts them most, and that gap. Nothing for shapes
/// `margin` or more apart.
std::optional<ContactManifold> contact_manifold_within(const WorldShape& a, const WorldShape& b, float margin);

// ---- building blocks; each works on the used points of one shape, whose edge i runs from
// point i to point i + 1, wrapping to point 0 after the last. --------------------------------

/// The index of the edge whose outward normal has the largest dot product with
/// `direction`; the first on a tie, 0 for no points.
std::size_t best_edge(std::span<const Vec2> points, Vec2 direction);
/// The outward unit normal of edge i, or (1, 0) when the edge has no usable length.
/// No points is a broken invariant.
Vec2 edge_normal(std::span<const Vec2> points, std::size_t i);
/// Clips `segment` to the side of the line through `point` that `direction` points to;
/// false (the segment is removed) when both ends lie behind it.
bool clip_segment(Segment& segment, Vec2 point, Vec2 direction);
/// The support feature of the points along `direction`: every point within 0.0001 of the
/// largest projection, as the pair (lowest, highest) of their tangent coordinate
/// d.x·p.y − d.y·p.x (the later point winning ties). One support point gives low = high.
Segment support_segment(std::span<const Vec2> points, Vec2 direction);
/// The point of `segment` whose coordinate along `tangent` is `coordinate`, clamped to the
/// segment; its midpoint when the segment is (almost) perpendicular to the tangent.
Vec2 point_at_tangent(const Segment& segment, Vec2 tangent, float coordinate);
/// The one-point manifold along `normal`: halfway between the two surfaces, in the middle
/// of where the two support features overlap along the tangent. Its depth is left 0 for
/// the caller to set (and with it the point's depth).
ContactManifold single_point_manifold(const WorldShape& a, const WorldShape& b, Vec2 normal);

}  // namespace quillon_collision::manifold
