/*
 * Gives GPU tests what they need to draw: shader text loaded from disk, a camera block in pixel
 * units, the sprite pipeline with its layouts, a small solid-colour shader and byte views for
 * uploads. SpriteSetup creates the layouts and module once per device; its pipeline method then
 * builds variants from them that differ in target format, sample count and blending.
 */
#pragma once
// Shared by the GPU layer's tests: the renderer's shaders and the sprite pipeline setup.

#include "quillon_gpu/gpu.hpp"

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace quillon_gpu::testing {

// The name is relative to QUILLON_WGSL_SHADER_DIR, which the build must define as a string
// literal. A file that cannot be opened gives an empty string.
inline std::string read_shader(const std::string& name) {
    std::ifstream in(std::string(QUILLON_WGSL_SHADER_DIR) + "/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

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
    // For 800 by 600 this starts 400, 300, 0.0025, -0.0033. Subtracting the centre and scaling
    // takes x = 0 to -1 and y = 0 to +1, the top-left corner in NDC; the negative y scale makes y
    // grow downwards.
    return {width * 0.5f, height * 0.5f, 2.0f / width, -2.0f / height, 1.0f, 0.0f, 0.0f, 0.0f};
}

inline VertexBufferLayout sprite_instance_layout() {
    // The stride and offsets repeat the field order of SpriteInstance, so a change to one needs
    // the same change in the other. Stepping per instance lets all vertices of a sprite share one
    // record.
    return VertexBufferLayout{64, VertexStepMode::Instance,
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
        camera_layout = device.create_bind_group_layout(
            {"camera layout", {{0, ShaderStage::Vertex, BufferBindingLayout{}}}});
        texture_layout = device.create_bind_group_layout(
            {"texture layout",
             {{0, ShaderStage::Fragment, TextureBindingLayout{}}, {1, ShaderStage::Fragment, SamplerBindingLayout{}}}});
        // Position in this list sets the group index: the camera is group 0 and the texture with
        // its sampler group 1.
        layout = device.create_pipeline_layout({"sprite layout", {camera_layout, texture_layout}});
        module = device.create_shader_module({"sprite shader", read_shader("sprite.wgsl")}).value();
    }

    // Format and sample count must match the attachments of the render pass that uses the
    // pipeline. The result is returned unopened, so the caller handles a creation error.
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

// The span borrows the array's storage, so the array must outlive every use of it.
template <typename T, std::size_t N>
std::span<const std::byte> bytes(const std::array<T, N>& a) {
    return std::as_bytes(std::span<const T>(a));
}
// Also a borrowed view: a vector that reallocates or is destroyed leaves the span dangling.
template <typename T>
std::span<const std::byte> bytes(const std::vector<T>& v) {
    return std::as_bytes(std::span<const T>(v));
}

}  // namespace quillon_gpu::testing
