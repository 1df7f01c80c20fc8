/*
 * Drives the public GPU interface on the recording backend and then checks what that backend
 * logged or kept. Most tests follow one path: create objects from a device, write or encode work,
 * submit it, and query the log by event type or object kind. The read-back test looks at buffer
 * contents instead, which requires a submit, a map request and a waiting poll in that order. The
 * surface and adapter tests build their own instances, because they need queued statuses or
 * different adapter options.
 */
#include "quillon_gpu/recording.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

namespace quillon_gpu {
namespace {

using namespace quillon_gpu::testing;

// Members are initialised in declaration order, so the device must come after the instance and the
// log reference after the device. The reference is taken once and also shows events logged later.
struct Fixture : ::testing::Test {
    Instance instance = recording::create_instance();
    Device device = instance.request_adapter().value().request_device({.label = "quillon 2D"}).value();
    recording::Log& log = recording::log_of(device);
};

// The inner block sets the lifetime of the only buffer handle. Nothing may be logged as released
// inside it, and exactly one release must be logged after it.
TEST_F(Fixture, RecordsObjectsWritesAndReleases) {
    {
        Buffer camera = device.create_buffer({"camera", 32, BufferUsage::Uniform | BufferUsage::CopyDst});
        std::array<float, 8> values = pixel_camera(800, 600);
        device.queue().write_buffer(camera, 0, bytes(values));
        auto created = log.created(ObjectKind::Buffer);
        // A count of one also shows that the backend logs no buffers of its own, so index 0 is the
        // camera.
        ASSERT_EQ(created.size(), 1u);
        EXPECT_EQ(created[0].object.label, "camera");
        EXPECT_EQ(created[0].size, 32u);
        EXPECT_EQ(created[0].buffer_usage, BufferUsage::Uniform | BufferUsage::CopyDst);
        auto writes = log.all<recording::BufferWrite>();
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].buffer.id, camera.id());
        EXPECT_EQ(writes[0].data.size(), 32u);
        EXPECT_TRUE(log.released().empty());
    }
    // The handle has just gone out of scope, and its release is in the log at once, without a
    // submit or a poll.
    auto released = log.released(ObjectKind::Buffer);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].object.label, "camera");
}

TEST_F(Fixture, TextureWriteRecordsTheSubRectangleAndSourceOffset) {
    // A dirty rectangle (10, 20, 30, 40) of a 1024-texel page starts at byte (10 + 20 * 1024) * 4.
    Texture page = device.create_texture({.label = "sprite atlas page",
                                          .size = {1024, 1024, 1},
                                          .format = TextureFormat::Rgba8UnormSrgb,
                                          .usage = TextureUsage::CopyDst | TextureUsage::TextureBinding});
    std::vector<std::byte> pixels(std::size_t{1024} * 1024 * 4, std::byte{7});
    // The source is the whole page, and the layout picks the rectangle out of it: offset (10 + 20
    // * 1024) * 4 = 81960, with rows 4096 bytes apart.
    device.queue().write_texture({page, 0, {10, 20, 0}}, pixels, {(10 + 20 * 1024) * 4, 4 * 1024, 1024}, {30, 40, 1});
    auto writes = log.all<recording::TextureWrite>();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].texture.label, "sprite atlas page");
    EXPECT_EQ(writes[0].layout.offset, 81960u);
    EXPECT_EQ(writes[0].size, (Extent3d{30, 40, 1}));
    EXPECT_EQ(writes[0].origin, (Origin3d{10, 20, 0}));
    // The log keeps only the span the copy reads, from the first texel to the last. That is 39
    // full rows of 4096 bytes and 30 * 4 = 120 for the last row, 159864 in all.
    EXPECT_EQ(writes[0].data.size(), std::size_t{4096} * 39 + 30 * 4);
}

TEST_F(Fixture, RecordsPassesWithAttachmentsAndDraws) {
    SpriteSetup setup(device);
    // Both pipelines are built for 4 samples to match the multisampled attachment, since a pass
    // refuses a pipeline with another count.
    RenderPipeline alpha =
        setup.pipeline(device, TextureFormat::Rgba8UnormSrgb, 4, BlendState::alpha_blending()).value();
    RenderPipeline additive = setup.pipeline(device, TextureFormat::Rgba8UnormSrgb, 4, BlendState::additive()).value();
    Texture msaa = device.create_texture({.label = "msaa color",
                                          .size = {64, 32, 1},
                                          .sample_count = 4,
                                          .format = TextureFormat::Rgba8UnormSrgb,
                                          .usage = TextureUsage::RenderAttachment});
    Texture target = device.create_texture({.label = "render target",
                                            .size = {64, 32, 1},
                                            .format = TextureFormat::Rgba8UnormSrgb,
                                            .usage = TextureUsage::RenderAttachment | TextureUsage::TextureBinding});
    Buffer camera = device.create_buffer({"camera", 32, BufferUsage::Uniform | BufferUsage::CopyDst});
    // Room for three instances of 64 bytes, which the two draws below use up between them.
    Buffer instances = device.create_buffer({"sprite instances", 64 * 3, BufferUsage::Vertex | BufferUsage::CopyDst});
    Texture page = device.create_texture({.label = "page",
                                          .size = {4, 4, 1},
                                          .format = TextureFormat::Rgba8UnormSrgb,
                                          .usage = TextureUsage::CopyDst | TextureUsage::TextureBinding});
    BindGroup camera_group =
        device.create_bind_group({"camera group", setup.camera_layout, {{0, BufferBinding{camera}}}});
    BindGroup atlas_group =
        device.create_bind_group({"atlas group",
                                  setup.texture_layout,
                                  {{0, page.create_view()}, {1, device.create_sampler({.label = "sprite sampler"})}}});

    CommandEncoder encoder = device.create_command_encoder({"frame"});
    {
        // The multisampled texture is drawn to and resolved into the single-sample target. Its own
        // samples can be discarded because only the resolved image is kept.
        RenderPassEncoder pass = encoder.begin_render_pass(
            {"sprites",
             {{msaa.create_view(), target.create_view(), Color{0, 0, 0, 1}, LoadOp::Clear, StoreOp::Discard}},
             {}});
        // Bind groups and the vertex buffer are set before any pipeline, so the pass must accept
        // them in this order and match them to a layout later.
        pass.set_bind_group(0, camera_group);
        pass.set_vertex_buffer(0, instances);
        pass.set_bind_group(1, atlas_group);
        pass.set_pipeline(alpha);
        pass.draw(6, 2, 0, 0);
        // Changing the pipeline keeps the bindings already set, so the second draw needs nothing
        // else.
        pass.set_pipeline(additive);
        // The last argument is the first instance: this draws instance 2 alone, after the draw
        // above has covered instances 0 and 1.
        pass.draw(6, 1, 0, 2);
        pass.end();
    }
    device.queue().submit(encoder.finish());

    auto passes = log.render_passes();
    ASSERT_EQ(passes.size(), 1u);
    const auto& p = passes[0];
    EXPECT_EQ(p.label, "sprites");
    ASSERT_EQ(p.color_attachments.size(), 1u);
    EXPECT_EQ(p.color_attachments[0].texture.label, "msaa color");
    EXPECT_EQ(p.color_attachments[0].store_op, StoreOp::Discard);
    EXPECT_NE(p.color_attachments[0].resolve_target.id, 0u);
    auto pipelines = p.all<recording::SetPipeline>();
    ASSERT_EQ(pipelines.size(), 2u);
    // Comparing ids and not labels tells the two pipelines apart and proves that the order of
    // recording is kept.
    EXPECT_EQ(pipelines[0].pipeline.id, alpha.id());
    EXPECT_EQ(pipelines[1].pipeline.id, additive.id());
    auto draws = p.all<recording::Draw>();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[1].first_instance, 2u);
    EXPECT_EQ(draws[1].instance_count, 1u);
    EXPECT_EQ(log.all<recording::Submit>().front().command_buffers.front().label, "frame");
}

TEST_F(Fixture, ClearAndReadBackThroughPaddedRows) {
    // A cleared target copied with 256-byte rows and mapped for reading.
    Texture target = device.create_texture({.label = "frame capture",
                                            .size = {65, 2, 1},
                                            .format = TextureFormat::Bgra8UnormSrgb,
                                            .usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc});
    // A row of 65 texels is 260 bytes, which rounds up to 512 when rows must be multiples of 256.
    // Two rows therefore need 1024 bytes.
    Buffer readback = device.create_buffer({"capture readback", 512 * 2, BufferUsage::MapRead | BufferUsage::CopyDst});
    CommandEncoder encoder = device.create_command_encoder();
    // The pass has no draws, as its clear alone fills the target. It is ended at once so that the
    // encoder can record the copy next.
    encoder.begin_render_pass({"clear", {{target.create_view(), {}, Color{1, 0, 0, 1}}}, {}}).end();
    encoder.copy_texture_to_buffer({target}, {readback, {0, 512, 2}}, {65, 2, 1});
    device.queue().submit(encoder.finish());
    bool done = false;
    readback.map_async(MapMode::Read, 0, WHOLE_SIZE, [&](auto result) { done = result.has_value(); });
    // The callback must not run inside map_async, so the flag is still false until the waiting
    // poll below.
    EXPECT_FALSE(done);
    ASSERT_TRUE(device.poll({.wait = true}).has_value());
    ASSERT_TRUE(done);
    auto range = readback.get_mapped_range().value();
    const auto* px = reinterpret_cast<const std::uint8_t*>(range.data());
    // BGRA byte order: blue, green, red, alpha.
    EXPECT_EQ(px[0], 0);
    // Full and zero intensity are the same with and without sRGB encoding, so red reads back as
    // exactly 255.
    EXPECT_EQ(px[2], 255);
    EXPECT_EQ(px[3], 255);
    // This is red in the last texel of the second row: 512 + 64 * 4 + 2 = 770. It would miss if
    // the rows were packed at 260 bytes.
    EXPECT_EQ(px[512 + 64 * 4 + 2], 255);
    readback.unmap();
}

TEST(RecordingSurface, AcquireOutcomesAndPresent) {
    Instance instance = recording::create_instance();
    Surface surface = instance.create_surface(X11Window{}).value();
    Adapter adapter = instance.request_adapter({.compatible_surface = &surface}).value();
    Device device = adapter.request_device().value();
    auto config = surface.default_configuration(adapter, 320, 200).value();
    EXPECT_EQ(config.format, TextureFormat::Rgba8UnormSrgb);
    EXPECT_EQ(config.present_mode, PresentMode::Fifo);
    surface.configure(device, config);
    // The queued statuses are handed out in order, one for each current_texture() call.
    recording::queue_surface_statuses(surface, {SurfaceStatus::Outdated, SurfaceStatus::Suboptimal});
    EXPECT_EQ(surface.current_texture().status, SurfaceStatus::Outdated);
    SurfaceTexture st = surface.current_texture();
    EXPECT_EQ(st.status, SurfaceStatus::Suboptimal);
    // A suboptimal frame still carries a texture that can be drawn to and presented.
    ASSERT_TRUE(st.texture);
    EXPECT_EQ(st.texture.width(), 320u);
    surface.present();
    auto presented = recording::log_of(device).all<recording::Presented>();
    // Only the second acquire was presented, so the outdated one must leave no event behind.
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0].texture.id, st.texture.id());
    EXPECT_EQ(recording::log_of(device).all<recording::SurfaceConfigured>().size(), 1u);
}

// The shared pointer stands in for a window owner, and its use count shows who still holds it. The
// surface must keep the owner alive for as long as any copy of the handle exists.
TEST(RecordingSurface, HoldsTheWindowOwnerUntilItsLastHandleIsGone) {
    Instance instance = recording::create_instance();
    auto window = std::make_shared<int>(7);
    Surface surface = instance.create_surface(X11Window{}, window).value();
    Device device = instance.request_adapter({.compatible_surface = &surface}).value().request_device().value();
    surface.configure(device, surface.default_configuration(instance.request_adapter().value(), 8, 8).value());
    Surface copy = surface;
    surface = {};
    // One count is the test's own pointer, and the other is held through the remaining copy.
    EXPECT_EQ(window.use_count(), 2);
    copy = {};
    // The configured device is still alive here, so this also shows that the device does not keep
    // the window owner.
    EXPECT_EQ(window.use_count(), 1);
}

TEST(RecordingAdapterChoice, SurfaceAndFallbackRules) {
    recording::RecordingOptions no_surfaces;
    no_surfaces.supports_surfaces = false;
    Instance a = recording::create_instance(no_surfaces);
    // Creating the surface succeeds even though the backend cannot present. The refusal comes only
    // when an adapter is requested for it.
    Surface s = a.create_surface(X11Window{}).value();
    auto r = a.request_adapter({.compatible_surface = &s});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message,
              "no suitable adapter found: recording: 'recording adapter' cannot present to the surface");

    recording::RecordingOptions gpu;
    // A discrete GPU does not count as a software fallback, so forcing one must fail. The default
    // recording adapter does count, as the last check shows.
    gpu.info.device_type = DeviceType::DiscreteGpu;
    auto forced = recording::create_instance(gpu).request_adapter({.force_fallback_adapter = true});
    ASSERT_FALSE(forced.has_value());
    EXPECT_NE(forced.error().message.find("is not a fallback (software) adapter"), std::string::npos);
    EXPECT_TRUE(recording::create_instance().request_adapter({.force_fallback_adapter = true}).has_value());
}

}  // namespace
}  // namespace quillon_gpu
