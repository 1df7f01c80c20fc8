// Pixel tests of the OpenGL ES backend on EGL's surfaceless platform (Mesa llvmpipe).

#include "quillon_gpu/gpu.hpp"

#include "quillon_wgsl/module.hpp"
#include "test_support.hpp"

#include <map>

#include <gtest/gtest.h>

#include <cmath>

namespace quillon_gpu {
namespace {

using namespace quillon_gpu::testing;

/// Shows a comparison of a depth texture against `reference.x` as grey.
const char* kCompareShader = R"(
@group(0) @binding(0) var<uniform> reference: vec4<f32>;
@group(1) @binding(0) var depth_map: texture_depth_2d;
@group(1) @binding(1) var depth_sampler: sampler_comparison;
@vertex
fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    let p = array<vec2<f32>, 3>(vec2<f32>(-1.0, -1.0), vec2<f32>(3.0, -1.0), vec2<f32>(-1.0, 3.0));
    return vec4<f32>(p[i], 0.0, 1.0);
}
@fragment
fn fs(@builtin(position) at: vec4<f32>) -> @location(0) vec4<f32> {
    let uv = at.xy / vec2<f32>(textureDimensions(depth_map));
    let lit = textureSampleCompare(depth_map, depth_sampler, uv, reference.x);
    return vec4<f32>(lit, lit, lit, 1.0);
}
)";

// A CPU copy of a rendered image with its rows packed without padding, four bytes to a pixel. An
// empty `rgba` is what a failed draw returns, so tests that may get one must check the size before
// reading pixels.
struct Pixels {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    // Returns the first of the pixel's four channel bytes; x and y must lie inside the image, as
    // nothing checks them. In an image 8 wide, (1, 2) starts at byte (2 × 8 + 1) × 4 = 68.
    // Widening `y` first keeps the product out of 32-bit arithmetic.
    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const { return &rgba[(std::size_t{y} * width + x) * 4]; }
};

// Gives each test its own instance, adapter, device and queue, as GoogleTest builds a new fixture
// object for every test. The usual path through a test is to draw into a texture from target(),
// submit the encoder, and compare the bytes that read() brings back.
class Gles : public ::testing::Test {
protected:
    void SetUp() override {
        instance_ = create_instance();
        auto adapter = instance_.request_adapter();
        // Skipping inside SetUp also keeps the test body from running, so a machine without a
        // usable adapter reports skipped tests and no body touches an empty device.
        if (!adapter) GTEST_SKIP() << "no EGL device: " << adapter.error().message;
        adapter_ = *adapter;
        // Starts from the low WebGL2-level baseline, so that the tests run under tight limits, and
        // raises only the 2D texture size to what this adapter reports.
        Limits limits = Limits::downlevel_webgl2();
        limits.max_texture_dimension_2d = adapter_.limits().max_texture_dimension_2d;
        device_ = adapter_.request_device({"quillon 2D", limits}).value();
        queue_ = device_.queue();
    }

    Texture target(TextureFormat format, std::uint32_t w, std::uint32_t h, std::uint32_t samples = 1) {
        TextureUsage usage = TextureUsage::RenderAttachment;
        // Reading back copies the texture to a buffer, which needs CopySrc and works only on
        // single-sampled textures. A multisampled target therefore gets no copy usage and has to
        // be resolved into another texture first.
        if (samples == 1) usage = usage | TextureUsage::CopySrc;
        return device_.create_texture(
            {.label = "target", .size = {w, h, 1}, .sample_count = samples, .format = format, .usage = usage});
    }

    /// Copies a texture out through 256-byte padded rows and returns tight RGBA rows.
    Pixels read(const Texture& texture, std::uint32_t* padded_row = nullptr) {
        std::uint32_t w = texture.width(), h = texture.height();
        // Buffer copies need rows that are a multiple of 256 bytes, which is 64 texels of 4 bytes.
        // Rounding up gives 256 for widths 1 to 64 and 512 for width 65. The formula holds only
        // for formats with 4 bytes per texel.
        std::uint32_t row = (w + 63) / 64 * 256;
        if (padded_row) *padded_row = row;
        Buffer buffer = device_.create_buffer(
            {"capture readback", std::uint64_t{row} * h, BufferUsage::MapRead | BufferUsage::CopyDst});
        CommandEncoder encoder = device_.create_command_encoder({"capture"});
        encoder.copy_texture_to_buffer({texture}, {buffer, {0, row, h}}, {w, h, 1});
        queue_.submit(encoder.finish());
        // Stays empty until the callback runs, so the check after the poll can tell a callback
        // that did not run from a mapping that failed.
        std::optional<quillon::Expected<void, Error>> mapped;
        // The callback writes to a local variable by reference, so it has to run before this
        // function returns. The waiting poll on the next line is what brings that about.
        buffer.map_async(MapMode::Read, 0, WHOLE_SIZE, [&](auto r) { mapped = r; });
        // The timeout bounds the wait, so a stalled driver gives a failed expectation after 20
        // seconds instead of a hanging test run.
        EXPECT_TRUE(device_.poll({.wait = true, .timeout = std::chrono::seconds(20)}).has_value());
        EXPECT_TRUE(mapped && mapped->has_value());
        auto bytes = buffer.get_mapped_range().value();
        Pixels p{w, h, {}};
        for (std::uint32_t y = 0; y < h; ++y) {
            // Steps through the source by the padded row but copies only w × 4 bytes of it. For
            // width 65, that is 260 bytes kept out of each 512.
            const auto* src = reinterpret_cast<const std::uint8_t*>(bytes.data()) + std::size_t{row} * y;
            p.rgba.insert(p.rgba.end(), src, src + std::size_t{w} * 4);
        }
        // The mapped bytes may not be used after this call, which is why the rows are copied into
        // `p` first.
        buffer.unmap();
        return p;
    }

    /// Draws a shader that binds nothing, `vs` and `fs`, over a 2 × 2 target.
    Pixels draw_without_bindings(const char* shader) {
        auto module = device_.create_shader_module({"test shader", shader});
        EXPECT_TRUE(module.has_value()) << module.error().message;
        // EXPECT records a failure but lets the function go on, so this return is what prevents
        // the missing module from being dereferenced. The caller then receives an empty image.
        if (!module) return {};
        RenderPipelineDescriptor d;
        d.label = "test pipeline";
        // The layout has no bind group layouts, so a shader that declares a resource does not
        // match it.
        d.layout = device_.create_pipeline_layout({"test layout", {}});
        // No vertex buffers are listed: the vertex shader has to work out its positions from the
        // vertex index alone.
        d.vertex = {*module, "vs", {}};
        d.fragment = FragmentState{*module, "fs", {{TextureFormat::Rgba8Unorm}}};
        auto pipeline = device_.create_render_pipeline(d);
        EXPECT_TRUE(pipeline.has_value()) << pipeline.error().message;
        if (!pipeline) return {};
        Texture t = target(TextureFormat::Rgba8Unorm, 2, 2);
        CommandEncoder encoder = device_.create_command_encoder();
        {
            // The pass object lives in its own block so that it is gone before finish() is called,
            // since an encoder cannot be finished while a pass is still open.
            RenderPassEncoder pass = encoder.begin_render_pass({"test pass", {{t.create_view()}}, {}});
            pass.set_pipeline(*pipeline);
            // Three vertices are enough when the shader makes one oversized triangle with corners
            // (-1, -1), (3, -1) and (-1, 3). It covers the whole clip square without a diagonal
            // seam.
            pass.draw(3);
        }
        queue_.submit(encoder.finish());
        return read(t);
    }

    // Members are destroyed in reverse order of declaration, so the queue and device handles go
    // before the adapter and the instance they came from.
    Instance instance_;
    Adapter adapter_;
    Device device_;
    Queue queue_;
};

TEST_F(Gles, ClearsAnSrgbTargetAndReadsBackPaddedRows) {
    struct Case {
        std::uint32_t width, height, padded;
    };
    // The widths lie around the 64-texel boundary. One texel still takes a full 256-byte row, 64
    // fill it exactly, and 65 spill into a second block, giving 512.
    for (Case c : {Case{1, 1, 256}, Case{64, 2, 256}, Case{65, 3, 512}}) {
        Texture t = target(TextureFormat::Rgba8UnormSrgb, c.width, c.height);
        CommandEncoder encoder = device_.create_command_encoder({"clear"});
        // Nothing is drawn: beginning the pass applies the clear colour, and ending it at once is
        // enough to store the result.
        encoder.begin_render_pass({"clear", {{t.create_view(), {}, Color{0.5, 0.0, 1.0, 1.0}}}, {}}).end();
        queue_.submit(encoder.finish());
        std::uint32_t row = 0;
        Pixels p = read(t, &row);
        EXPECT_EQ(row, c.padded);
        // The check is fatal because the loops below index straight into the vector. For the 65 ×
        // 3 case it expects 65 × 4 × 3 = 780 bytes, with no padding left in.
        ASSERT_EQ(p.rgba.size(), std::size_t{c.width} * 4 * c.height);
        for (std::uint32_t y = 0; y < c.height; ++y)
            for (std::uint32_t x = 0; x < c.width; ++x) {
                // Linear 0.5 is stored sRGB-encoded as 188.
                EXPECT_EQ(p.at(x, y)[0], 188) << x << "," << y;
                // Zero and one are fixed points of the sRGB curve, so green and blue come out as 0
                // and 255 with or without encoding. Only the 0.5 in red shows whether the encoding
                // took place.
                EXPECT_EQ(p.at(x, y)[1], 0);
                EXPECT_EQ(p.at(x, y)[2], 255);
                EXPECT_EQ(p.at(x, y)[3], 255);
            }
    }
}

// A frame loop that never polls: the fences of finished submissions are let go as it
// submits, and a poll at the end lets go of the rest.
TEST_F(Gles, SubmissionsThatNothingPollsKeepFewFences) {
    Texture t = target(TextureFormat::Rgba8UnormSrgb, 4, 4);
    // One view serves all frames, so the loop creates only encoders and submissions.
    TextureView view = t.create_view();
    std::size_t most = 0;
    for (int frame = 0; frame < 3000; ++frame) {
        CommandEncoder encoder = device_.create_command_encoder({"frame"});
        // The blue channel switches between 0 and 1 from frame to frame, because `frame % 2` is
        // evaluated before the multiplication.
        encoder.begin_render_pass({"frame", {{view, {}, Color{0.0, 0.0, frame % 2 * 1.0, 1.0}}}, {}}).end();
        queue_.submit(encoder.finish());
        // Sampled right after each submit, when the newest submission may still be tracked, so
        // `most` records the peak and not a value taken after a cleanup.
        most = std::max(most, device_.tracked_submissions());
    }
    // The upper bound shows that submitting alone releases finished work. The lower bound below
    // guards against a counter that stays at zero and would satisfy this check without measuring
    // anything.
    EXPECT_LE(most, MAX_SUBMISSIONS_IN_FLIGHT);
    EXPECT_GE(most, 1u) << "the counter counts";
    // Waiting for the device to go idle is needed before the count may be expected to reach zero,
    // since work could otherwise still be running.
    ASSERT_TRUE(device_.poll({.wait = true, .timeout = std::chrono::seconds(20)}).has_value());
    EXPECT_EQ(device_.tracked_submissions(), 0u);
}

TEST_F(Gles, LinearViewOfAnSrgbTextureWritesRawValues) {
    // A view in a format other than the texture's own is allowed only if that format is listed in
    // `view_formats`, so the linear twin has to be named at creation.
    Texture t = device_.create_texture({.label = "surface-like",
                                        .size = {4, 4, 1},
                                        .format = TextureFormat::Rgba8UnormSrgb,
                                        .usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc,
                                        .view_formats = {TextureFormat::Rgba8Unorm}});
    CommandEncoder encoder = device_.create_command_encoder();
    encoder
        .begin_render_pass({"linear clear",
                            {{t.create_view({.format = TextureFormat::Rgba8Unorm}), {}, Color{0.5, 0.5, 0.5, 1.0}}},
                            {}})
        .end();
    queue_.submit(encoder.finish());
    Pixels p = read(t);
    // 0.5 × 255 is 127.5, stored as 128. Had the clear gone through the sRGB encoding of the
    // texture's own format, the byte would be 188. The copy in read() moves stored bytes without
    // converting them.
    EXPECT_EQ(p.at(2, 2)[0], 128);
}

// Uploads part of a larger image under two row pitches. A pitch of 16 bytes is exactly four
// texels, while 18 is no whole number of 4-byte texels, so it cannot be passed to OpenGL as a row
// length counted in pixels.
TEST_F(Gles, SubRectangleWritesHonourRowPitchAndOffset) {
    // A 2x2 block taken from the middle of a larger source image, written at (1, 1).
    for (std::uint32_t pitch : {16u, 18u}) {
        Texture t = device_.create_texture({.label = "sprite atlas page",
                                            .size = {4, 4, 1},
                                            .format = TextureFormat::Rgba8Unorm,
                                            .usage = TextureUsage::CopyDst | TextureUsage::CopySrc});
        std::vector<std::uint8_t> source(pitch * 4, 0);
        // With a pitch of 16 the block starts at byte 20, with 18 at byte 22.
        const std::uint64_t offset = pitch + 4;  // row 1, texel 1 of the source
        // Each byte gets a different value, so a wrong pitch, offset or channel order shows up as
        // a wrong number. Texel (1, 1) of the block, channel 2, holds 10 + 40 + 20 + 2 = 72.
        for (std::uint32_t y = 0; y < 2; ++y)
            for (std::uint32_t x = 0; x < 2; ++x)
                for (std::uint32_t c = 0; c < 4; ++c)
                    source[offset + y * pitch + x * 4 + c] = static_cast<std::uint8_t>(10 + 40 * y + 20 * x + c);
        // The origin (1, 1) applies to the destination texture, whereas `offset` applies to the
        // source bytes. The span covers the whole source image, although only two texels from each
        // of two rows are taken.
        queue_.write_texture({t, 0, {1, 1, 0}}, std::as_bytes(std::span(source)), {offset, pitch, 2}, {2, 2, 1});
        Pixels p = read(t);
        // The corners outside the block have to read as zero: WebGPU textures start out zeroed,
        // and the write must not spill over. Position (2, 1) in the texture is texel (1, 0) of the
        // block, hence 10 + 20 + 1 = 31 below.
        EXPECT_EQ(p.at(0, 0)[0], 0) << pitch;
        EXPECT_EQ(p.at(1, 1)[0], 10) << pitch;
        EXPECT_EQ(p.at(2, 1)[1], 31) << pitch;
        EXPECT_EQ(p.at(1, 2)[3], 53) << pitch;
        EXPECT_EQ(p.at(2, 2)[2], 72) << pitch;
        EXPECT_EQ(p.at(3, 3)[0], 0) << pitch;
    }
}

/// Draws sprite instances 1 and 2 of three into an 8x8 target (instance 0 must not show).
TEST_F(Gles, InstancedTexturedQuadsWithTheSpriteLayout) {
    SpriteSetup setup(device_);
    // The pipeline's colour format and sample count must match the attachment it draws into, here
    // a single-sampled Rgba8Unorm target.
    RenderPipeline pipeline =
        setup.pipeline(device_, TextureFormat::Rgba8Unorm, 1, BlendState::alpha_blending()).value();
    // A 2x2 texture: red, green / blue, white (row 0 is the top row).
    const std::uint8_t texels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    Texture page = device_.create_texture({.label = "page",
                                           .size = {2, 2, 1},
                                           .format = TextureFormat::Rgba8Unorm,
                                           .usage = TextureUsage::CopyDst | TextureUsage::TextureBinding});
    // The source rows are 8 bytes, two texels of 4. Queue writes do not need the 256-byte row
    // alignment that buffer copies do.
    queue_.write_texture({page}, std::as_bytes(std::span(texels)), {0, 8, 2}, {2, 2, 1});
    // Nearest filtering keeps the four texels apart. Linear filtering would mix neighbouring
    // colours and break the expected values near the middle of the quad.
    Sampler nearest = device_.create_sampler({.label = "nearest sampler"});
    BindGroup atlas =
        device_.create_bind_group({"atlas group", setup.texture_layout, {{0, page.create_view()}, {1, nearest}}});
    Buffer camera = device_.create_buffer_init({"camera", bytes(pixel_camera(8, 8)), BufferUsage::Uniform});
    BindGroup camera_group =
        device_.create_bind_group({"camera group", setup.camera_layout, {{0, BufferBinding{camera}}}});
    std::vector<SpriteInstance> sprites = {
        {{0, 0}, {8, 8}, {1, 0, 0, 0}, {0, 0, 1, 1}, {1, 1, 1, 1}},           // would cover everything
        {{0, 0}, {4, 4}, {1, 0, 0, 0}, {0, 0, 1, 1}, {1, 1, 1, 1}},           // top-left 4x4: whole texture
        {{4, 4}, {4, 4}, {1, 0, 0, 0}, {0.5f, 0.5f, 1, 1}, {0.5f, 1, 1, 1}},  // bottom-right: white texel, tinted
    };
    Buffer instances = device_.create_buffer_init({"sprite instances", bytes(sprites), BufferUsage::Vertex});
    Texture t = target(TextureFormat::Rgba8Unorm, 8, 8);
    CommandEncoder encoder = device_.create_command_encoder();
    {
        RenderPassEncoder pass = encoder.begin_render_pass({"sprites", {{t.create_view(), {}, Color{0, 0, 0, 1}}}, {}});
        // The last two arguments are the instance count and the first instance, so only sprites 1
        // and 2 are drawn. Sprite 0 would paint the texture over the whole target if the first
        // instance were ignored.
        draw_sprites(pass, pipeline, camera_group, atlas, instances, 2, 1);
    }
    queue_.submit(encoder.finish());
    Pixels p = read(t);
    // Allows a difference of 1 per channel, since half intensity is 127.5 and may round either
    // way.
    auto expect = [&](std::uint32_t x, std::uint32_t y, std::array<int, 4> c) {
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(p.at(x, y)[i], c[static_cast<std::size_t>(i)], 1) << x << "," << y << " channel " << i;
    };
    expect(0, 0, {255, 0, 0, 255});      // texel (0, 0) at the quad's corner (0, 0): top-left
    // The quad spreads two texels over four pixels. The centre of pixel 3 lies at 3.5 / 4 = 0.875
    // of the width, which falls in the second texel.
    expect(3, 0, {0, 255, 0, 255});      // texel (1, 0)
    expect(0, 3, {0, 0, 255, 255});      // texel (0, 1)
    // This sprite starts its texture rectangle at (0.5, 0.5), so it sees only the white texel, and
    // the tint halves the red channel.
    expect(6, 6, {128, 255, 255, 255});  // white times the tint
    // The pixel lies right of the second sprite and above the third, so it keeps the clear colour.
    // Sprite 0 would have made it green.
    expect(6, 1, {0, 0, 0, 255});        // instance 0 was not drawn
}

TEST_F(Gles, BothSpriteBlendStates) {
    SpriteSetup setup(device_);
    const std::uint8_t white[] = {255, 255, 255, 255};
    Texture page = device_.create_texture({.label = "white",
                                           .size = {1, 1, 1},
                                           .format = TextureFormat::Rgba8Unorm,
                                           .usage = TextureUsage::CopyDst | TextureUsage::TextureBinding});
    // With a single row there is no distance to the next one, so the default data layout is
    // enough.
    queue_.write_texture({page}, std::as_bytes(std::span(white)), {}, {1, 1, 1});
    BindGroup atlas = device_.create_bind_group(
        {"atlas group", setup.texture_layout, {{0, page.create_view()}, {1, device_.create_sampler()}}});
    Buffer camera = device_.create_buffer_init({"camera", bytes(pixel_camera(4, 4)), BufferUsage::Uniform});
    BindGroup camera_group =
        device_.create_bind_group({"camera group", setup.camera_layout, {{0, BufferBinding{camera}}}});
    std::vector<SpriteInstance> sprite = {{{0, 0}, {4, 4}, {1, 0, 0, 0}, {0, 0, 1, 1}, {1, 0, 0, 0.5f}}};
    Buffer instances = device_.create_buffer_init({"sprite instances", bytes(sprite), BufferUsage::Vertex});
    // Pairs a blend state with the colour it should leave. Alpha blending halves the blue
    // background, 1 × (1 - 0.5), while additive blending keeps it at 255. In both, red becomes 1 ×
    // 0.5, or 128. The final alpha is 255 in both cases, for the additive one only because 0.5 + 1
    // is clamped.
    struct Case {
        BlendState blend;
        std::array<int, 4> expected;
    };
    // Background (0, 0, 1, 1); source (1, 0, 0) with alpha 0.5.
    const Case cases[] = {{BlendState::alpha_blending(), {128, 0, 128, 255}},
                          {BlendState::additive(), {128, 0, 255, 255}}};
    for (const Case& c : cases) {
        // Blending is part of the pipeline, so each case needs its own pipeline. The bind groups
        // and the instance buffer are shared, because they do not depend on it.
        RenderPipeline pipeline = setup.pipeline(device_, TextureFormat::Rgba8Unorm, 1, c.blend).value();
        // A new target for each case keeps the first result from becoming the background of the
        // second.
        Texture t = target(TextureFormat::Rgba8Unorm, 4, 4);
        CommandEncoder encoder = device_.create_command_encoder();
        {
            RenderPassEncoder pass =
                encoder.begin_render_pass({"sprites", {{t.create_view(), {}, Color{0, 0, 1, 1}}}, {}});
            draw_sprites(pass, pipeline, camera_group, atlas, instances, 1);
        }
        queue_.submit(encoder.finish());
        Pixels p = read(t);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(p.at(1, 1)[i], c.expected[static_cast<std::size_t>(i)], 1) << i;
    }
}

/// Counts pixels of a rotated square's edge that are neither background nor full colour.
TEST_F(Gles, FourTimesMultisamplingResolves) {
    // Checked for the exact format used below, since support for a sample count is reported per
    // format.
    ASSERT_TRUE(adapter_.texture_format_features(TextureFormat::Rgba8UnormSrgb).supports_sample_count(4));
    SpriteSetup setup(device_);
    const std::uint8_t white[] = {255, 255, 255, 255};
    Texture page = device_.create_texture({.label = "white",
                                           .size = {1, 1, 1},
                                           .format = TextureFormat::Rgba8UnormSrgb,
                                           .usage = TextureUsage::CopyDst | TextureUsage::TextureBinding});
    queue_.write_texture({page}, std::as_bytes(std::span(white)), {}, {1, 1, 1});
    BindGroup atlas = device_.create_bind_group(
        {"atlas group", setup.texture_layout, {{0, page.create_view()}, {1, device_.create_sampler()}}});
    Buffer camera = device_.create_buffer_init({"camera", bytes(pixel_camera(32, 32)), BufferUsage::Uniform});
    BindGroup camera_group =
        device_.create_bind_group({"camera group", setup.camera_layout, {{0, BufferBinding{camera}}}});
    // A turn of 0.4 radians, about 23 degrees, makes the edges cross pixels at a slant. An
    // unrotated square on whole pixel positions would have no partly covered pixels to count.
    float c = std::cos(0.4f), s = std::sin(0.4f);
    std::vector<SpriteInstance> sprite = {{{16, 16}, {16, 16}, {c, s, 0.5f, 0.5f}, {0, 0, 1, 1}, {1, 1, 1, 1}}};
    Buffer instances = device_.create_buffer_init({"sprite instances", bytes(sprite), BufferUsage::Vertex});
    // Draws the same square at the given sample count and returns how many pixels are neither
    // black nor white. The texture and the tint are both white, so a grey pixel can come only from
    // partial coverage.
    auto partial_pixels = [&](std::uint32_t samples) {
        RenderPipeline pipeline =
            setup.pipeline(device_, TextureFormat::Rgba8UnormSrgb, samples, BlendState::alpha_blending()).value();
        Texture resolved = target(TextureFormat::Rgba8UnormSrgb, 32, 32);
        // With one sample the pass draws straight into `resolved`. With more, it draws into a
        // separate multisampled texture, and `resolved` receives the averaged samples. In both
        // cases, `resolved` is what gets read.
        Texture msaa = samples > 1 ? target(TextureFormat::Rgba8UnormSrgb, 32, 32, samples) : resolved;
        CommandEncoder encoder = device_.create_command_encoder();
        {
            // The individual samples may be discarded, because the resolve at the end of the pass
            // already holds all that is read later. The single-sampled case has no resolve target
            // and must store its attachment.
            RenderPassColorAttachment a{msaa.create_view(), samples > 1 ? resolved.create_view() : TextureView{},
                                        Color{0, 0, 0, 1}, LoadOp::Clear,
                                        samples > 1 ? StoreOp::Discard : StoreOp::Store};
            RenderPassEncoder pass = encoder.begin_render_pass({"sprites", {a}, {}});
            draw_sprites(pass, pipeline, camera_group, atlas, instances, 1);
        }
        queue_.submit(encoder.finish());
        Pixels p = read(resolved);
        int partial = 0;
        for (std::uint32_t y = 0; y < 32; ++y)
            for (std::uint32_t x = 0; x < 32; ++x)
                if (p.at(x, y)[0] != 0 && p.at(x, y)[0] != 255) ++partial;
        // The centre has to be covered and the corner not, which rules out an empty or completely
        // filled target that would also have no partial pixels.
        EXPECT_EQ(p.at(16, 16)[0], 255);
        EXPECT_EQ(p.at(0, 0)[0], 0);
        return partial;
    };
    // With one sample a pixel is either covered or not, so no grey may appear. With four samples,
    // the slanted edges must give more than ten grey pixels.
    EXPECT_EQ(partial_pixels(1), 0);
    EXPECT_GT(partial_pixels(4), 10);
}

// Draws a red quad at depth 0.5 and then a green one over it, and checks which of them shows. The
// cases vary the green quad's depth, comparison and bias. Pixels can turn green only if the test
// passes and the quad is not clipped.
TEST_F(Gles, DepthTestBiasAndZeroToOneClipDepth) {
    struct Case {
        const char* name;
        float second_depth;
        CompareFunction compare;
        std::int32_t bias;
        bool second_visible;
    };
    // For 32-bit float depth, the bias unit at 0.5 is 2^-24, so a bias of 1000 shifts the depth by
    // about 0.00006. That is enough to decide a tie in either direction. The last case uses
    // Always, so only clipping can hide it: under OpenGL's default -1..1 range, -0.25 would lie
    // inside the volume and land at 0.375.
    const Case cases[] = {
        {"nearer passes less", 0.3f, CompareFunction::Less, 0, true},
        {"farther fails less", 0.7f, CompareFunction::Less, 0, false},
        {"equal fails less", 0.5f, CompareFunction::Less, 0, false},
        {"equal passes with a bias toward the viewer", 0.5f, CompareFunction::Less, -1000, true},
        {"equal fails with a bias away from the viewer", 0.5f, CompareFunction::LessEqual, 1000, false},
        {"negative clip depth is clipped", -0.25f, CompareFunction::Always, 0, false},
    };
    for (const Case& c : cases) {
        // Writes depth and passes regardless of what is stored, so the buffer holds 0.5 wherever
        // the second quad is tested.
        SolidPipeline first =
            solid_pipeline(device_, TextureFormat::Rgba8Unorm,
                           DepthStencilState{TextureFormat::Depth32Float, true, CompareFunction::Always});
        // Depth writes are off, so the comparison is made against the red quad's value alone.
        SolidPipeline second =
            solid_pipeline(device_, TextureFormat::Rgba8Unorm,
                           DepthStencilState{TextureFormat::Depth32Float, false, c.compare, c.bias, 0.0f, 0.0f});
        // The first four values are the colour, the next four the rectangle's corners in clip
        // space, and the ninth the depth.
        BindGroup red = solid_params(device_, first, {1, 0, 0, 1, -1, -1, 1, 1, 0.5f, 0, 0, 0});
        BindGroup green = solid_params(device_, second, {0, 1, 0, 1, -1, -1, 1, 1, c.second_depth, 0, 0, 0});
        Texture t = target(TextureFormat::Rgba8Unorm, 4, 4);
        Texture depth = device_.create_texture({.label = "depth",
                                                .size = {4, 4, 1},
                                                .format = TextureFormat::Depth32Float,
                                                .usage = TextureUsage::RenderAttachment});
        CommandEncoder encoder = device_.create_command_encoder();
        {
            RenderPassEncoder pass = encoder.begin_render_pass({"mesh3d",
                                                                {{t.create_view(), {}, Color{0, 0, 0, 1}}},
                                                                RenderPassDepthStencilAttachment{depth.create_view()}});
            // The red quad has to come first. In the opposite order, its Always comparison would
            // cover the green one in every case.
            pass.set_pipeline(first.pipeline);
            pass.set_bind_group(0, red);
            pass.draw(6);
            pass.set_pipeline(second.pipeline);
            pass.set_bind_group(0, green);
            // Six vertices make the two triangles of the quad.
            pass.draw(6);
        }
        queue_.submit(encoder.finish());
        Pixels p = read(t);
        // Both channels are checked, so a pixel that is neither pure red nor pure green fails in
        // either kind of case.
        EXPECT_EQ(p.at(2, 2)[1] == 255, c.second_visible) << c.name;
        EXPECT_EQ(p.at(2, 2)[0] == 255, !c.second_visible) << c.name;
    }
}

TEST_F(Gles, ComparisonSamplerComparesAgainstTheReference) {
    auto module = device_.create_shader_module({"compare shader", kCompareShader}).value();
    // The reference has its own bind group, so the loop below can replace it for each case while
    // the depth map and its sampler stay bound as they are.
    auto ref_layout =
        device_.create_bind_group_layout({"reference layout", {{0, ShaderStage::Fragment, BufferBindingLayout{}}}});
    // A depth texture and a comparison sampler need these explicit binding types. The default
    // layouts describe an ordinary filterable texture and a filtering sampler, which do not match
    // the shader's declarations.
    auto shadow_layout = device_.create_bind_group_layout(
        {"shadow layout",
         {{0, ShaderStage::Fragment, TextureBindingLayout{.sample_type = TextureSampleType::Depth}},
          {1, ShaderStage::Fragment, SamplerBindingLayout{SamplerBindingType::Comparison}}}});
    RenderPipelineDescriptor d;
    d.label = "compare pipeline";
    d.layout = device_.create_pipeline_layout({"compare layout", {ref_layout, shadow_layout}});
    d.vertex = {module, "vs", {}};
    d.fragment = FragmentState{module, "fs", {{TextureFormat::Rgba8Unorm}}};
    RenderPipeline pipeline = device_.create_render_pipeline(d).value();
    // The map is written as an attachment in one pass and sampled in a later one, so it needs both
    // usages.
    Texture map = device_.create_texture({.label = "shadow map",
                                          .size = {4, 4, 1},
                                          .format = TextureFormat::Depth32Float,
                                          .usage = TextureUsage::RenderAttachment | TextureUsage::TextureBinding});
    // Linear filtering averages the results of the comparisons, not the depths. Every texel of the
    // map holds 0.5, so the average is still exactly 0 or 1.
    Sampler shadow_sampler = device_.create_sampler({.label = "shadow sampler",
                                                     .mag_filter = FilterMode::Linear,
                                                     .min_filter = FilterMode::Linear,
                                                     .compare = CompareFunction::LessEqual});
    BindGroup shadow =
        device_.create_bind_group({"shadow group", shadow_layout, {{0, map.create_view()}, {1, shadow_sampler}}});
    {
        CommandEncoder encoder = device_.create_command_encoder();
        // A pass without colour attachments or draws fills the map by its depth clear alone. Store
        // is needed, as the contents have to outlive the pass to be sampled.
        encoder
            .begin_render_pass(
                {"mesh3d shadow",
                 {},
                 RenderPassDepthStencilAttachment{map.create_view(), LoadOp::Clear, StoreOp::Store, 0.5f}})
            .end();
        queue_.submit(encoder.finish());
    }
    struct Case {
        float reference;
        int expected;
    };
    // The comparison reads "reference <= stored depth" with 0.5 stored. So 0.4 passes, and 0.5
    // passes because equality counts and the value is exact in binary floating point, while 0.6
    // fails and gives black. Swapped operands would turn the first and last results round.
    for (Case c : {Case{0.4f, 255}, Case{0.5f, 255}, Case{0.6f, 0}}) {
        std::array<float, 4> reference = {c.reference, 0, 0, 0};
        // The shader's uniform is a vec4, so 16 bytes are uploaded although only the first
        // component is read.
        Buffer rb = device_.create_buffer_init({"reference", bytes(reference), BufferUsage::Uniform});
        BindGroup ref_group = device_.create_bind_group({"reference group", ref_layout, {{0, BufferBinding{rb}}}});
        Texture t = target(TextureFormat::Rgba8Unorm, 4, 4);
        CommandEncoder encoder = device_.create_command_encoder();
        {
            RenderPassEncoder pass = encoder.begin_render_pass({"compare", {{t.create_view()}}, {}});
            pass.set_pipeline(pipeline);
            // Group indices follow the order of the pipeline layout: the reference is group 0, and
            // the shadow map with its sampler is group 1.
            pass.set_bind_group(0, ref_group);
            pass.set_bind_group(1, shadow);
            pass.draw(3);
        }
        queue_.submit(encoder.finish());
        EXPECT_EQ(read(t).at(1, 1)[0], c.expected) << c.reference;
    }
}

// Binds one group twice with different dynamic offsets in the same pass. Each draw has to use the
// block that was selected when it was recorded, or both quads would come out with the same colour
// and place.
TEST_F(Gles, DynamicUniformOffsetsSelectTheBlock) {
    SolidPipeline s = solid_pipeline(device_, TextureFormat::Rgba8Unorm, std::nullopt, true);
    // 128 floats are 512 bytes, room for two blocks of 256. Dynamic offsets must be multiples of
    // the device's minimum uniform alignment, which is 256 in the limits this fixture requests.
    std::vector<float> blocks(128, 0.0f);
    // Each block has 12 floats: a colour, a clip-space rectangle and four more values left at
    // zero. This one covers x from -1 to 0 in red, and the other covers 0 to 1 in green.
    const float left[12] = {1, 0, 0, 1, -1, -1, 0, 1, 0, 0, 0, 0};
    const float right[12] = {0, 1, 0, 1, 0, -1, 1, 1, 0, 0, 0, 0};
    std::copy(std::begin(left), std::end(left), blocks.begin());
    // Float 64 is byte 256, the offset passed for the second draw.
    std::copy(std::begin(right), std::end(right), blocks.begin() + 64);
    Buffer b = device_.create_buffer_init({"vector stamp run params", bytes(blocks), BufferUsage::Uniform});
    // The binding is 48 bytes long, exactly 12 floats. The window has a fixed size, and the
    // dynamic offset moves it through the buffer.
    BindGroup group = device_.create_bind_group({"params group", s.layout, {{0, BufferBinding{b, 0, 48}}}});
    Texture t = target(TextureFormat::Rgba8Unorm, 8, 2);
    CommandEncoder encoder = device_.create_command_encoder();
    {
        RenderPassEncoder pass = encoder.begin_render_pass({"sprites", {{t.create_view()}}, {}});
        pass.set_pipeline(s.pipeline);
        std::uint32_t first = 0, second = 256;
        // One offset is passed because the layout has one dynamic binding. The span refers to a
        // local variable that lives until the end of the block.
        pass.set_bind_group(0, group, std::span(&first, 1));
        pass.draw(6);
        pass.set_bind_group(0, group, std::span(&second, 1));
        pass.draw(6);
    }
    queue_.submit(encoder.finish());
    Pixels p = read(t);
    // The target is 8 pixels wide, so the halves meet at x = 4. Column 1 lies in the red half and
    // column 6 in the green one.
    EXPECT_EQ(p.at(1, 0)[0], 255);
    EXPECT_EQ(p.at(1, 0)[1], 0);
    EXPECT_EQ(p.at(6, 1)[0], 0);
    EXPECT_EQ(p.at(6, 1)[1], 255);
}

TEST_F(Gles, ShadowedAndSimilarNamesKeepTheirOwnValues) {
    // A shadowing `a` and a plain `a_1` must stay two variables in the translation: the
    // inner `a` must neither redeclare nor hide the outer `a_1`.
    const char* shader = R"(
@vertex
fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    let p = array<vec2<f32>, 3>(vec2<f32>(-1.0, -1.0), vec2<f32>(3.0, -1.0), vec2<f32>(-1.0, 3.0));
    return vec4<f32>(p[i], 0.0, 1.0);
}
@fragment
fn fs() -> @location(0) vec4<f32> {
    let a_1 = 0.2;
    let a = 0.6;
    var r = 0.0;
    var g = 0.0;
    {
        let a = 1.0;
        r = a_1;
        {
            let a = 0.4;
            let a_2 = 0.0;
            g = a + a_2;
        }
    }
    return vec4<f32>(r, g, a, 1.0);
}
)";
    Pixels p;
    ASSERT_NO_FATAL_FAILURE(p = draw_without_bindings(shader));
    // The constants are multiples of 1/255 (0.2 is 51/255), so they can be compared without a
    // tolerance, and a mix-up of two variables changes at least one channel.
    EXPECT_EQ(p.at(1, 1)[0], 51);   // 0.2: the outer a_1
    EXPECT_EQ(p.at(1, 1)[1], 102);  // 0.4: the innermost a
    EXPECT_EQ(p.at(1, 1)[2], 153);  // 0.6: the outer a
}

TEST_F(Gles, UntypedFunctionConstantsTakeTheTypeOfEachUse) {
    // Function-scope constants without a type keep WGSL's abstract types: an abstract
    // integer too large for i32 still serves a u32, and an abstract array indexed at run
    // time is made concrete there.
    const char* shader = R"(
@vertex
fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    const P = array(vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
    return vec4<f32>(P[i], 0.0, 1.0);
}
@fragment
fn fs(@builtin(position) at: vec4<f32>) -> @location(0) vec4<f32> {
    const HALF = 0.5;
    const N = 4;
    const LEVELS = array(0.2, 0.4, 0.6, 0.8);
    const BIG = array(3000000000, 1);
    let column = u32(at.x);
    let big: u32 = BIG[0] + u32(at.y) * BIG[1];
    let shift: u32 = N;
    return vec4<f32>(LEVELS[column + 1u], HALF * f32(N) / 10.0, f32(big >> (shift * 7u)) / 255.0, 1.0);
}
)";
    Pixels p;
    ASSERT_NO_FATAL_FAILURE(p = draw_without_bindings(shader));
    // Four pixels of 4 bytes. The draw helper returns an empty image when the shader or the
    // pipeline fails to build, and this stops the test before at() indexes into it.
    ASSERT_EQ(p.rgba.size(), 16u);
    // Pixel centres lie at half coordinates, so column 1 has at.x = 1.5, which truncates to 1, and
    // the shader reads the next entry, 0.6.
    EXPECT_EQ(p.at(1, 1)[0], 153);  // LEVELS[2]
    EXPECT_EQ(p.at(0, 1)[0], 102);  // LEVELS[1]
    EXPECT_EQ(p.at(1, 1)[1], 51);   // 0.5 * 4 / 10
    // The shift is 4 × 7 = 28, and 3000000000 / 2^28 is about 11.2, so 11 remains. The number
    // exceeds the largest i32, 2147483647, so it comes through only if the constant is typed as
    // u32 at its use.
    EXPECT_EQ(p.at(1, 0)[2], 11);   // 3000000000 >> 28
    EXPECT_EQ(p.at(1, 1)[2], 11);   // (3000000000 + 1) >> 28
}

/// Checks the built-ins GLSL ES 3.00 lacks, functions taking a texture and a sampler,
/// names holding "__" and an invariant position. The inputs come from a uniform, so that
/// the driver computes at run time; each failed check sets one bit of the red, green and
/// blue bytes.
const char* kBuiltinShader = R"(
@group(0) @binding(0) var<uniform> k: vec4<f32>;  // (1.0, 2.0, 3.0, 0.5)
@group(0) @binding(1) var tex__ture: texture_2d<f32>;
@group(0) @binding(2) var near__est: sampler;

fn fetch__texel(t: texture_2d<f32>, s: sampler) -> vec4<f32> { return textureSample(t, s, vec2<f32>(0.5)); }

fn close__to(a: f32, b: f32) -> bool { return abs(a - b) <= 1e-5 * abs(b); }

@vertex
fn vs(@builtin(vertex_index) i: u32) -> @invariant @builtin(position) vec4<f32> {
    let p = array<vec2<f32>, 3>(vec2<f32>(-1.0, -1.0), vec2<f32>(3.0, -1.0), vec2<f32>(-1.0, 3.0));
    return vec4<f32>(p[i], 0.0, 1.0);
}

@fragment
fn fs(@builtin(position) at: vec4<f32>) -> @location(0) vec4<f32> {
    let n = u32(k.x);        // 1u
    let z = n - 1u;          // 0u
    let m1 = i32(k.x) - 2;   // -1
    let texel = fetch__texel(tex__ture, near__est);
    var c__heck = array<bool, 18>();
    c__heck[0] = countOneBits(0xF0F0u * n) == 8u && countOneBits(m1) == 32 &&
                 all(countOneBits(vec2<u32>(7u, 0u) * n) == vec2<u32>(3u, 0u));
    c__heck[1] = countLeadingZeros(n) == 31u && countLeadingZeros(z) == 32u && countLeadingZeros(m1) == 0;
    c__heck[2] = countTrailingZeros(8u * n) == 3u && countTrailingZeros(z) == 32u;
    c__heck[3] = firstLeadingBit(0xF0u * n) == 7u && firstLeadingBit(z) == 0xFFFFFFFFu &&
                 firstLeadingBit(m1) == -1 && firstLeadingBit(-16 * i32(n)) == 3;
    c__heck[4] = firstTrailingBit(0x50u * n) == 4u && firstTrailingBit(z) == 0xFFFFFFFFu &&
                 firstTrailingBit(m1) == 0;
    c__heck[5] = reverseBits(n) == 0x80000000u && reverseBits(i32(n) * 6) == 0x60000000;
    c__heck[6] = extractBits(0xABCDu * n, 4u, 8u) == 0xBCu && extractBits(0x80 * i32(n), 4u, 4u) == -8 &&
                 extractBits(0xFFFFFFFFu * n, 28u, 8u) == 0xFu && extractBits(m1, 0u, 0u) == 0;
    c__heck[7] = insertBits(z, 0xFFu * n, 4u, 4u) == 0xF0u && insertBits(m1, 0, 8u, 8u) == -65281 &&
                 all(insertBits(vec2<u32>(z), vec2<u32>(n), 31u, 4u) == vec2<u32>(0x80000000u));
    // 0.5 * 2^128 is finite although 2^128 is not.
    // 0.5 * 2^128 is finite although 2^128 is not; below the normal range flushes to zero.
    c__heck[8] = ldexp(k.w, 3) == 4.0 && ldexp(k.x, -126) == 1.17549435e-38 && ldexp(k.w, 128) == 1.7014118e38 &&
                 ldexp(-k.y, 126) == -1.7014118e38 && ldexp(k.x, 128) > 1e38 && ldexp(k.x, -127) == 0.0 &&
                 all(ldexp(vec2<f32>(k.x, -k.z), vec2<i32>(1, -2)) == vec2<f32>(2.0, -0.75));
    c__heck[9] = pack4x8snorm(vec4<f32>(k.x, -k.x, k.w, 0.0)) == 0x0040817Fu &&
                 all(abs(unpack4x8snorm(0x0040817Fu * n) - vec4<f32>(1.0, -1.0, 64.0 / 127.0, 0.0)) < vec4<f32>(1e-6)) &&
                 unpack4x8snorm(0x80u * n).x == -1.0;
    c__heck[10] = pack4x8unorm(vec4<f32>(k.x, 0.0, k.w, 0.2)) == 0x338000FFu &&
                  all(abs(unpack4x8unorm(0x338000FFu * n) - vec4<f32>(1.0, 0.0, 128.0 / 255.0, 0.2)) < vec4<f32>(1e-6));
    c__heck[11] = pack4xI8(vec4<i32>(1, -1, 127, -128) * i32(n)) == 0x807FFF01u &&
                  pack4xI8Clamp(vec4<i32>(300, -300, 5, 0) * i32(n)) == 0x0005807Fu &&
                  all(unpack4xI8(0x807FFF01u * n) == vec4<i32>(1, -1, 127, -128));
    c__heck[12] = pack4xU8(vec4<u32>(1u, 2u, 3u, 256u) * n) == 0x00030201u &&
                  pack4xU8Clamp(vec4<u32>(1u, 2u, 3u, 256u) * n) == 0xFF030201u &&
                  all(unpack4xU8(0xFF030201u * n) == vec4<u32>(1u, 2u, 3u, 255u));
    c__heck[13] = dot4I8Packed(0x807FFF01u * n, 0x01010101u) == -1 &&
                  dot4U8Packed(0xFF030201u * n, 0x01010101u) == 261u;
    c__heck[14] = dpdxFine(at.x) == 1.0 && dpdyFine(at.y) == 1.0 && dpdxCoarse(at.x) == 1.0 &&
                  dpdyCoarse(at.x) == 0.0 && fwidthFine(at.x) == 1.0 && fwidthCoarse(k.x) == 0.0;
    c__heck[15] = quantizeToF16(k.x / 3.0) == 0.333251953125 &&
                  all(quantizeToF16(vec2<f32>(k.y, 65504.0 * k.x)) == vec2<f32>(2.0, 65504.0));
    c__heck[16] = close__to(acosh(k.y), 1.3169579) && close__to(asinh(k.x), 0.8813736) &&
                  close__to(atanh(k.w), 0.5493061);
    c__heck[17] = abs(texel.r - 200.0 / 255.0) < 0.002 && abs(texel.g - 100.0 / 255.0) < 0.002;
    var failed = 0u;
    for (var i = 0u; i < 18u; i = i + 1u) {
        if (!c__heck[i]) { failed = failed | (1u << i); }
    }
    let bytes = vec3<u32>(failed & 0xFFu, (failed >> 8u) & 0xFFu, (failed >> 16u) & 0xFFu);
    return vec4<f32>(vec3<f32>(bytes) / 255.0, 1.0);
}
)";

// Runs the shader above with a uniform, a texture and a sampler, then decodes the failure bits
// from the image, so that a failing check is reported by its index.
TEST_F(Gles, BuiltinsTexturesPassedToFunctionsAndEscapedNamesRun) {
    auto module = device_.create_shader_module({"built-ins shader", kBuiltinShader});
    // Fatal, because everything that follows dereferences the module. The driver's or translator's
    // message is included only when the check fails.
    ASSERT_TRUE(module.has_value()) << module.error().message;
    auto layout = device_.create_bind_group_layout({"built-ins layout",
                                                    {{0, ShaderStage::Fragment, BufferBindingLayout{}},
                                                     {1, ShaderStage::Fragment, TextureBindingLayout{}},
                                                     {2, ShaderStage::Fragment, SamplerBindingLayout{}}}});
    RenderPipelineDescriptor d;
    d.label = "built-ins pipeline";
    d.layout = device_.create_pipeline_layout({"built-ins pipeline layout", {layout}});
    d.vertex = {*module, "vs", {}};
    d.fragment = FragmentState{*module, "fs", {{TextureFormat::Rgba8Unorm}}};
    auto pipeline = device_.create_render_pipeline(d);
    ASSERT_TRUE(pipeline.has_value()) << pipeline.error().message;

    // The red and green values match the 200 / 255 and 100 / 255 that the shader's texture check
    // compares against.
    const std::uint8_t texel[] = {200, 100, 0, 255};
    Texture texture = device_.create_texture({.label = "built-ins texel",
                                              .size = {1, 1, 1},
                                              .format = TextureFormat::Rgba8Unorm,
                                              .usage = TextureUsage::CopyDst | TextureUsage::TextureBinding});
    queue_.write_texture({texture}, std::as_bytes(std::span(texel)), {0, 4, 1}, {1, 1, 1});
    // The shader's expected results assume exactly these four numbers, so they have to change
    // together with its checks.
    const std::array<float, 4> inputs = {1.0f, 2.0f, 3.0f, 0.5f};
    Buffer uniform = device_.create_buffer_init({"built-ins inputs", bytes(inputs), BufferUsage::Uniform});
    // The texture is a single texel, so the sampled value does not depend on the filter.
    Sampler nearest = device_.create_sampler({.label = "built-ins sampler"});
    BindGroup group = device_.create_bind_group(
        {"built-ins group", layout, {{0, BufferBinding{uniform}}, {1, texture.create_view()}, {2, nearest}}});
    // A 4 × 4 target has several 2 × 2 pixel quads, the unit in which screen-space derivatives are
    // computed, so the derivative checks run at different positions.
    Texture t = target(TextureFormat::Rgba8Unorm, 4, 4);
    CommandEncoder encoder = device_.create_command_encoder();
    {
        RenderPassEncoder pass = encoder.begin_render_pass({"built-ins", {{t.create_view()}}, {}});
        pass.set_pipeline(*pipeline);
        pass.set_bind_group(0, group);
        pass.draw(3);
    }
    queue_.submit(encoder.finish());
    Pixels p = read(t);
    std::uint32_t failed = 0;  // the checks failed at any pixel
    for (std::uint32_t y = 0; y < 4; ++y) {
        for (std::uint32_t x = 0; x < 4; ++x) {
            const std::uint8_t* c = p.at(x, y);
            // Rebuilds the mask the shader split over three channels: red holds checks 0 to 7,
            // green 8 to 15 and blue 16 to 23. If check 9 fails, green is 2, and 2 << 8 sets bit
            // 9. Combining the pixels with OR keeps a failure that occurs at only one of them.
            failed |= c[0] | (std::uint32_t{c[1]} << 8) | (std::uint32_t{c[2]} << 16);
        }
    }
    // Goes over all 24 bits that the three bytes can hold. The shader uses bits 0 to 17, so the
    // upper six must be zero.
    for (std::uint32_t check = 0; check < 24; ++check) EXPECT_EQ(failed & (1u << check), 0u) << "check " << check;
}

TEST_F(Gles, ScissorAndViewportUseTheTopLeftOrigin) {
    SolidPipeline s = solid_pipeline(device_, TextureFormat::Rgba8Unorm);
    // The quad spans the whole clip square, so only the viewport and the scissor limit what is
    // painted.
    BindGroup white = solid_params(device_, s, {1, 1, 1, 1, -1, -1, 1, 1, 0, 0, 0, 0});
    Texture t = target(TextureFormat::Rgba8Unorm, 8, 8);
    CommandEncoder encoder = device_.create_command_encoder();
    {
        RenderPassEncoder pass = encoder.begin_render_pass({"sprites", {{t.create_view()}}, {}});
        pass.set_pipeline(s.pipeline);
        pass.set_bind_group(0, white);
        // The viewport squeezes the quad into the left four columns, and the scissor then keeps
        // the top two rows across the full width. OpenGL counts rows from the bottom by default,
        // which would leave rows 6 and 7 painted instead.
        pass.set_viewport(0, 0, 4, 8, 0, 1);
        pass.set_scissor_rect(0, 0, 8, 2);
        pass.draw(6);
    }
    queue_.submit(encoder.finish());
    Pixels p = read(t);
    EXPECT_EQ(p.at(1, 0)[0], 255);  // inside viewport and scissor: top rows, left half
    EXPECT_EQ(p.at(1, 3)[0], 0);    // below the scissor
    EXPECT_EQ(p.at(6, 0)[0], 0);    // right of the viewport
}

TEST_F(Gles, CullModesFollowCounterClockwiseFrontFaces) {
    // The solid quad's triangles are counter-clockwise in WebGPU's y-up clip space.
    for (auto [cull, visible] :
         {std::pair{CullMode::None, true}, std::pair{CullMode::Back, true}, std::pair{CullMode::Front, false}}) {
        // The cull mode belongs to the pipeline, so each case builds its own. If the backend
        // flipped the image vertically without correcting the winding, the outcomes of Back and
        // Front would be swapped.
        SolidPipeline solid = solid_pipeline(device_, TextureFormat::Rgba8Unorm, std::nullopt, false, cull);
        BindGroup g = solid_params(device_, solid, {1, 1, 1, 1, -1, -1, 1, 1, 0, 0, 0, 0});
        Texture t = target(TextureFormat::Rgba8Unorm, 4, 4);
        CommandEncoder encoder = device_.create_command_encoder();
        {
            RenderPassEncoder pass = encoder.begin_render_pass({"cull", {{t.create_view()}}, {}});
            pass.set_pipeline(solid.pipeline);
            pass.set_bind_group(0, g);
            pass.draw(6);
        }
        queue_.submit(encoder.finish());
        // On failure the cull mode is printed as its numeric enum value.
        EXPECT_EQ(read(t).at(2, 2)[0] == 255, visible) << static_cast<int>(cull);
    }
}

TEST_F(Gles, EveryRendererShaderBuildsAPipeline) {
    // Each shader is translated and linked by the driver with layouts of its bindings.
    struct Case {
        // The first name is the WGSL file and the other two are its entry points. A null `fs`
        // marks a depth-only pipeline without a fragment stage.
        const char* file;
        const char* vs;
        const char* fs;
    };
    const Case cases[] = {{"sprite.wgsl", "vs_main", "fs_main"},     {"shape.wgsl", "vs_main", "fs_main"},
                          {"vector.wgsl", "vs_main", "fs_main"},     {"vector.wgsl", "vs_stamp", "fs_main"},
                          {"lines.wgsl", "vs_2d", "fs_main"},        {"lines.wgsl", "vs_3d", "fs_main"},
                          {"billboard.wgsl", "vs_main", "fs_main"},  {"mesh3d.wgsl", "vs_main", "fs_main"},
                          {"mesh3d_shadow.wgsl", "vs_main", nullptr}};
    for (const Case& c : cases) {
        auto module = device_.create_shader_module({c.file, read_shader(c.file)});
        ASSERT_TRUE(module.has_value()) << module.error().message;
        // The source is parsed a second time here because the test derives its layouts from the
        // shader's own declarations, so a changed binding needs no change in this test.
        auto parsed = quillon_wgsl::Module::parse(read_shader(c.file)).value();
        // One bind group layout per group, with every binding either stage uses.
        std::map<std::uint32_t, std::vector<BindGroupLayoutEntry>> groups;
        // Collects the bindings of the vertex stage and then those of the fragment stage. A
        // resource used by both appears twice, and the loop below drops the repeat.
        std::vector<quillon_wgsl::ResourceBinding> used = parsed.bindings_used_by(c.vs);
        if (c.fs)
            for (const auto& b : parsed.bindings_used_by(c.fs)) used.push_back(b);
        for (const auto& b : used) {
            auto& entries = groups[b.group];
            // A layout may hold a binding number only once, so entries already present in the
            // group are skipped.
            bool seen = false;
            for (const auto& e : entries) seen = seen || e.binding == b.binding;
            if (seen) continue;
            // Starts as a buffer visible to both stages; the checks that follow replace the type
            // for textures and samplers. Kinds not named there stay buffers.
            BindGroupLayoutEntry e{b.binding, ShaderStage::Vertex | ShaderStage::Fragment, BufferBindingLayout{}};
            if (b.kind == quillon_wgsl::ResourceKind::Texture2d) e.type = TextureBindingLayout{};
            if (b.kind == quillon_wgsl::ResourceKind::TextureDepth2d)
                e.type = TextureBindingLayout{.sample_type = TextureSampleType::Depth};
            if (b.kind == quillon_wgsl::ResourceKind::Sampler) e.type = SamplerBindingLayout{};
            if (b.kind == quillon_wgsl::ResourceKind::ComparisonSampler)
                e.type = SamplerBindingLayout{SamplerBindingType::Comparison};
            entries.push_back(e);
        }
        std::vector<BindGroupLayout> layouts;
        // A layout's position in the list is its group number, so gaps must be filled: `groups[g]`
        // creates an empty entry for an unused number. With groups 0 and 2 this gives three
        // layouts, the middle one empty. The emptiness test comes first because rbegin() of an
        // empty map must not be dereferenced.
        for (std::uint32_t g = 0; !groups.empty() && g <= groups.rbegin()->first; ++g)
            layouts.push_back(device_.create_bind_group_layout({"layout", groups[g]}));
        RenderPipelineDescriptor d;
        d.label = c.file;
        d.layout = device_.create_pipeline_layout({"layout", layouts});
        // The result is dereferenced without a check, so each `vs` in the table must name an entry
        // point that exists in its file.
        const quillon_wgsl::EntryPoint* ep = parsed.find_entry_point(c.vs);
        // All attributes go into one buffer stepped per instance. Nothing is drawn here, so the
        // layout only has to agree with the shader's input types.
        VertexBufferLayout vb{0, VertexStepMode::Instance, {}};
        std::uint64_t offset = 0;
        for (const auto& in : ep->inputs) {
            // Unsigned inputs are taken as a single 32-bit value, and all others as floats chosen
            // by their number of components, with four as the fallback.
            VertexFormat f = in.type.scalar == quillon_wgsl::ScalarKind::U32 ? VertexFormat::Uint32
                             : in.type.components == 1                       ? VertexFormat::Float32
                             : in.type.components == 2                       ? VertexFormat::Float32x2
                             : in.type.components == 3                       ? VertexFormat::Float32x3
                                                                             : VertexFormat::Float32x4;
            vb.attributes.push_back({f, offset, in.location});
            // Packs the attributes tightly. A two-component float followed by a four-component one
            // gets offsets 0 and 8, and the stride becomes 24.
            offset += vertex_format_size(f);
        }
        vb.array_stride = offset;
        // A vertex shader without attribute inputs gets no vertex buffer at all, rather than one
        // with a stride of zero.
        if (!vb.attributes.empty())
            d.vertex = {*module, c.vs, {vb}};
        else
            d.vertex = {*module, c.vs, {}};
        // Pipelines with a fragment stage write a blended sRGB colour target. The depth-only one
        // has no colour target and needs the depth state, with both a constant and a slope-scaled
        // bias.
        if (c.fs)
            d.fragment = FragmentState{*module, c.fs, {{TextureFormat::Rgba8UnormSrgb, BlendState::alpha_blending()}}};
        else
            d.depth_stencil = DepthStencilState{TextureFormat::Depth32Float, true, CompareFunction::Less, 2, 2.0f};
        auto p = device_.create_render_pipeline(d);
        // Not fatal, so one broken shader does not hide the results of those after it in the
        // table.
        EXPECT_TRUE(p.has_value()) << c.file << " " << c.vs << ": " << p.error().message;
    }
}

TEST_F(Gles, AdapterDescriptionAndMultisampleSupport) {
    EXPECT_EQ(adapter_.info().backend, Backend::Gles);
    EXPECT_FALSE(adapter_.info().name.empty());
    EXPECT_NE(adapter_.info().description().find("backend gles"), std::string::npos);
    // Try 8, 4, 2 as the renderer does: llvmpipe offers 4.
    std::uint32_t chosen = 1;
    // Goes from high to low and takes the first supported count: once `chosen` is no longer 1, the
    // remaining counts are skipped. An adapter with 8 and 4 ends at 8, and one with only 4 ends at
    // 4.
    for (std::uint32_t n : {8u, 4u, 2u})
        if (chosen == 1 && adapter_.texture_format_features(TextureFormat::Rgba8UnormSrgb).supports_sample_count(n))
            chosen = n;
    EXPECT_GE(chosen, 4u);
}

}  // namespace
}  // namespace quillon_gpu

namespace quillon_gpu {
namespace {

using namespace quillon_gpu::testing;

/// Instance i fills pixel column `column` of an 8x1 target with (i, column) in red and green.
const char* kInstanceShader = R"(
struct Out {
    @builtin(position) position: vec4<f32>,
    @location(0) @interpolate(flat) color: vec4<f32>,
};
const CORNERS = array<vec2<f32>, 6>(vec2<f32>(0.0, 0.0), vec2<f32>(1.0, 0.0), vec2<f32>(1.0, 1.0),
                                    vec2<f32>(0.0, 0.0), vec2<f32>(1.0, 1.0), vec2<f32>(0.0, 1.0));
@vertex
fn vs(@builtin(vertex_index) v: u32, @builtin(instance_index) i: u32, @location(0) column: f32) -> Out {
    let c = CORNERS[v];
    var out: Out;
    out.position = vec4<f32>(-1.0 + (column + c.x) * 0.25, -1.0 + 2.0 * c.y, 0.0, 1.0);
    out.color = vec4<f32>(f32(i) / 255.0, column / 255.0, 0.0, 1.0);
    return out;
}
@fragment
fn fs(in: Out) -> @location(0) vec4<f32> {
    return in.color;
}
)";

/// Instance i of an indexed quad: corners from a per-vertex buffer, and `vertex_index / 4`
/// in blue, which is 1 only when the base vertex reaches the shader.
const char* kIndexedShader = R"(
struct Out {
    @builtin(position) position: vec4<f32>,
    @location(0) @interpolate(flat) color: vec4<f32>,
};
@vertex
fn vs(@builtin(vertex_index) v: u32, @builtin(instance_index) i: u32, @location(0) corner: vec2<f32>,
      @location(1) column: f32) -> Out {
    var out: Out;
    out.position = vec4<f32>(-1.0 + (column + corner.x) * 0.25, -1.0 + 2.0 * corner.y, 0.0, 1.0);
    out.color = vec4<f32>(f32(i) / 255.0, column / 255.0, f32(v / 4u) / 255.0, 1.0);
    return out;
}
@fragment
fn fs(in: Out) -> @location(0) vec4<f32> {
    return in.color;
}
)";

/// An 8x1 target drawn by `record` and read back as RGBA bytes, on a device whose driver
/// hides the extensions of the test's parameter.
class FirstInstance : public ::testing::TestWithParam<std::vector<std::string>> {
protected:
    void SetUp() override {
        // The hidden extensions must be given when the instance is created, before an adapter is
        // requested, so that the backend chooses its path without them.
        instance_ = create_instance({.disabled_gl_extensions = GetParam()});
        auto adapter = instance_.request_adapter();
        // As in the fixture above, this also skips the test body when no adapter is available.
        if (!adapter) GTEST_SKIP() << "no EGL device: " << adapter.error().message;
        device_ = adapter->request_device().value();
    }

    // Builds a pipeline for a shader without resources. Only the vertex buffer layouts differ
    // between the tests, and they are moved into the descriptor.
    RenderPipeline pipeline(const char* shader, std::vector<VertexBufferLayout> buffers) {
        auto module = device_.create_shader_module({"instance shader", shader}).value();
        RenderPipelineDescriptor d;
        d.label = "instance pipeline";
        d.layout = device_.create_pipeline_layout({"empty layout", {}});
        d.vertex = {module, "vs", std::move(buffers)};
        d.fragment = FragmentState{module, "fs", {{TextureFormat::Rgba8Unorm}}};
        return device_.create_render_pipeline(d).value();
    }

    std::vector<std::uint8_t> draw_row(const std::function<void(RenderPassEncoder&)>& record) {
        Texture t = device_.create_texture({.label = "target",
                                            .size = {8, 1, 1},
                                            .format = TextureFormat::Rgba8Unorm,
                                            .usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc});
        // One row of eight pixels needs 32 bytes, but buffer copies work with rows of 256, so the
        // buffer holds one padded row.
        Buffer readback = device_.create_buffer({"readback", 256, BufferUsage::MapRead | BufferUsage::CopyDst});
        CommandEncoder encoder = device_.create_command_encoder();
        {
            RenderPassEncoder pass = encoder.begin_render_pass({"instances", {{t.create_view()}}, {}});
            // The caller records its draws into the open pass, which ends with the block before
            // the copy is recorded.
            record(pass);
        }
        encoder.copy_texture_to_buffer({t}, {readback, {0, 256, 1}}, {8, 1, 1});
        device_.queue().submit(encoder.finish());
        // The callback ignores its result; the poll below waits for the mapping, and the range is
        // then taken from the buffer itself.
        readback.map_async(MapMode::Read, 0, 256, [](auto) {});
        EXPECT_TRUE(device_.poll({.wait = true}).has_value());
        const auto* px = reinterpret_cast<const std::uint8_t*>(readback.get_mapped_range().value().data());
        // Copies the 32 bytes into a new vector before `readback` goes out of scope, since `px`
        // points into its mapped memory.
        return {px, px + 32};
    }

    Instance instance_;
    Device device_;
};

TEST_P(FirstInstance, ReachesAttributesAndInstanceIndex) {
    // One float per instance, 4 bytes apart, feeds the shader's `column` at location 0.
    RenderPipeline p = pipeline(kInstanceShader, {{4, VertexStepMode::Instance, {{VertexFormat::Float32, 0, 0}}}});
    // Element i holds i, so the attribute and the instance index must agree in each painted
    // column.
    std::vector<float> columns = {0, 1, 2, 3, 4, 5, 6, 7};
    Buffer instances = device_.create_buffer_init({"columns", bytes(columns), BufferUsage::Vertex});
    std::vector<std::uint8_t> px = draw_row([&](RenderPassEncoder& pass) {
        pass.set_pipeline(p);
        pass.set_vertex_buffer(0, instances);
        // Six vertices, three instances, first vertex 0 and first instance 5, so instances 5, 6
        // and 7 paint columns 5, 6 and 7.
        pass.draw(6, 3, 0, 5);
    });
    for (std::uint32_t x = 0; x < 8; ++x) {
        // The two channels separate two errors. If only the attributes were shifted, column 5
        // would be painted with red 0 instead of 5. If the attributes were not shifted, columns 0
        // to 2 would be painted and 5 to 7 left black.
        int expected = x >= 5 ? static_cast<int>(x) : 0;
        EXPECT_EQ(px[x * 4 + 0], expected) << "instance index at column " << x;
        EXPECT_EQ(px[x * 4 + 1], expected) << "attribute at column " << x;
    }
}

TEST_P(FirstInstance, IndexedDrawsHonourFirstIndexBaseVertexAndFirstInstance) {
    RenderPipeline p = pipeline(kIndexedShader, {{8, VertexStepMode::Vertex, {{VertexFormat::Float32x2, 0, 0}}},
                                                 {4, VertexStepMode::Instance, {{VertexFormat::Float32, 0, 1}}}});
    // Vertices 0..3 lie far off the target; the quad's corners are vertices 4..7.
    std::vector<float> corners = {-100, -100, -100, -100, -100, -100, -100, -100, 0, 0, 1, 0, 1, 1, 0, 1};
    std::vector<float> columns = {0, 1, 2, 3, 4, 5, 6, 7};
    // The two leading sevens are there to be skipped by a first index of 2. The remaining six
    // describe two triangles over vertices 0 to 3, which the base vertex moves to 4 to 7.
    std::vector<std::uint32_t> indices = {7, 7, 0, 1, 2, 0, 2, 3};
    Buffer vertices = device_.create_buffer_init({"shape mesh vertices", bytes(corners), BufferUsage::Vertex});
    Buffer instances = device_.create_buffer_init({"columns", bytes(columns), BufferUsage::Vertex});
    Buffer index = device_.create_buffer_init({"shape mesh indices", bytes(indices), BufferUsage::Index});
    std::vector<std::uint8_t> px = draw_row([&](RenderPassEncoder& pass) {
        pass.set_pipeline(p);
        pass.set_vertex_buffer(0, vertices);
        pass.set_vertex_buffer(1, instances);
        pass.set_index_buffer(index, IndexFormat::Uint32);
        // Six indices, three instances, first index 2, base vertex 4 and first instance 5. Without
        // the base vertex, the corners would come from the far-off vertices at -100 and nothing
        // would be painted.
        pass.draw_indexed(6, 3, 2, 4, 5);
    });
    for (std::uint32_t x = 0; x < 8; ++x) {
        int expected = x >= 5 ? static_cast<int>(x) : 0;
        EXPECT_EQ(px[x * 4 + 0], expected) << "instance index at column " << x;
        EXPECT_EQ(px[x * 4 + 1], expected) << "attribute at column " << x;
        // Vertex numbers 4 to 7 divided by 4 give 1. A shader that saw the raw index values 0 to 3
        // would write 0 here, even with the corners fetched correctly.
        EXPECT_EQ(px[x * 4 + 2], x >= 5 ? 1 : 0) << "vertex index at column " << x;
    }
}

// Runs both tests once with nothing hidden and once with the base-instance extension hidden. The
// expected pixels are the same, so the backend must give the same result when it cannot hand the
// first instance to that extension.
INSTANTIATE_TEST_SUITE_P(NativeAndEmulated, FirstInstance,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"GL_EXT_base_instance"}));

TEST(GlesAdapter, RefusesDriversWithoutClipControl) {
    // Takes away the extension through which OpenGL ES offers an upper-left origin and a 0..1
    // depth range, the conventions that the scissor and depth tests above depend on.
    Instance instance = create_instance({.disabled_gl_extensions = {"GL_EXT_clip_control"}});
    auto adapter = instance.request_adapter();
    ASSERT_FALSE(adapter.has_value());
    // A message without "lacks" means the request failed for some other cause, such as no EGL
    // device, before the extension mattered. The test then has nothing to check and is skipped.
    if (adapter.error().message.find("lacks") == std::string::npos) GTEST_SKIP() << adapter.error().message;
    // The whole text is compared, so a change to the backend's wording has to be repeated here.
    EXPECT_EQ(adapter.error().message,
              "no suitable adapter found: gles: OpenGL ES lacks GL_EXT_clip_control (top-left origin and 0..1 depth)");
}

}  // namespace
}  // namespace quillon_gpu
