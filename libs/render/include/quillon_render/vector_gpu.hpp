#pragma once
// The vector map's GPU resources that the renderer makes and keeps: the two camera
// layouts and pipelines (chunks and stamps), the camera and run-parameter buffers, the
// fog mask with its sampler, the two camera groups and the chunk-offset buffer. What a
// vector map draws each frame comes from the vector map library through `VectorMapPass`.

#include "quillon_render/error.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_gpu/gpu.hpp>

#include <cstdint>
#include <memory>

namespace quillon_render {
class RenderScene;
}

namespace quillon_render::gpu {

struct Renderer;

/// The vector map library's part of a frame: its preparation (after the camera uniforms
/// are written) and its fill and stamp draws in the sprite pass, before the walk.
class VectorMapPass {
public:
    virtual ~VectorMapPass() = default;
    /// True when `scene` holds a vector map to draw.
    virtual bool has_map(const RenderScene& scene) const = 0;
    /// Prepares the scene's chunk meshes, stamps and camera block for a view of
    /// `view_width` × `view_height` pixels.
    virtual quillon::Expected<void, RenderError> prepare(Renderer& renderer, RenderScene& scene,
                                                         std::uint32_t view_width, std::uint32_t view_height) = 0;
    /// Records the frame's vector draws into the open sprite pass.
    virtual void draw(const Renderer& renderer, quillon_gpu::RenderPassEncoder& pass) = 0;
};

struct VectorMapGpu {
    quillon_gpu::BindGroupLayout camera_layout;
    /// The camera layout with the run parameters at binding 3.
    quillon_gpu::BindGroupLayout stamp_camera_layout;
    quillon_gpu::RenderPipeline pipeline;
    quillon_gpu::RenderPipeline stamp_pipeline;
    /// "vector camera" (80 bytes).
    quillon_gpu::Buffer camera;
    /// "vector stamp run params" and its capacity in bytes.
    quillon_gpu::Buffer run_params;
    std::uint64_t run_params_capacity = 0;
    quillon_gpu::TextureView fog_mask;
    quillon_gpu::Sampler fog_sampler;
    /// Over the camera layout, and over the stamp camera layout with the run parameters.
    quillon_gpu::BindGroup camera_group;
    quillon_gpu::BindGroup stamp_camera_group;
    /// "vector chunk offsets" and its capacity in bytes.
    quillon_gpu::Buffer chunk_offsets;
    std::uint64_t chunk_offsets_capacity = 0;
    /// The render target's format is sRGB.
    bool srgb_target = false;
    /// The vector map's drawing (`quillon_render::vector::gpu::VectorMapRenderPass`, installed
    /// by `create_renderer`).
    std::unique_ptr<VectorMapPass> pass;
};

/// The fixed resources, with both pipelines for `format` at `sample_count` and a 1 × 1
/// fully revealed fog mask.
VectorMapGpu create_vector_map_gpu(const quillon_gpu::Device& device, quillon_gpu::Queue& queue,
                                   quillon_gpu::TextureFormat format, std::uint32_t sample_count);

/// Both pipelines again for `sample_count`, each on a fresh "vector layout".
void rebuild_vector_pipelines(VectorMapGpu& vector, const quillon_gpu::Device& device,
                              quillon_gpu::TextureFormat format, std::uint32_t sample_count);

/// Both camera groups again from the current camera buffer, fog mask, sampler and run buffer.
void rebuild_vector_camera_groups(Renderer& renderer);
void rebuild_vector_camera_groups(VectorMapGpu& vector, const quillon_gpu::Device& device);

}  // namespace quillon_render::gpu
