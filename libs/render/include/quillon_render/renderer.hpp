#pragma once
// `Renderer`: the one object through which the engine draws. Built once per GPU device
// (`create_renderer`) with everything that does not depend on a scene: the bind-group and
// pipeline layouts of the 2D pipelines, three samplers, the 2D camera buffers with their
// groups, the first instance buffers, the 2D pipelines for one sample per pixel and the
// vector map's fixed resources. Everything that depends on a scene or on the sample count
// (atlas pages, multisampled textures, render targets, the pixel buffer, the debug-line
// pipelines, larger instance buffers) is made on first use and cached, so a steady frame
// creates no GPU object. After a device loss the whole renderer is replaced.
//
//     auto renderer = create_renderer({adapter, device, device.queue()}, TextureFormat::Rgba8UnormSrgb, false);
//     auto diagnostics = render_scenes(renderer, view, 960, 540, scene, settings);   // scene_renderer.hpp
//
// The per-frame lists are members, cleared and refilled every frame with their capacity
// kept. The 3D renderer and the vector map plug in through `mesh3d` and `vector_map.pass`.

#include "quillon_render/line_renderer.hpp"
#include "quillon_render/lines.hpp"
#include "quillon_render/scene3d.hpp"
#include "quillon_render/shape_instances.hpp"
#include "quillon_render/sprite_batch.hpp"
#include "quillon_render/sprite_pass.hpp"
#include "quillon_render/targets.hpp"
#include "quillon_render/tilemap.hpp"
#include "quillon_render/uploads.hpp"
#include "quillon_render/vector_gpu.hpp"

#include <quillon_gpu/gpu.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace quillon_render::gpu {

/// The GPU objects a renderer draws with: the adapter (for its formats' sample counts),
/// the device and its queue.
struct RenderDevice {
    quillon_gpu::Adapter adapter;
    quillon_gpu::Device device;
    quillon_gpu::Queue queue;
};

/// One multisampled colour texture "msaa color" of one target size (the view keeps it).
struct MsaaTarget {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    quillon_gpu::TextureView view;
};

/// Initial byte capacities of the instance buffers: one sprite instance; 64 shape instances.
inline constexpr std::uint64_t INITIAL_SPRITE_INSTANCE_BYTES = 64;
inline constexpr std::uint64_t INITIAL_SHAPE_INSTANCE_BYTES = 2560;

struct Renderer {
    RenderDevice gpu;
    /// Indexed by blend mode: 0 alpha, 1 additive.
    std::array<quillon_gpu::RenderPipeline, 2> sprite_pipelines;
    /// "sprite layout": camera layout, texture layout.
    quillon_gpu::PipelineLayout sprite_layout;
    /// "texture layout": a filterable 2D texture and a filtering sampler.
    quillon_gpu::BindGroupLayout texture_layout;
    /// "shape layout": camera layout.
    quillon_gpu::PipelineLayout shape_layout;
    /// "camera": the scene's view camera, and its "camera group".
    quillon_gpu::Buffer camera_buffer;
    quillon_gpu::BindGroup camera_group;
    /// "sprite sampler": nearest, or linear with `linear_sprite_filter`.
    quillon_gpu::Sampler sprite_sampler;
    std::vector<AtlasPageGpu> atlas_pages;
    InstanceBuffer sprite_instance_buffer;
    batch::SpriteBatch sprite_batch;
    InstanceBuffer tilemap_instance_buffer;
    tilemap::TileMapInstances tilemap_instances;
    VectorMapGpu vector_map;
    quillon_gpu::RenderPipeline shape_pipeline;
    InstanceBuffer shape_instance_buffer;
    /// Shape mesh buffers by mesh id; entries are never removed.
    std::unordered_map<std::uint64_t, ShapeMeshBuffers> shape_meshes;
    shapes::ShapeInstances shape_instances;
    /// The merged order of the sprite pass.
    std::vector<WalkEntry> draw_walk;
    /// "ui camera": the full-target camera of the UI, and its "camera group".
    quillon_gpu::Buffer ui_camera_buffer;
    quillon_gpu::BindGroup ui_camera_group;
    InstanceBuffer ui_instance_buffer;
    batch::SpriteBatch ui_batch;
    InstanceBuffer ui_below_instance_buffer;
    batch::SpriteBatch ui_below_batch;
    /// The 3D renderer; absent until the 3D library installs it (scenes then draw 2D only).
    std::unique_ptr<Scene3dPass> mesh3d;
    /// The lines state; absent until the first frame with a line to draw.
    std::optional<LinesGpu> lines;
    lines::LineList lines_2d;
    lines::LineList lines_3d;
    /// Multisampled colour textures by exact size, in insertion order.
    std::vector<MsaaTarget> msaa_targets;
    /// Render-target slots by index; empty slots stay in place.
    std::vector<std::optional<RenderTargetGpu>> render_targets;
    std::optional<PixelBuffer> pixel_buffer;
    /// "nearest sampler".
    quillon_gpu::Sampler nearest_sampler;
    /// "blit camera" and its "camera group"; the one instance of the pixel-frame blit.
    quillon_gpu::Buffer blit_camera_buffer;
    quillon_gpu::BindGroup blit_camera_group;
    quillon_gpu::Buffer blit_instance_buffer;

    /// The atlas whose pages the GPU holds.
    std::optional<std::uint64_t> uploaded_atlas_id;
    quillon_gpu::TextureFormat surface_format = quillon_gpu::TextureFormat::Undefined;
    /// The sample count the 2D pipelines were last built for.
    std::uint32_t sample_count = 1;
};

/// Builds the renderer for targets of `surface_format`; never fails.
Renderer create_renderer(RenderDevice gpu, quillon_gpu::TextureFormat surface_format, bool linear_sprite_filter);

/// The multisampled colour view of a `width` × `height` target at the renderer's sample
/// count, created ("msaa color") the first time that size is seen; nothing at one sample.
std::optional<quillon_gpu::TextureView> msaa_color_view(Renderer& renderer, std::uint32_t width, std::uint32_t height);

/// The largest of 8, 4, 2 not above `requested` that the adapter supports for
/// multisampling `format`, else 1.
std::uint32_t effective_sample_count(const quillon_gpu::Adapter& adapter, quillon_gpu::TextureFormat format,
                                     std::uint32_t requested);

}  // namespace quillon_render::gpu
