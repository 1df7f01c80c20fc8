#pragma once
// Sun shadows: one orthographic light projection fitted around the world box of the
// frame's drawables, a square depth map the casters are drawn into ("mesh3d shadow"), and
// the resources the mesh shader samples it through.
//
// The fit looks along the sun from the box centre; the map's edges lie on whole texels so
// that a moving camera does not make shadow edges crawl, and the depth range is padded by
// a quarter of the box depth (at least 0.25) on each side. Receivers are protected against
// self-shadowing by the pipeline's depth bias, the lookup's constant bias and a normal
// offset of 1.5 texels.

#include "quillon_render/error.hpp"
#include "quillon_render/mesh3d_math.hpp"
#include "quillon_render/uploads.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_gpu/gpu.hpp>

#include <cstdint>
#include <optional>
#include <span>

namespace quillon_render::gpu {

/// The constant depth bias of the shadow lookup.
inline constexpr float SHADOW_DEPTH_BIAS = 0.005f;
/// How far receivers are moved along their normal before the lookup, in texels.
inline constexpr float SHADOW_NORMAL_OFFSET_TEXELS = 1.5f;
/// Bytes of the caster buffer when it is created: one caster.
inline constexpr std::uint64_t INITIAL_SHADOW_CASTER_BYTES = 64;

/// A fitted sun projection.
struct SunShadowFit {
    /// World to shadow-map clip space, column-major.
    mesh3d::Mat4 light_view_proj = mesh3d::MAT4_IDENTITY;
    /// World size of one map texel along the light's x axis.
    float texel = 0.0f;
    /// Side of the map in texels.
    std::uint32_t map_size = 0;
    float depth_bias = SHADOW_DEPTH_BIAS;
    float normal_offset = SHADOW_NORMAL_OFFSET_TEXELS;
    friend bool operator==(const SunShadowFit&, const SunShadowFit&) = default;
};

/// The projection of a `map_size`-texel map around `bounds` for light travelling along
/// `direction` (any length); none for a direction of zero or non-finite length, non-finite
/// bounds or a zero map size.
std::optional<SunShadowFit> fit_sun_shadow(const mesh3d::Vec3& direction, const mesh3d::Aabb& bounds,
                                           std::uint32_t map_size);

/// The shadow map and what draws into it and samples it.
struct SunShadowGpu {
    /// "mesh3d shadow map": map_size², 32-bit float depth, attachment and sampled.
    quillon_gpu::Texture map;
    quillon_gpu::TextureView map_view;
    /// "mesh3d shadow pipeline" (its layout "mesh3d shadow layout" has the light layout).
    quillon_gpu::BindGroupLayout light_layout;
    quillon_gpu::RenderPipeline pipeline;
    /// "mesh3d shadow light": the 64-byte light matrix, and its group.
    quillon_gpu::Buffer light;
    quillon_gpu::BindGroup light_group;
    /// "mesh3d shadow sample group": the map and the comparison sampler, for the meshes.
    quillon_gpu::BindGroup sample_group;
    /// "mesh3d shadow instances": one 64-byte model matrix per caster.
    InstanceBuffer casters;
    std::uint32_t map_size = 0;
};

/// Creates the shadow resources for a `map_size`-texel map when there are none or they
/// were made for another size (all of them anew, the caster buffer back at 64 bytes);
/// `sample_layout` and `sampler` are the mesh pipelines' shadow layout and comparison sampler.
void ensure_sun_shadow_gpu(std::optional<SunShadowGpu>& state, const quillon_gpu::Device& device,
                           std::uint32_t map_size, const quillon_gpu::BindGroupLayout& sample_layout,
                           const quillon_gpu::Sampler& sampler);

/// Writes the light matrix and the caster matrices, growing the caster buffer to the next
/// power of two when they do not fit; "mesh3d shadow instances exceed device buffer limit"
/// past the device's largest buffer. Nothing without shadow resources.
quillon::Expected<void, RenderError> upload_sun_shadow(std::optional<SunShadowGpu>& state,
                                                       const quillon_gpu::Device& device, quillon_gpu::Queue& queue,
                                                       const SunShadowFit& fit, std::span<const mesh3d::Mat4> casters);

}  // namespace quillon_render::gpu
