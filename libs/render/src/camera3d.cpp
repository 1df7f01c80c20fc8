#include "quillon_render/camera3d.hpp"

#include "vec3_ops.hpp"

#include <cmath>

namespace quillon_render::mesh3d {
namespace {

using quillon_render::mesh3d::detail::EPSILON;
constexpr float PI = 3.1415927f;

using detail::cross;
using detail::dot;
using detail::scale;
using detail::sub;
using quillon_render::mesh3d::detail::finite;

}  // namespace

quillon::Expected<Mat4, RenderError> camera3d_projection(const Projection& projection, std::uint32_t width,
                                                         std::uint32_t height) {
    if (width == 0 || height == 0) return render_failure("invalid 3d viewport");
    const float a = static_cast<float>(width) / static_cast<float>(height);
    if (const auto* p = std::get_if<Perspective>(&projection)) {
        const bool valid = std::isfinite(p->fov_y) && std::isfinite(p->near) && std::isfinite(p->far) &&
                           p->fov_y < PI && p->fov_y > 0.0f && p->near > 0.0f && p->far > p->near;
        if (!valid) return render_failure("invalid 3d perspective camera");
        const float t = std::cos(p->fov_y / 2.0f) / std::sin(p->fov_y / 2.0f);
        const float n = p->near;
        const float f = p->far;
        return Mat4{t / a, 0, 0, 0, 0, t, 0, 0, 0, 0, f / (n - f), -1, 0, 0, n * f / (n - f), 0};
    }
    const auto& o = std::get<Orthographic>(projection);
    const bool valid = std::isfinite(o.half_height) && std::isfinite(o.near) && std::isfinite(o.far) &&
                       o.half_height > 0.0f && o.near != o.far;
    if (!valid) return render_failure("invalid 3d orthographic camera");
    const float h = o.half_height;
    const float w = a * h;
    const float n = o.near;
    const float f = o.far;
    return Mat4{1 / w, 0, 0, 0, 0, 1 / h, 0, 0, 0, 0, 1 / (n - f), 0, 0, 0, n / (n - f), 1};
}

quillon::Expected<Mat4, RenderError> camera3d_view(const Camera3d& camera) {
    if (!finite(camera.eye) || !finite(camera.target) || !finite(camera.up)) return render_failure("invalid 3d camera");
    const Vec3 d = sub(camera.target, camera.eye);
    if (dot(d, d) <= EPSILON) return render_failure("invalid 3d camera");
    const float up_inverse = 1.0f / std::sqrt(dot(camera.up, camera.up));
    if (!std::isfinite(up_inverse) || !(up_inverse > 0.0f)) return render_failure("invalid 3d camera up vector");
    const Vec3 f = scale(d, 1.0f / std::sqrt(dot(d, d)));
    const Vec3 u = scale(camera.up, up_inverse);
    Vec3 s = cross(f, u);
    if (dot(s, s) <= EPSILON) return render_failure("3d camera up parallel to view");
    s = scale(s, 1.0f / std::sqrt(dot(s, s)));
    const Vec3 u2 = cross(s, f);
    const Vec3& e = camera.eye;
    return Mat4{s[0], u2[0], -f[0], 0, s[1],       u2[1],       -f[1],     0,
                s[2], u2[2], -f[2], 0, -dot(s, e), -dot(u2, e), dot(f, e), 1};
}

quillon::Expected<Mat4, RenderError> camera3d_view_projection(const Camera3d& camera, std::uint32_t width,
                                                              std::uint32_t height) {
    auto projection = camera3d_projection(camera.projection, width, height);
    if (!projection) return quillon::unexpected(std::move(projection).error());
    auto view = camera3d_view(camera);
    if (!view) return quillon::unexpected(std::move(view).error());
    return mat4_mul(*projection, *view);
}

Aabb transform_aabb(const Aabb& box, const Mat4& m) {
    Vec3 c{};
    Vec3 e{};
    for (int i = 0; i < 3; ++i) {
        c[i] = (box.min[i] + box.max[i]) / 2.0f;
        e[i] = (box.max[i] - box.min[i]) / 2.0f;
    }
    Aabb out;
    for (int i = 0; i < 3; ++i) {
        const float centre = m[i] * c[0] + m[4 + i] * c[1] + m[8 + i] * c[2] + m[12 + i];
        const float extent = std::fabs(m[i]) * e[0] + std::fabs(m[4 + i]) * e[1] + std::fabs(m[8 + i]) * e[2];
        out.min[i] = centre - extent;
        out.max[i] = centre + extent;
    }
    return out;
}

std::array<Plane, 6> frustum_planes(const Mat4& m) {
    const auto row = [&](int i) { return Plane{m[i], m[4 + i], m[8 + i], m[12 + i]}; };
    const Plane r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    std::array<Plane, 6> planes{};
    for (int k = 0; k < 4; ++k) {
        planes[0][k] = r3[k] + r0[k];
        planes[1][k] = r3[k] - r0[k];
        planes[2][k] = r3[k] + r1[k];
        planes[3][k] = r3[k] - r1[k];
        planes[4][k] = r2[k];
        planes[5][k] = r3[k] - r2[k];
    }
    for (Plane& p : planes) {
        const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        if (length > EPSILON) {
            for (float& v : p) v /= length;
        }
    }
    return planes;
}

bool aabb_in_frustum(const std::array<Plane, 6>& planes, const Aabb& box) {
    for (const Plane& p : planes) {
        Vec3 corner{};
        for (int i = 0; i < 3; ++i) corner[i] = p[i] >= 0.0f ? box.max[i] : box.min[i];
        if (p[0] * corner[0] + p[1] * corner[1] + p[2] * corner[2] + p[3] < 0.0f) return false;
    }
    return true;
}

}  // namespace quillon_render::mesh3d
