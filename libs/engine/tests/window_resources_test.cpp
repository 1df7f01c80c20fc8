// The window-side resources: what `insert_window_resources` installs, the pixel frame's
// place in the window, and the main-thread rule of the window handle.
#include "quillon/window_resources.hpp"

#include "test_app.hpp"

#include <quillon_core/timings.hpp>
#include <quillon_render/camera.hpp>

#include <gtest/gtest.h>

#include <thread>

namespace {

using quillon::runtime::insert_window_resources;
using quillon::runtime::pixel_viewport;
using quillon::runtime::PointerMapping;
using quillon::runtime::virtual_pixel_size;
using quillon::runtime::WindowConfig;
using quillon::runtime::WindowSettings;
using quillon_core::app::App;
using quillon_render::camera::VirtualResolution;
using quillon_window::PhysicalSize;

using quillon::testing::make_app;

TEST(PixelViewport, CentresTheFrameAtTheLargestWholeScale) {
    // The mapping holds the active flag, the x and y offsets, and the scale. For a 320x180 frame
    // in a 1000x700 window, 1000 / 320 and 700 / 180 both round down to 3, the frame covers
    // 960x540, and the offsets are (1000 - 960) / 2 = 20 and (700 - 540) / 2 = 80. The scale does
    // not fall below 1, so a window smaller than the frame gets negative offsets: (200 - 320) / 2
    // = -60.
    struct Case {
        std::pair<std::uint32_t, std::uint32_t> pixel;
        PhysicalSize window;
        PointerMapping mapping;
    };
    const Case cases[] = {
        {{320, 180}, {1280, 720}, {true, 0, 0, 4}},
        {{320, 180}, {1000, 700}, {true, 20, 80, 3}},
        {{320, 180}, {1000, 600}, {true, 20, 30, 3}},
        {{320, 180}, {200, 100}, {true, -60, -40, 1}},
        {{320, 180}, {300, 150}, {true, -10, -15, 1}},
        {{0, 0}, {4, 2}, {true, 1, 0, 2}},  // a zero size counts as 1 by 1
        {{320, 180}, {0, 0}, {true, -160, -90, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(pixel_viewport(c.pixel, c.window), c.mapping) << c.window.width;
    // Without a pixel frame the result is the default mapping, which is inactive whatever the
    // window's size.
    EXPECT_EQ(pixel_viewport(std::nullopt, {1280, 720}), PointerMapping{});
    EXPECT_FALSE(pixel_viewport(std::nullopt, {1280, 720}).active);
}

TEST(WindowResources, InsertReplacesTheGamesValuesWithTheConfiguration) {
    App app = make_app();
    // The values set here stand for ones the game installed itself. The sample count of 8 and the
    // 10x10 resolution differ from what the configuration gives, so a value left in place would
    // show.
    app.world().insert_resource(WindowSettings{8, true, false});
    app.world().insert_resource(VirtualResolution{1, 10, 10, 5, {1, 1}});
    WindowConfig config;
    config.render.msaa = 4;
    config.render.vsync = false;
    config.fullscreen = true;
    insert_window_resources(app, config);
    EXPECT_EQ(app.world().resource<WindowSettings>(), (WindowSettings{4, true, false}));
    // No pixel resolution is configured yet, so the game's own one is reset to the default and not
    // kept.
    EXPECT_EQ(app.world().resource<VirtualResolution>(), VirtualResolution{});
    EXPECT_EQ(virtual_pixel_size(app.world()), std::nullopt);

    config.render.pixel_resolution = std::pair{320u, 180u};
    // A second call is allowed and replaces what the first installed.
    insert_window_resources(app, config);
    EXPECT_EQ(app.world().resource<VirtualResolution>(), (VirtualResolution{1, 320, 180, 1, {0, 0}}));
    EXPECT_EQ(virtual_pixel_size(app.world()), (std::pair{320u, 180u}));
}

TEST(WindowResources, InsertGivesTheAppItsTimingClock) {
    App app = make_app();
    // Timing is switched on, but a new app has no clock to measure with, so the first run of the
    // schedule is not counted. Only after insert_window_resources does a run raise the count, from
    // 0 to 1.
    app.world().resource_mut<quillon_core::timings::SystemTimings>().enabled = true;
    const std::size_t update = App::index_of(quillon_core::app::CoreSchedule::Update);
    app.run_schedule(quillon_core::app::CoreSchedule::Update);
    EXPECT_EQ(app.world().resource<quillon_core::timings::SystemTimings>().stages[update].runs, 0u);
    insert_window_resources(app, WindowConfig{});
    app.run_schedule(quillon_core::app::CoreSchedule::Update);
    EXPECT_EQ(app.world().resource<quillon_core::timings::SystemTimings>().stages[update].runs, 1u);
}

TEST(WindowHandle, RefusesOtherThreads) {
    // A null window is enough, because only the thread check is tested. The handle is made on the
    // test's main thread, where shared() must not throw.
    const quillon::window::WindowHandle handle(nullptr);
    EXPECT_NO_THROW((void)handle.shared());
    // A plain bool will do: the other thread writes it before join() returns, and it is read only
    // after that.
    bool refused = false;
    std::thread([&] {
        // The panic has to be caught inside the thread, since an exception that leaves a thread's
        // function ends the process through std::terminate.
        try {
            (void)handle.shared();
        } catch (const quillon::Panic& panic) {
            refused = std::string(panic.what()) == "quillon::window::WindowHandle may only be used on the main thread";
        }
    }).join();
    EXPECT_TRUE(refused);
}

}  // namespace
