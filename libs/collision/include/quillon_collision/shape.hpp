#pragma once
// The shapes of a collider in its own frame, centred on that frame's origin: a circle, a
// rectangle by its half extents, a capsule along the local y axis, or a convex polygon of
// 3 to 16 vertices held inline. Shapes are plain fixed-size values, copied and compared
// without allocation. Every way a shape enters the engine (definitions, saves, code that
// the collision system checks each time it rebuilds an entry) meets the same checks.

#include <quillon_base/expected.hpp>
#include <quillon_core/transform.hpp>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <variant>

namespace quillon_collision::shape {

using quillon_core::transform::Vec2;

/// The error of every shape check; the values are its codes.
enum class ShapeError : std::uint8_t {
    /// "shape value is not finite"
    NonFinite = 0,
    /// "radius/half size must be positive"
    NonPositive = 1,
    /// "polygon needs 3..=16 vertices"
    VertexCount = 2,
    /// "polygon is not convex (or has zero area / repeated points)"
    NotConvex = 3,
};

/// The display text of a shape error.
std::string shape_error_message(ShapeError error);

/// The disc of `radius` around the origin.
struct Circle {
    float radius = 0.0f;
    friend bool operator==(const Circle&, const Circle&) = default;
};

/// The rectangle from (−x, −y) to (x, y) of its half extents.
struct Rect {
    Vec2 half_extents{};
    friend bool operator==(const Rect&, const Rect&) = default;
};

/// Every point within `radius` of the segment from (0, −half_height) to (0, half_height).
/// A half height of 0 makes it a disc.
struct Capsule {
    float half_height = 0.0f;
    float radius = 0.0f;
    friend bool operator==(const Capsule&, const Capsule&) = default;
};

/// The most vertices a polygon holds.
inline constexpr std::size_t MAX_POLYGON_VERTICES = 16;

/// A convex polygon, built only by `create`: 3 to 16 finite vertices in counter-clockwise
/// order (positive signed area), no zero-length edge, every vertex on the inner side of
/// every edge within 1e-5 of that edge's length. Slots past the count hold zeros.
class ConvexPolygon {
public:
    /// Checks and stores `points`, in this order: a count outside 3..=16 is `VertexCount`;
    /// the first non-finite coordinate (x before y, point by point) is `NonFinite`; points
    /// given clockwise are reversed; a signed area of 0 or less, a zero-length edge or a
    /// vertex outside an edge by more than the tolerance is `NotConvex`.
    static quillon::Expected<ConvexPolygon, ShapeError> create(std::span<const Vec2> points);

    /// The vertices in use, in stored (counter-clockwise) order.
    std::span<const Vec2> vertices() const { return {slots_.data(), count_}; }
    /// The number of vertices in use (3 to 16).
    std::uint8_t count() const { return count_; }
    /// All 16 slots, the unused ones zero.
    const std::array<Vec2, MAX_POLYGON_VERTICES>& slots() const { return slots_; }

    /// Equal when the counts and all 16 slots are equal (a NaN never is).
    friend bool operator==(const ConvexPolygon&, const ConvexPolygon&) = default;

private:
    ConvexPolygon() = default;
    std::array<Vec2, MAX_POLYGON_VERTICES> slots_{};
    std::uint8_t count_ = 0;
};

/// A collider's shape. The variant index is the shape's tag (0 circle, 1 rectangle,
/// 2 capsule, 3 polygon), as definitions name them `Circle`, `Rect`, `Capsule`, `Polygon`.
using ColliderShape = std::variant<Circle, Rect, Capsule, ConvexPolygon>;

/// Checks a shape's numbers, the first failure deciding; for each number finiteness
/// comes first (`NonFinite`), then the bound (`NonPositive`, so −0.0 and 0.0 fail):
/// a circle's radius above 0; a rectangle's x, then y, above 0; a capsule's radius above 0,
/// then its half height at least 0. A polygon is always valid (its checks ran when it was
/// built).
quillon::Expected<void, ShapeError> validate(const ColliderShape& shape);

}  // namespace quillon_collision::shape
