#pragma once
// Small helpers the 3D preparation steps share: the half-texel-inset UV rectangle of an
// atlas region, IEEE total-order sort keys, saturating counts, the sphere test and the
// white fallback texture.

#include "quillon_render/atlas.hpp"
#include "quillon_render/camera3d.hpp"

#include <quillon_gpu/gpu.hpp>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

namespace quillon_render::gpu::detail {

/// (u_min, v_min, u_max, v_max) of `region` on a page of `page_size` texels, half a texel
/// inside each edge so that linear filtering never reads the neighbours.
inline std::array<float, 4> inset_uv_rect(const atlas::AtlasRegion& region, std::uint32_t page_size) {
    const float p = static_cast<float>(page_size);
    const float x = static_cast<float>(region.x);
    const float y = static_cast<float>(region.y);
    const float w = static_cast<float>(region.width);
    const float h = static_cast<float>(region.height);
    return {(x + 0.5f) / p, (y + 0.5f) / p, (x + w - 0.5f) / p, (y + h - 0.5f) / p};
}

/// A key whose unsigned order is the IEEE total order of `value` (−NaN < −∞ < … < −0 < +0 <
/// … < +∞ < +NaN).
inline std::uint32_t total_order_key(float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

/// `count` as a u32, the largest u32 when it does not fit.
inline std::uint32_t saturate_u32(std::uint64_t count) {
    return count > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                             : static_cast<std::uint32_t>(count);
}

/// True when a sphere of `radius` around `centre` lies wholly outside one of the planes.
inline bool sphere_outside(const std::array<mesh3d::Plane, 6>& planes, const mesh3d::Vec3& centre, float radius) {
    for (const mesh3d::Plane& p : planes) {
        if (p[0] * centre[0] + p[1] * centre[1] + p[2] * centre[2] + p[3] < -radius) return true;
    }
    return false;
}

/// A 1 × 1 white sRGB texture `texture_label` (one texel write) and its group
/// `group_label` on `layout` (binding 0 the texture, 1 `sampler`).
inline quillon_gpu::BindGroup white_texture_group(const quillon_gpu::Device& device, quillon_gpu::Queue& queue,
                                                  std::string_view texture_label, std::string_view group_label,
                                                  const quillon_gpu::BindGroupLayout& layout,
                                                  const quillon_gpu::Sampler& sampler) {
    using namespace quillon_gpu;
    Texture texture = device.create_texture({.label = std::string(texture_label),
                                             .size = {1, 1, 1},
                                             .format = TextureFormat::Rgba8UnormSrgb,
                                             .usage = TextureUsage::CopyDst | TextureUsage::TextureBinding});
    static constexpr std::array<std::uint8_t, 4> WHITE{255, 255, 255, 255};
    queue.write_texture({texture, 0, {0, 0, 0}, TextureAspect::All}, std::as_bytes(std::span(WHITE)), {0, 4, 1},
                        {1, 1, 1});
    return device.create_bind_group({std::string(group_label), layout, {{0, texture.create_view()}, {1, sampler}}});
}

}  // namespace quillon_render::gpu::detail
