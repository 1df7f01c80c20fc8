#pragma once
// The renderer's pipelines: sprites (two blend states), shapes, the vector map's chunks and
// stamps, debug lines (2D and three 3D depth modes), billboards, lit 3D meshes (six cull
// and blend variants) and the sun's depth-only shadow pipeline, each from its WGSL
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
/// `Vertex3d` (slot 0, stride 48: position, normal, colour, uv at locations 0–3) and
/// `Mesh3dInstance` (slot 1, stride 208: locations 4–15 of four floats at 0, 16 … 176).
quillon_gpu::VertexBufferLayout mesh3d_vertex_layout();
quillon_gpu::VertexBufferLayout mesh3d_instance_layout();
/// The shadow pass reads only the position (slot 0, stride 48, location 0) and the model
/// matrix of each caster (slot 1, stride 64, locations 4–7).
quillon_gpu::VertexBufferLayout shadow_vertex_layout();
quillon_gpu::VertexBufferLayout shadow_instance_layout();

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

/// The bind group layouts of the mesh pipelines: "mesh3d camera layout" (the camera
/// uniform, vertex and fragment), "mesh3d texture layout" (a filterable texture and a
/// filtering sampler) and "mesh3d shadow layout" (a depth texture and a comparison sampler).
struct Mesh3dLayouts {
    quillon_gpu::BindGroupLayout camera;
    quillon_gpu::BindGroupLayout texture;
    quillon_gpu::BindGroupLayout shadow;
};
Mesh3dLayouts create_mesh3d_layouts(const quillon_gpu::Device& device);
/// "mesh3d layout": groups 0 camera, 1 texture, 2 shadow.
quillon_gpu::PipelineLayout create_mesh3d_pipeline_layout(const quillon_gpu::Device& device,
                                                          const Mesh3dLayouts& layouts);
/// "mesh3d shadow sampler": clamped, linear, comparison less-or-equal (each tap a bilinear
/// blend of four comparisons).
quillon_gpu::Sampler create_mesh3d_shadow_sampler(const quillon_gpu::Device& device);

/// "mesh3d pipeline": cull 0 none, 1 back faces, 2 front faces; depth compare less, written
/// unless `blend`; alpha blending in every variant.
quillon_gpu::RenderPipeline create_mesh3d_pipeline(const quillon_gpu::Device& device,
                                                   const quillon_gpu::PipelineLayout& layout,
                                                   quillon_gpu::TextureFormat format, std::uint32_t sample_count,
                                                   std::uint8_t cull, bool blend);

/// "mesh3d shadow light layout": one 64-byte uniform for the vertex stage.
quillon_gpu::BindGroupLayout create_shadow_light_layout(const quillon_gpu::Device& device);
/// "mesh3d shadow pipeline" on "mesh3d shadow layout" (group 0 the light layout): depth only,
/// no culling, compare less, depth bias 2 with slope 2, one sample.
quillon_gpu::RenderPipeline create_mesh3d_shadow_pipeline(const quillon_gpu::Device& device,
                                                          const quillon_gpu::BindGroupLayout& light_layout);

}  // namespace quillon_render::gpu
