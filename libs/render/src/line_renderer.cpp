/*
 * Prepares the GPU side of debug lines: pipelines, camera uniforms and the instance buffers for
 * the 2D and 3D lists. prepare_debug_lines creates the shared LinesGpu on the first frame that has
 * a line, then uploads the lists already collected in the Renderer. The lists must therefore be
 * collected before it runs; for 3D that happens at the end of prepare_mesh3d.
 */
#include "quillon_render/line_renderer.hpp"

#include "pipelines.hpp"
#include "quillon_render/renderer.hpp"

#include <quillon_base/log.hpp>

#include <algorithm>
#include <bit>

namespace quillon_render::gpu {

using namespace quillon_gpu;

namespace {

constexpr std::uint64_t INITIAL_LINE_BYTES = 4096;

// The camera layout has to exist before build_line_pipelines, which reads it from lines, and
// before the two bind groups made from it.
LinesGpu create_lines_state(const Renderer& r, std::uint32_t sample_count) {
    const Device& device = r.gpu.device;
    LinesGpu lines;
    lines.camera_layout = device.create_bind_group_layout(
        {"lines camera layout", {{0, ShaderStage::Vertex | ShaderStage::Fragment, BufferBindingLayout{}}}});
    build_line_pipelines(device, r.surface_format, sample_count, lines);
    // 48 bytes hold the 12 floats that prepare_debug_lines writes for 2D; the 3D buffer's 80 bytes
    // hold its 20 floats. Each size must change together with its array.
    lines.camera_2d = device.create_buffer({"lines 2d camera", 48, BufferUsage::Uniform | BufferUsage::CopyDst, false});
    lines.camera_3d = device.create_buffer({"lines 3d camera", 80, BufferUsage::Uniform | BufferUsage::CopyDst, false});
    lines.camera_2d_group =
        device.create_bind_group({"lines camera group", lines.camera_layout, {{0, BufferBinding{lines.camera_2d}}}});
    lines.camera_3d_group =
        device.create_bind_group({"lines camera group", lines.camera_layout, {{0, BufferBinding{lines.camera_3d}}}});
    lines.vertices_2d = device.create_buffer(
        {"lines 2d vertices", INITIAL_LINE_BYTES, BufferUsage::Vertex | BufferUsage::CopyDst, false});
    lines.vertices_3d = device.create_buffer(
        {"lines 3d vertices", INITIAL_LINE_BYTES, BufferUsage::Vertex | BufferUsage::CopyDst, false});
    // The capacities must match the sizes the buffers were created with, since
    // upload_line_vertices decides from them alone whether to reallocate.
    lines.capacity_2d = INITIAL_LINE_BYTES;
    lines.capacity_3d = INITIAL_LINE_BYTES;
    return lines;
}

}  // namespace

// Replaces all the line pipelines for one sample count and records that count beside them. The
// slot in pipelines_3d equals the depth mode its pipeline was built with, so a draw's mode can
// index the array.
void build_line_pipelines(const Device& device, TextureFormat format, std::uint32_t sample_count, LinesGpu& lines) {
    lines.pipeline_2d =
        create_lines_pipeline(device, lines.camera_layout, format, sample_count, "vs_2d", lines::DEPTH_NONE_2D);
    for (std::uint8_t mode = 0; mode < 3; ++mode) {
        lines.pipelines_3d[mode] =
            create_lines_pipeline(device, lines.camera_layout, format, sample_count, "vs_3d", mode);
    }
    lines.sample_count = sample_count;
}

// Writes the whole list from offset 0, growing the buffer when needed. A replaced buffer's
// contents aren't copied, because every upload rewrites all the instances.
quillon::Expected<void, RenderError> upload_line_vertices(const Device& device, Queue& queue,
                                                          std::span<const lines::LineInstance> instances,
                                                          Buffer& buffer, std::uint64_t& capacity) {
    const std::uint64_t length = instances.size_bytes();
    const std::uint64_t limit = device.limits().max_buffer_size;
    if (length > limit) return quillon::unexpected(RenderError::message("debug lines exceed device buffer limit"));
    if (length > capacity) {
        // Rounding up to a power of two saves a reallocation for each small increase: 5000 bytes
        // get 8192. The cap keeps the rounded size within the device limit, and length still fits
        // because it was checked above.
        capacity = std::min(std::bit_ceil(length), limit);
        buffer = device.create_buffer({"lines vertices", capacity, BufferUsage::Vertex | BufferUsage::CopyDst, false});
    }
    if (!instances.empty()) queue.write_buffer(buffer, 0, std::as_bytes(instances));
    return {};
}

quillon::Expected<void, RenderError> prepare_debug_lines(Renderer& r, const Camera2dUniform& view_camera,
                                                         std::uint32_t view_width, std::uint32_t view_height,
                                                         bool path_3d,
                                                         const std::optional<mesh3d::Mat4>& view_projection,
                                                         std::uint32_t sample_count) {
    // With no lines at all, no GPU state is created and no buffer is touched.
    if (r.lines_2d.instances.empty() && r.lines_3d.instances.empty()) return {};
    // sample_count is used only on the call that creates the state.
    if (!r.lines) r.lines = create_lines_state(r, sample_count);
    LinesGpu& lines = *r.lines;
    const Device& device = r.gpu.device;
    Queue& queue = r.gpu.queue;
    if (auto done = upload_line_vertices(device, queue, r.lines_2d.instances, lines.vertices_2d, lines.capacity_2d);
        !done) {
        return done;
    }
    const float w = static_cast<float>(view_width);
    const float h = static_cast<float>(view_height);
    const std::array<float, 12> camera_2d = {view_camera.view[0],
                                             view_camera.view[1],
                                             view_camera.view[2],
                                             view_camera.view[3],
                                             view_camera.rotation[0],
                                             view_camera.rotation[1],
                                             view_camera.rotation[2],
                                             view_camera.rotation[3],
                                             w,
                                             h,
                                             0.0f,
                                             0.0f};
    queue.write_buffer(lines.camera_2d, 0, std::as_bytes(std::span(camera_2d)));
    // Without the 3D path the 3D list is not uploaded, even when it holds lines.
    if (path_3d) {
        if (auto done = upload_line_vertices(device, queue, r.lines_3d.instances, lines.vertices_3d, lines.capacity_3d);
            !done) {
            return done;
        }
        if (view_projection) {
            std::array<float, 20> camera_3d{};
            std::copy(view_projection->begin(), view_projection->end(), camera_3d.begin());
            // The matrix fills elements 0 to 15, the view size follows at 16 and 17, and the last
            // two stay zero.
            camera_3d[16] = w;
            camera_3d[17] = h;
            queue.write_buffer(lines.camera_3d, 0, std::as_bytes(std::span(camera_3d)));
        }
    }
    // The flag lives in the GPU state, so a scene that overflows every frame logs a single warning
    // while that state lasts.
    if (!lines.overflow_warned && (r.lines_2d.overflowed || r.lines_3d.overflowed)) {
        quillon::log::warn("quillon_render::gpu", "{}", DEBUG_LINES_OVERFLOW);
        lines.overflow_warned = true;
    }
    return {};
}

}  // namespace quillon_render::gpu
