/*
 * Converts between a camera given by eye and target points and an orbit given by target, yaw,
 * pitch and radius. Edits change only the orbit values and the eye is recomputed from them on
 * demand, so panning the target carries the eye along. Non-finite edits are ignored, and an orbit
 * with unusable values yields no camera.
 */
#include "quillon_render/orbit.hpp"

#include "vec3_ops.hpp"

#include <quillon_base/panic.hpp>

#include <algorithm>
#include <cmath>

namespace quillon_render::mesh3d {
namespace {

bool positive_finite(float v) { return std::isfinite(v) && v > 0.0f; }
using detail::cross;
using detail::length;
using detail::scale;
using detail::sub;

/// std::clamp with the limits checked: inverted or NaN limits are a broken invariant.
float clamp_checked(float value, float low, float high, const char* what) {
    // Negating <= also catches NaN limits, because a comparison with NaN is false.
    if (!(low <= high)) quillon::panic("OrbitController3d: {} limits must be ordered ({} > {})", what, low, high);
    return std::clamp(value, low, high);
}

}  // namespace

OrbitController3d OrbitController3d::from_camera(const Camera3d& camera) {
    OrbitController3d orbit;
    orbit.target = camera.target;
    const Vec3 d = sub(camera.eye, camera.target);
    const float distance = length(d);
    orbit.radius = std::max(distance, 0.001f);
    const float inverse = 1.0f / distance;
    // When eye and target coincide the distance is 0 and its inverse infinite, so the angles keep
    // their defaults instead of turning NaN.
    if (positive_finite(inverse)) {
        const Vec3 n = scale(d, inverse);
        // Inverse of the formula in eye(): an offset of (0, 0, 5) gives yaw 0, pitch 0 and radius
        // 5.
        orbit.yaw = std::atan2(n[0], n[2]);
        orbit.pitch = std::asin(std::clamp(n[1], -1.0f, 1.0f));
    }
    if (const auto* p = std::get_if<Perspective>(&camera.projection)) {
        orbit.fov_y = p->fov_y;
        orbit.near = p->near;
        orbit.far = p->far;
    } else {
        const auto& o = std::get<Orthographic>(camera.projection);
        // An orthographic camera has no view angle, so a fixed one of about 60 degrees is used;
        // to_camera() then returns a perspective camera.
        orbit.fov_y = 1.0471976f;
        orbit.near = o.near;
        orbit.far = o.far;
    }
    orbit.up = camera.up;
    return orbit;
}

std::optional<Vec3> OrbitController3d::eye() const {
    if (!(radius > 0.0f) || !std::isfinite(radius) || !std::isfinite(yaw) || !std::isfinite(pitch) ||
        !std::isfinite(target[0]) || !std::isfinite(target[1]) || !std::isfinite(target[2])) {
        return std::nullopt;
    }
    const float cp = std::cos(pitch);
    return Vec3{target[0] + radius * (std::sin(yaw) * cp), target[1] + radius * std::sin(pitch),
                target[2] + radius * (std::cos(yaw) * cp)};
}

void OrbitController3d::pan(float dx, float dy, float viewport_height) {
    if (!std::isfinite(dx) || !std::isfinite(dy) || !(viewport_height > 0.0f) || std::isinf(viewport_height)) return;
    const auto position = eye();
    if (!position) return;
    const Vec3 towards = sub(target, *position);
    const float inverse = 1.0f / length(towards);
    if (!positive_finite(inverse)) return;
    const Vec3 forward = scale(towards, inverse);
    Vec3 right = cross(forward, up);
    const float right_inverse = 1.0f / length(right);
    // Looking straight along up makes the cross product zero, so the X axis stands in for right.
    right = positive_finite(right_inverse) ? scale(right, right_inverse) : Vec3{1.0f, 0.0f, 0.0f};
    const Vec3 camera_up = cross(right, forward);
    // World height visible at the target's distance, divided by the pixels: 60 degrees, radius 10
    // and 1000 pixels give about 0.0115 units per pixel.
    const float units_per_pixel = std::tan(fov_y / 2.0f) * 2.0f * radius / viewport_height;
    for (int i = 0; i < 3; ++i) target[i] += (camera_up[i] * dy - right[i] * dx) * units_per_pixel;
}

void OrbitController3d::zoom(float factor) {
    if (!positive_finite(factor)) return;
    radius = clamp_checked(radius * factor, radius_min, radius_max, "radius");
}

void OrbitController3d::rotate(float dyaw, float dpitch) {
    if (!std::isfinite(dyaw) || !std::isfinite(dpitch)) return;
    yaw += dyaw;
    pitch = clamp_checked(pitch + dpitch, pitch_min, pitch_max, "pitch");
}

std::optional<Camera3d> OrbitController3d::to_camera() const {
    const auto position = eye();
    if (!position) return std::nullopt;
    return Camera3d{.projection = Perspective{fov_y, near, far}, .eye = *position, .target = target, .up = up};
}

}  // namespace quillon_render::mesh3d
