// The renderer frame against a scripted surface on the recording backend.

#include "quillon_render/frame.hpp"

#include "gpu_fixture.hpp"

#include <quillon_core/timings.hpp>

#include <gtest/gtest.h>

#include <deque>

namespace quillon_render::gpu {
namespace {

using namespace quillon_render::testing;
using namespace quillon_gpu;

// Skip and Fail differ in the result: Skip succeeds without a frame, Fail returns an error.
enum class Outcome { Texture, Suboptimal, Skip, Fail };

/// A surface whose acquisitions follow a script and which records what the frame asks.
class ScriptedSurface final : public FrameSurface {
public:
    explicit ScriptedSurface(Device device) : device_(std::move(device)) {}

    // An empty script means Texture, so tests of ordinary frames need not set one. The event is
    // recorded before the outcome is looked at, so skipped and failed acquisitions appear in the
    // list too.
    quillon::Expected<std::optional<AcquiredFrame>, RenderError> acquire() override {
        const Outcome next = script.empty() ? Outcome::Texture : script.front();
        if (!script.empty()) script.pop_front();
        events.push_back("acquire");
        if (next == Outcome::Skip) return std::optional<AcquiredFrame>{};
        if (next == Outcome::Fail) return quillon::unexpected(RenderError::message("surface validation error"));
        // The label is what the overlay and capture tests look for, and the format is the one the
        // fixture gives the renderer.
        Texture texture = device_.create_texture({.label = "surface texture",
                                                  .size = {width, height, 1},
                                                  .format = TextureFormat::Rgba8UnormSrgb,
                                                  .usage = TextureUsage::RenderAttachment});
        return std::optional<AcquiredFrame>{AcquiredFrame{texture, next == Outcome::Suboptimal}};
    }
    std::pair<std::uint32_t, std::uint32_t> size() const override { return {width, height}; }
    void pre_present() override { events.push_back("pre-present"); }
    void present(const AcquiredFrame&) override { events.push_back("present"); }
    void resize_to_window() override { events.push_back("resize"); }

    std::deque<Outcome> script;
    std::vector<std::string> events;
    std::uint32_t width = 40;
    std::uint32_t height = 30;

private:
    Device device_;
};

/// Records where in the frame it paints, through the surface's event list.
class Overlay final : public FrameOverlay {
public:
    explicit Overlay(ScriptedSurface& surface) : surface_(surface) {}
    void paint(const Texture& texture, quillon_ecs::World&) override {
        surface_.events.push_back("overlay " + texture.label());
    }

private:
    // Held by reference, so the surface must outlive the overlay; the test declares the overlay
    // inside its body, while the surface belongs to the fixture.
    ScriptedSurface& surface_;
};

// The order of the members matters: the renderer and the surface are built from device, so it has
// to be declared before them.
struct FrameTest : ::testing::Test {
    RenderDevice device = recording_device();
    Renderer renderer = create_renderer(device, TextureFormat::Rgba8UnormSrgb, false);
    ScriptedSurface surface{device.device};
    quillon_ecs::World world;

    // Puts in the resources that the tests read or change. The last test takes FrameCapture out
    // again to show that the frame cannot do without it.
    FrameTest() {
        world.insert_resource(RenderScene{});
        world.insert_resource(RenderDiagnostics{});
        world.insert_resource(FrameCapture{});
        world.insert_resource(quillon_core::timings::SystemTimings{});
    }

    quillon::Expected<void, RenderError> frame(FrameOverlay* overlay = nullptr) {
        return render_frame(renderer, surface, world, RenderSettings{}, overlay);
    }
    std::uint64_t frames() const { return world.resource<RenderDiagnostics>().frame_count; }
};

TEST_F(FrameTest, CountsPresentedFramesOnly) {
    // The skipped frame still succeeds but is neither presented nor counted, so the count goes 1,
    // 1, 2 and stays at 2 after the failure.
    surface.script = {Outcome::Texture, Outcome::Skip, Outcome::Texture, Outcome::Fail};
    frame().value();
    EXPECT_EQ(frames(), 1u);
    frame().value();
    EXPECT_EQ(frames(), 1u);
    frame().value();
    EXPECT_EQ(frames(), 2u);
    auto failed = frame();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().to_string(), "surface validation error");
    EXPECT_EQ(frames(), 2u);
    EXPECT_EQ(surface.events, (std::vector<std::string>{"acquire", "pre-present", "present", "acquire", "acquire",
                                                        "pre-present", "present", "acquire"}));
}

TEST_F(FrameTest, ASceneFailureIsNotPresented) {
    // A zoom of zero is rejected only once the surface texture has been acquired, hence the lone
    // "acquire" in the list.
    world.resource_mut<RenderScene>().camera.zoom = 0.0f;
    auto failed = frame();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().to_string(), "invalid camera or viewport");
    EXPECT_EQ(surface.events, (std::vector<std::string>{"acquire"}));
    // The scene has to be in the world after a failed frame too, or the next frame would find it
    // missing.
    EXPECT_TRUE(world.contains_resource<RenderScene>());
}

TEST_F(FrameTest, ASuboptimalSurfaceIsDrawnPresentedAndThenResized) {
    surface.script = {Outcome::Suboptimal};
    frame().value();
    // The resize comes last, because the acquired texture is still in use until it has been
    // presented.
    EXPECT_EQ(surface.events, (std::vector<std::string>{"acquire", "pre-present", "present", "resize"}));
    EXPECT_EQ(frames(), 1u);
}

TEST_F(FrameTest, ARequestedCaptureIsServedAfterThePresent) {
    world.resource_mut<FrameCapture>().requested = true;
    recording::Log& log = recording::log_of(device.device);
    // Drops what creating the renderer recorded, so the passes counted below are those of the
    // frames alone.
    log.clear();
    frame().value();
    const FrameCapture& capture = world.resource<FrameCapture>();
    EXPECT_FALSE(capture.requested);
    ASSERT_TRUE(capture.image);
    EXPECT_EQ(capture.image->width, 40u);
    EXPECT_EQ(capture.image->height, 30u);
    const auto passes = log.render_passes();
    ASSERT_EQ(passes.size(), 2u);  // the window's frame, then the capture's
    EXPECT_EQ(passes[0].color_attachments[0].texture.label, "surface texture");
    EXPECT_EQ(passes[1].color_attachments[0].texture.label, "frame capture");
    frame().value();
    // The log is not cleared between the two frames: two passes from the first and one from the
    // second make three, so the request was served only once.
    EXPECT_EQ(log.render_passes().size(), 3u);  // no second capture
}

TEST_F(FrameTest, TheOverlayPaintsOverTheSceneBeforeThePresent) {
    Overlay overlay(surface);
    frame(&overlay).value();
    EXPECT_EQ(surface.events,
              (std::vector<std::string>{"acquire", "overlay surface texture", "pre-present", "present"}));
}

TEST_F(FrameTest, WithoutAnOverlayScheduleTimingIsSwitchedOffOnce) {
    world.resource_mut<quillon_core::timings::SystemTimings>().enabled = true;
    frame().value();
    EXPECT_FALSE(world.resource<quillon_core::timings::SystemTimings>().enabled);
    const auto ticks = world.resource_ticks<quillon_core::timings::SystemTimings>();
    // Moves on to a new tick, so that any write by the second frame, even of the same value, would
    // change the recorded ticks.
    world.increment_change_tick();
    frame().value();
    EXPECT_EQ(world.resource_ticks<quillon_core::timings::SystemTimings>(), ticks);  // unchanged value, no write
}

TEST_F(FrameTest, MissingResourcesAreBrokenInvariants) {
    world.remove_resource<FrameCapture>();
    EXPECT_THROW(static_cast<void>(frame()), quillon::Panic);
    // The panic comes before the surface is asked for a texture, so no acquired frame is left
    // unpresented.
    EXPECT_TRUE(surface.events.empty());
}

}  // namespace
}  // namespace quillon_render::gpu
