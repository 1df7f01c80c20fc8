#pragma once
// The 2D vector operations of collision and physics. Each rounds once per operation in
// the order written (the build allows no contraction), so results are bit-exact.

#include <quillon_core/transform.hpp>

#include <cmath>
#include <optional>

namespace quillon_collision::vec {

using quillon_core::transform::Vec2;

inline Vec2 add(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
inline Vec2 sub(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
inline Vec2 scale(Vec2 a, float s) { return {a.x * s, a.y * s}; }
inline Vec2 neg(Vec2 a) { return {-a.x, -a.y}; }
inline float dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
inline float length_squared(Vec2 a) { return a.x * a.x + a.y * a.y; }
inline float length(Vec2 a) { return std::sqrt(length_squared(a)); }
/// The 2D cross product a.x·b.y − a.y·b.x.
inline float cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }
/// (cos·x − sin·y, sin·x + cos·y).
inline Vec2 rotate(Vec2 v, float cos, float sin) { return {cos * v.x - sin * v.y, sin * v.x + cos * v.y}; }

/// 1 / length when that is a finite positive number (zero, infinite and NaN lengths fail).
inline std::optional<float> usable_reciprocal(float length) {
    const float inverse = 1.0f / length;
    if (std::isfinite(inverse) && inverse > 0.0f) return inverse;
    return std::nullopt;
}

/// `v` times 1 / |v| when |v| is usable.
inline std::optional<Vec2> unit(Vec2 v) {
    const auto inverse = usable_reciprocal(length(v));
    if (!inverse) return std::nullopt;
    return scale(v, *inverse);
}

}  // namespace quillon_collision::vec
