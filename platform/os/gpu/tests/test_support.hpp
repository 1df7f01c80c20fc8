#pragma once
// Shared by the GPU layer's tests: the renderer's shaders and the sprite pipeline setup.

#include "quillon_gpu/gpu.hpp"

#include "../wgsl/tests/shader_files.hpp"

#include <array>
#include <optional>
#include <string>

namespace quillon_gpu::testing {

/// One sprite instance as the sprite shader reads it (64 bytes).
struct SpriteInstance {
    float position[2];
    float size[2];
    float rotation_origin[4];
    float uv[4];
    float color[4];
};
static_assert(sizeof(SpriteInstance) == 64);

/// The 32-byte 2D camera block: one world unit per pixel, origin at the top-left corner.
inline std::array<float, 8> pixel_camera(float width, float height) {
    return {width * 0.5f, height * 0.5f, 2.0f / width, -2.0f / height, 1.0f, 0.0f, 0.0f, 0.0f};
}

inline VertexBufferLayout sprite_instance_layout() {
    return VertexBufferLayout{64,
                              VertexStepMode::Instance,
                              {{VertexFormat::Float32x2, 0, 0},
                               {VertexFormat::Float32x2, 8, 1},
                               {VertexFormat::Float32x4, 16, 2},
                               {VertexFormat::Float32x4, 32, 3},
                               {VertexFormat::Float32x4, 48, 4}}};
}

/// The layouts and samplers of the sprite pipeline.
struct SpriteSetup {
    BindGroupLayout camera_layout;
    BindGroupLayout texture_layout;
    PipelineLayout layout;
    ShaderModule module;

    explicit SpriteSetup(const Device& device) {
        camera_layout =
            device.create_bind_group_layout({"camera layout", {{0, ShaderStage::Vertex, BufferBindingLayout{}}}});
        texture_layout = device.create_bind_group_layout(
            {"texture layout",
             {{0, ShaderStage::Fragment, TextureBindingLayout{}}, {1, ShaderStage::Fragment, SamplerBindingLayout{}}}});
        layout = device.create_pipeline_layout({"sprite layout", {camera_layout, texture_layout}});
        module = device.create_shader_module({"sprite shader", read_shader("sprite.wgsl")}).value();
    }

    quillon::Expected<RenderPipeline, Error> pipeline(const Device& device, TextureFormat format, std::uint32_t samples,
                                                      BlendState blend) const {
        RenderPipelineDescriptor d;
        d.label = "sprite pipeline";
        d.layout = layout;
        d.vertex = {module, "vs_main", {sprite_instance_layout()}};
        d.multisample.count = samples;
        d.fragment = FragmentState{module, "fs_main", {{format, blend, ColorWrite::All}}};
        return device.create_render_pipeline(d);
    }
};

/// A solid rectangle from a uniform: colour, rectangle in NDC (x0, y0, x1, y1), depth in x.
inline const char* kSolidShader = R"(
struct Params {
    color: vec4<f32>,
    rect: vec4<f32>,
    depth: vec4<f32>,
};
@group(0) @binding(0) var<uniform> params: Params;
const CORNERS = array<vec2<f32>, 6>(vec2<f32>(0.0, 0.0), vec2<f32>(1.0, 0.0), vec2<f32>(1.0, 1.0),
                                    vec2<f32>(0.0, 0.0), vec2<f32>(1.0, 1.0), vec2<f32>(0.0, 1.0));
@vertex
fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    return vec4<f32>(mix(params.rect.xy, params.rect.zw, CORNERS[i]), params.depth.x, 1.0);
}
@fragment
fn fs() -> @location(0) vec4<f32> {
    return params.color;
}
)";

/// Records one sprite draw: pipeline, camera group 0, page group 1, instances at slot 0.
inline void draw_sprites(RenderPassEncoder& pass, const RenderPipeline& pipeline, const BindGroup& camera,
                         const BindGroup& page, const Buffer& instances, std::uint32_t count, std::uint32_t first = 0) {
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, camera);
    pass.set_bind_group(1, page);
    pass.set_vertex_buffer(0, instances);
    pass.draw(6, count, 0, first);
}

/// The solid-rectangle pipeline of `kSolidShader` with its one bind group layout.
struct SolidPipeline {
    BindGroupLayout layout;
    RenderPipeline pipeline;
};

inline SolidPipeline solid_pipeline(const Device& device, TextureFormat format,
                                    std::optional<DepthStencilState> depth = std::nullopt, bool dynamic = false,
                                    CullMode cull = CullMode::None) {
    SolidPipeline s;
    s.layout = device.create_bind_group_layout(
        {"solid params layout",
         {{0, ShaderStage::Vertex | ShaderStage::Fragment,
           BufferBindingLayout{.has_dynamic_offset = dynamic, .min_binding_size = 48}}}});
    auto module = device.create_shader_module({"solid shader", kSolidShader}).value();
    RenderPipelineDescriptor d;
    d.label = "solid pipeline";
    d.layout = device.create_pipeline_layout({"solid layout", {s.layout}});
    d.vertex = {module, "vs", {}};
    d.primitive.cull_mode = cull;
    d.depth_stencil = depth;
    d.fragment = FragmentState{module, "fs", {{format}}};
    s.pipeline = device.create_render_pipeline(d).value();
    return s;
}

/// A bind group over a 48-byte block: colour, NDC rectangle (x0, y0, x1, y1), depth.
inline BindGroup solid_params(const Device& device, const SolidPipeline& s, const std::array<float, 12>& params) {
    Buffer b = device.create_buffer_init(
        {"solid params", std::as_bytes(std::span<const float>(params)), BufferUsage::Uniform});
    return device.create_bind_group({"solid params group", s.layout, {{0, BufferBinding{b}}}});
}

template <typename T, std::size_t N>
std::span<const std::byte> bytes(const std::array<T, N>& a) {
    return std::as_bytes(std::span<const T>(a));
}
template <typename T>
std::span<const std::byte> bytes(const std::vector<T>& v) {
    return std::as_bytes(std::span<const T>(v));
}

}  // namespace quillon_gpu::testing
