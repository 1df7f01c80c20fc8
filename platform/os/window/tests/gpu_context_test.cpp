// The GPU start-up and the frame's surface handling: on the recording backend for the
// choices and failures, and on a real window under Xvfb for what reaches the X server.

#include "quillon_window/gpu_context.hpp"

#include "loop_support.hpp"

#include <quillon_base/log.hpp>
#include <quillon_gpu/recording.hpp>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace quillon_window {
namespace {

namespace gpu = quillon_gpu;
using testing::make_window;

/// Keeps the log records of a test.
class LogCapture : public quillon::log::Sink {
public:
    // The maximum level is process-wide and filters before the sink, so it is opened fully here;
    // CapturedLog turns it off again.
    LogCapture() { quillon::log::set_max_level(quillon::log::LevelFilter::Trace); }
    bool enabled(const quillon::log::Metadata&) const override { return true; }
    void log(const quillon::log::Record& record) override {
        std::lock_guard lock(mutex_);
        // Stored as "target: message", the form the tests compare against.
        records.push_back(std::string(record.target) + ": " + std::string(record.message));
    }
    void flush() override {}
    std::vector<std::string> records;

private:
    std::mutex mutex_;
};

struct CapturedLog {
    std::shared_ptr<LogCapture> sink = std::make_shared<LogCapture>();
    CapturedLog() { quillon::log::set_sink(sink); }
    // Sink and level belong to the whole process, so both are put back for the next test. Two
    // captures must not overlap, as the end of one would silence the other.
    ~CapturedLog() {
        quillon::log::set_sink(nullptr);
        quillon::log::set_max_level(quillon::log::LevelFilter::Off);
    }
};

/// A window target the recording backend accepts (it never looks at it).
GpuWindow fake_window(PhysicalSize size) {
    // Static, so the address stays valid after the return. Tests that follow ownership set `owner`
    // on the result themselves.
    static int owner = 0;
    return GpuWindow{gpu::X11Window{&owner, 1}, {}, size};
}

TEST(GpuContext, ConfiguresTheFirstSrgbFormatWithItsLinearTwinAsViewFormat) {
    struct Case {
        std::vector<gpu::TextureFormat> offered;
        gpu::TextureFormat format;
        std::vector<gpu::TextureFormat> view_formats;
    };
    using F = gpu::TextureFormat;
    // The third case offers two linear formats first, yet Rgba8UnormSrgb wins as the first sRGB
    // one, with Rgba8Unorm as its view format. The fourth offers no sRGB format, so the first
    // format offered is taken and the view formats stay empty.
    const Case cases[] = {
        {{F::Bgra8Unorm, F::Bgra8UnormSrgb}, F::Bgra8UnormSrgb, {F::Bgra8Unorm}},
        {{F::Rgba8UnormSrgb, F::Rgba8Unorm}, F::Rgba8UnormSrgb, {F::Rgba8Unorm}},
        {{F::Rgba8Unorm, F::Bgra8Unorm, F::Rgba8UnormSrgb, F::Bgra8UnormSrgb}, F::Rgba8UnormSrgb, {F::Rgba8Unorm}},
        {{F::Bgra8Unorm, F::Rgba8Unorm}, F::Bgra8Unorm, {}},
    };
    for (const Case& c : cases) {
        auto context = init_gpu_context(gpu::recording::create_instance({.surface_formats = c.offered}),
                                        fake_window({640, 360}), {});
        ASSERT_TRUE(context.has_value()) << context.error();
        EXPECT_EQ(context->surface_config.format, c.format);
        EXPECT_EQ(context->surface_config.view_formats, c.view_formats);
        EXPECT_EQ(context->surface_config.usage, gpu::TextureUsage::RenderAttachment);
        EXPECT_EQ(context->surface_config.desired_maximum_frame_latency, 2u);
        EXPECT_EQ(context->surface_config.alpha_mode, gpu::CompositeAlphaMode::Auto);
        // The configuration kept is the one the surface was given.
        const auto configured = gpu::recording::log_of(context->device).all<gpu::recording::SurfaceConfigured>();
        // Exactly one record: a start configures the surface once.
        ASSERT_EQ(configured.size(), 1u);
        EXPECT_EQ(configured[0].configuration, context->surface_config);
    }
}

TEST(GpuContext, SizeAndPresentModeComeFromTheWindowAndVsync) {
    struct Case {
        PhysicalSize size;
        bool vsync;
        std::uint32_t width, height;
        gpu::PresentMode mode;
    };
    // A surface cannot be configured with a zero side, so each side is raised to at least 1 on its
    // own: 0 by 300 becomes 1 by 300.
    const Case cases[] = {
        {{960, 540}, true, 960, 540, gpu::PresentMode::AutoVsync},
        {{960, 540}, false, 960, 540, gpu::PresentMode::AutoNoVsync},
        {{0, 0}, true, 1, 1, gpu::PresentMode::AutoVsync},  // minimised at start
        {{0, 300}, true, 1, 300, gpu::PresentMode::AutoVsync},
    };
    for (const Case& c : cases) {
        auto context = init_gpu_context(gpu::recording::create_instance(), fake_window(c.size), {.vsync = c.vsync});
        ASSERT_TRUE(context.has_value()) << context.error();
        EXPECT_EQ(context->surface_config.width, c.width);
        EXPECT_EQ(context->surface_config.height, c.height);
        EXPECT_EQ(context->surface_config.present_mode, c.mode);
    }
}

TEST(GpuContext, RequestsTheWebgl2LimitsWithTheAdaptersTextureSizes) {
    // Only the three texture sizes are set; the other adapter limits keep the defaults of
    // `gpu::Limits`.
    gpu::Limits adapter;
    adapter.max_texture_dimension_1d = 16384;
    adapter.max_texture_dimension_2d = 16384;
    adapter.max_texture_dimension_3d = 2048;
    auto context = init_gpu_context(gpu::recording::create_instance({.limits = adapter}), fake_window({64, 64}), {});
    ASSERT_TRUE(context.has_value()) << context.error();
    const gpu::Limits& l = context->device.limits();
    // This comparison alone would follow any change made inside `required_limits`, so the lines
    // below also pin the numbers.
    EXPECT_EQ(l, required_limits(adapter));
    EXPECT_EQ(l.max_texture_dimension_1d, 16384u);
    EXPECT_EQ(l.max_texture_dimension_2d, 16384u);
    EXPECT_EQ(l.max_texture_dimension_3d, 2048u);
    // From here on the values are not ones the test gave the adapter; they belong to the base set
    // of limits that a start asks for.
    EXPECT_EQ(l.max_uniform_buffer_binding_size, 16384u);
    EXPECT_EQ(l.max_vertex_buffer_array_stride, 255u);
    EXPECT_EQ(l.max_uniform_buffers_per_shader_stage, 11u);
    EXPECT_EQ(l.max_inter_stage_shader_variables, 15u);
    EXPECT_EQ(l.max_color_attachments, 4u);
    EXPECT_EQ(l.min_uniform_buffer_offset_alignment, 256u);
    EXPECT_EQ(context->device.label(), "quillon 2D");
}

TEST(GpuContext, LogsTheAdapterFormatAndModeOnlyAfterASuccessfulStart) {
    {
        // The inner block ends this capture before the failure cases install their own.
        CapturedLog log;
        auto context = init_gpu_context(gpu::recording::create_instance(), fake_window({64, 64}), {.vsync = false});
        ASSERT_TRUE(context.has_value()) << context.error();
        ASSERT_EQ(log.sink->records.size(), 1u);
        // The whole line is compared. The present mode follows from `vsync = false`, and the
        // adapter text is taken from the context so that it need not be repeated here.
        EXPECT_EQ(log.sink->records[0], "quillon::window: GPU: " + context->adapter.info().description() +
                                            "; target=rgba8unorm-srgb; present=AutoNoVsync");
    }
    struct Failure {
        gpu::recording::RecordingOptions options;
        GpuSettings settings;
        // An empty text means that any non-empty error will do.
        std::string message;
    };
    gpu::recording::RecordingOptions discrete;
    // The only adapter is a discrete GPU, while its case below demands a fallback adapter, so none
    // matches.
    discrete.info.device_type = gpu::DeviceType::DiscreteGpu;
    gpu::recording::RecordingOptions no_formats;
    no_formats.surface_formats = {};
    gpu::recording::RecordingOptions no_modes;
    no_modes.present_modes = {};
    gpu::recording::RecordingOptions too_small;
    // 1024 bytes are less than the 16384 a start asks for, so this adapter cannot meet the limits.
    too_small.limits.max_uniform_buffer_binding_size = 1024;
    const Failure failures[] = {
        {no_formats, {}, std::string(SURFACE_INCOMPATIBLE)},
        {no_modes, {}, std::string(SURFACE_INCOMPATIBLE)},
        // The GPU layer's own texts.
        {discrete, {.force_fallback_adapter = true}, ""},
        {too_small, {}, ""},
    };
    for (const Failure& f : failures) {
        CapturedLog log;
        auto context = init_gpu_context(gpu::recording::create_instance(f.options), fake_window({64, 64}), f.settings);
        ASSERT_FALSE(context.has_value());
        if (!f.message.empty()) {
            EXPECT_EQ(context.error(), f.message);
        } else {
            EXPECT_FALSE(context.error().empty());
        }
        // The log line is for successful starts only; a failed one reports through its error
        // alone.
        EXPECT_TRUE(log.sink->records.empty());
    }
}

TEST(GpuContext, AFailedStartReleasesEverythingItMade) {
    gpu::recording::RecordingOptions no_formats;
    no_formats.surface_formats = {};
    auto owner = std::make_shared<int>(0);
    GpuWindow window = fake_window({64, 64});
    // The count is now 2: the local pointer and the copy in `window`. Whatever the start makes may
    // add more.
    window.owner = owner;
    auto context = init_gpu_context(gpu::recording::create_instance(no_formats), window, {});
    ASSERT_FALSE(context.has_value());
    // With the test's second reference gone, a count above 1 could only come from something the
    // failed start left behind.
    window.owner.reset();
    EXPECT_EQ(owner.use_count(), 1);  // the surface let the window go
}

TEST(GpuContext, TheSurfaceKeepsTheWindowUntilTheContextIsGone) {
    auto owner = std::make_shared<int>(0);
    GpuWindow window = fake_window({64, 64});
    window.owner = owner;
    auto context = init_gpu_context(gpu::recording::create_instance(), window, {});
    ASSERT_TRUE(context.has_value());
    window.owner.reset();
    // One reference is the local pointer, the other is held through the context.
    EXPECT_EQ(owner.use_count(), 2);
    // Assigning an empty context drops the old surface, and the window's owner with it.
    context.value() = GpuContext{};
    EXPECT_EQ(owner.use_count(), 1);
}

TEST(GpuContext, ADeviceLossSetsTheFlagOnceAndWritesOneLine) {
    auto context = init_gpu_context(gpu::recording::create_instance(), fake_window({64, 64}), {});
    ASSERT_TRUE(context.has_value());
    EXPECT_FALSE(context->device_lost->load());
    ::testing::internal::CaptureStderr();
    context->device.lose_for_testing("driver reset");
    // Destroying the device after it was lost would be a second reason to report; the flag and the
    // line must come from the first one only.
    context->device.destroy();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(context->device_lost->load());
    EXPECT_EQ(err, "GPU device lost: Unknown: driver reset\n");
    // The text for a destroyed device is checked directly, since the earlier loss keeps it from
    // being printed above.
    EXPECT_EQ(device_lost_line(gpu::DeviceLostReason::Destroyed, "bye"), "GPU device lost: Destroyed: bye");
}

TEST(GpuContext, ResizeIgnoresAZeroSideAndClampsToTheDeviceLimit) {
    gpu::Limits limits;
    limits.max_texture_dimension_2d = 4096;
    auto context = init_gpu_context(gpu::recording::create_instance({.limits = limits}), fake_window({640, 360}), {});
    ASSERT_TRUE(context.has_value());
    auto& log = gpu::recording::log_of(context->device);
    // Drops the record of the start's own configuration, so that the counts below cover the
    // resizes only.
    log.clear();
    // Unlike at the start, where a zero side becomes 1, a resize with a zero side changes nothing:
    // the width stays 640 and no configuration is recorded.
    context->resize_surface(0, 500);
    context->resize_surface(500, 0);
    EXPECT_TRUE(log.all<gpu::recording::SurfaceConfigured>().empty());
    EXPECT_EQ(context->surface_config.width, 640u);
    // Only the side above the limit is cut: 9000 becomes 4096, while 700 passes unchanged.
    context->resize_surface(9000, 700);
    const auto configured = log.all<gpu::recording::SurfaceConfigured>();
    ASSERT_EQ(configured.size(), 1u);
    EXPECT_EQ(configured[0].configuration.width, 4096u);
    EXPECT_EQ(configured[0].configuration.height, 700u);

    context->set_vsync(false);
    // The surface is configured again at once, so the newest record carries the new mode.
    EXPECT_EQ(log.all<gpu::recording::SurfaceConfigured>().back().configuration.present_mode,
              gpu::PresentMode::AutoNoVsync);
}

TEST(GpuContext, AcquiringHandlesEverySurfaceOutcome) {
    // A real window, because acquiring a frame compares against or takes its size; the GPU side is
    // still the recording backend.
    auto window = make_window({.title = "outcomes", .width = 120, .height = 80});
    ASSERT_TRUE(window);
    auto context = init_gpu_context(gpu::recording::create_instance(), gpu_window(window), {});
    ASSERT_TRUE(context.has_value()) << context.error();
    context->resize_surface(50, 50);
    auto& log = gpu::recording::log_of(context->device);
    using S = gpu::SurfaceStatus;
    struct Case {
        S status;
        bool frame;       // a texture to draw into
        bool configures;  // the surface was configured at the window's size
    };
    // Only Success and Suboptimal give a texture. Suboptimal, Outdated and Lost also bring the
    // surface back to the window's size; Timeout and Occluded just skip the frame.
    const Case cases[] = {
        {S::Success, true, false},   {S::Suboptimal, true, true}, {S::Timeout, false, false},
        {S::Occluded, false, false}, {S::Outdated, false, true},  {S::Lost, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(gpu::surface_status_name(c.status));
        // Puts the surface at 50 by 50, away from the window's 120 by 80, so that a configuration
        // at the window's size stands out. It is repeated because an earlier case may have changed
        // the size.
        context->resize_surface(50, 50);
        // A handle kept for comparison: only Lost must replace the surface, the other outcomes
        // keep the same one.
        const gpu::Surface before = context->surface;
        gpu::recording::queue_surface_statuses(context->surface, {c.status});
        // Cleared after the resize, or its 50 by 50 configuration would be counted as the
        // outcome's own.
        log.clear();
        auto frame = acquire_frame(*context, window);
        // None of these six outcomes is an error; a frame to skip is a value holding an empty
        // optional.
        ASSERT_TRUE(frame.has_value()) << frame.error();
        ASSERT_EQ(frame->has_value(), c.frame);
        if (*frame) present_frame(*context, *window, **frame);
        // The log is read after presenting, so a configuration made by either call is counted.
        EXPECT_EQ(log.all<gpu::recording::Presented>().size(), c.frame ? 1u : 0u);
        const auto configured = log.all<gpu::recording::SurfaceConfigured>();
        ASSERT_EQ(configured.size(), c.configures ? 1u : 0u);
        if (c.configures) {
            EXPECT_EQ(configured[0].configuration.width, 120u);
            EXPECT_EQ(configured[0].configuration.height, 80u);
        }
        EXPECT_EQ(context->surface == before, c.status != S::Lost);
    }
    // Kept out of the table because this status is the one that must come back as an error.
    gpu::recording::queue_surface_statuses(context->surface, {S::Validation});
    auto failed = acquire_frame(*context, window);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), SURFACE_VALIDATION_ERROR);
}

/// Blue below, red above the middle of the target: shows whether the window is upright.
const char* UPRIGHT_SHADER = R"(
const CORNERS = array<vec2<f32>, 6>(vec2<f32>(-1.0, 0.0), vec2<f32>(1.0, 0.0), vec2<f32>(1.0, 1.0),
                                    vec2<f32>(-1.0, 0.0), vec2<f32>(1.0, 1.0), vec2<f32>(-1.0, 1.0));
@vertex
fn vs(@builtin(vertex_index) i: u32) -> @builtin(position) vec4<f32> {
    return vec4<f32>(CORNERS[i], 0.0, 1.0);
}
@fragment
fn fs() -> @location(0) vec4<f32> {
    return vec4<f32>(1.0, 0.0, 0.0, 1.0);
}
)";

// Clears the target to blue, then covers its upper half with red. Clip space has y pointing up, so
// the quad from y 0 to 1 is the top of the picture, and a flipped image would show blue there.
void draw_upright(const GpuContext& context, const gpu::Texture& target) {
    auto module = context.device.create_shader_module({"upright shader", UPRIGHT_SHADER}).value();
    gpu::RenderPipelineDescriptor d;
    d.label = "upright pipeline";
    d.layout = context.device.create_pipeline_layout({"upright layout", {}});
    d.vertex = {module, "vs", {}};
    // The pipeline's colour format must equal that of the view it draws into, so it is taken from
    // the target.
    d.fragment = gpu::FragmentState{module, "fs", {{target.format()}}};
    auto pipeline = context.device.create_render_pipeline(d).value();
    gpu::CommandEncoder encoder = context.device.create_command_encoder({"frame"});
    {
        // The inner block ends the pass before `finish` is called; an encoder cannot be finished
        // while a pass is open.
        gpu::RenderPassEncoder pass =
            encoder.begin_render_pass({"upright", {{target.create_view(), {}, gpu::Color{0, 0, 1, 1}}}, {}});
        pass.set_pipeline(pipeline);
        // Six vertices make two triangles. The shader looks them up by vertex index, so no vertex
        // buffer is bound.
        pass.draw(6);
    }
    context.device.queue().submit(encoder.finish());
}

unsigned long window_pixel(Display* display, const NativeWindow& native, int x, int y) {
    XSync(display, False);
    XImage* image = XGetImage(display, native.x11_window, x, y, 1, 1, AllPlanes, ZPixmap);
    // Keeps the 24 colour bits and drops the top byte, which may hold anything on a 32-bit visual.
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

TEST(GpuContextOnAWindow, TheFirstFrameReachesTheXServerUpright) {
    auto window = make_window({.title = "upright", .width = 64, .height = 48});
    ASSERT_TRUE(window);
    CapturedLog log;
    auto context = init_gpu_context(window, {.vsync = false});
    // A machine without a usable EGL device skips the test, since that says nothing about the
    // drawing.
    if (!context) GTEST_SKIP() << "no EGL device for the window: " << context.error();
    EXPECT_TRUE(gpu::is_srgb(context->surface_config.format));
    EXPECT_EQ(context->surface_config.width, 64u);
    EXPECT_EQ(context->surface_config.height, 48u);
    ASSERT_EQ(log.sink->records.size(), 1u);
    EXPECT_NE(log.sink->records[0].find("; target=rgba8unorm-srgb; present=AutoNoVsync"), std::string::npos);

    auto frame = acquire_frame(*context, window);
    // Two layers: no error, and a frame really there.
    ASSERT_TRUE(frame.has_value() && frame->has_value());
    draw_upright(*context, (*frame)->texture);
    present_frame(*context, *window, **frame);
    testing::XConnection x;
    // X counts y from the top. In a window 48 high the halves meet at 24, so 5 lies in the red
    // half and 40 in the blue one. Channels of exactly 0 and 1 are not changed by sRGB encoding,
    // so exact values can be compared.
    EXPECT_EQ(window_pixel(x.display, window->native(), 5, 5), 0xFF0000ul);   // top: red
    EXPECT_EQ(window_pixel(x.display, window->native(), 5, 40), 0x0000FFul);  // bottom: blue
}

TEST(GpuContextOnAWindow, AResizedWindowIsDrawnAtItsNewSize) {
    auto window = make_window({.title = "resize", .width = 64, .height = 48});
    ASSERT_TRUE(window);
    auto context = init_gpu_context(window, {.vsync = false});
    if (!context) GTEST_SKIP() << "no EGL device for the window: " << context.error();
    testing::XConnection x;
    // The resize goes over a separate X connection, so the window layer learns of it only through
    // its events.
    XResizeWindow(x.display, window->native().x11_window, 100, 80);
    XSync(x.display, False);
    testing::Recorder recorder;
    // Runs the loop until the Resized arrives, so SDL knows the new size before any frame is
    // acquired.
    recorder.done = testing::seen<Resized>(window->id());
    testing::run(recorder);
    // The size no longer matches: the frame is drawn, then the surface follows the window.
    bool suboptimal = false;
    // The mismatch may not be reported on the very first frame, so up to ten are tried. Each is
    // drawn and presented in full, as a suboptimal frame is still usable.
    for (int i = 0; i < 10 && !suboptimal; ++i) {
        auto frame = acquire_frame(*context, window);
        ASSERT_TRUE(frame.has_value() && frame->has_value());
        suboptimal = (*frame)->suboptimal;
        draw_upright(*context, (*frame)->texture);
        present_frame(*context, *window, **frame);
    }
    ASSERT_TRUE(suboptimal);
    // Checked after the suboptimal frame was presented: by then the surface has taken the window's
    // 100 by 80.
    EXPECT_EQ(context->surface_config.width, 100u);
    EXPECT_EQ(context->surface_config.height, 80u);
    auto frame = acquire_frame(*context, window);
    ASSERT_TRUE(frame.has_value() && frame->has_value());
    // The next frame must fit again; a surface still reported as suboptimal would be configured
    // anew on every frame.
    EXPECT_FALSE((*frame)->suboptimal);
    EXPECT_EQ((*frame)->texture.width(), 100u);
    draw_upright(*context, (*frame)->texture);
    present_frame(*context, *window, **frame);
    // x 95 lies outside the old width of 64, so these pixels exist only if the new area is drawn.
    // The halves now meet at 40, which puts 5 in red and 75 in blue.
    EXPECT_EQ(window_pixel(x.display, window->native(), 95, 5), 0xFF0000ul);
    EXPECT_EQ(window_pixel(x.display, window->native(), 95, 75), 0x0000FFul);
}

}  // namespace
}  // namespace quillon_window
