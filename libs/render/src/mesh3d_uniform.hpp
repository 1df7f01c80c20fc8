#pragma once
// The mesh shader's `Camera` uniform: the view, the sun, the ambient light, the fog, the
// sun shadow and up to eight local lights, checked and written once per rendered view.
//
// Lights are chosen before they are checked: directional lights first, then the local
// lights nearest the eye (ties keep the scene's order); only the first eight are checked,
// so a broken light beyond them costs nothing.
//
// | check | message |
// |---|---|
// | the sun direction has zero or non-finite length | "invalid 3d sun direction" |
// | a non-finite sun colour, ambient, sun intensity, eye or hemisphere colour | "non-finite 3d lighting" |
// | a non-finite fog colour | "non-finite 3d fog color" |
// | a non-finite fog start, end or density | "non-finite 3d fog" |
// | a chosen light with a negative or non-finite colour or intensity; a point or spot light with a range not above 0 or not finite, or a non-finite position | "invalid 3d light" |
// | a chosen spot or directional light whose direction cannot be normalised | "invalid 3d light direction" |
// | a chosen spot light with a non-finite cone angle | "invalid 3d spot angles" |

#include "quillon_render/error.hpp"
#include "quillon_render/lighting3d.hpp"
#include "quillon_render/lights3d.hpp"
#include "quillon_render/mesh3d_math.hpp"
#include "sun_shadow.hpp"

#include <quillon_base/expected.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quillon_render::gpu {

/// Most local lights one view is lit by.
inline constexpr std::uint32_t MAX_LIGHTS3D = 8;

/// One light of the uniform (64 bytes).
struct Light3dUniform {
    /// xyz position, w range.
    std::array<float, 4> pos_range{};
    /// xyz the normalised direction (0 for a point light), w the kind (0, 1, 2).
    std::array<float, 4> dir_kind{};
    /// rgb colour, w intensity.
    std::array<float, 4> color_intensity{};
    /// Spot: cosines of the inner and outer cone; others (1, 1).
    std::array<float, 4> spot{};
    friend bool operator==(const Light3dUniform&, const Light3dUniform&) = default;
};
static_assert(sizeof(Light3dUniform) == 64);

/// The mesh shader's `Camera` (784 bytes, WGSL uniform layout).
struct Mesh3dCameraUniform {
    mesh3d::Mat4 view_proj = mesh3d::MAT4_IDENTITY;
    /// xyz the normalised sun direction (the way the light travels), w its intensity.
    std::array<float, 4> sun{};
    std::array<float, 4> sun_color{};
    std::array<float, 4> ambient{};
    std::array<float, 4> eye{};
    std::array<float, 4> fog_color{};
    /// Linear (start, end, 0, 1), exponential (density, 0, 1, 1), no fog all 0.
    std::array<float, 4> fog_params{};
    /// (ground rgb, 1) for a hemisphere ambient, else all 0.
    std::array<float, 4> ambient_ground{};
    /// x: the number of lights used.
    std::array<float, 4> light_counts{};
    /// The fitted sun matrix; the identity without a shadow.
    mesh3d::Mat4 light_view_proj = mesh3d::MAT4_IDENTITY;
    /// (depth bias, world normal offset, 1 / map size, 1) with a shadow, else all 0.
    std::array<float, 4> shadow_params{};
    std::array<Light3dUniform, MAX_LIGHTS3D> lights{};
    friend bool operator==(const Mesh3dCameraUniform&, const Mesh3dCameraUniform&) = default;
};
static_assert(sizeof(Mesh3dCameraUniform) == 784);

/// A light's place in the choice: directional before local, then by squared distance to
/// the eye (IEEE total order), then by index.
struct LightChoice3d {
    bool local = false;
    float d2 = 0.0f;
    std::uint32_t index = 0;
};

/// The uniform of a view, or the first failing check (then `out` is left as it was).
/// `choices` is scratch storage kept by the caller.
quillon::Expected<void, RenderError> fill_mesh3d_camera_uniform(
    const mesh3d::Mat4& view_proj, const mesh3d::Vec3& eye, const mesh3d::Lighting3d& lighting,
    const std::optional<mesh3d::Fog3d>& fog, std::span<const mesh3d::lights::Light3d> lights,
    const std::optional<SunShadowFit>& shadow, std::vector<LightChoice3d>& choices, Mesh3dCameraUniform& out);

}  // namespace quillon_render::gpu
