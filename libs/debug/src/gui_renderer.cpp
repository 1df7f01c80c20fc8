/*
 * Draws the debug overlay's triangles over a render target through the GPU layer. The constructor
 * builds what lasts: layouts, pipeline, sampler and the screen uniform. Textures are kept by id
 * and come and go through `update_texture` and `free_texture`. For each frame `prepare` must
 * upload the output before `draw` records it, with the same size and the same output, because
 * `draw` only binds the buffers that `prepare` filled. Broken input, such as a wrong texture size
 * or indices out of range, panics.
 */
#include "gui_renderer.hpp"

#include <quillon_base/panic.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace quillon_debug::overlay {

using namespace quillon_gpu;

namespace {

// Positions are in points; the screen block holds the screen's size in points. Texture
// coverage multiplies the vertex colour's alpha; colours are written unconverted, which is
// why the overlay draws into the non-sRGB view of the surface.
constexpr const char* GUI_SHADER = R"(
struct Screen {
    size_in_points: vec4<f32>,
};

@group(0) @binding(0) var<uniform> screen: Screen;
@group(1) @binding(0) var coverage: texture_2d<f32>;
@group(1) @binding(1) var coverage_sampler: sampler;

struct VertexInput {
    @location(0) position: vec2<f32>,
    @location(1) uv: vec2<f32>,
    @location(2) color: vec4<f32>,
};

struct VertexOutput {
    @builtin(position) clip: vec4<f32>,
    @location(0) uv: vec2<f32>,
    @location(1) color: vec4<f32>,
};

@vertex
fn vs_main(v: VertexInput) -> VertexOutput {
    var out: VertexOutput;
    let size = screen.size_in_points.xy;
    out.clip = vec4<f32>(2.0 * v.position.x / size.x - 1.0, 1.0 - 2.0 * v.position.y / size.y, 0.0, 1.0);
    out.uv = v.uv;
    out.color = v.color;
    return out;
}

@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {
    let alpha = textureSample(coverage, coverage_sampler, in.uv).r;
    return vec4<f32>(in.color.rgb, in.color.a * alpha);
}
)";

// The pipeline's vertex layout relies on this size: position at byte 0, texture coordinates at 8,
// and four colour bytes at 16 make 20.
static_assert(sizeof(GuiVertex) == 20);

}  // namespace

// The order matters: the pipeline needs both layouts and the shader module, and the screen group
// needs its layout and buffer. `format` must match the target of the pass given to `draw`.
GuiRenderer::GuiRenderer(const Device& device, TextureFormat format) : device_(device), format_(format) {
    screen_layout_ = device.create_bind_group_layout(
        {"debug-ui screen layout", {{0, ShaderStage::Vertex, BufferBindingLayout{.min_binding_size = 16}}}});
    texture_layout_ = device.create_bind_group_layout(
        {"debug-ui texture layout",
         {{0, ShaderStage::Fragment, TextureBindingLayout{}}, {1, ShaderStage::Fragment, SamplerBindingLayout{}}}});
    auto module = device.create_shader_module({"debug-ui shader", GUI_SHADER});
    // The shader is part of the program, so a refusal is a programming error and not something a
    // caller could handle.
    if (!module) quillon::panic("debug-ui shader refused: {}", module.error().message);

    RenderPipelineDescriptor descriptor;
    descriptor.label = "debug-ui pipeline";
    descriptor.layout = device.create_pipeline_layout({"debug-ui layout", {screen_layout_, texture_layout_}});
    descriptor.vertex = {
        *module,
        "vs_main",
        {VertexBufferLayout{
            sizeof(GuiVertex),
            VertexStepMode::Vertex,
            {{VertexFormat::Float32x2, 0, 0}, {VertexFormat::Float32x2, 8, 1}, {VertexFormat::Unorm8x4, 16, 2}}}}};
    descriptor.multisample.count = 1;
    descriptor.fragment = FragmentState{*module, "fs_main", {{format, BlendState::alpha_blending(), ColorWrite::All}}};
    auto pipeline = device.create_render_pipeline(descriptor);
    if (!pipeline) quillon::panic("debug-ui pipeline refused: {}", pipeline.error().message);
    pipeline_ = *pipeline;

    sampler_ = device.create_sampler(
        {.label = "debug-ui sampler", .mag_filter = FilterMode::Linear, .min_filter = FilterMode::Linear});
    screen_ = device.create_buffer(
        {.label = "debug-ui screen", .size = 16, .usage = BufferUsage::Uniform | BufferUsage::CopyDst});
    // Made once, since later frames change the contents of `screen_` and not the buffer itself.
    screen_group_ = device.create_bind_group({"debug-ui screen group", screen_layout_, {{0, BufferBinding{screen_}}}});
}

// Each update builds a whole new texture and bind group; an id already in use gets them in place
// of its old ones. An update with a zero side is ignored and leaves an existing texture as it was.
void GuiRenderer::update_texture(Queue queue, const TextureUpdate& update) {
    if (update.width == 0 || update.height == 0) return;
    // One byte of coverage per texel is expected. The width is widened before the multiplication,
    // so the product is not formed in 32 bits.
    if (update.coverage.size() != std::size_t{update.width} * update.height) {
        quillon::panic("debug-ui texture {} has {} bytes for {}x{} texels", update.id, update.coverage.size(),
                       update.width, update.height);
    }
    Texture texture;
    texture.texture = device_.create_texture({.label = "debug-ui coverage",
                                              .size = {update.width, update.height, 1},
                                              .format = TextureFormat::R8Unorm,
                                              .usage = TextureUsage::TextureBinding | TextureUsage::CopyDst});
    // With one byte per texel, a row is exactly `width` bytes long.
    queue.write_texture({texture.texture}, std::as_bytes(std::span<const std::uint8_t>(update.coverage)),
                        {0, update.width, update.height}, {update.width, update.height, 1});
    texture.group = device_.create_bind_group(
        {"debug-ui texture group", texture_layout_, {{0, texture.texture.create_view()}, {1, sampler_}}});
    textures_.insert_or_assign(update.id, std::move(texture));
}

// An unknown id has no effect, and `draw` passes over draws whose texture is gone.
void GuiRenderer::free_texture(std::uint64_t id) { textures_.erase(id); }

// Grows a buffer but never shrinks it. The old contents are not carried over, so the caller has to
// write all its data afterwards.
void GuiRenderer::reserve(Buffer& buffer, std::uint64_t bytes, BufferUsage usage, const char* label) {
    if (buffer && buffer.size() >= bytes) return;
    // Rounding up to a power of two, with 4096 as the least, avoids a new buffer for each small
    // increase: 5000 bytes give 8192.
    const std::uint64_t size = std::max<std::uint64_t>(std::bit_ceil(bytes), 4096);
    buffer = device_.create_buffer({.label = label, .size = size, .usage = usage | BufferUsage::CopyDst});
}

void GuiRenderer::prepare(Queue queue, std::uint32_t width, std::uint32_t height, const DebugUiOutput& output) {
    // A scale that is not positive counts as 1. `draw` applies the same rule, so clip rectangles
    // and vertices stay in step.
    const float ppp = output.pixels_per_point > 0 ? output.pixels_per_point : 1.0f;
    // The shader works in points: a target 1600 pixels wide at 2 pixels per point is 800 points
    // wide.
    const std::array<float, 4> screen{static_cast<float>(width) / ppp, static_cast<float>(height) / ppp, 0, 0};
    queue.write_buffer(screen_, 0, std::as_bytes(std::span<const float>(screen)));
    // `draw` returns on the same condition, so buffers that were not written in this frame are not
    // used.
    if (output.vertices.empty() || output.indices.empty()) return;
    reserve(vertices_, output.vertices.size() * sizeof(GuiVertex), BufferUsage::Vertex, "debug-ui vertices");
    reserve(indices_, output.indices.size() * sizeof(std::uint32_t), BufferUsage::Index, "debug-ui indices");
    queue.write_buffer(vertices_, 0, as_bytes(output.vertices));
    queue.write_buffer(indices_, 0, as_bytes(output.indices));
}

void GuiRenderer::draw(RenderPassEncoder& pass, std::uint32_t width, std::uint32_t height,
                       const DebugUiOutput& output) const {
    if (output.vertices.empty() || output.indices.empty() || output.draws.empty()) return;
    const float ppp = output.pixels_per_point > 0 ? output.pixels_per_point : 1.0f;
    pass.set_pipeline(pipeline_);
    pass.set_bind_group(0, screen_group_);
    // Binds just the bytes in use, as the buffer may be larger and hold remains of an earlier
    // frame.
    pass.set_vertex_buffer(0, vertices_, 0, output.vertices.size() * sizeof(GuiVertex));
    pass.set_index_buffer(indices_, IndexFormat::Uint32, 0, output.indices.size() * sizeof(std::uint32_t));
    const std::uint64_t index_total = output.indices.size();
    // The order of the draws is kept because later ones blend over earlier ones.
    for (const GuiDraw& d : output.draws) {
        const auto found = textures_.find(d.texture);
        if (found == textures_.end() || d.index_count == 0) continue;
        // Added in 64 bits, so that a large first index cannot wrap round and pass the check.
        if (std::uint64_t{d.first_index} + d.index_count > index_total) {
            quillon::panic("debug-ui draw of indices {}..{} past the {} indices", d.first_index,
                           d.first_index + d.index_count, index_total);
        }
        // The clip rectangle in whole pixels, inside the target.
        const auto to_pixel = [&](float points, std::uint32_t limit) {
            // Clamping comes before the cast, because converting a negative float to an unsigned
            // integer is undefined. At 1.5 pixels per point, 10.3 points are 15.45 pixels and
            // round to 15. Rectangles that share an edge round it alike, so they meet without a
            // gap.
            const float pixel = std::round(points * ppp);
            return static_cast<std::uint32_t>(std::clamp(pixel, 0.0f, static_cast<float>(limit)));
        };
        const std::uint32_t x0 = to_pixel(d.clip_min_x, width);
        const std::uint32_t y0 = to_pixel(d.clip_min_y, height);
        const std::uint32_t x1 = to_pixel(d.clip_max_x, width);
        const std::uint32_t y1 = to_pixel(d.clip_max_y, height);
        // Skips clips that are empty or lie outside the target, and keeps the unsigned differences
        // below from wrapping.
        if (x1 <= x0 || y1 <= y0) continue;
        pass.set_scissor_rect(x0, y0, x1 - x0, y1 - y0);
        pass.set_bind_group(1, found->second.group);
        // One instance with a base vertex of 0: the indices count from the start of the frame's
        // whole vertex list.
        pass.draw_indexed(d.index_count, 1, d.first_index, 0);
    }
}

}  // namespace quillon_debug::overlay
