/*
 * Sets up and refreshes the GPU objects that draw the vector map: one plain pipeline and one for
 * stamps, each with its own camera layout and bind group. Creation runs in dependency order:
 * layouts come before pipelines, and buffers, mask and sampler come before the groups that bind
 * them. Both groups share the camera buffer, fog mask and sampler, and the stamp group adds the
 * run parameters.
 */
#include "quillon_render/vector_gpu.hpp"

#include "pipelines.hpp"
#include "quillon_render/renderer.hpp"

#include <array>

namespace quillon_render::gpu {

using namespace quillon_gpu;

namespace {

/// The run-parameter buffer is the largest uniform binding the device allows.
constexpr std::uint64_t RUN_PARAMS_BYTES = 16384;
constexpr std::uint64_t CHUNK_OFFSETS_BYTES = 256;

}  // namespace

// Replaces the two pipelines and nothing else, so both camera layouts must already exist. A
// pipeline is fixed to its target format and sample count, so a change of either needs new ones.
void rebuild_vector_pipelines(VectorMapGpu& v, const Device& device, TextureFormat format, std::uint32_t sample_count) {
    v.pipeline = create_vector_pipeline(device, format, sample_count,
                                        device.create_pipeline_layout({"vector layout", {v.camera_layout}}));
    v.stamp_pipeline = create_vector_stamp_pipeline(
        device, format, sample_count, device.create_pipeline_layout({"vector layout", {v.stamp_camera_layout}}));
}

VectorMapGpu create_vector_map_gpu(const Device& device, Queue& queue, TextureFormat format,
                                   std::uint32_t sample_count) {
    VectorMapGpu v;
    v.camera_layout = create_vector_camera_layout(device, false);
    v.stamp_camera_layout = create_vector_camera_layout(device, true);
    rebuild_vector_pipelines(v, device, format, sample_count);
    v.camera = device.create_buffer({"vector camera", 80, BufferUsage::Uniform | BufferUsage::CopyDst, false});
    v.run_params = device.create_buffer(
        {"vector stamp run params", RUN_PARAMS_BYTES, BufferUsage::Uniform | BufferUsage::CopyDst, false});
    v.run_params_capacity = RUN_PARAMS_BYTES;
    // The groups below need a mask to bind from the start, so a single texel of 255 fills that
    // slot.
    const std::array<std::uint8_t, 1> revealed{255};
    v.fog_mask = create_vector_fog_mask(device, queue, 1, 1, revealed);
    v.fog_sampler = device.create_sampler({.label = "vector fog sampler",
                                           .mag_filter = FilterMode::Linear,
                                           .min_filter = FilterMode::Linear,
                                           .mipmap_filter = FilterMode::Nearest});
    v.camera_group = create_vector_camera_group(device, v.camera_layout, v.camera, v.fog_mask, v.fog_sampler, nullptr);
    v.stamp_camera_group =
        create_vector_camera_group(device, v.stamp_camera_layout, v.camera, v.fog_mask, v.fog_sampler, &v.run_params);
    v.chunk_offsets = device.create_buffer(
        {"vector chunk offsets", CHUNK_OFFSETS_BYTES, BufferUsage::Vertex | BufferUsage::CopyDst, false});
    v.chunk_offsets_capacity = CHUNK_OFFSETS_BYTES;
    v.srgb_target = is_srgb(format);
    return v;
}

void rebuild_vector_camera_groups(Renderer& renderer) {
    rebuild_vector_camera_groups(renderer.vector_map, renderer.gpu.device);
}

// A bind group keeps the resources it was made with. After the camera buffer, mask, sampler or
// run-parameter buffer is replaced, the groups must be made again or they still refer to the old
// one.
void rebuild_vector_camera_groups(VectorMapGpu& v, const Device& device) {
    v.camera_group = create_vector_camera_group(device, v.camera_layout, v.camera, v.fog_mask, v.fog_sampler, nullptr);
    v.stamp_camera_group =
        create_vector_camera_group(device, v.stamp_camera_layout, v.camera, v.fog_mask, v.fog_sampler, &v.run_params);
}

}  // namespace quillon_render::gpu
