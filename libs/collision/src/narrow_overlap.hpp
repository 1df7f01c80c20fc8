#pragma once
// What the contact manifold needs of the narrowphase: the contact of two shapes that may
// overlap, without measuring how far apart two shapes are that a separating axis parts.

#include "quillon_collision/narrow.hpp"

#include <optional>

namespace quillon_collision::narrow::detail {

/// `shape_contact` (a, b), or nothing when a separating axis parts two shapes without
/// radius: they are then apart, by a gap `shape_contact` would measure with the closest
/// points.
std::optional<ShapeContact> overlapping_contact(const WorldShape& a, const WorldShape& b);

/// `shape_contact` (a, b), except that two shapes without radius that a separating axis
/// parts get the axis that parts them most, and that gap as their separation (a lower
/// bound of their distance, and the distance of faces that face each other).
ShapeContact near_contact(const WorldShape& a, const WorldShape& b);

}  // namespace quillon_collision::narrow::detail
