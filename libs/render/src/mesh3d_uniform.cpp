/*
 * Checks a view's lighting, fog and lights and packs them into the camera uniform of the mesh
 * pipeline. The lights are ranked by kind and distance from the eye, and only those that fit the
 * fixed array are checked and converted. The output is written after the last check, so a failure
 * leaves it as it was, while the caller's list of choices is scratch storage that is refilled even
 * then.
 */
#include "mesh3d_uniform.hpp"

#include "scene3d_support.hpp"
#include "vec3_ops.hpp"

#include <quillon_base/math.hpp>

#include <algorithm>
#include <cmath>
#include <variant>

namespace quillon_render::gpu {

using mesh3d::Vec3;
using mesh3d::lights::Light3d;
using mesh3d::lights::Light3dKind;

namespace {

constexpr float DEGREES_TO_RADIANS = 0.017453292f;

using quillon_render::mesh3d::detail::finite;

/// Finite and not below zero (−0 passes).
bool finite_non_negative(float v) { return std::isfinite(v) && v >= 0.0f; }

/// 1 / |v| when that is finite and above zero.
std::optional<float> inverse_length(const Vec3& v) {
    // A zero vector gives infinity and a squared length that overflows gives 0; both are refused,
    // as is NaN, so callers can scale by the result without a further test.
    const float inverse = 1.0f / std::sqrt(mesh3d::detail::dot(v, v));
    if (!std::isfinite(inverse) || !(inverse > 0.0f)) return std::nullopt;
    return inverse;
}

quillon::Expected<Light3dUniform, RenderError> light_uniform(const Light3d& light) {
    if (!finite_non_negative(light.color[0]) || !finite_non_negative(light.color[1]) ||
        !finite_non_negative(light.color[2]) || !finite_non_negative(light.intensity)) {
        return render_failure("invalid 3d light");
    }
    // A directional light's position and range are not checked, yet they are still copied into the
    // record.
    const bool local = light.kind != Light3dKind::Directional;
    if (local && (!std::isfinite(light.range) || !(light.range > 0.0f) || !finite(light.position))) {
        return render_failure("invalid 3d light");
    }
    // Stays zero for a point light, whose own direction is neither checked nor used.
    Vec3 direction{0.0f, 0.0f, 0.0f};
    if (light.kind != Light3dKind::Point) {
        const auto inverse = inverse_length(light.direction);
        if (!inverse) return render_failure("invalid 3d light direction");
        direction = mesh3d::detail::scale(light.direction, *inverse);
    }
    std::array<float, 4> spot{1.0f, 1.0f, 0.0f, 0.0f};
    if (light.kind == Light3dKind::Spot) {
        if (!std::isfinite(light.inner_deg) || !std::isfinite(light.outer_deg))
            return render_failure("invalid 3d spot angles");
        // Inner is limited first because it is the lower bound for outer, and 89 keeps that bound
        // below 90. Inner 50 with outer 30 becomes 50 and 50, so the two cosines can be equal. NaN
        // would pass through the clamps, hence the test before them.
        const float inner = std::clamp(light.inner_deg, 0.0f, 89.0f);
        const float outer = std::clamp(light.outer_deg, inner, 90.0f);
        spot = {quillon::math::cos(inner * DEGREES_TO_RADIANS), quillon::math::cos(outer * DEGREES_TO_RADIANS), 0.0f,
                0.0f};
    }
    return Light3dUniform{{light.position[0], light.position[1], light.position[2], light.range},
                          {direction[0], direction[1], direction[2], static_cast<float>(light.kind)},
                          {light.color[0], light.color[1], light.color[2], light.intensity},
                          spot};
}

}  // namespace

quillon::Expected<void, RenderError> fill_mesh3d_camera_uniform(
    const mesh3d::Mat4& view_proj, const Vec3& eye, const mesh3d::Lighting3d& lighting,
    const std::optional<mesh3d::Fog3d>& fog, std::span<const Light3d> lights, const std::optional<SunShadowFit>& shadow,
    std::vector<LightChoice3d>& choices, Mesh3dCameraUniform& out) {
    // Needed even when the sun's intensity is 0.
    const auto sun_inverse = inverse_length(lighting.sun_direction);
    if (!sun_inverse) return render_failure("invalid 3d sun direction");
    // Unlike the colours of the light list, these values may be negative; they only have to be
    // finite.
    if (!finite(lighting.sun_color) || !finite(lighting.ambient) || !std::isfinite(lighting.sun_intensity) ||
        !finite(eye) || (lighting.hemisphere && !finite(*lighting.hemisphere))) {
        return render_failure("non-finite 3d lighting");
    }
    std::array<float, 4> fog_color{};
    // z tells the mode and w that there is fog: linear from 10 to 50 gives (10, 50, 0, 1),
    // exponential with density 0.02 gives (0.02, 0, 1, 1), and no fog leaves zeros.
    std::array<float, 4> fog_params{};
    if (fog) {
        if (!finite(fog->color)) return render_failure("non-finite 3d fog color");
        if (const auto* linear = std::get_if<mesh3d::FogLinear>(&fog->mode)) {
            fog_params = {linear->start, linear->end, 0.0f, 1.0f};
        } else {
            fog_params = {std::get<mesh3d::FogExponential>(fog->mode).density, 0.0f, 1.0f, 1.0f};
        }
        if (!std::isfinite(fog_params[0]) || !std::isfinite(fog_params[1]) || !std::isfinite(fog_params[2])) {
            return render_failure("non-finite 3d fog");
        }
        fog_color = {fog->color[0], fog->color[1], fog->color[2], 0.0f};
    }

    choices.clear();
    for (std::size_t i = 0; i < lights.size(); ++i) {
        const Light3d& light = lights[i];
        const bool local = light.kind != Light3dKind::Directional;
        const Vec3 d = mesh3d::detail::sub(light.position, eye);
        choices.push_back({local, local ? mesh3d::detail::dot(d, d) : 0.0f, static_cast<std::uint32_t>(i)});
    }
    // The index ends every tie, so the unstable sort gives the stable order.
    const auto before = [](const LightChoice3d& a, const LightChoice3d& b) {
        // Directional lights come first, then local ones by distance. With two slots, a point
        // light 3 away (d2 9), a directional one and a point light 2 away (d2 4) yield indices 1
        // and 2. Positions are still unchecked here, so d2 may be NaN; comparing integer keys
        // keeps the order valid for the sort.
        if (a.local != b.local) return !a.local;
        const std::uint32_t ka = detail::total_order_key(a.d2);
        const std::uint32_t kb = detail::total_order_key(b.d2);
        if (ka != kb) return ka < kb;
        return a.index < b.index;
    };
    const std::size_t used = std::min<std::size_t>(choices.size(), MAX_LIGHTS3D);
    std::partial_sort(choices.begin(), choices.begin() + static_cast<std::ptrdiff_t>(used), choices.end(), before);

    // Unused slots stay zero, and the whole array is copied out later, so no light of an earlier
    // frame remains.
    std::array<Light3dUniform, MAX_LIGHTS3D> records{};
    for (std::size_t i = 0; i < used; ++i) {
        auto record = light_uniform(lights[choices[i].index]);
        if (!record) return quillon::unexpected(std::move(record).error());
        records[i] = *record;
    }

    const Vec3 sun = mesh3d::detail::scale(lighting.sun_direction, *sun_inverse);
    out.view_proj = view_proj;
    out.sun = {sun[0], sun[1], sun[2], lighting.sun_intensity};
    out.sun_color = {lighting.sun_color[0], lighting.sun_color[1], lighting.sun_color[2], 0.0f};
    out.ambient = {lighting.ambient[0], lighting.ambient[1], lighting.ambient[2], 0.0f};
    out.eye = {eye[0], eye[1], eye[2], 0.0f};
    out.fog_color = fog_color;
    out.fog_params = fog_params;
    // w separates a black ground colour (1) from no hemisphere light (0).
    out.ambient_ground = lighting.hemisphere
                             ? std::array<float, 4>{(*lighting.hemisphere)[0], (*lighting.hemisphere)[1],
                                                    (*lighting.hemisphere)[2], 1.0f}
                             : std::array<float, 4>{};
    out.light_counts = {static_cast<float>(used), 0.0f, 0.0f, 0.0f};
    if (shadow) {
        out.light_view_proj = shadow->light_view_proj;
        // The third value is one texel's step across the map, 1/2048 for a map size of 2048; the
        // last marks the shadow as present and is 0 without one.
        out.shadow_params = {shadow->depth_bias, shadow->normal_offset * shadow->texel,
                             1.0f / static_cast<float>(shadow->map_size), 1.0f};
    } else {
        out.light_view_proj = mesh3d::MAT4_IDENTITY;
        out.shadow_params = {};
    }
    out.lights = records;
    return {};
}

}  // namespace quillon_render::gpu
