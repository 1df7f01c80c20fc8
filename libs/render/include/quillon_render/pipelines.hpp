#pragma once
// The renderer's pipelines: sprites (two blend states), shapes, the vector map's chunks and
// stamps, debug lines (2D and three 3D depth modes) and billboards, each from its WGSL
// shader (shaders.hpp) with its vertex layout. Every builder makes its shader module,
// builds the pipeline for a target format and sample count and lets the module go.
//
// The shaders are the program's own, so a pipeline the GPU layer refuses is a broken
// invariant: the builders panic with the layer's message.

#include <quillon_gpu/gpu.hpp>

#include <cstdint>
#include <span>
#include <string_view>

namespace quillon_render::gpu {

/// Blend mode 0: colour = src × src.a + dst × (1 − src.a), alpha = src + dst × (1 − src.a).
quillon_gpu::BlendState alpha_blend_state();
/// Blend mode 1: colour = src × src.a + dst, alpha = src + dst.
quillon_gpu::BlendState additive_blend_state();

/// `SpriteInstance`: stride 64, per instance; locations 0–4 at offsets 0, 8, 16, 32, 48.
quillon_gpu::VertexBufferLayout sprite_instance_layout();
/// `ShapeVertex` (slot 0, stride 24, per vertex) and `ShapeInstance` (slot 1, stride 40,
/// per instance).
quillon_gpu::VertexBufferLayout shape_vertex_layout();
quillon_gpu::VertexBufferLayout shape_instance_layout();
/// `LineInstance`: stride 64, per instance; locations 0–3.
quillon_gpu::VertexBufferLayout line_instance_layout();
/// `BillboardInstance`: stride 64, per instance; locations 0–3 of four floats.
quillon_gpu::VertexBufferLayout billboard_instance_layout();

/// "sprite pipeline" on `layout` (camera layout, texture layout) with `blend`.
quillon_gpu::RenderPipeline create_sprite_pipeline(const quillon_gpu::Device& device, quillon_gpu::TextureFormat format,
                                                   std::uint32_t sample_count, const quillon_gpu::BlendState& blend,
                                                   const quillon_gpu::PipelineLayout& layout);

/// "shape pipeline" on `layout` (camera layout only), alpha blending.
quillon_gpu::RenderPipeline create_shape_pipeline(const quillon_gpu::Device& device, quillon_gpu::TextureFormat format,
                                                  std::uint32_t sample_count,
                                                  const quillon_gpu::PipelineLayout& layout);

/// "vector camera layout": the 80-byte camera (vertex and fragment), the fog mask and its
/// sampler (fragment); with `run_params`, binding 3, the 32-byte run parameters at a
/// dynamic offset (vertex).
quillon_gpu::BindGroupLayout create_vector_camera_layout(const quillon_gpu::Device& device, bool run_params);
/// "vector pipeline": chunk meshes ("vs_main"), on a layout over the camera layout
/// without run parameters.
quillon_gpu::RenderPipeline create_vector_pipeline(const quillon_gpu::Device& device, quillon_gpu::TextureFormat format,
                                                   std::uint32_t sample_count,
                                                   const quillon_gpu::PipelineLayout& layout);
/// "vector stamp pipeline": stamps ("vs_stamp"), on a layout over the camera layout with
/// run parameters.
quillon_gpu::RenderPipeline create_vector_stamp_pipeline(const quillon_gpu::Device& device,
                                                         quillon_gpu::TextureFormat format, std::uint32_t sample_count,
                                                         const quillon_gpu::PipelineLayout& layout);
/// A view of a new r8unorm "vector fog mask" of `width` × `height` cells holding `cells`
/// (one byte each, rows from the mask's minimum corner; 255 known, 0 fogged).
quillon_gpu::TextureView create_vector_fog_mask(const quillon_gpu::Device& device, quillon_gpu::Queue& queue,
                                                std::uint32_t width, std::uint32_t height,
                                                std::span<const std::uint8_t> cells);
/// "vector camera group": the whole camera buffer, the fog mask, its sampler and, when
/// given, the first 32 bytes of the run-parameter buffer.
quillon_gpu::BindGroup create_vector_camera_group(const quillon_gpu::Device& device,
                                                  const quillon_gpu::BindGroupLayout& layout,
                                                  const quillon_gpu::Buffer& camera,
                                                  const quillon_gpu::TextureView& fog_mask,
                                                  const quillon_gpu::Sampler& fog_sampler,
                                                  const quillon_gpu::Buffer* run_params);

/// "lines pipeline" with entry `vertex_entry` ("vs_2d" or "vs_3d") on a new "lines layout"
/// over `camera_layout`; `depth_mode` 255 has no depth attachment, 0 compares always,
/// 1 less-or-equal, 2 less-or-equal with a bias toward the viewer. Depth is never written.
quillon_gpu::RenderPipeline create_lines_pipeline(const quillon_gpu::Device& device,
                                                  const quillon_gpu::BindGroupLayout& camera_layout,
                                                  quillon_gpu::TextureFormat format, std::uint32_t sample_count,
                                                  std::string_view vertex_entry, std::uint8_t depth_mode);

/// "billboard pipeline" on `layout` (billboard camera layout, texture layout); depth
/// compared less-or-equal with `depth_test`, always without; depth never written.
quillon_gpu::RenderPipeline create_billboard_pipeline(const quillon_gpu::Device& device,
                                                      const quillon_gpu::PipelineLayout& layout,
                                                      quillon_gpu::TextureFormat format, std::uint32_t sample_count,
                                                      bool depth_test);

}  // namespace quillon_render::gpu
