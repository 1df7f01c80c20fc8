// The OpenGL ES backend presenting to a real X11 window (run under Xvfb).

#include "quillon_gpu/gpu.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
// Xlib's macros collide with the GPU layer's names.
#undef Success
#undef None

namespace quillon_gpu {
namespace {

using namespace quillon_gpu::testing;

// Each test gets its own fixture object, and so its own X connection, 64x48 window and device. The
// handles are built in a fixed order: window, surface, adapter chosen for that surface, then
// device.
class WindowSurface : public ::testing::Test {
protected:
    // A failed assertion or a skip leaves only this method. GoogleTest then leaves out the test
    // body but still runs TearDown, which therefore has to cope with a half-built fixture.
    void SetUp() override {
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr) << "no X display (run this test through xvfb-run)";
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 64, 48, 0, 0, 0);
        XMapWindow(display_, window_);
        // Xlib buffers requests, so this waits until the server has handled the create and map
        // calls before the GPU layer is handed the window.
        XSync(display_, False);
        instance_ = create_instance();
        auto surface = instance_.create_surface(X11Window{display_, window_});
        ASSERT_TRUE(surface.has_value()) << surface.error().message;
        surface_ = *surface;
        // Passing the surface limits the choice to adapters that can present to it. Finding none
        // skips the test, while a missing display or surface fails it.
        auto adapter = instance_.request_adapter({.compatible_surface = &surface_});
        if (!adapter) GTEST_SKIP() << "no EGL device for the window: " << adapter.error().message;
        adapter_ = *adapter;
        device_ = adapter_.request_device({"quillon 2D", Limits::downlevel_webgl2()}).value();
    }
    // The surface and device handles are dropped first, because the surface was made from the
    // window and connection closed below. The display is null when XOpenDisplay failed.
    void TearDown() override {
        surface_ = {};
        device_ = {};
        if (display_) {
            XDestroyWindow(display_, window_);
            XCloseDisplay(display_);
        }
    }

    SurfaceConfiguration srgb_configuration(std::uint32_t w, std::uint32_t h) {
        SurfaceConfiguration c = surface_.default_configuration(adapter_, w, h).value();
        // Takes the first sRGB format and also allows views in its non-sRGB twin. If the surface
        // offers no sRGB format, the default configuration is returned as it is.
        for (TextureFormat f : surface_.capabilities(adapter_).formats)
            if (is_srgb(f)) {
                c.format = f;
                c.view_formats = {remove_srgb(f)};
                break;
            }
        return c;
    }

    /// Blue below, red above the middle: shows whether the window is upright.
    void draw_frame(const Texture& texture) {
        SolidPipeline solid = solid_pipeline(device_, texture.format());
        BindGroup g = solid_params(device_, solid, {1, 0, 0, 1, -1, 0, 1, 1, 0, 0, 0, 0});
        CommandEncoder encoder = device_.create_command_encoder({"frame"});
        {
            // The pass has no explicit end call, so the inner block destroys it before finish() is
            // called on the encoder.
            RenderPassEncoder pass =
                encoder.begin_render_pass({"sprites", {{texture.create_view(), {}, Color{0, 0, 1, 1}}}, {}});
            pass.set_pipeline(solid.pipeline);
            pass.set_bind_group(0, g);
            pass.draw(6);
        }
        device_.queue().submit(encoder.finish());
    }

    // The point must lie inside the window, or XGetImage fails. The mask keeps the low 24 bits, so
    // an unused or alpha byte above them cannot upset the comparison.
    unsigned long window_pixel(int x, int y) {
        XSync(display_, False);
        XImage* image = XGetImage(display_, window_, x, y, 1, 1, AllPlanes, ZPixmap);
        unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return p;
    }

    Display* display_ = nullptr;
    ::Window window_ = 0;
    Instance instance_;
    Surface surface_;
    Adapter adapter_;
    Device device_;
};

TEST_F(WindowSurface, PresentsAnUprightSrgbFrame) {
    SurfaceCapabilities caps = surface_.capabilities(adapter_);
    ASSERT_FALSE(caps.formats.empty());
    EXPECT_TRUE(is_srgb(caps.formats.front()));
    EXPECT_EQ(caps.present_modes.front(), PresentMode::Fifo);
    SurfaceConfiguration c = srgb_configuration(64, 48);
    c.present_mode = PresentMode::AutoNoVsync;
    surface_.configure(device_, c);
    SurfaceTexture st = surface_.current_texture();
    ASSERT_EQ(st.status, SurfaceStatus::Success);
    EXPECT_EQ(st.texture.width(), 64u);
    EXPECT_EQ(st.texture.format(), c.format);
    draw_frame(st.texture);
    surface_.present();
    // X counts y from the top, so in a 48-pixel window y 5 is in the upper half and y 40 in the
    // lower. A flipped image would swap the two colours.
    EXPECT_EQ(window_pixel(5, 5), 0xFF0000ul);   // top: red
    EXPECT_EQ(window_pixel(5, 40), 0x0000FFul);  // bottom: blue
}

TEST_F(WindowSurface, ResizedWindowIsSuboptimalUntilReconfigured) {
    surface_.configure(device_, srgb_configuration(64, 48));
    XResizeWindow(display_, window_, 96, 72);
    XSync(display_, False);
    SurfaceStatus status = SurfaceStatus::Success;
    // The resize may not show up in the first acquired frame, so up to 20 frames are drawn and
    // presented until the status changes. Without the bound, a change that is never reported would
    // hang the test.
    for (int frame = 0; frame < 20 && status == SurfaceStatus::Success; ++frame) {
        SurfaceTexture st = surface_.current_texture();
        status = st.status;
        draw_frame(st.texture);
        surface_.present();
    }
    EXPECT_EQ(status, SurfaceStatus::Suboptimal);
    surface_.configure(device_, srgb_configuration(96, 72));
    SurfaceTexture st = surface_.current_texture();
    EXPECT_EQ(st.status, SurfaceStatus::Success);
    draw_frame(st.texture);
    surface_.present();
    // The point (90, 70) lies outside the old 64x48 area, so blue here shows that the new size
    // reached the window.
    EXPECT_EQ(window_pixel(90, 70), 0x0000FFul);
}

}  // namespace
}  // namespace quillon_gpu
