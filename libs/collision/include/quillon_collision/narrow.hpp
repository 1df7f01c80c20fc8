#pragma once
// The narrowphase: how far apart two world shapes are, or how deep they overlap, and in
// which direction. One rule serves every pair of kinds: separating axes over the edge
// normals of the cores, then the exact distance between the cores when an axis separates
// them (or neither shape has an axis), and finally the two radii taken off.
//
//     const ShapeContact c = shape_contact(a, b);
//     if (c.separation < 0) { /* overlap of -c.separation along c.normal */ }

#include "quillon_collision/world_shape.hpp"

#include <span>

namespace quillon_collision::narrow {

using quillon_core::transform::Vec2;
using shape::WorldShape;

/// The result of `shape_contact`.
struct ShapeContact {
    /// Unit length, pointing from the first shape toward the second.
    Vec2 normal{1.0f, 0.0f};
    /// The gap when positive, minus the penetration depth when negative, 0 when touching.
    float separation = 0.0f;
    friend bool operator==(const ShapeContact&, const ShapeContact&) = default;
};

/// The distance between two core point sets and the unit direction from the first
/// toward the second.
struct ClosestPoints {
    float distance = 0.0f;
    Vec2 normal{1.0f, 0.0f};
    friend bool operator==(const ClosestPoints&, const ClosestPoints&) = default;
};

/// The closest points of two non-empty point sets, each taken as its edges (one point is
/// one degenerate edge, two points one segment, three or more a closed polygon): every
/// point of each set against every edge of the other, the strictly smaller squared
/// distance winning. The normal is the unit difference of the two closest points, or,
/// when one of them lies strictly inside an edge, that edge's unit perpendicular turned
/// toward the second set (the same direction, without the rounding of the point on the
/// edge). When the cores touch or cross the distance is 0 and the normal is the
/// difference of the two sets' means, made unit, or (1, 0) when it has no length.
ClosestPoints polygon_closest_points(std::span<const Vec2> a, std::span<const Vec2> b);

/// The contact of two world shapes; the normal points from `a` toward `b`. The axes are
/// the edge normals of both cores (a segment gives its normal and its direction, a point
/// none); the shallowest overlap wins, the first axis on a tie, with the sign that points
/// toward `b`. A separating axis, or no axis at all, hands over to the closest points.
ShapeContact shape_contact(const WorldShape& a, const WorldShape& b);

}  // namespace quillon_collision::narrow
