#pragma once
// The GPU side of debug lines: the lines state (created by the first frame that has a
// line to draw), the frame's uploads and camera blocks, and the once-per-renderer warning
// when a list had more than `MAX_DEBUG_LINES` records. Log target `quillon_render::gpu`.

#include "quillon_render/camera3d.hpp"
#include "quillon_render/camera_uniform.hpp"
#include "quillon_render/error.hpp"
#include "quillon_render/lines.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_gpu/gpu.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace quillon_render::gpu {

struct Renderer;

/// The message logged once per renderer when a list overflowed.
inline constexpr std::string_view DEBUG_LINES_OVERFLOW = "debug lines exceed MAX_DEBUG_LINES; extra lines were dropped";

/// The lines state.
struct LinesGpu {
    quillon_gpu::BindGroupLayout camera_layout;
    /// "vs_2d" without depth, for the sprite pass.
    quillon_gpu::RenderPipeline pipeline_2d;
    /// "vs_3d" by depth mode 0, 1, 2, for the 3D pass.
    std::array<quillon_gpu::RenderPipeline, 3> pipelines_3d;
    /// The sample count the four pipelines were built for.
    std::uint32_t sample_count = 1;
    /// "lines 2d camera" (48 bytes) and "lines 3d camera" (80 bytes) with their groups.
    quillon_gpu::Buffer camera_2d;
    quillon_gpu::Buffer camera_3d;
    quillon_gpu::BindGroup camera_2d_group;
    quillon_gpu::BindGroup camera_3d_group;
    /// Instance buffers and their byte capacities.
    quillon_gpu::Buffer vertices_2d;
    std::uint64_t capacity_2d = 0;
    quillon_gpu::Buffer vertices_3d;
    std::uint64_t capacity_3d = 0;
    bool overflow_warned = false;
};

/// Builds the four line pipelines of `lines` for `sample_count` and records the count.
void build_line_pipelines(const quillon_gpu::Device& device, quillon_gpu::TextureFormat format,
                          std::uint32_t sample_count, LinesGpu& lines);

/// Writes `instances` at offset 0 of `buffer`: "debug lines exceed device buffer limit"
/// beyond the device's largest buffer (nothing changes); a buffer too small is replaced by
/// "lines vertices" of the next power of two. Buffers never shrink.
quillon::Expected<void, RenderError> upload_line_vertices(const quillon_gpu::Device& device, quillon_gpu::Queue& queue,
                                                          std::span<const lines::LineInstance> instances,
                                                          quillon_gpu::Buffer& buffer, std::uint64_t& capacity);

/// Uploads the frame's lines with their camera blocks (nothing at all without a line;
/// the lines state is created on first use), and gives the overflow warning once.
quillon::Expected<void, RenderError> prepare_debug_lines(Renderer& renderer, const Camera2dUniform& view_camera,
                                                         std::uint32_t view_width, std::uint32_t view_height,
                                                         bool path_3d,
                                                         const std::optional<mesh3d::Mat4>& view_projection,
                                                         std::uint32_t sample_count);

}  // namespace quillon_render::gpu
