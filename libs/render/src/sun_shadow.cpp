/*
 * Fits an orthographic light projection around a world box, and owns the creation and filling of
 * the GPU resources that use it. The fit is pure arithmetic; its matrix reaches the light buffer
 * through the upload, next to the casters' model matrices. Resources must be ensured before the
 * upload, which otherwise does nothing and still succeeds. The fit and the resources should be
 * given the same map size, because the texel snapping is computed from it.
 */
#include "sun_shadow.hpp"

#include "pipelines.hpp"

#include "vec3_ops.hpp"

#include <algorithm>
#include <cmath>

namespace quillon_render::gpu {

using namespace quillon_gpu;
using mesh3d::Mat4;
using mesh3d::Vec3;
using mesh3d::detail::cross;
using mesh3d::detail::dot;
using mesh3d::detail::normalize;
using mesh3d::detail::scale;

namespace {

using quillon_render::mesh3d::detail::EPSILON;

using quillon_render::mesh3d::detail::finite;

}  // namespace

std::optional<SunShadowFit> fit_sun_shadow(const Vec3& direction, const mesh3d::Aabb& bounds, std::uint32_t map_size) {
    // One test covers all bad lengths: a zero direction gives infinity, an infinite or overflowing
    // one gives 0, and NaN fails the finite check.
    const float inverse = 1.0f / std::sqrt(dot(direction, direction));
    if (!std::isfinite(inverse) || !(inverse > 0.0f)) return std::nullopt;
    if (!finite(bounds.min) || !finite(bounds.max) || map_size == 0) return std::nullopt;
    const Vec3 d = scale(direction, inverse);
    Vec3 c{};
    for (int i = 0; i < 3; ++i) c[i] = (bounds.min[i] + bounds.max[i]) / 2.0f;
    // A nearly vertical light is almost parallel to the y axis, and their cross product would be
    // too short to normalize reliably, so z serves as up instead.
    const Vec3 up = std::fabs(d[1]) > 0.99f ? Vec3{0.0f, 0.0f, 1.0f} : Vec3{0.0f, 1.0f, 0.0f};
    const Vec3 x_axis = normalize(cross(d, up));
    // Already of unit length, since x_axis and d are perpendicular unit vectors.
    const Vec3 y_axis = cross(x_axis, d);

    const float xc = dot(x_axis, c);
    const float yc = dot(y_axis, c);
    const float zc = dot(d, c);
    float x_min = INFINITY, x_max = -INFINITY, y_min = INFINITY, y_max = -INFINITY, z_min = INFINITY, z_max = -INFINITY;
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3 p{(corner & 1) ? bounds.max[0] : bounds.min[0], (corner & 2) ? bounds.max[1] : bounds.min[1],
                     (corner & 4) ? bounds.max[2] : bounds.min[2]};
        const float x = dot(x_axis, p) - xc;
        const float y = dot(y_axis, p) - yc;
        // Negated because the view looks down its negative z axis: corners further along the light
        // get smaller z.
        const float z = -(dot(d, p) - zc);
        x_min = std::min(x_min, x);
        x_max = std::max(x_max, x);
        y_min = std::min(y_min, y);
        y_max = std::max(y_max, y);
        z_min = std::min(z_min, z);
        z_max = std::max(z_max, z);
    }

    // The texel size comes from the x extent but snaps y as well. With x from -4 to 4 and a
    // 16-texel map it is 0.5, and y from -3.2 to 3.2 widens to -3.5 to 3.5.
    const float texel = std::max((x_max - x_min) / static_cast<float>(map_size), EPSILON);
    const float left = std::floor(x_min / texel) * texel;
    const float right = std::ceil(x_max / texel) * texel;
    const float bottom = std::floor(y_min / texel) * texel;
    const float top = std::ceil(y_max / texel) * texel;
    // Corners from z -5 to 5 give a pad of 2.5, near -7.5 and far 7.5. The minimum of 1 keeps near
    // and far apart for a box with no depth, as the projection divides by their difference.
    const float pad = std::max(z_max - z_min, 1.0f) * 0.25f;
    const float near = -z_max - pad;
    const float far = -z_min + pad;

    // The last column moves the box centre to the origin, matching the centred corner coordinates
    // measured above; the two must change together.
    const Mat4 view{x_axis[0], y_axis[0], -d[0], 0.0f, x_axis[1], y_axis[1], -d[1], 0.0f,
                    x_axis[2], y_axis[2], -d[2], 0.0f, -xc,       -yc,       zc,    1.0f};
    // Depth runs from 0 at near to 1 at far: with near -7.5 and far 7.5, view z 7.5 maps to 0 and
    // -7.5 to 1.
    const Mat4 projection{2.0f / (right - left),
                          0.0f,
                          0.0f,
                          0.0f,
                          0.0f,
                          2.0f / (top - bottom),
                          0.0f,
                          0.0f,
                          0.0f,
                          0.0f,
                          1.0f / (near - far),
                          0.0f,
                          -(right + left) / (right - left),
                          -(top + bottom) / (top - bottom),
                          near / (near - far),
                          1.0f};
    return SunShadowFit{mesh3d::mat4_mul(projection, view), texel, map_size, SHADOW_DEPTH_BIAS,
                        SHADOW_NORMAL_OFFSET_TEXELS};
}

void ensure_sun_shadow_gpu(std::optional<SunShadowGpu>& state, const Device& device, std::uint32_t map_size,
                           const BindGroupLayout& sample_layout, const Sampler& sampler) {
    // Only the map size is compared, so passing another layout or sampler with the same size keeps
    // the existing sample group.
    if (state && state->map_size == map_size) return;
    SunShadowGpu made;
    made.map = device.create_texture({.label = "mesh3d shadow map",
                                      .size = {map_size, map_size, 1},
                                      .mip_level_count = 1,
                                      .sample_count = 1,
                                      .format = TextureFormat::Depth32Float,
                                      .usage = TextureUsage::RenderAttachment | TextureUsage::TextureBinding});
    made.map_view = made.map.create_view();
    made.light_layout = create_shadow_light_layout(device);
    made.pipeline = create_mesh3d_shadow_pipeline(device, made.light_layout);
    made.light =
        device.create_buffer({"mesh3d shadow light", sizeof(Mat4), BufferUsage::Uniform | BufferUsage::CopyDst, false});
    made.light_group =
        device.create_bind_group({"mesh3d shadow light group", made.light_layout, {{0, BufferBinding{made.light}}}});
    made.sample_group =
        device.create_bind_group({"mesh3d shadow sample group", sample_layout, {{0, made.map_view}, {1, sampler}}});
    // None of the bind groups refers to the caster buffer, so it can be replaced by a larger one
    // without rebuilding them.
    made.casters = create_instance_buffer(device, "mesh3d shadow instances", INITIAL_SHADOW_CASTER_BYTES);
    made.map_size = map_size;
    state = std::move(made);
}

quillon::Expected<void, RenderError> upload_sun_shadow(std::optional<SunShadowGpu>& state, const Device& device,
                                                       Queue& queue, const SunShadowFit& fit,
                                                       std::span<const Mat4> casters) {
    if (!state) return {};
    // Queued before the caster upload, so the new light matrix is written even when that upload
    // returns an error.
    queue.write_buffer(state->light, 0, std::as_bytes(std::span(&fit.light_view_proj, 1)));
    return upload_instances(device, queue, std::as_bytes(casters), state->casters,
                            "mesh3d shadow instances exceed device buffer limit", "mesh3d shadow instances");
}

}  // namespace quillon_render::gpu
