// The lines state, uploads and the overflow warning, on the recording backend.

#include "quillon_render/line_renderer.hpp"

#include "gpu_fixture.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace quillon_render::gpu {
namespace {

using namespace quillon_render::testing;
using namespace quillon_gpu;

// Member order matters: the renderer, the log reference and the window texture are initialised
// from `device`, so it has to be declared before them. The window is created with the same size
// and format that the renderer and `frame` use.
struct LineRendererTest : ::testing::Test {
    RenderDevice device = recording_device();
    Renderer renderer = create_renderer(device, TextureFormat::Rgba8UnormSrgb, false);
    recording::Log& log = recording::log_of(device.device);
    Texture window = device.device.create_texture({.label = "window",
                                                   .size = {200, 100, 1},
                                                   .format = TextureFormat::Rgba8UnormSrgb,
                                                   .usage = TextureUsage::RenderAttachment});
    RenderScene scene;

    // Clearing the log first means that a later query sees just what this one frame created and
    // wrote, which is how the tests tell first use from reuse.
    void frame() {
        log.clear();
        render_scenes(renderer, window.create_view(), 200, 100, scene, RenderSettings{}).value();
    }
};

TEST_F(LineRendererTest, NothingIsMadeUntilALineIsDrawn) {
    // The width of 0 makes this record undrawable, so the frame has a line in its scene but
    // nothing to render.
    scene.debug_lines.push_back({{0, 0, 0}, {1, 1, 0}, {1, 1, 1, 1}, 0.0f, 0});
    frame();
    EXPECT_FALSE(renderer.lines);
    for (const auto& c : log.created()) EXPECT_EQ(c.object.label.find("lines"), std::string::npos) << c.object.label;

    scene.debug_lines[0].width = 3.0f;
    frame();
    // An assertion rather than an expectation, since the checks below dereference `lines`.
    ASSERT_TRUE(renderer.lines);
    std::vector<std::string> pipelines;
    for (const auto& c : log.created(ObjectKind::RenderPipeline)) pipelines.push_back(c.object.label);
    // One pipeline for 2D and three for 3D, created together on first use although this scene
    // draws in 2D alone.
    EXPECT_EQ(pipelines, std::vector<std::string>(4, "lines pipeline"));
    EXPECT_EQ(renderer.lines->pipeline_2d.descriptor().vertex.entry_point, "vs_2d");
    EXPECT_FALSE(renderer.lines->pipeline_2d.descriptor().depth_stencil);
    EXPECT_EQ(renderer.lines->pipelines_3d[2].descriptor().depth_stencil->depth_bias, -2);
    EXPECT_EQ(renderer.lines->pipelines_3d[0].descriptor().depth_stencil->depth_compare, CompareFunction::Always);
    // The 2D camera block: the view camera, then the view size.
    const auto writes = log.all<recording::BufferWrite>();
    const auto camera =
        std::find_if(writes.begin(), writes.end(), [](const auto& w) { return w.buffer.label == "lines 2d camera"; });
    // Stops the test before a missing write is dereferenced; the size check after it keeps the
    // copy of 12 floats (48 bytes) inside the recorded data.
    ASSERT_NE(camera, writes.end());
    ASSERT_EQ(camera->data.size(), 48u);
    float block[12];
    std::memcpy(block, camera->data.data(), sizeof block);
    // 2 / 200 = 0.01, from the 200 pixel view width.
    EXPECT_EQ(block[2], 2.0f / 200.0f);
    EXPECT_EQ(block[8], 200.0f);
    EXPECT_EQ(block[9], 100.0f);
}

TEST_F(LineRendererTest, VertexBuffersGrowByPowersOfTwo) {
    // An instance takes 64 bytes, so 100 lines need 6400 and the capacity rounds up to 8192.
    scene.debug_lines.assign(100, {{0, 0, 0}, {1, 1, 0}, {1, 1, 1, 1}, 1.0f, 0});
    frame();
    EXPECT_EQ(renderer.lines->capacity_2d, 8192u);
    EXPECT_EQ(renderer.lines->vertices_2d.label(), "lines vertices");
    // The same 100 lines fit the buffer already held, so a second frame must not create another.
    frame();
    for (const auto& c : log.created()) EXPECT_NE(c.object.label, "lines vertices");

    Buffer buffer = device.device.create_buffer({"lines vertices", 64, BufferUsage::Vertex | BufferUsage::CopyDst});
    std::uint64_t capacity = 64;
    // One instance more than the device's largest buffer can hold. The upload has to fail and
    // leave the caller's capacity at 64, still matching the buffer it describes.
    const std::vector<lines::LineInstance> too_many(device.device.limits().max_buffer_size / 64 + 1);
    auto refused = upload_line_vertices(device.device, device.queue, too_many, buffer, capacity);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "debug lines exceed device buffer limit");
    EXPECT_EQ(capacity, 64u);
}

TEST_F(LineRendererTest, AnOverflowIsWarnedOncePerRenderer) {
    LogCapture capture;
    // Exactly the limit is not an overflow; the extra record pushed below is what triggers the
    // warning.
    scene.debug_lines.assign(lines::MAX_DEBUG_LINES, {{0, 0, 0}, {1, 1, 0}, {1, 1, 1, 1}, 1.0f, 0});
    frame();
    EXPECT_TRUE(capture.lines.empty());
    scene.debug_lines.push_back(scene.debug_lines.back());
    frame();
    // The second overflowing frame shows that the warning is not repeated, since one captured line
    // is expected after both.
    frame();
    EXPECT_EQ(capture.lines,
              (std::vector<std::string>{"WARN quillon_render::gpu " + std::string(DEBUG_LINES_OVERFLOW)}));
    // The surplus record is dropped while the lines within the limit are still collected.
    EXPECT_EQ(renderer.lines_2d.instances.size(), lines::MAX_DEBUG_LINES);
}

}  // namespace
}  // namespace quillon_render::gpu
