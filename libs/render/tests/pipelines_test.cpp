// The pipelines drawn directly on llvmpipe: billboards, 3D debug lines and the vector map's
// chunks and stamps (the sprite, shape and 2D line pipelines are drawn through whole scenes
// in scene_renderer_test.cpp).

#include "pipelines.hpp"

#include "gpu_fixture.hpp"
#include "quillon_render/camera3d.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

namespace quillon_render::gpu {
namespace {

using namespace quillon_render::testing;
using namespace quillon_gpu;

// Renders tiny scenes into a 64 × 64 texture, copies the result back to the CPU and compares
// single pixels with expected colours. The fixture owns the device and two attachments; a test
// builds a pipeline, its bind groups and its vertex data, then hands pass() a closure that records
// the draw calls. pass() submits them and returns the picture from read(), so one test can draw
// repeatedly. The mesh and shadow tests draw nothing: they create pipelines on a recording device
// and check the descriptors. Expected pixel positions follow from the side of 64, so changing it
// means recomputing them.
constexpr std::uint32_t SIZE = 64;

// googletest constructs a new fixture object for each test, so textures are not shared between
// tests. Within one test the same target is reused by successive pass() calls.
class PipelinePixels : public ::testing::Test {
protected:
    // GTEST_SKIP returns from SetUp() at once and keeps the test body from running, so the tests
    // may use gpu_ and the textures without checking them.
    void SetUp() override {
        auto device = gles_device();
        if (!device) GTEST_SKIP() << "no EGL device: " << device.error();
        gpu_ = *device;
        // Rgba8Unorm stores shader output without sRGB encoding, so a channel of 0.5 reads back as
        // about 128. CopySrc is needed by the copy in read().
        color_ = gpu_.device.create_texture({.label = "target",
                                             .size = {SIZE, SIZE, 1},
                                             .format = TextureFormat::Rgba8Unorm,
                                             .usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc});
        // The depth texture must have the same size as the colour target, because attachments of
        // one pass have to match.
        depth_ = gpu_.device.create_texture({.label = "depth",
                                             .size = {SIZE, SIZE, 1},
                                             .format = TextureFormat::Depth32Float,
                                             .usage = TextureUsage::RenderAttachment});
    }

    Buffer uniform(std::span<const float> values) {
        return gpu_.device.create_buffer_init({"uniform", std::as_bytes(values), BufferUsage::Uniform});
    }
    // The elements are uploaded as raw bytes, so T must have exactly the memory layout that the
    // pipeline's vertex buffer declares.
    template <typename T>
    Buffer vertices(const std::vector<T>& values) {
        return gpu_.device.create_buffer_init({"vertices", std::as_bytes(std::span(values)), BufferUsage::Vertex});
    }

    /// Records one pass over the target (and the depth texture when `depth_clear` is given)
    /// and returns what it shows.
    template <typename Body>
    CaptureImage pass(std::optional<float> depth_clear, Body&& body) {
        CommandEncoder encoder = gpu_.device.create_command_encoder();
        {
            // WebGPU requires a pipeline's depth format to match the pass it is used in. A
            // pipeline that declares a depth format therefore needs a depth_clear value even when
            // it ignores depth.
            std::optional<RenderPassDepthStencilAttachment> depth;
            if (depth_clear)
                depth =
                    RenderPassDepthStencilAttachment{depth_.create_view(), LoadOp::Clear, StoreOp::Store, *depth_clear};
            RenderPassEncoder p =
                encoder.begin_render_pass({"test", {{color_.create_view(), {}, Color{0, 0, 0, 1}}}, depth});
            // The body records into p, whose lifetime ends with this block. The pass has to be
            // over before encoder.finish() is called.
            body(p);
        }
        gpu_.queue.submit(encoder.finish());
        return read();
    }

    // Copies the colour target into a mappable buffer, waits for the GPU and returns tightly
    // packed RGBA rows, top row first.
    CaptureImage read() {
        // WebGPU wants the bytes per row of a texture-to-buffer copy to be a multiple of 256. A
        // row here is 64 × 4 = 256 bytes, but the code below still keeps the padded stride and the
        // pixel bytes apart.
        const std::uint32_t row = capture_padded_row(SIZE);
        Buffer buffer = gpu_.device.create_buffer(
            {"readback", std::uint64_t(row) * SIZE, BufferUsage::MapRead | BufferUsage::CopyDst});
        CommandEncoder encoder = gpu_.device.create_command_encoder();
        encoder.copy_texture_to_buffer({color_}, {buffer, {0, row, SIZE}}, {SIZE, SIZE, 1});
        gpu_.queue.submit(encoder.finish());
        bool mapped = false;
        // The callback reports through mapped, which it captures by reference, so the blocking
        // poll below has to happen before mapped is read and before this function returns.
        buffer.map_async(MapMode::Read, 0, WHOLE_SIZE, [&](auto result) { mapped = result.has_value(); });
        gpu_.device.poll({.wait = true, .submission = std::nullopt, .timeout = std::chrono::seconds(20)}).value();
        EXPECT_TRUE(mapped);
        const auto bytes = buffer.get_mapped_range().value();
        CaptureImage image{{}, SIZE, SIZE};
        for (std::uint32_t y = 0; y < SIZE; ++y) {
            // Rows start at multiples of the padded stride, while SIZE * 4 bytes are copied from
            // each, which drops any padding.
            const auto* src = reinterpret_cast<const std::uint8_t*>(bytes.data()) + std::size_t(row) * y;
            image.pixels.insert(image.pixels.end(), src, src + SIZE * 4);
        }
        // The mapped bytes are no longer valid after unmap(), so the pixels are copied out first.
        buffer.unmap();
        return image;
    }

    /// A texture group over a 2 × 2 texture: red, green / blue, white.
    BindGroup checker_group(const BindGroupLayout& texture_layout) {
        // The channels are 0 or 255, values that sRGB decoding leaves at exactly 0 and 1, so the
        // tests can compare texels with pure colours.
        Texture texture = gpu_.device.create_texture({.label = "checker",
                                                      .size = {2, 2, 1},
                                                      .format = TextureFormat::Rgba8UnormSrgb,
                                                      .usage = TextureUsage::CopyDst | TextureUsage::TextureBinding});
        const std::vector<std::uint8_t> texels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
        // Two texels of 4 bytes make 8 bytes per row, with 2 rows in the image.
        gpu_.queue.write_texture({texture}, std::as_bytes(std::span(texels)), {0, 8, 2}, {2, 2, 1});
        return gpu_.device.create_bind_group(
            {"texture group", texture_layout, {{0, texture.create_view()}, {1, gpu_.device.create_sampler({})}}});
    }

    RenderDevice gpu_;
    Texture color_;
    Texture depth_;
};

/// The 128-byte billboard camera of a perspective camera at (0, 0, 5) looking at the origin.
std::array<float, 32> billboard_camera_values(float fov_y) {
    // The axes and the eye position written by hand below belong to this camera: looking from +Z
    // to the origin with +Y up, its right is +X and its up is +Y. Moving the camera means changing
    // them too.
    const mesh3d::Camera3d camera{mesh3d::Perspective{fov_y, 0.1f, 100.0f}, {0, 0, 5}, {0, 0, 0}, {0, 1, 0}};
    const mesh3d::Mat4 view_projection = mesh3d::camera3d_view_projection(camera, SIZE, SIZE).value();
    std::array<float, 32> block{};
    std::copy(view_projection.begin(), view_projection.end(), block.begin());
    // The world size of one pixel at distance 1. For 90° it is 2 × tan(45°) / 64 = 1/32; at
    // distance 5 a pixel spans 5/32 units, so one unit covers 6.4 pixels.
    const float world_per_pixel = 2.0f * std::tan(fov_y / 2.0f) / SIZE;
    const std::array<float, 16> rest = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 5, 1, 2.0f / SIZE, 2.0f / SIZE, world_per_pixel,
                                        1};
    std::copy(rest.begin(), rest.end(), block.begin() + 16);
    return block;
}

// One instance as four vec4s, 64 bytes without padding. Scalars are packed into spare components,
// so the order here is part of the contract with the billboard pipeline.
struct BillboardInstance {
    // The world position in xyz, with the anchor's x in w.
    std::array<float, 4> pos;
    // The anchor's y, the two half sizes, then the flag bits stored in a float slot.
    std::array<float, 4> dims;
    std::array<float, 4> tint;
    std::array<float, 4> uv_rect;
};

// Packs one untinted billboard that shows the whole texture. The flags are bit-cast because a
// numeric conversion would change the bits: 1 must arrive as 0x00000001, not as 1.0f, which is
// 0x3F800000. Bit 0 makes the half sizes pixels instead of world units, and bit 1 makes the
// billboard cylindrical.
BillboardInstance billboard(std::array<float, 3> at, std::array<float, 2> anchor, std::array<float, 2> half,
                            std::uint32_t flags) {
    return {{at[0], at[1], at[2], anchor[0]},
            {anchor[1], half[0], half[1], std::bit_cast<float>(flags)},
            {1, 1, 1, 1},
            {0, 0, 1, 1}};
}

TEST_F(PipelinePixels, BillboardsFaceTheCameraFromTheirAnchor) {
    const Device& device = gpu_.device;
    BindGroupLayout camera_layout = device.create_bind_group_layout(
        {"billboard camera layout",
         {{0, ShaderStage::Vertex, BufferBindingLayout{BufferBindingType::Uniform, false, 128}}}});
    // The renderer is created for its texture layout, which both the pipeline layout and the
    // checker group must use.
    Renderer r = create_renderer(gpu_, TextureFormat::Rgba8Unorm, false);
    PipelineLayout layout = device.create_pipeline_layout({"billboard layout", {camera_layout, r.texture_layout}});
    // The two pipelines differ in the last argument alone: true tests depth, false ignores it.
    const RenderPipeline tested = create_billboard_pipeline(device, layout, TextureFormat::Rgba8Unorm, 1, true);
    const RenderPipeline always = create_billboard_pipeline(device, layout, TextureFormat::Rgba8Unorm, 1, false);
    const auto camera_values = billboard_camera_values(std::numbers::pi_v<float> / 2);
    BindGroup camera = device.create_bind_group(
        {"billboard camera group", camera_layout, {{0, BufferBinding{uniform(camera_values)}}}});
    BindGroup texture = checker_group(r.texture_layout);
    // A quad is 6 vertices with no per-vertex buffer, so the instance buffer is the sole vertex
    // input and the instance count is the number of billboards. The group indices follow the order
    // in the pipeline layout: camera 0, texture 1.
    const auto draw = [&](const RenderPipeline& pipeline, std::vector<BillboardInstance> instances, float depth_clear) {
        Buffer buffer = vertices(instances);
        return pass(depth_clear, [&](RenderPassEncoder& p) {
            p.set_pipeline(pipeline);
            p.set_bind_group(0, camera);
            p.set_bind_group(1, texture);
            p.set_vertex_buffer(0, buffer);
            p.draw(6, static_cast<std::uint32_t>(instances.size()));
        });
    };
    // Centred, one world unit of half size at distance 5 with 90°: 6.4 pixels each way.
    CaptureImage image = draw(always, {billboard({0, 0, 0}, {0.5f, 0.5f}, {1, 1}, 0)}, 1.0f);
    // The quad spans 32 ± 6.4, from 25.6 to 38.4, on both axes, and the texels meet at 32. Pixel
    // 27 thus lies in the first texel, 36 in the second and 40 outside.
    EXPECT_EQ(pixel(image, 27, 27), RED);    // the top-left texel at the top-left corner
    EXPECT_EQ(pixel(image, 36, 36), WHITE);  // the bottom-right texel
    EXPECT_EQ(pixel(image, 36, 27), GREEN);
    EXPECT_EQ(pixel(image, 32, 40), BLACK);
    // Anchored at its bottom edge, the quad rises above the point.
    image = draw(always, {billboard({0, 0, 0}, {0.5f, 0.0f}, {1, 1}, 0)}, 1.0f);
    // The quad is 12.8 pixels high and now ends at the centre: it covers about 19.2 to 32, so row
    // 28 is inside and row 36 is below it.
    EXPECT_NE(pixel(image, 32, 28), BLACK);
    EXPECT_EQ(pixel(image, 32, 36), BLACK);
    // Sized in pixels (8 half), the quad is 16 pixels wide at any distance.
    for (const float z : {0.0f, -40.0f}) {
        // The distances are 5 and 45. The quad spans columns 24 to 39 both times, so those two are
        // covered and 22 and 41 are not; a size in world units would shrink ninefold.
        image = draw(always, {billboard({0, 0, z}, {0.5f, 0.5f}, {8, 8}, 1)}, 1.0f);
        EXPECT_NE(pixel(image, 24, 32), BLACK) << z;
        EXPECT_NE(pixel(image, 39, 32), BLACK) << z;
        EXPECT_EQ(pixel(image, 22, 32), BLACK) << z;
        EXPECT_EQ(pixel(image, 41, 32), BLACK) << z;
    }
    // With the depth test a billboard hides behind nearer depth; without it, it does not.
    EXPECT_EQ(pixel(draw(tested, {billboard({0, 0, 0}, {0.5f, 0.5f}, {1, 1}, 0)}, 0.0f), 32, 32), BLACK);
    // Depth 0 is the nearest value, so nothing drawn can pass a test against it. The same quad
    // appears here because this pipeline does not test.
    EXPECT_NE(pixel(draw(always, {billboard({0, 0, 0}, {0.5f, 0.5f}, {1, 1}, 0)}, 0.0f), 32, 32), BLACK);
    // A cylindrical billboard straight above the eye falls back to the camera's basis.
    image = draw(always, {billboard({0, 0, 0}, {0.5f, 0.5f}, {1, 1}, 1u << 1)}, 1.0f);
    // The line from the eye to the billboard is (0, 0, -5), with no x or y part to turn by. A
    // covered centre pixel shows that the quad did not collapse.
    EXPECT_NE(pixel(image, 32, 32), BLACK);
}

TEST_F(PipelinePixels, ThreeDimensionalLinesKeepTheirWidthAndTestDepthByMode) {
    const Device& device = gpu_.device;
    BindGroupLayout layout = device.create_bind_group_layout(
        {"lines camera layout", {{0, ShaderStage::Vertex | ShaderStage::Fragment, BufferBindingLayout{}}}});
    const mesh3d::Camera3d camera{
        mesh3d::Perspective{std::numbers::pi_v<float> / 2, 0.1f, 100.0f}, {0, 0, 5}, {0, 0, 0}, {0, 1, 0}};
    const mesh3d::Mat4 view_projection = mesh3d::camera3d_view_projection(camera, SIZE, SIZE).value();
    // Sixteen floats of matrix, then the viewport size in pixels. The last two floats stay 0 and
    // fill the block up to 80 bytes, a multiple of 16.
    std::array<float, 20> block{};
    std::copy(view_projection.begin(), view_projection.end(), block.begin());
    block[16] = SIZE;
    block[17] = SIZE;
    BindGroup group = device.create_bind_group({"lines camera group", layout, {{0, BufferBinding{uniform(block)}}}});
    // The depth mode is part of the pipeline, so a pipeline is created for each draw. As with
    // billboards, 6 vertices per instance expand one line into a quad.
    const auto draw = [&](std::uint8_t mode, std::vector<lines::LineInstance> instances, float depth_clear) {
        const RenderPipeline pipeline =
            create_lines_pipeline(device, layout, TextureFormat::Rgba8Unorm, 1, "vs_3d", mode);
        Buffer buffer = vertices(instances);
        return pass(depth_clear, [&](RenderPassEncoder& p) {
            p.set_pipeline(pipeline);
            p.set_bind_group(0, group);
            p.set_vertex_buffer(0, buffer);
            p.draw(6, static_cast<std::uint32_t>(instances.size()));
        });
    };
    // A near line across the top half and a far one across the bottom half, both 6 pixels wide.
    const std::vector<lines::LineInstance> two = {{{-1, 0.5f, 0, 0}, {1, 0.5f, 0, 0}, {1, 1, 1, 1}, 6.0f, {}},
                                                  {{-20, -10, -45, 0}, {20, -10, -45, 0}, {1, 1, 1, 1}, 6.0f, {}}};
    // At distance 5 a unit is 6.4 pixels, so y = 0.5 lands on 28.8 and the near line covers rows
    // 26 to 31. At distance 50 a unit is 0.64 pixels, so y = -10 lands on 38.4 and the far line
    // covers rows 35 to 40.
    const CaptureImage image = draw(0, two, 1.0f);
    // Counts the fully white pixels of one column, so a partly covered edge pixel would not count.
    const auto thickness = [&image](std::uint32_t x) {
        std::uint32_t n = 0;
        for (std::uint32_t y = 0; y < SIZE; ++y) n += pixel(image, x, y) == WHITE;
        return n;
    };
    EXPECT_EQ(thickness(32), 12u);  // two lines of 6
    // Modes 1 and 2 both test depth: against a buffer cleared to 0 nothing passes, against 1 the
    // line shows. Row 28 lies inside the near line.
    for (const std::uint8_t mode : {std::uint8_t{1}, std::uint8_t{2}}) {
        EXPECT_EQ(pixel(draw(mode, two, 0.0f), 32, 28), BLACK) << int(mode);
        EXPECT_EQ(pixel(draw(mode, two, 1.0f), 32, 28), WHITE) << int(mode);
    }
    // Mode 0 draws even over depth 0, so it ignores the depth buffer.
    EXPECT_EQ(pixel(draw(0, two, 0.0f), 32, 28), WHITE);
}

// One vertex of a chunk. The squares below leave normal, half_width, min_half_px and height at 0,
// so their shape comes from the positions alone.
struct VectorVertex {
    float position[2];
    float normal[2];
    float half_width;
    float min_half_px;
    std::uint8_t color[4];
    // The hatch period; 0 draws a solid fill.
    float hatch;
    float height;
};
// Vertices are uploaded as raw bytes, so padding or an added field would shift the attributes that
// the pipeline reads. Six floats, four colour bytes and two more floats give 24 + 4 + 8 = 36.
static_assert(sizeof(VectorVertex) == 36);

TEST_F(PipelinePixels, VectorChunksTintHatchAndFog) {
    const Device& device = gpu_.device;
    Renderer r = create_renderer(gpu_, TextureFormat::Rgba8Unorm, false);
    // A reference, not a copy: draw() replaces the fog mask through v, and
    // rebuild_vector_camera_groups() must find it in r.
    VectorMapGpu& v = r.vector_map;
    // A chunk covering the whole view: two triangles of a 64-meter square, one meter per pixel.
    const auto square = [](float hatch) {
        const std::uint8_t red[4] = {255, 0, 0, 255};
        std::vector<VectorVertex> out;
        // Two counter-clockwise triangles share the diagonal from (-32, -32) to (32, 32).
        for (const auto& [x, y] : {std::pair{-32, -32}, std::pair{32, -32}, std::pair{32, 32}, std::pair{-32, -32},
                                   std::pair{32, 32}, std::pair{-32, 32}}) {
            out.push_back({{float(x), float(y)}, {0, 0}, 0, 0, {red[0], red[1], red[2], red[3]}, hatch, 0});
        }
        return out;
    };
    // Draws the square with new camera values and a new one-cell fog mask. The scale 2 / 64 maps
    // -32..32 to clip space -1..1, and the fog rectangle maps the same range to 0..1, so the
    // single mask cell covers the whole view.
    const auto draw = [&](float hatch, float tint, float fog_strength, std::uint8_t mask) {
        // scale, fog_rect, fog_color (white, sRGB), volume (no lift), tint.
        const std::array<float, 20> camera = {2.0f / SIZE, 2.0f / SIZE,  1, 0, -32, -32, 1.0f / 64, 1.0f / 64, 1, 1,
                                              1,           fog_strength, 0, 0, 0,   0,   tint,      0,         0, 0};
        // The queue applies this write before the command buffer that pass() submits later, so the
        // draw sees these values.
        device.queue().write_buffer(v.camera, 0, std::as_bytes(std::span(camera)));
        const std::array<std::uint8_t, 1> cells{mask};
        // A new mask is a new texture. The camera group has to be rebuilt afterwards, or the draw
        // would still bind the previous mask.
        v.fog_mask = create_vector_fog_mask(device, gpu_.queue, 1, 1, cells);
        rebuild_vector_camera_groups(r);
        Buffer chunk = vertices(square(hatch));
        // The second vertex buffer holds one chunk origin. At (0, 0) the square stays centred on
        // the view.
        Buffer origin = vertices(std::vector<float>{0, 0});
        return pass(std::nullopt, [&](RenderPassEncoder& p) {
            p.set_pipeline(v.pipeline);
            p.set_bind_group(0, v.camera_group);
            p.set_vertex_buffer(0, chunk);
            p.set_vertex_buffer(1, origin);
            p.draw(6, 1);
        });
    };
    // The cell is fully fogged, but the strength of 0 keeps the fog from showing.
    EXPECT_EQ(pixel(draw(0, 1, 0, 0), 10, 10), RED);
    const Rgba half = pixel(draw(0, 0.5f, 0, 0), 10, 10);
    // Half of 255 is 127.5, so the tolerance of 1 accepts rounding either way.
    EXPECT_NEAR(half[0], 128, 1);
    EXPECT_EQ(half[3], 255);  // alpha not scaled
    // Hatching every 8 pixels: at (3.5, 0.5) d = 4 is discarded, at (1.5, 0.5) d = 2 is drawn.
    const CaptureImage hatched = draw(8, 1, 0, 0);
    // A discarded fragment writes nothing, so the pass's black clear colour remains.
    EXPECT_EQ(pixel(hatched, 3, 0), BLACK);
    EXPECT_EQ(pixel(hatched, 1, 0), RED);
    // A fully fogged cell at full strength shows the fog colour; a known one leaves the colour.
    EXPECT_EQ(pixel(draw(0, 1, 1, 0), 10, 10), WHITE);
    // Strength is still 1 here, so it is the mask value of 255 that keeps the fog away.
    EXPECT_EQ(pixel(draw(0, 1, 1, 255), 10, 10), RED);
}

// Goes through the six combinations of cull mode and blending and checks which state varies and
// which stays fixed.
TEST(Mesh3dPipelineTest, SixVariantsOfCullingAndBlendingOverOneLayout) {
    RenderDevice gpu = recording_device();
    const Mesh3dLayouts layouts = create_mesh3d_layouts(gpu.device);
    const PipelineLayout layout = create_mesh3d_pipeline_layout(gpu.device, layouts);
    EXPECT_EQ(layout.label(), "mesh3d layout");
    // An ASSERT, because the next line indexes group 2 and must not run on a shorter list.
    ASSERT_EQ(layout.bind_group_layouts().size(), 3u);
    EXPECT_EQ(layout.bind_group_layouts()[2].label(), "mesh3d shadow layout");
    // Indexed by the cull argument: 0 culls nothing, 1 back faces, 2 front faces.
    const CullMode culls[] = {CullMode::None, CullMode::Back, CullMode::Front};
    for (std::uint8_t blend = 0; blend < 2; ++blend) {
        for (std::uint8_t cull = 0; cull < 3; ++cull) {
            // The descriptor is copied into d, since the pipeline it comes from is a temporary
            // that is gone after this statement.
            const RenderPipelineDescriptor d =
                create_mesh3d_pipeline(gpu.device, layout, TextureFormat::Rgba8UnormSrgb, 4, cull, blend != 0)
                    .descriptor();
            EXPECT_EQ(d.label, "mesh3d pipeline");
            EXPECT_EQ(d.primitive.cull_mode, culls[cull]);
            EXPECT_EQ(d.primitive.front_face, FrontFace::Ccw);
            ASSERT_TRUE(d.depth_stencil);
            // Opaque variants write depth. Blended ones test it without writing, so a transparent
            // surface does not hide what is drawn behind it later.
            EXPECT_EQ(d.depth_stencil->depth_write_enabled, blend == 0);
            EXPECT_EQ(d.depth_stencil->depth_compare, CompareFunction::Less);
            EXPECT_EQ(d.depth_stencil->depth_bias, 0);
            EXPECT_EQ(d.multisample.count, 4u);
            // Every variant blends, the opaque ones too.
            ASSERT_TRUE(d.fragment && d.fragment->targets.at(0).blend);
            EXPECT_EQ(*d.fragment->targets[0].blend, alpha_blend_state());
            ASSERT_EQ(d.vertex.buffers.size(), 2u);
            EXPECT_EQ(d.vertex.buffers[0].array_stride, 48u);
            // The stride is 13 vec4s of 16 bytes.
            EXPECT_EQ(d.vertex.buffers[1].array_stride, 208u);
            EXPECT_EQ(d.vertex.buffers[1].step_mode, VertexStepMode::Instance);
            ASSERT_EQ(d.vertex.buffers[1].attributes.size(), 12u);
            EXPECT_EQ(d.vertex.buffers[1].attributes[11].offset, 176u);
            // Location 15 is the last one under WebGPU's default limit of 16 vertex attributes,
            // which leaves no room for a further attribute.
            EXPECT_EQ(d.vertex.buffers[1].attributes[11].shader_location, 15u);
        }
    }
}

// Checks the depth-only pipeline together with the comparison sampler that reads its result.
TEST(Mesh3dPipelineTest, TheShadowPipelineWritesBiasedDepthOnly) {
    RenderDevice gpu = recording_device();
    const RenderPipelineDescriptor d =
        create_mesh3d_shadow_pipeline(gpu.device, create_shadow_light_layout(gpu.device)).descriptor();
    EXPECT_EQ(d.label, "mesh3d shadow pipeline");
    EXPECT_EQ(d.layout.label(), "mesh3d shadow layout");
    // Without a fragment stage the pass has no colour output; rasterization alone fills the depth
    // map.
    EXPECT_FALSE(d.fragment);
    EXPECT_EQ(d.primitive.cull_mode, CullMode::None);
    ASSERT_TRUE(d.depth_stencil);
    EXPECT_TRUE(d.depth_stencil->depth_write_enabled);
    EXPECT_EQ(d.depth_stencil->depth_compare, CompareFunction::Less);
    // With a Less comparison larger depth is farther, so a positive bias pushes the stored surface
    // away from the light. This keeps a lit surface from shadowing itself; the slope term adds
    // more on steeply inclined faces.
    EXPECT_EQ(d.depth_stencil->depth_bias, 2);
    EXPECT_EQ(d.depth_stencil->depth_bias_slope_scale, 2.0f);
    EXPECT_EQ(d.multisample.count, 1u);
    ASSERT_EQ(d.vertex.buffers.size(), 2u);
    EXPECT_EQ(d.vertex.buffers[0].attributes.size(), 1u);
    // 64 bytes is the size of one 4 × 4 float matrix, compared with 208 bytes per instance in the
    // colour pass.
    EXPECT_EQ(d.vertex.buffers[1].array_stride, 64u);
    const SamplerDescriptor sampler = create_mesh3d_shadow_sampler(gpu.device).descriptor();
    // A comparison sampler returns the outcome of the test instead of the depth. With linear
    // filtering, neighbouring outcomes are blended, which softens shadow edges.
    EXPECT_EQ(sampler.compare, CompareFunction::LessEqual);
    EXPECT_EQ(sampler.mag_filter, FilterMode::Linear);
    EXPECT_EQ(sampler.min_filter, FilterMode::Linear);
    EXPECT_EQ(sampler.mipmap_filter, FilterMode::Nearest);
    EXPECT_EQ(sampler.address_mode_u, AddressMode::ClampToEdge);
}

}  // namespace
}  // namespace quillon_render::gpu
