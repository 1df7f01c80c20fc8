/*
 * Builds the GPU objects that drawing needs up front and gathers them in one Renderer: layouts
 * first, then the pipelines, buffers, bind groups and samplers that depend on them. Sprites,
 * tilemaps, UI, blits and shapes get instance buffers of their own, while the camera bind groups
 * share one layout. Everything starts with a single sample per pixel. Two further functions serve
 * multisampling: one picks a sample count the adapter supports, the other hands out colour targets
 * by size.
 */
#include "quillon_render/renderer.hpp"

#include "mesh3d_gpu.hpp"

#include "pipelines.hpp"
#include "vector/gpu.hpp"

#include <utility>

namespace quillon_render::gpu {

using namespace quillon_gpu;

namespace {

// CopyDst lets the contents be written after creation; Uniform alone would allow only binding.
Buffer uniform_buffer(const Device& device, const char* label, std::uint64_t size) {
    return device.create_buffer({label, size, BufferUsage::Uniform | BufferUsage::CopyDst, false});
}

InstanceBuffer instance_buffer(const Device& device, std::uint64_t size) {
    return create_instance_buffer(device, "sprite instances", size);
}

// Binding 0 here has to match the entry at binding 0 in the camera layout.
BindGroup camera_group(const Device& device, const BindGroupLayout& layout, const Buffer& buffer) {
    return device.create_bind_group({"camera group", layout, {{0, BufferBinding{buffer}}}});
}

// Clamping keeps samples at a texture's border from wrapping round to the opposite edge. The one
// filter given serves both magnification and minification.
Sampler sampler(const Device& device, const char* label, FilterMode filter) {
    return device.create_sampler({.label = label,
                                  .address_mode_u = AddressMode::ClampToEdge,
                                  .address_mode_v = AddressMode::ClampToEdge,
                                  .address_mode_w = AddressMode::ClampToEdge,
                                  .mag_filter = filter,
                                  .min_filter = filter,
                                  .mipmap_filter = FilterMode::Nearest,
                                  .lod_min_clamp = 0.0f,
                                  .lod_max_clamp = 32.0f,
                                  .compare = CompareFunction::Undefined,
                                  .max_anisotropy = 1});
}

}  // namespace

Renderer create_renderer(RenderDevice gpu, TextureFormat surface_format, bool linear_sprite_filter) {
    Renderer r;
    r.gpu = std::move(gpu);
    // Taken from r.gpu because the parameter has just been moved from.
    const Device& device = r.gpu.device;

    // Shared by the sprite and shape pipeline layouts and by all three camera groups, so any of
    // those groups can be bound at index 0 of either pipeline kind.
    BindGroupLayout camera_layout =
        device.create_bind_group_layout({"camera layout", {{0, ShaderStage::Vertex, BufferBindingLayout{}}}});
    r.texture_layout = device.create_bind_group_layout(
        {"texture layout",
         {{0, ShaderStage::Fragment, TextureBindingLayout{TextureSampleType::Float, TextureViewDimension::D2, false}},
          {1, ShaderStage::Fragment, SamplerBindingLayout{SamplerBindingType::Filtering}}}});
    // List position sets the group index: camera at 0, texture at 1. Shapes have no texture group.
    r.sprite_layout = device.create_pipeline_layout({"sprite layout", {camera_layout, r.texture_layout}});
    r.shape_layout = device.create_pipeline_layout({"shape layout", {camera_layout}});

    // The order matters to whoever indexes the pair: alpha blending first, additive second.
    r.sprite_pipelines = {create_sprite_pipeline(device, surface_format, 1, alpha_blend_state(), r.sprite_layout),
                          create_sprite_pipeline(device, surface_format, 1, additive_blend_state(), r.sprite_layout)};

    r.camera_buffer = uniform_buffer(device, "camera", 32);
    r.camera_group = camera_group(device, camera_layout, r.camera_buffer);
    r.sprite_sampler =
        sampler(device, "sprite sampler", linear_sprite_filter ? FilterMode::Linear : FilterMode::Nearest);
    r.sprite_instance_buffer = instance_buffer(device, INITIAL_SPRITE_INSTANCE_BYTES);
    r.tilemap_instance_buffer = instance_buffer(device, INITIAL_SPRITE_INSTANCE_BYTES);

    r.ui_camera_buffer = uniform_buffer(device, "ui camera", 32);
    r.ui_camera_group = camera_group(device, camera_layout, r.ui_camera_buffer);
    r.ui_instance_buffer = instance_buffer(device, INITIAL_SPRITE_INSTANCE_BYTES);
    r.ui_below_instance_buffer = instance_buffer(device, INITIAL_SPRITE_INSTANCE_BYTES);

    r.nearest_sampler = sampler(device, "nearest sampler", FilterMode::Nearest);

    r.blit_camera_buffer = uniform_buffer(device, "blit camera", 32);
    r.blit_camera_group = camera_group(device, camera_layout, r.blit_camera_buffer);
    // Keeps just the raw buffer, unlike the other instance buffers, which stay in their
    // InstanceBuffer wrapper.
    r.blit_instance_buffer = instance_buffer(device, INITIAL_SPRITE_INSTANCE_BYTES).buffer;

    r.vector_map = create_vector_map_gpu(device, r.gpu.queue, surface_format, 1);
    // Has to follow the line above, which replaces the whole vector_map and would discard a pass
    // set earlier.
    r.vector_map.pass = vector::gpu::make_vector_map_pass();
    r.mesh3d = make_mesh3d_pass();

    r.shape_pipeline = create_shape_pipeline(device, surface_format, 1, r.shape_layout);
    r.shape_instance_buffer = instance_buffer(device, INITIAL_SHAPE_INSTANCE_BYTES);

    r.surface_format = surface_format;
    // Matches the count of 1 given to the pipelines above; a render pass and its pipelines must
    // agree on it.
    r.sample_count = 1;
    return r;
}

// Returns no view below two samples, as there is then nothing to resolve. Otherwise a size asked
// for before gets its existing view, and a new size creates a texture in the surface format and
// remembers its view.
std::optional<TextureView> msaa_color_view(Renderer& r, std::uint32_t width, std::uint32_t height) {
    if (r.sample_count < 2) return std::nullopt;
    for (const MsaaTarget& target : r.msaa_targets) {
        if (target.width == width && target.height == height) return target.view;
    }
    Texture texture = r.gpu.device.create_texture({.label = "msaa color",
                                                   .size = {width, height, 1},
                                                   .mip_level_count = 1,
                                                   .sample_count = r.sample_count,
                                                   .format = r.surface_format,
                                                   .usage = TextureUsage::RenderAttachment});
    r.msaa_targets.push_back({width, height, texture.create_view()});
    return r.msaa_targets.back().view;
}

// Tries counts from high to low and takes the first that is within the request and supported. A
// request of 6 skips 8 and tries 4, then 2; requests of 0 or 1 skip them all and give 1.
std::uint32_t effective_sample_count(const Adapter& adapter, TextureFormat format, std::uint32_t requested) {
    const TextureFormatFeatures features = adapter.texture_format_features(format);
    for (const std::uint32_t count : {8u, 4u, 2u}) {
        if (count <= requested && features.supports_sample_count(count)) return count;
    }
    return 1;
}

}  // namespace quillon_render::gpu
