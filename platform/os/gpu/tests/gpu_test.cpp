// The backend-neutral rules of the GPU layer, exercised through the recording backend.

#include "quillon_gpu/gpu.hpp"
#include "quillon_gpu/recording.hpp"

#include "test_support.hpp"

#include <quillon_base/panic.hpp>

#include <gtest/gtest.h>

namespace quillon_gpu {
namespace {

using namespace quillon_gpu::testing;

// The instance and adapter are temporaries that are gone when the statement ends, so the tests
// also rely on a device that works without those handles.
Device make_device(Limits limits = Limits::downlevel_webgl2()) {
    return recording::create_instance().request_adapter().value().request_device({"quillon 2D", limits}).value();
}

/// Runs `f` and returns the panic message (empty when it did not panic).
template <typename F>
std::string panic_message(F&& f) {
    // Only quillon::Panic is caught. Another exception type passes through and fails the test
    // under its own message, and the empty result lets a caller assert that a call was accepted.
    try {
        f();
    } catch (const quillon::Panic& p) {
        return p.what();
    }
    return {};
}

// A limit the adapter cannot meet comes back as an error value, not as a panic. The same adapter
// is then asked again with exactly its own maximum, 4096, which must succeed, so the comparison is
// inclusive.
TEST(Device, LimitsAreCheckedAgainstTheAdapter) {
    recording::RecordingOptions small;
    small.limits.max_texture_dimension_2d = 4096;
    Adapter adapter = recording::create_instance(small).request_adapter().value();
    Limits wanted = Limits::downlevel_webgl2();
    wanted.max_texture_dimension_2d = 8192;
    auto refused = adapter.request_device({"quillon 2D", wanted});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(
        refused.error().message,
        "device 'quillon 2D': the adapter cannot satisfy max_texture_dimension_2d (8192 requested, 4096 available)");
    wanted.max_texture_dimension_2d = 4096;
    Device device = adapter.request_device({"quillon 2D", wanted}).value();
    // The device reports the limits that were requested with the preset, and later tests build on
    // these values, such as the stride limit of 255.
    EXPECT_EQ(device.limits().max_vertex_buffer_array_stride, 255u);
    EXPECT_EQ(device.limits().max_uniform_buffer_binding_size, 16384u);
}

// Wrong use of a device panics instead of returning an error, and the message has to name the
// objects by label. All cases share one device and its four objects, so a refused call must leave
// them usable for the next case.
TEST(Device, MisuseNamesTheObjects) {
    Device device = make_device();
    Buffer uniform = device.create_buffer({"camera", 32, BufferUsage::Uniform | BufferUsage::CopyDst});
    Buffer staging = device.create_buffer({"staging", 64, BufferUsage::CopySrc});
    Buffer readback = device.create_buffer({"capture readback", 256, BufferUsage::MapRead | BufferUsage::CopyDst});
    Texture page = device.create_texture({.label = "page",
                                          .size = {4, 4, 1},
                                          .format = TextureFormat::Rgba8Unorm,
                                          .usage = TextureUsage::CopyDst | TextureUsage::CopySrc});
    // The call is stored and run later inside panic_message, so building the table triggers
    // nothing. The lambdas capture by reference and must not outlive this test.
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    const Case cases[] = {
        {[&] {
             // One byte over the limit is the smallest size that must be refused: 268435456 + 1 =
             // 268435457.
             device.create_buffer({"huge", device.limits().max_buffer_size + 1, BufferUsage::Vertex});
         },
         "buffer 'huge': size 268435457 exceeds the device's maximum buffer size 268435456"},
        {[&] { device.queue().write_buffer(uniform, 16, std::vector<std::byte>(32)); },
         "write_buffer: 32 bytes at 16 run past the end of 'camera' (32 bytes)"},
        {[&] {
             // Only the width breaks the rule here: 4096 is over the 2048 that the default preset
             // allows, while the height of 4 is fine.
             device.create_texture({.label = "too big",
                                    .size = {4096, 4, 1},
                                    .format = TextureFormat::Rgba8Unorm,
                                    .usage = TextureUsage::TextureBinding});
         },
         "texture 'too big': size 4096x4 is outside 1..2048"},
        {[&] {
             device.create_buffer({"readback", 256, BufferUsage::MapRead | BufferUsage::Vertex});
         },
         "buffer 'readback': MapRead may only be combined with CopyDst"},
        // Offsets so large that offset + size wraps around must not pass the range checks
        // (the recording backend would write outside its own copy of the contents).
        {[&] { device.queue().write_buffer(uniform, ~std::uint64_t{3}, std::vector<std::byte>(8)); },
         "write_buffer: 8 bytes at 18446744073709551612 run past the end of 'camera' (32 bytes)"},
        {[&] {
             // The x origin is the largest 32-bit value, 4294967295. Adding the width of 1 in 32
             // bits would give 0, which looks as if it were inside the 4-texel page.
             device.queue().write_texture({page, 0, {~0u, 0, 0}}, std::vector<std::byte>(4), {}, {1, 1, 1});
         },
         "write_texture: region 1x1 at (4294967295, 0) is outside texture 'page' (4x4)"},
        {[&] {
             // One texel needs 4 bytes, and 18446744073709551615 + 4 wraps to 3. A plain sum would
             // therefore seem to fit the 4 bytes given.
             device.queue().write_texture({page}, std::vector<std::byte>(4), {~std::uint64_t{0}, 0, 0}, {1, 1, 1});
         },
         "write_texture: 4 bytes given, 4 at offset 18446744073709551615 needed for 'page'"},
        {[&] {
             CommandEncoder encoder = device.create_command_encoder({"capture"});
             // The destination offset is 2^64 - 4, so adding the 4 bytes of one texel wraps to
             // exactly 0. Nothing is finished or submitted, so the panic has to come from
             // recording the copy.
             encoder.copy_texture_to_buffer({page}, {readback, {~std::uint64_t{3}, 256, 1}}, {1, 1, 1});
         },
         "copy: 4 bytes at offset 18446744073709551612 needed in buffer 'capture readback' of 256"},
        {[&] {
             CommandEncoder encoder = device.create_command_encoder({"copy"});
             // The source range wraps as well: 2^64 - 4 + 8 gives 4, well within the 64 bytes of
             // 'staging'. The destination range, 0 to 8, is valid, so the source alone causes the
             // refusal.
             encoder.copy_buffer_to_buffer(staging, ~std::uint64_t{3}, uniform, 0, 8);
         },
         "copy: 8 bytes run past buffer 'staging' or 'camera'"},
        {[&] { readback.map_async(MapMode::Read, ~std::uint64_t{7}, 16, [](auto) {}); },
         "buffer 'capture readback': map range 18446744073709551608+16 is misaligned or beyond its 256 bytes"},
    };
    // A call that is wrongly accepted yields an empty string, so it shows up as a mismatch and the
    // remaining cases still run.
    for (const Case& c : cases) EXPECT_EQ(panic_message(c.call), c.message);
}

// Each mistake has to be reported while the pass is being recorded, before anything is submitted.
// The steps add state bit by bit: no pipeline, no bind groups, a wrong group, too little vertex
// data, and then a draw that is accepted.
TEST(Device, DrawsAreCheckedWhenRecorded) {
    Device device = make_device();
    SpriteSetup setup(device);
    RenderPipeline pipeline =
        setup.pipeline(device, TextureFormat::Rgba8UnormSrgb, 1, BlendState::alpha_blending()).value();
    Texture target = device.create_texture({.label = "target",
                                            .size = {8, 8, 1},
                                            .format = TextureFormat::Rgba8UnormSrgb,
                                            .usage = TextureUsage::RenderAttachment});
    Buffer camera = device.create_buffer({"camera", 32, BufferUsage::Uniform | BufferUsage::CopyDst});
    Buffer instances = device.create_buffer({"sprite instances", 64, BufferUsage::Vertex | BufferUsage::CopyDst});
    BindGroup camera_group =
        device.create_bind_group({"camera group", setup.camera_layout, {{0, BufferBinding{camera}}}});
    // Every call starts a fresh encoder and pass, so no pipeline or binding carries over from one
    // check to the next. The encoder is never finished or submitted, and when the body panics both
    // objects are destroyed while the exception unwinds.
    auto in_pass = [&](auto body) {
        return panic_message([&] {
            CommandEncoder encoder = device.create_command_encoder();
            RenderPassEncoder pass = encoder.begin_render_pass({"sprites", {{target.create_view()}}, {}});
            body(pass);
        });
    };
    EXPECT_EQ(in_pass([&](RenderPassEncoder& p) { p.draw(6); }), "render pass 'sprites': draw without a pipeline");
    EXPECT_EQ(
        in_pass([&](RenderPassEncoder& p) {
            // Groups 0 and 1 are both missing at this point, and the message names the lower
            // index.
            p.set_pipeline(pipeline);
            p.draw(6);
        }),
        "render pass 'sprites': pipeline 'sprite pipeline' needs bind group 0 ('camera layout'), which is not set");
    EXPECT_EQ(in_pass([&](RenderPassEncoder& p) {
                  p.set_pipeline(pipeline);
                  p.set_bind_group(0, camera_group);
                  // Group 0 is correct and the same group is wrong at index 1, so the message must
                  // give the index along with the layout expected there.
                  p.set_bind_group(1, camera_group);
                  p.draw(6);
              }),
              "render pass 'sprites': bind group 'camera group' at index 1 does not match layout 'texture layout' of "
              "pipeline 'sprite pipeline'");
    Texture page = device.create_texture({.label = "page",
                                          .size = {1, 1, 1},
                                          .format = TextureFormat::Rgba8UnormSrgb,
                                          .usage = TextureUsage::TextureBinding});
    BindGroup atlas = device.create_bind_group(
        {"atlas group", setup.texture_layout, {{0, page.create_view()}, {1, device.create_sampler()}}});
    // An instance takes 64 bytes, so two need 128 and the buffer holds 64. The message reports
    // both numbers.
    EXPECT_EQ(in_pass([&](RenderPassEncoder& p) { draw_sprites(p, pipeline, camera_group, atlas, instances, 2); }),
              "render pass 'sprites': 2 instances of pipeline 'sprite pipeline' need 128 bytes of vertex buffer 0 "
              "('sprite instances'), which has 64");
    // One instance fills the 64-byte buffer exactly and is accepted. This also shows that the
    // refusal above came from the instance count and not from the other bindings.
    EXPECT_EQ(in_pass([&](RenderPassEncoder& p) { draw_sprites(p, pipeline, camera_group, atlas, instances, 1); }), "");
    Texture msaa = device.create_texture({.label = "msaa",
                                          .size = {8, 8, 1},
                                          .sample_count = 4,
                                          .format = TextureFormat::Rgba8UnormSrgb,
                                          .usage = TextureUsage::RenderAttachment});
    // The pipeline was built for 1 sample and the attachment has 4. No draw is recorded, so
    // setting the pipeline must be enough to cause the panic.
    EXPECT_EQ(panic_message([&] {
                  CommandEncoder encoder = device.create_command_encoder();
                  RenderPassEncoder pass = encoder.begin_render_pass({"sprites", {{msaa.create_view()}}, {}});
                  pass.set_pipeline(pipeline);
              }),
              "render pass 'sprites': pipeline 'sprite pipeline' has 1 samples, the pass 4");
}

// Starts from a valid sprite pipeline and spoils one property per case. Unlike the misuse checks,
// a bad pipeline comes back as an error value, so nothing here expects a panic.
TEST(Device, PipelinesAreCheckedAgainstShaderAndLayout) {
    Device device = make_device();
    SpriteSetup setup(device);
    // The function edits the descriptor in place, just before the pipeline is created from it.
    struct Case {
        std::function<void(RenderPipelineDescriptor&)> change;
        const char* message;
    };
    const Case cases[] = {
        {[](auto& d) { d.vertex.entry_point = "fs_main"; },
         "render pipeline 'sprite pipeline': shader module 'sprite shader' has no vertex entry point 'fs_main'"},
        {[](auto& d) { d.vertex.buffers[0].attributes.pop_back(); },
         "render pipeline 'sprite pipeline': vertex input at location 4 (vec4<f32>) has no attribute"},
        {[](auto& d) { d.vertex.buffers[0].attributes[0].format = VertexFormat::Uint32x2; },
         "render pipeline 'sprite pipeline': attribute uint32x2 at location 0 cannot feed vec2<f32>"},
        {[](auto& d) { d.vertex.buffers[0].array_stride = 256; },
         "render pipeline 'sprite pipeline': vertex buffer 0 has stride 256 (must be a multiple of 4, at most 255)"},
        {[&](auto& d) {
             // This layout ends after group 0, while the shader also declares a resource in group
             // 1.
             d.layout = device.create_pipeline_layout({"short layout", {setup.camera_layout}});
         },
         "render pipeline 'sprite pipeline': the shader uses @group(1) but the layout 'short layout' has 1 groups"},
        {[&](auto& d) {
             // Binding 0 is declared as a sampler, but the shader has the texture 'atlas' there.
             // Binding 1 stays a sampler, so only one binding is wrong.
             auto wrong = device.create_bind_group_layout({"wrong layout",
                                                           {{0, ShaderStage::Fragment, SamplerBindingLayout{}},
                                                            {1, ShaderStage::Fragment, SamplerBindingLayout{}}}});
             d.layout = device.create_pipeline_layout({"layout", {setup.camera_layout, wrong}});
         },
         "render pipeline 'sprite pipeline': 'atlas' does not match the type of @group(1) @binding(0) in layout 'wrong "
         "layout'"},
        {[&](auto& d) {
             // A layout may promise a minimum buffer size, and 16 bytes is less than the 32 the
             // shader reads from 'camera'.
             auto small = device.create_bind_group_layout(
                 {"small camera", {{0, ShaderStage::Vertex, BufferBindingLayout{.min_binding_size = 16}}}});
             d.layout = device.create_pipeline_layout({"layout", {small, setup.texture_layout}});
         },
         "render pipeline 'sprite pipeline': 'camera' needs 32 bytes but layout 'small camera' promises only 16"},
        {[](auto& d) { d.multisample.count = 8; },
         "render pipeline 'sprite pipeline': 8 samples of rgba8unorm-srgb are not supported"},
        // Without a stride an attribute must still fit the largest stride, and an offset
        // that wraps around when its size is added is no exception.
        {[](auto& d) {
             // Stride 0 gives no end to check against, so the limit of 255 applies: offset 252
             // plus 16 bytes for a float32x4 ends at 268.
             d.vertex.buffers[0].array_stride = 0;
             d.vertex.buffers[0].attributes[4].offset = 252;
         },
         "render pipeline 'sprite pipeline': attribute at location 4 (float32x4 at offset 252) does not fit stride 0"},
        {[](auto& d) { d.vertex.buffers[0].attributes[4].offset = ~std::uint64_t{3}; },
         "render pipeline 'sprite pipeline': attribute at location 4 (float32x4 at offset 18446744073709551612) does "
         "not "
         "fit stride 64"},
    };
    for (const Case& c : cases) {
        // The descriptor is rebuilt for each case, so one case's change cannot leak into the next.
        // The change comes after all the valid fields are set, or they would overwrite it.
        RenderPipelineDescriptor d;
        d.label = "sprite pipeline";
        d.layout = setup.layout;
        d.vertex = {setup.module, "vs_main", {sprite_instance_layout()}};
        d.fragment =
            FragmentState{setup.module, "fs_main", {{TextureFormat::Rgba8UnormSrgb, BlendState::alpha_blending()}}};
        c.change(d);
        auto p = device.create_render_pipeline(d);
        // Reading error() needs a failed result, so an accepted pipeline ends the whole test here
        // and prints the message that was expected.
        ASSERT_FALSE(p.has_value()) << c.message;
        EXPECT_EQ(p.error().message, c.message);
    }
}

// The position counts lines and columns from 1. In the second line, four spaces and "return " take
// 11 columns, so the literal 1u starts at 2:12.
TEST(Device, ShaderModulesRefuseBadWgslWithPositions) {
    Device device = make_device();
    auto m = device.create_shader_module({"broken", "fn f() -> f32 {\n    return 1u;\n}"});
    ASSERT_FALSE(m.has_value());
    EXPECT_EQ(m.error().kind, ErrorKind::Shader);
    EXPECT_EQ(m.error().message, "shader module 'broken': 2:12: expected f32, found u32");
}

// A mapping is left pending when the device is lost. The loss callback must run once, and the
// mapping must end with an error instead of staying unanswered.
TEST(Device, LossCallsTheCallbackOnceAndFailsMappings) {
    Device device = make_device();
    Buffer readback = device.create_buffer({"capture readback", 256, BufferUsage::MapRead | BufferUsage::CopyDst});
    std::vector<std::string> calls;
    device.set_device_lost_callback([&](DeviceLostReason reason, const std::string& message) {
        calls.push_back(std::string(device_lost_reason_name(reason)) + ": " + message);
    });
    std::optional<Error> mapping;
    // Only a failure is stored, so an empty optional later means that the callback has not run or
    // that the mapping succeeded.
    readback.map_async(MapMode::Read, 0, 256, [&](auto r) {
        if (!r) mapping = r.error();
    });
    device.lose_for_testing("driver reset");
    // Destroying a device that is already lost must not call the callback again, so the list below
    // holds just the first reason.
    device.destroy();
    EXPECT_TRUE(device.is_lost());
    ASSERT_EQ(calls, std::vector<std::string>{"Unknown: driver reset"});
    // Polling still succeeds on a lost device. The mapping result is read only after this call,
    // which is the point by which the callback must have run.
    ASSERT_TRUE(device.poll({.wait = true}).has_value());
    ASSERT_TRUE(mapping.has_value());
    EXPECT_EQ(mapping->kind, ErrorKind::DeviceLost);
    // Work after the loss is accepted and ignored.
    device.queue().submit(device.create_command_encoder().finish());
}

TEST(Device, DestroyReportsDestroyed) {
    Device device = make_device();
    // Starts with a different reason, so the check passes only if the callback really ran. There
    // is no poll, so it must have run by the time destroy() returns.
    DeviceLostReason seen = DeviceLostReason::Unknown;
    device.set_device_lost_callback([&](DeviceLostReason r, const std::string&) { seen = r; });
    device.destroy();
    EXPECT_EQ(seen, DeviceLostReason::Destroyed);
}

// Waiting for a submission that was never made could not end, so poll() must return a validation
// error. The index is the real one plus 5, which this queue has not handed out.
TEST(Device, PollRefusesUnknownSubmissions) {
    Device device = make_device();
    auto index = device.queue().submit(device.create_command_encoder().finish());
    EXPECT_TRUE(device.poll({.wait = true, .submission = index}).has_value());
    auto unknown = device.poll({.wait = true, .submission = SubmissionIndex{index.value + 5}});
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().kind, ErrorKind::Validation);
}

TEST(Device, MappingRulesAndWrites) {
    Device device = make_device();
    // The last argument creates the buffer already mapped, so it can be filled without map_async
    // or a poll.
    Buffer staging = device.create_buffer({"staging", 16, BufferUsage::CopySrc | BufferUsage::MapWrite, true});
    auto range = staging.get_mapped_range_mut().value();
    range[4] = std::byte{42};
    // Unmapping ends CPU access, as the next check shows, and has to come before the submit
    // because submitted work may not use a mapped buffer.
    staging.unmap();
    EXPECT_FALSE(staging.get_mapped_range().has_value());
    Buffer readback = device.create_buffer({"readback", 16, BufferUsage::MapRead | BufferUsage::CopyDst});
    CommandEncoder encoder = device.create_command_encoder();
    encoder.copy_buffer_to_buffer(staging, 0, readback, 0, 16);
    device.queue().submit(encoder.finish());
    bool ok = false;
    readback.map_async(MapMode::Read, 0, 16, [&](auto r) { ok = r.has_value(); });
    ASSERT_TRUE(device.poll({.wait = true}).has_value());
    ASSERT_TRUE(ok);
    // The range starts at byte 4 of the buffer, so its element 0 is the 42 written at index 4 of
    // the staging buffer.
    EXPECT_EQ(readback.get_mapped_range(4, 4).value()[0], std::byte{42});
    // Bytes 8 to 24 run past the 16 that are mapped, and this is an empty result, not a panic.
    EXPECT_FALSE(readback.get_mapped_range(8, 16).has_value());
    // A mapped buffer cannot be used by submitted work.
    CommandEncoder again = device.create_command_encoder();
    // 'readback' was never unmapped after the read above. Recording and finishing the copy is
    // still allowed, and the refusal comes at submit, since a buffer could be unmapped in between.
    again.copy_buffer_to_buffer(staging, 0, readback, 0, 16);
    CommandBuffer cb = again.finish();
    EXPECT_EQ(panic_message([&] { device.queue().submit(cb); }),
              "submit: command buffer '' uses mapped buffer 'readback'");
}

// Texel sizes follow from the channels: one 8-bit channel is 1 byte, and four 16-bit channels are
// 8.
TEST(Types, FormatFacts) {
    EXPECT_EQ(format_name(TextureFormat::Rgba8UnormSrgb), "rgba8unorm-srgb");
    EXPECT_EQ(remove_srgb(TextureFormat::Bgra8UnormSrgb), TextureFormat::Bgra8Unorm);
    EXPECT_TRUE(is_srgb(TextureFormat::Rgba8UnormSrgb));
    EXPECT_FALSE(is_srgb(TextureFormat::Rgba8Unorm));
    EXPECT_EQ(bytes_per_texel(TextureFormat::R8Unorm), 1u);
    EXPECT_EQ(bytes_per_texel(TextureFormat::Rgba16Float), 8u);
}

}  // namespace
}  // namespace quillon_gpu
