#pragma once
// A collider in world space: the core points of its shape and a radius. Every shape is
// the set of points within `radius` of the convex hull of its core points: a circle has
// one, a capsule two, a rectangle four and a polygon three to sixteen (radius 0). The
// narrowphase (narrow.hpp) and the contact manifolds (manifold.hpp) work on these only.

#include "quillon_collision/components.hpp"

#include <quillon_core/transform.hpp>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

namespace quillon_collision::shape {

/// The most core points of a world shape.
inline constexpr std::size_t MAX_SHAPE_POINTS = 16;

/// A box in 32-bit floats.
struct ShapeBounds {
    float min_x = 0.0f;
    float min_y = 0.0f;
    float max_x = 0.0f;
    float max_y = 0.0f;
    friend bool operator==(const ShapeBounds&, const ShapeBounds&) = default;
};

/// The projection of a point set on an axis: its smallest and largest dot product.
struct Extent {
    float min = 0.0f;
    float max = 0.0f;
    friend bool operator==(const Extent&, const Extent&) = default;
};

/// A shape placed in the world. Once built: `count` is 1 to 16, every used point and the
/// radius are finite, the radius is at least 0 and positive when `count` is below 3, and
/// polygon points run counter-clockwise. Slots past `count` are zero. Only
/// `build_world_shape` (and `translate_shape`) make shapes whose `normals` and `axes` fit
/// their points; the narrowphase reads them instead of measuring the edges again.
struct WorldShape {
    /// The core points' box grown by `radius` on every side.
    ShapeBounds bounds{};
    /// The core points; only the first `count` are used.
    std::array<Vec2, MAX_SHAPE_POINTS> points{};
    /// 1 (circle), 2 (capsule), 3 to 16 (rectangle or polygon).
    std::uint8_t count = 0;
    /// The distance added around the core; 0 for rectangles and polygons.
    float radius = 0.0f;
    /// Rectangles and polygons: the outward unit normal (e.y, −e.x)/|e| of each edge e,
    /// edge i running from point i to point i + 1 (the last back to point 0), or (1, 0)
    /// for an edge too short to have one. Capsules: the segment's unit normal (−d.y, d.x)
    /// and its unit direction d. Circles: none.
    std::array<Vec2, MAX_SHAPE_POINTS> normals{};
    /// Bit i set: `normals[i]` is a separating axis (a capsule has both or none).
    std::uint16_t axes = 0;
    /// The smallest and largest projection of the used points on each axis in `axes`
    /// (products that are not a number skipped); (0, 0) for the others.
    std::array<Extent, MAX_SHAPE_POINTS> extents{};

    /// The used points.
    std::span<const Vec2> used() const { return {points.data(), count}; }
    friend bool operator==(const WorldShape&, const WorldShape&) = default;
};

/// The world shape of `collider` on an entity whose world transform is `transform`, or
/// nothing when the result is invalid: a non-finite number, a radius of 0 after scaling,
/// or a rectangle or polygon whose signed area is 0 or less after mapping. The shape's
/// local point p lands at M·p + o, where M is the transform's linear part times the
/// collider's rotation and o the transform of the collider's offset; radii scale by the
/// longer of M's two axes, and a mirroring M has its mapped polygon points reversed.
std::optional<WorldShape> build_world_shape(const Collider& collider,
                                            const quillon_core::transform::GlobalTransform2d& transform);

/// The smallest and largest dot product of `points` with `axis` (products that are not a
/// number are skipped); (+∞, −∞) for no points.
inline Extent project(std::span<const Vec2> points, Vec2 axis) {
    Extent extent{std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    for (const Vec2& point : points) {
        const float d = point.x * axis.x + point.y * axis.y;
        if (d < extent.min) extent.min = d;
        if (d > extent.max) extent.max = d;
    }
    return extent;
}

/// A copy of `shape` with its used points and its bounds moved by (dx, dy); its normals
/// are kept and its extents measured again.
WorldShape translate_shape(const WorldShape& shape, float dx, float dy);

}  // namespace quillon_collision::shape
