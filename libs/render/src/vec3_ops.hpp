#pragma once
// Small vector arithmetic of the 3D modules, in f32 as the meshes hold it.

#include "quillon_render/mesh3d_math.hpp"

#include <cmath>

namespace quillon_render::mesh3d::detail {

/// The float epsilon (2^-23): the tolerance of the 3D modules' near-zero tests.
inline constexpr float EPSILON = 1.1920929e-7f;

inline bool finite(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

inline Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3 scale(const Vec3& v, float k) { return {v[0] * k, v[1] * k, v[2] * k}; }
inline float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline float length(const Vec3& v) { return std::sqrt(dot(v, v)); }
/// v divided by its length (not finite for a zero vector).
inline Vec3 normalize(const Vec3& v) {
    const float l = length(v);
    return {v[0] / l, v[1] / l, v[2] / l};
}

}  // namespace quillon_render::mesh3d::detail
