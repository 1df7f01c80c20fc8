/*
 * Turns the renderer's WGSL sources and vertex layouts into GPU pipelines, with the bind group
 * layouts, bind groups, sampler and fog mask they use. Most builders follow one path: compile the
 * shader, fill the common descriptor, adjust the depth or cull state, then build or panic. The
 * vertex layouts fix byte offsets and shader locations, so a change there must be matched in both
 * the instance data and the WGSL. Layouts come first in the order of calls, since the pipelines
 * and the camera group are made against them. Nothing is cached here: each call creates new GPU
 * objects.
 */
#include "pipelines.hpp"

#include "shaders.hpp"

#include <quillon_base/panic.hpp>

#include <string>
#include <utility>

namespace quillon_render::gpu {

using namespace quillon_gpu;

namespace {

// The label serves twice, as the module's debug name and as the prefix of the panic message, so a
// WGSL compile error names the shader it came from.
ShaderModule shader(const Device& device, std::string_view label, std::string_view source) {
    auto module = device.create_shader_module({std::string(label), std::string(source)});
    if (!module) quillon::panic("{}: {}", label, module.error().message);
    return std::move(module).value();
}

// The descriptor is taken by value, so callers can move theirs in while its label remains readable
// for the panic message.
RenderPipeline build(const Device& device, RenderPipelineDescriptor descriptor) {
    auto pipeline = device.create_render_pipeline(descriptor);
    if (!pipeline) quillon::panic("{}: {}", descriptor.label, pipeline.error().message);
    return std::move(pipeline).value();
}

/// The state every renderer pipeline shares: triangle lists, counter-clockwise front, no
/// culling, one colour target written on all channels.
RenderPipelineDescriptor descriptor(std::string label, PipelineLayout layout, ShaderModule module,
                                    std::string vertex_entry, std::vector<VertexBufferLayout> buffers,
                                    TextureFormat format, std::uint32_t sample_count, BlendState blend) {
    // depth_stencil is left untouched, which means no depth attachment; builders that draw into a
    // pass with depth set it afterwards. The module goes into both the vertex and the fragment
    // stage, so one WGSL source must hold the vertex entry and "fs_main".
    RenderPipelineDescriptor d;
    d.label = std::move(label);
    d.layout = std::move(layout);
    d.vertex = {module, std::move(vertex_entry), std::move(buffers)};
    d.primitive =
        PrimitiveState{PrimitiveTopology::TriangleList, IndexFormat::Undefined, FrontFace::Ccw, CullMode::None};
    // The mask ~0u keeps every sample of the pixel, and false leaves alpha-to-coverage off. The
    // sample count must equal that of the pass's attachments.
    d.multisample = MultisampleState{sample_count, ~0u, false};
    d.fragment = FragmentState{module, "fs_main", {{format, blend, ColorWrite::All}}};
    return d;
}

VertexAttribute attribute(VertexFormat format, std::uint64_t offset, std::uint32_t location) {
    return {format, offset, location};
}

}  // namespace

BlendState alpha_blend_state() {
    // Colour and alpha use different source factors so that an opaque target stays opaque. White
    // at alpha 0.5 over grey 0.2 at alpha 1 gives colour 0.5 + 0.1 = 0.6 and alpha 0.5 + 0.5 = 1;
    // weighting the source alpha by itself would leave 0.75.
    return {{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add},
            {BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add}};
}

BlendState additive_blend_state() {
    // The destination is kept whole, so overlapping sprites add up whatever their draw order.
    // Colour 0.8 at alpha 0.5 over 0.3 gives 0.4 + 0.3 = 0.7.
    return {{BlendFactor::SrcAlpha, BlendFactor::One, BlendOperation::Add},
            {BlendFactor::One, BlendFactor::One, BlendOperation::Add}};
}

VertexBufferLayout sprite_instance_layout() {
    // Two pairs of floats and three groups of four fill the stride exactly: 8 + 8 + 3 × 16 = 64.
    // There is no per-vertex buffer, so the vertex shader has to derive the corners itself.
    return {64,
            VertexStepMode::Instance,
            {attribute(VertexFormat::Float32x2, 0, 0), attribute(VertexFormat::Float32x2, 8, 1),
             attribute(VertexFormat::Float32x4, 16, 2), attribute(VertexFormat::Float32x4, 32, 3),
             attribute(VertexFormat::Float32x4, 48, 4)}};
}

VertexBufferLayout shape_vertex_layout() {
    return {24,
            VertexStepMode::Vertex,
            {attribute(VertexFormat::Float32x2, 0, 0), attribute(VertexFormat::Float32x4, 8, 1)}};
}

VertexBufferLayout shape_instance_layout() {
    // Locations start at 2 because shape_vertex_layout holds 0 and 1 in the same pipeline, and a
    // location may be used once across both buffers. The fields take 3 × 8 + 16 = 40 bytes.
    return {40,
            VertexStepMode::Instance,
            {attribute(VertexFormat::Float32x2, 0, 2), attribute(VertexFormat::Float32x2, 8, 3),
             attribute(VertexFormat::Float32x2, 16, 4), attribute(VertexFormat::Float32x4, 24, 5)}};
}

VertexBufferLayout line_instance_layout() {
    // The last attribute is a single float ending at byte 52; the remaining 12 bytes of the stride
    // are not read but must be present in the instance data.
    return {64,
            VertexStepMode::Instance,
            {attribute(VertexFormat::Float32x4, 0, 0), attribute(VertexFormat::Float32x4, 16, 1),
             attribute(VertexFormat::Float32x4, 32, 2), attribute(VertexFormat::Float32, 48, 3)}};
}

VertexBufferLayout billboard_instance_layout() {
    return {64,
            VertexStepMode::Instance,
            {attribute(VertexFormat::Float32x4, 0, 0), attribute(VertexFormat::Float32x4, 16, 1),
             attribute(VertexFormat::Float32x4, 32, 2), attribute(VertexFormat::Float32x4, 48, 3)}};
}

VertexBufferLayout mesh3d_vertex_layout() {
    // The fields are packed without gaps: 12 + 12 + 16 + 8 = 48. shadow_vertex_layout repeats this
    // stride and the position offset, so the two must change together.
    return {48,
            VertexStepMode::Vertex,
            {attribute(VertexFormat::Float32x3, 0, 0), attribute(VertexFormat::Float32x3, 12, 1),
             attribute(VertexFormat::Float32x4, 24, 2), attribute(VertexFormat::Float32x2, 40, 3)}};
}

VertexBufferLayout mesh3d_instance_layout() {
    // The twelve attributes cover 192 of the 208 bytes; the last 16 are skipped by the stride.
    // With the four vertex attributes they take up locations 0 to 15, which is WebGPU's default
    // limit of 16, so another attribute would not fit within it.
    VertexBufferLayout layout{208, VertexStepMode::Instance, {}};
    for (std::uint32_t i = 0; i < 12; ++i)
        layout.attributes.push_back(attribute(VertexFormat::Float32x4, 16 * i, 4 + i));
    return layout;
}

VertexBufferLayout shadow_vertex_layout() {
    // The stride is that of the full mesh vertex although 12 bytes are read, so the vertex buffer
    // of the lit pass can be bound here unchanged.
    return {48, VertexStepMode::Vertex, {attribute(VertexFormat::Float32x3, 0, 0)}};
}

VertexBufferLayout shadow_instance_layout() {
    // Four vectors of 16 bytes make the 64-byte matrix. Locations start at 4 as in
    // mesh3d_instance_layout, leaving 1 to 3 unused in the shadow pipeline.
    VertexBufferLayout layout{64, VertexStepMode::Instance, {}};
    for (std::uint32_t i = 0; i < 4; ++i)
        layout.attributes.push_back(attribute(VertexFormat::Float32x4, 16 * i, 4 + i));
    return layout;
}

RenderPipeline create_sprite_pipeline(const Device& device, TextureFormat format, std::uint32_t sample_count,
                                      const BlendState& blend, const PipelineLayout& layout) {
    ShaderModule module = shader(device, "sprite shader", SPRITE_SHADER);
    // The blend state is baked into a pipeline, so each blend mode needs its own call; the
    // pipeline layout can be shared between them.
    return build(device, descriptor("sprite pipeline", layout, module, "vs_main", {sprite_instance_layout()}, format,
                                    sample_count, blend));
}

RenderPipeline create_shape_pipeline(const Device& device, TextureFormat format, std::uint32_t sample_count,
                                     const PipelineLayout& layout) {
    ShaderModule module = shader(device, "shape shader", SHAPE_SHADER);
    return build(device, descriptor("shape pipeline", layout, module, "vs_main",
                                    {shape_vertex_layout(), shape_instance_layout()}, format, sample_count,
                                    alpha_blend_state()));
}

BindGroupLayout create_vector_camera_layout(const Device& device, bool run_params) {
    BindGroupLayoutDescriptor d;
    d.label = "vector camera layout";
    // The 80 and 32 are minimum binding sizes: a smaller buffer range is refused by validation
    // rather than read past its end.
    d.entries = {
        {0, ShaderStage::Vertex | ShaderStage::Fragment, BufferBindingLayout{BufferBindingType::Uniform, false, 80}},
        {1, ShaderStage::Fragment, TextureBindingLayout{}},
        {2, ShaderStage::Fragment, SamplerBindingLayout{SamplerBindingType::Filtering}},
    };
    // The dynamic offset changes how the group is bound: a layout with this entry needs one offset
    // at each bind, and one without it takes none. That is why chunks and stamps use separate
    // layouts.
    if (run_params) {
        d.entries.push_back({3, ShaderStage::Vertex, BufferBindingLayout{BufferBindingType::Uniform, true, 32}});
    }
    return device.create_bind_group_layout(d);
}

RenderPipeline create_vector_pipeline(const Device& device, TextureFormat format, std::uint32_t sample_count,
                                      const PipelineLayout& layout) {
    ShaderModule module = shader(device, "vector shader", VECTOR_SHADER);
    // The fields add up to 8 + 8 + 4 + 4 + 4 + 4 + 4 = 36 bytes, the colour-sized Unorm8x4
    // reaching the shader as four floats from 0 to 1. Location 5 is left out here because the
    // per-instance origin in slot 1 uses it.
    const VertexBufferLayout vertices{
        36,
        VertexStepMode::Vertex,
        {attribute(VertexFormat::Float32x2, 0, 0), attribute(VertexFormat::Float32x2, 8, 1),
         attribute(VertexFormat::Float32, 16, 2), attribute(VertexFormat::Float32, 20, 3),
         attribute(VertexFormat::Unorm8x4, 24, 4), attribute(VertexFormat::Float32, 28, 6),
         attribute(VertexFormat::Float32, 32, 7)}};
    const VertexBufferLayout origins{8, VertexStepMode::Instance, {attribute(VertexFormat::Float32x2, 0, 5)}};
    return build(device, descriptor("vector pipeline", layout, module, "vs_main", {vertices, origins}, format,
                                    sample_count, alpha_blend_state()));
}

RenderPipeline create_vector_stamp_pipeline(const Device& device, TextureFormat format, std::uint32_t sample_count,
                                            const PipelineLayout& layout) {
    ShaderModule module = shader(device, "vector shader", VECTOR_SHADER);
    const VertexBufferLayout shape{8, VertexStepMode::Vertex, {attribute(VertexFormat::Float32x2, 0, 0)}};
    // Here location 1 belongs to the stamp, not to the shape vertex as in the chunk pipeline; the
    // two entry points share a shader source but not their inputs. The two Uint32 fields arrive as
    // integers, without conversion.
    const VertexBufferLayout stamps{16,
                                    VertexStepMode::Instance,
                                    {attribute(VertexFormat::Float32x2, 0, 1), attribute(VertexFormat::Uint32, 8, 2),
                                     attribute(VertexFormat::Uint32, 12, 3)}};
    return build(device, descriptor("vector stamp pipeline", layout, module, "vs_stamp", {shape, stamps}, format,
                                    sample_count, alpha_blend_state()));
}

TextureView create_vector_fog_mask(const Device& device, Queue& queue, std::uint32_t width, std::uint32_t height,
                                   std::span<const std::uint8_t> cells) {
    Texture mask = device.create_texture({.label = "vector fog mask",
                                          .size = {width, height, 1},
                                          .mip_level_count = 1,
                                          .sample_count = 1,
                                          .format = TextureFormat::R8Unorm,
                                          .usage = TextureUsage::CopyDst | TextureUsage::TextureBinding});
    // The row pitch equals the width because an R8 texel is one byte; cells must therefore hold at
    // least width × height bytes without row padding. A mask of 300 × 200 needs 60000. A queue
    // write is exempt from the 256-byte row alignment that buffer copies require.
    queue.write_texture({mask, 0, {0, 0, 0}, TextureAspect::All}, std::as_bytes(cells), {0, width, height},
                        {width, height, 1});
    return mask.create_view();
}

BindGroup create_vector_camera_group(const Device& device, const BindGroupLayout& layout, const Buffer& camera,
                                     const TextureView& fog_mask, const Sampler& fog_sampler,
                                     const Buffer* run_params) {
    BindGroupDescriptor d{"vector camera group", layout, {{0, BufferBinding{camera}}, {1, fog_mask}, {2, fog_sampler}}};
    // Pass run_params exactly when the layout was made with them, as a group's entries must match
    // its layout. The 32-byte size is a window moved by the dynamic offset: offset 256 exposes
    // bytes 256 to 287. Binding the whole buffer instead would leave no room for the window to
    // move.
    if (run_params) d.entries.push_back({3, BufferBinding{*run_params, 0, 32}});
    return device.create_bind_group(d);
}

RenderPipeline create_lines_pipeline(const Device& device, const BindGroupLayout& camera_layout, TextureFormat format,
                                     std::uint32_t sample_count, std::string_view vertex_entry,
                                     std::uint8_t depth_mode) {
    ShaderModule module = shader(device, "lines shader", LINES_SHADER);
    PipelineLayout layout = device.create_pipeline_layout({"lines layout", {camera_layout}});
    RenderPipelineDescriptor d = descriptor("lines pipeline", layout, module, std::string(vertex_entry),
                                            {line_instance_layout()}, format, sample_count, alpha_blend_state());
    // Modes 0 to 2 declare the depth format even when the test lets everything through, since a
    // pipeline must agree with the attachments of its pass. Mode 255 fits passes without depth.
    switch (depth_mode) {
        case 0:
            d.depth_stencil =
                DepthStencilState{TextureFormat::Depth32Float, false, CompareFunction::Always, 0, 0.0f, 0.0f};
            break;
        case 1:
            d.depth_stencil =
                DepthStencilState{TextureFormat::Depth32Float, false, CompareFunction::LessEqual, 0, 0.0f, 0.0f};
            break;
        // The negative constant and slope biases pull a line nearer, so one lying on a surface
        // wins against it instead of flickering. This works because lines are drawn as triangles;
        // WebGPU allows a depth bias on triangle topologies only.
        case 2:
            d.depth_stencil =
                DepthStencilState{TextureFormat::Depth32Float, false, CompareFunction::LessEqual, -2, -2.0f, 0.0f};
            break;
        case 255: break;
        default: quillon::panic("lines pipeline: unknown depth mode {}", depth_mode);
    }
    return build(device, std::move(d));
}

RenderPipeline create_billboard_pipeline(const Device& device, const PipelineLayout& layout, TextureFormat format,
                                         std::uint32_t sample_count, bool depth_test) {
    ShaderModule module = shader(device, "billboard shader", BILLBOARD_SHADER);
    RenderPipelineDescriptor d = descriptor("billboard pipeline", layout, module, "vs_main",
                                            {billboard_instance_layout()}, format, sample_count, alpha_blend_state());
    // Both variants keep the depth attachment, so tested and untested billboards can be drawn in
    // the same pass. With writes off, a billboard's transparent corners don't hide what is drawn
    // after it.
    d.depth_stencil = DepthStencilState{TextureFormat::Depth32Float,
                                        false,
                                        depth_test ? CompareFunction::LessEqual : CompareFunction::Always,
                                        0,
                                        0.0f,
                                        0.0f};
    return build(device, std::move(d));
}

Mesh3dLayouts create_mesh3d_layouts(const Device& device) {
    const ShaderStage both = ShaderStage::Vertex | ShaderStage::Fragment;
    // The values fill Mesh3dLayouts by position, and the three members share one type, so
    // reordering the struct without this list would swap layouts with no compile error. The shadow
    // pair needs the Depth and Comparison types because WGSL comparison sampling accepts no
    // others.
    return {
        device.create_bind_group_layout({"mesh3d camera layout", {{0, both, BufferBindingLayout{}}}}),
        device.create_bind_group_layout(
            {"mesh3d texture layout",
             {{0, ShaderStage::Fragment, TextureBindingLayout{}},
              {1, ShaderStage::Fragment, SamplerBindingLayout{SamplerBindingType::Filtering}}}}),
        device.create_bind_group_layout(
            {"mesh3d shadow layout",
             {{0, ShaderStage::Fragment, TextureBindingLayout{TextureSampleType::Depth}},
              {1, ShaderStage::Fragment, SamplerBindingLayout{SamplerBindingType::Comparison}}}}),
    };
}

PipelineLayout create_mesh3d_pipeline_layout(const Device& device, const Mesh3dLayouts& layouts) {
    // The position in this list becomes the group number the shader names, so the order is part of
    // the contract with MESH3D_SHADER.
    return device.create_pipeline_layout({"mesh3d layout", {layouts.camera, layouts.texture, layouts.shadow}});
}

Sampler create_mesh3d_shadow_sampler(const Device& device) {
    // The comparison yields 1 where the reference depth is at or below the stored depth, that is,
    // where nothing nearer to the light was recorded. Clamping makes lookups beyond the map repeat
    // its border texels instead of wrapping to the far side.
    return device.create_sampler({.label = "mesh3d shadow sampler",
                                  .address_mode_u = AddressMode::ClampToEdge,
                                  .address_mode_v = AddressMode::ClampToEdge,
                                  .address_mode_w = AddressMode::ClampToEdge,
                                  .mag_filter = FilterMode::Linear,
                                  .min_filter = FilterMode::Linear,
                                  .mipmap_filter = FilterMode::Nearest,
                                  .lod_min_clamp = 0.0f,
                                  .lod_max_clamp = 32.0f,
                                  .compare = CompareFunction::LessEqual,
                                  .max_anisotropy = 1});
}

RenderPipeline create_mesh3d_pipeline(const Device& device, const PipelineLayout& layout, TextureFormat format,
                                      std::uint32_t sample_count, std::uint8_t cull, bool blend) {
    static constexpr CullMode CULL_MODES[] = {CullMode::None, CullMode::Back, CullMode::Front};
    // This check has to precede the table lookup below, which has three entries and no bounds
    // check of its own.
    if (cull > 2) quillon::panic("mesh3d pipeline: unknown cull variant {}", cull);
    ShaderModule module = shader(device, "mesh3d shader", MESH3D_SHADER);
    RenderPipelineDescriptor d =
        descriptor("mesh3d pipeline", layout, module, "vs_main", {mesh3d_vertex_layout(), mesh3d_instance_layout()},
                   format, sample_count, alpha_blend_state());
    d.primitive.cull_mode = CULL_MODES[cull];
    // Blended meshes are tested against depth but leave it unchanged, so surfaces behind them can
    // still be drawn later. With Less, a fragment at exactly the stored depth loses, so the first
    // of two coincident surfaces stays.
    d.depth_stencil = DepthStencilState{TextureFormat::Depth32Float, !blend, CompareFunction::Less, 0, 0.0f, 0.0f};
    return build(device, std::move(d));
}

BindGroupLayout create_shadow_light_layout(const Device& device) {
    return device.create_bind_group_layout(
        {"mesh3d shadow light layout", {{0, ShaderStage::Vertex, BufferBindingLayout{}}}});
}

RenderPipeline create_mesh3d_shadow_pipeline(const Device& device, const BindGroupLayout& light_layout) {
    ShaderModule module = shader(device, "mesh3d shadow shader", MESH3D_SHADOW_SHADER);
    // The descriptor is filled by hand because descriptor() would add a fragment stage and a
    // colour target, and this pass has neither.
    RenderPipelineDescriptor d;
    d.label = "mesh3d shadow pipeline";
    d.layout = device.create_pipeline_layout({"mesh3d shadow layout", {light_layout}});
    d.vertex = {module, "vs_main", {shadow_vertex_layout(), shadow_instance_layout()}};
    d.primitive =
        PrimitiveState{PrimitiveTopology::TriangleList, IndexFormat::Undefined, FrontFace::Ccw, CullMode::None};
    // The positive bias stores depths slightly farther from the light, so a lit surface compared
    // with its own entry doesn't shadow itself. Larger values would detach shadows from their
    // casters.
    d.depth_stencil = DepthStencilState{TextureFormat::Depth32Float, true, CompareFunction::Less, 2, 2.0f, 0.0f};
    d.multisample = MultisampleState{1, ~0u, false};
    return build(device, std::move(d));
}

}  // namespace quillon_render::gpu
