// The windowed run under Xvfb: window creation on resume, the first frame and the frames
// after it, pacing, suspension, exit, and every failure of the run that can be forced.
// Each test needs a process of its own (one event loop per process, an EGL not yet used
// for the forced GPU failure), as CTest runs them.
#include "quillon/window_runner.hpp"

#include "quillon/window_resources.hpp"
#include "quillon/window_state.hpp"
#include "window_support.hpp"

#include <quillon_input/state/input.hpp>
#include <quillon_render/extract3d.hpp>
#include <quillon_render/primitives.hpp>
#include <quillon_render/scene.hpp>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Success

#include <cstdlib>

namespace {

using namespace std::chrono_literals;
using quillon::runtime::run_window_event_loop;
using quillon::runtime::RunError;
using quillon::runtime::WindowConfig;
using quillon::runtime::WindowRunner;
using quillon::runtime::WindowState;
using quillon::runtime::testing::Driver;
using quillon::runtime::testing::engine_app;
using quillon::runtime::testing::LogCapture;
using quillon::runtime::testing::probed_game;
using quillon_core::app::App;
using quillon_render::RenderDiagnostics;
namespace w = quillon_window;

// The pixel positions in the tests below rely on this 160x90 size. Vertical sync is off so that
// the display's refresh does not hold frames back and disturb the pacing tests.
WindowConfig small_window(std::string title = "runner test") {
    WindowConfig config;
    config.title = std::move(title);
    config.width = 160;
    config.height = 90;
    config.render.vsync = false;
    return config;
}

// The count is read from the app's world, so it also carries on across several Driver runs on the
// same runner.
std::uint64_t presented(const WindowRunner& runner) {
    return runner.app.world().resource<RenderDiagnostics>().frame_count;
}

/// The instants at which the application's frames ran, kept outside the `App`.
struct FrameLog {
    // The tests use the size as a count of application frames. The log is shared because the App
    // is moved into the runner, while the test still has to read it.
    std::vector<quillon::MonotonicClock::time_point> frames;
};

// The frame driver holds its own shared_ptr copy, so the log lives at least as long as the app
// that writes to it.
App logged_app(const std::shared_ptr<FrameLog>& log) {
    return engine_app([log](App& app) -> quillon::Expected<void, RunError> {
        app.add_frame_driver([log](quillon_ecs::World&) { log->frames.push_back(quillon::MonotonicClock::now()); });
        return {};
    });
}

// Reads one pixel as 0xRRGGBB through an X connection of its own, and so sees what the server
// holds rather than what the renderer believes it drew. The window must be viewable and (x, y)
// inside it, because XGetImage otherwise raises an X error.
unsigned long window_pixel(const w::Window& window, int x, int y) {
    Display* display = XOpenDisplay(nullptr);
    XImage* image = XGetImage(display, window.native().x11_window, x, y, 1, 1, AllPlanes, ZPixmap);
    // The mask drops the top byte, which on a 32-bit visual is padding or alpha and would spoil
    // the comparison with a plain colour.
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    XCloseDisplay(display);
    return pixel;
}

TEST(WindowRunner, ResumeOpensTheWindowAndDrawsTheFirstFrameAtOnce) {
    LogCapture log;
    WindowConfig config = small_window("quillon: first frame");
    // Channels of exactly 0 or 1 come out as 0x00 or 0xFF with or without sRGB encoding, so the
    // pixel can be compared exactly.
    config.render.clear_color = {1.0f, 0.0f, 1.0f, 1.0f};
    WindowRunner runner(engine_app(), config);
    // The runner is built directly here, so the test installs the window resources itself, from
    // the same configuration and before the loop runs.
    quillon::runtime::insert_window_resources(runner.app, config);
    Driver driver(runner);
    // One presented frame is enough, since the test is about what happens up to the first one.
    driver.done = [&] { return presented(runner) >= 1; };
    driver.run();

    ASSERT_TRUE(runner.window);
    ASSERT_TRUE(runner.gpu);
    ASSERT_TRUE(runner.native_input);
    EXPECT_FALSE(runner.failure);
    EXPECT_TRUE(runner.resumed);
    EXPECT_EQ(runner.window->title(), "quillon: first frame");
    EXPECT_EQ(runner.window->inner_size(), (w::PhysicalSize{160, 90}));
    const auto& state = runner.app.world().resource<WindowState>();
    EXPECT_EQ(state.width, 160u);
    EXPECT_EQ(state.height, 90u);
    EXPECT_EQ(state.scale_factor, 1.0);
    EXPECT_FALSE(state.occluded);
    EXPECT_EQ(runner.app.world().resource<quillon::window::WindowHandle>().shared(), runner.window);
    EXPECT_EQ(log.matching("Window created: quillon: first frame (160x90 physical pixels)").size(), 1u);
    EXPECT_EQ(log.matching("INFO quillon::window: GPU: ").size(), 1u);

    // The first redraw came in the first round, before the loop ever waited.
    const std::size_t redraw = 100 + w::WindowEvent(w::RedrawRequested{}).index();
    // The driver's log holds plain indices for application events and 100 plus the index for
    // window events, so the two kinds cannot be confused.
    const std::size_t about_to_wait = w::AppEvent(w::AboutToWait{}).index();
    const auto first_redraw = std::find(driver.kinds.begin(), driver.kinds.end(), redraw);
    const auto first_wait = std::find(driver.kinds.begin(), driver.kinds.end(), about_to_wait);
    // If no redraw came at all, first_redraw is the end iterator, which is not less than
    // first_wait, so this fails in that case too.
    EXPECT_LT(first_redraw, first_wait);
    // The clear colour reached the X server.
    EXPECT_EQ(window_pixel(*runner.window, 10, 10), 0xFF00FFul);
    // This point lies near the opposite corner, so the clear has covered the surface and not just
    // its start.
    EXPECT_EQ(window_pixel(*runner.window, 150, 80), 0xFF00FFul);

    // A second Resumed while resumed changes nothing.
    const auto window = runner.window;
    // The number of queued input events is kept so that a second Resumed can be shown to add none.
    const std::size_t queued = runner.app.world().resource<quillon_input::state::Input>().frame_events().size();
    Driver again(runner);
    // Exit is requested as soon as Resumed arrives, which keeps this second run short.
    again.before = [&](w::ActiveEventLoop& loop, const w::AppEvent& event) {
        if (std::holds_alternative<w::Resumed>(event)) loop.exit();
    };
    again.run();
    EXPECT_EQ(runner.window, window);
    EXPECT_EQ(runner.app.world().resource<quillon_input::state::Input>().frame_events().size(), queued);
    EXPECT_EQ(log.matching("Window created").size(), 1u);
}

TEST(WindowRunner, TheRendererDrawsTheSpriteSceneIntoTheWindowAndServesCaptures) {
    WindowConfig config = small_window("quillon: sprites");
    config.render.clear_color = {0.0f, 0.0f, 1.0f, 1.0f};
    // A game whose frame puts one red sprite at (20, 10), 40 by 30 window pixels, into the scene.
    WindowRunner runner(engine_app([](App& app) -> quillon::Expected<void, RunError> {
                            auto& scene = app.world().resource_mut<quillon_render::RenderScene>();
                            // The texture is 2x2 opaque red in RGBA, 16 bytes in all. With a
                            // uniform colour, filtering cannot change what the pixel checks below
                            // see.
                            const auto red = scene.assets.atlas
                                                 .register_texture("red", 2, 2,
                                                                   quillon::Bytes{255, 0, 0, 255, 255, 0, 0, 255, 255,
                                                                                  0, 0, 255, 255, 0, 0, 255})
                                                 .value();
                            // The texture is registered once, while the app is built; the frame
                            // driver keeps only its handle, by value.
                            app.add_frame_driver([red](quillon_ecs::World& world) {
                                auto& frame = world.resource_mut<quillon_render::RenderScene>();
                                // The camera looks at the middle of the 160x90 window, with zoom 1
                                // and no rotation, so one world unit is one pixel and world (0, 0)
                                // is the window's top left corner.
                                frame.camera = {{80.0f, 45.0f}, 1.0f, 0.0f};
                                quillon_render::batch::SpriteDraw sprite;
                                sprite.texture = red;
                                sprite.position = {20.0f, 10.0f};
                                sprite.size = {40.0f, 30.0f};
                                // Assigning replaces the list of the previous frame. Appending
                                // would make it grow, and the diagnostics below would no longer
                                // report one sprite.
                                frame.sprites.sprites = {sprite};
                            });
                            return {};
                        }),
                        config);
    quillon::runtime::insert_window_resources(runner.app, config);
    Driver driver(runner);
    driver.done = [&] { return presented(runner) >= 2; };
    driver.run();
    ASSERT_TRUE(runner.renderer);
    EXPECT_FALSE(runner.failure);
    EXPECT_EQ(window_pixel(*runner.window, 21, 11), 0xFF0000ul);
    // The position is the sprite's top left corner, so it covers x from 20 to 59 and y from 10 to
    // 39. Pixel (59, 39) is the last one inside, and (60, 39) already shows the clear colour.
    EXPECT_EQ(window_pixel(*runner.window, 59, 39), 0xFF0000ul);
    EXPECT_EQ(window_pixel(*runner.window, 60, 39), 0x0000FFul);
    EXPECT_EQ(window_pixel(*runner.window, 150, 80), 0x0000FFul);
    EXPECT_EQ(runner.app.world().resource<RenderDiagnostics>().sprites, 1u);

    // A capture request is served by the next presented frame at the window's size.
    runner.app.world().resource_mut<quillon_render::FrameCapture>().requested = true;
    // The count is taken after the request was set, so the capture run ends only once a later
    // frame has been presented.
    const std::uint64_t before = presented(runner);
    Driver capture(runner);
    capture.done = [&] { return presented(runner) > before; };
    capture.run();
    const auto& taken = runner.app.world().resource<quillon_render::FrameCapture>();
    // Serving a capture clears the request, so one request gives one image.
    EXPECT_FALSE(taken.requested);
    ASSERT_TRUE(taken.image);
    EXPECT_EQ(taken.image->width, 160u);
    EXPECT_EQ(taken.image->height, 90u);
    // The image has 4 bytes per pixel, with rows following each other without padding. Row 11,
    // column 21 starts at byte (11 * 160 + 21) * 4 = 7124, the same point that was read from the
    // window above.
    const std::size_t at = (std::size_t(11) * 160 + 21) * 4;
    EXPECT_EQ((std::array{taken.image->pixels[at], taken.image->pixels[at + 1], taken.image->pixels[at + 2]}),
              (std::array<std::uint8_t, 3>{255, 0, 0}));
}

TEST(WindowRunner, TheRendererDrawsALitThreeDimensionalSceneIntoTheWindow) {
    WindowConfig config = small_window("quillon: 3d");
    config.render.clear_color = {0.0f, 0.0f, 1.0f, 1.0f};
    // The shadow map is kept at a single texel, since the test has no object that casts a shadow
    // on another.
    config.render.shadow_resolution = 1;
    // A game with a camera, a sun facing the camera and a 2-unit cube 5 units away, whose
    // frame extracts the 3D snapshot from the world.
    WindowRunner runner(
        engine_app([](App& app) -> quillon::Expected<void, RunError> {
            using namespace quillon_render::mesh3d;
            auto& scene = app.world().resource_mut<quillon_render::RenderScene>();
            auto cube = build_primitive_mesh(defs::Mesh3dDef{.source = defs::primitive::Cuboid{{2, 2, 2}}}).value();
            // The mesh is stored under DefId 1, the id the visual spawned below refers to. The two
            // must agree for the cube to be found.
            scene.assets.meshes[quillon_defs::DefId{1}] =
                quillon_render::assets::intern_mesh(scene.assets.mesh_cache, std::move(cube.vertices),
                                                    std::move(cube.indices))
                    .value();
            quillon_ecs::World& world = app.world();
            // The camera stands on the z axis at 5 and looks at the origin, so the cube's front
            // face at z = 1 fills the middle of the window and leaves the corners free.
            world.spawn(ecs::ActiveCamera3d{}, Camera3d{Perspective{}, {0, 0, 5}, {0, 0, 0}, {0, 1, 0}});
            // The light travels along negative z and meets the face towards the camera head on.
            // With no ambient light, the white expected in the middle can only come from the sun.
            Lighting3d sun;
            sun.sun_direction = {0, 0, -1};
            sun.sun_intensity = 1.0f;
            sun.sun_color = {1, 1, 1};
            sun.ambient = {0, 0, 0};
            world.spawn(sun);
            world.spawn(ecs::Mesh3dVisual{.mesh = quillon_defs::DefRef{quillon_defs::DefId{1}, "test:cube"}},
                        math::Transform3d{});
            // The extraction runs inside the frame, so each frame draws a snapshot of the world as
            // it is then.
            app.add_frame_driver([](quillon_ecs::World& world) {
                quillon_render::with_render_scene(world, [](quillon_ecs::World& w, quillon_render::RenderScene& s) {
                    // ASSERT_TRUE returns from the enclosing function when it fails, so it needs a
                    // lambda that returns void. It leaves only this lambda, and the frame goes on.
                    ASSERT_TRUE(ecs::collect_mesh3d(w, s));
                });
            });
            return {};
        }),
        config);
    quillon::runtime::insert_window_resources(runner.app, config);
    Driver driver(runner);
    driver.done = [&] { return presented(runner) >= 2; };
    driver.run();
    ASSERT_TRUE(runner.renderer);
    EXPECT_FALSE(runner.failure);
    EXPECT_EQ(window_pixel(*runner.window, 80, 45), 0xFFFFFFul);
    // Two opposite corners keep the clear colour, which shows that the cube neither fills the
    // window nor sits off to one side.
    EXPECT_EQ(window_pixel(*runner.window, 2, 2), 0x0000FFul);
    EXPECT_EQ(window_pixel(*runner.window, 157, 87), 0x0000FFul);
    const auto& diagnostics = runner.app.world().resource<RenderDiagnostics>();
    EXPECT_EQ(diagnostics.mesh3d_counters, (std::array<std::uint32_t, 4>{1, 0, 1, 1}));
    EXPECT_EQ(diagnostics.mesh3d_instance_count, 1u);
}

TEST(WindowRunner, FramesAreSpacedByTheFrameIntervalWithoutSpinning) {
    auto frames = std::make_shared<FrameLog>();
    WindowConfig config = small_window();
    // Without vertical sync, this interval is what spaces the frames, so the distances measured
    // below are the runner's own doing.
    config.frame_interval = quillon_core::Duration::from_millis(40);
    WindowRunner runner(logged_app(frames), config);
    Driver driver(runner);
    // The frames the runner paced itself, by the instant each redraw started. A resize or
    // an occlusion change restarts the pacing and an expose asks for a redraw at once (both
    // by design, and late on a loaded machine), so a frame after either is not compared.
    struct PacedFrame {
        quillon::MonotonicClock::time_point started;
        // Set when the interval before this frame says nothing about pacing, because a resize, an
        // occlusion change or an early redraw came in between.
        bool follows_restart = false;
    };
    std::vector<PacedFrame> paced;
    // Starts as true because the first frame has no earlier one to be measured against.
    bool restarted = true;
    bool early_redraw = false;
    std::uint64_t drawn = 0;
    int waits = 0;
    // This has to look at next_frame before the runner handles the redraw, since drawing the frame
    // moves the deadline on.
    driver.before = [&](w::ActiveEventLoop&, const w::AppEvent& event) {
        const auto* message = std::get_if<w::WindowMessage>(&event);
        if (message == nullptr) return;
        if (std::holds_alternative<w::Resized>(message->event) || std::holds_alternative<w::Occluded>(message->event))
            restarted = true;
        if (std::holds_alternative<w::RedrawRequested>(message->event))
            early_redraw = quillon::MonotonicClock::now() < runner.next_frame;
    };
    driver.after = [&](w::ActiveEventLoop&, const w::AppEvent& event) {
        if (std::holds_alternative<w::AboutToWait>(event)) ++waits;
        const auto* message = std::get_if<w::WindowMessage>(&event);
        if (message == nullptr || !std::holds_alternative<w::RedrawRequested>(message->event)) return;
        // A redraw that presented nothing is no frame. Recording it would repeat the previous
        // start time and give a distance of zero.
        if (presented(runner) == drawn) return;
        drawn = presented(runner);
        // A frame drawn before its deadline was asked for by an expose and is left out. The start
        // time is the runner's own frame clock, so the time spent drawing does not enter the
        // distance.
        if (!early_redraw) paced.push_back({*runner.frame_clock.last, restarted});
        // After an early redraw the next frame is marked too, because its neighbour in the list
        // would be the frame before the one left out.
        restarted = early_redraw;
    };
    driver.done = [&] { return frames->frames.size() >= 6; };
    driver.run();
    ASSERT_GE(frames->frames.size(), 6u);
    int compared = 0;
    for (std::size_t i = 1; i < paced.size(); ++i) {
        if (paced[i].follows_restart) continue;
        EXPECT_GE(paced[i].started - paced[i - 1].started, 40ms) << "frame " << i;
        ++compared;
    }
    // Guards against an empty success: if restarts had excluded nearly all frames, the loop above
    // would have checked nothing.
    EXPECT_GE(compared, 3);
    // A few rounds per frame (the driver itself wakes every 20 ms, and a loaded machine
    // delivers more window events), not the thousands a spinning loop would make.
    EXPECT_LT(waits, 6 * 40);
    // Each run of the application's frame led to one presented frame, so none was simulated
    // without being shown.
    EXPECT_EQ(presented(runner), frames->frames.size());
}

TEST(WindowRunner, AOneNanosecondIntervalDrawsFramesBackToBack) {
    auto frames = std::make_shared<FrameLog>();
    WindowConfig config = small_window();
    // After one nanosecond the next deadline has passed before the loop comes round again, so the
    // runner should find a frame due each time and not sleep.
    config.frame_interval = quillon_core::Duration::from_nanos(1);
    WindowRunner runner(logged_app(frames), config);
    Driver driver(runner);
    int waits = 0;
    driver.after = [&](w::ActiveEventLoop&, const w::AppEvent& event) {
        if (std::holds_alternative<w::AboutToWait>(event)) ++waits;
    };
    driver.done = [&] { return frames->frames.size() >= 30; };
    driver.run();
    // Every round finds the frame due.
    EXPECT_LE(waits, static_cast<int>(frames->frames.size()) + 1);
}

TEST(WindowRunner, SuspensionStopsFramesAndResumingStartsAFreshFrameClock) {
    auto frames = std::make_shared<FrameLog>();
    WindowRunner runner(logged_app(frames), small_window());
    {
        // The first driver ends with this block, so its callbacks are gone before a second one is
        // attached to the same runner.
        Driver driver(runner);
        driver.done = [&] { return frames->frames.size() >= 2; };
        driver.run();
    }
    ASSERT_TRUE(runner.resumed);
    std::optional<w::ControlFlow> flow_while_suspended;
    std::size_t frames_while_suspended = 0;
    Driver driver(runner);
    // Counts AboutToWait rounds: suspend in round 0, stay suspended through rounds 1 to 4, and
    // resume in round 5.
    int step = 0;
    driver.after = [&](w::ActiveEventLoop& loop, const w::AppEvent& event) {
        if (!std::holds_alternative<w::AboutToWait>(event)) return;
        if (step == 0) {
            // The event is handed to the runner by the test, with the real loop, so the suspension
            // comes at a known point between frames.
            runner.handle(loop, w::Suspended{});
            EXPECT_FALSE(runner.resumed);
            EXPECT_FALSE(runner.native_input->focused);
            // With the clock emptied, the next frame has no earlier instant to measure from, which
            // is why its frame time is zero.
            EXPECT_FALSE(runner.frame_clock.last.has_value());
            frames_while_suspended = frames->frames.size();
            // The runner chooses the control flow in its AboutToWait handling, so that is called
            // once more and the result read straight away.
            runner.handle(loop, w::AboutToWait{});
            flow_while_suspended = loop.control_flow();
        } else if (step == 5) {
            // The rounds in between came and went without a frame, so being woken does not by
            // itself draw one while suspended.
            EXPECT_EQ(frames->frames.size(), frames_while_suspended);
            runner.handle(loop, w::Resumed{});
            EXPECT_TRUE(runner.resumed);
            EXPECT_FALSE(runner.frame_clock.last.has_value());
        }
        ++step;
    };
    // The run stops at the new frame because only the first one after resuming has a zero frame
    // time; later ones measure a real distance.
    driver.done = [&] { return step > 5 && frames->frames.size() > frames_while_suspended; };
    driver.run();
    ASSERT_TRUE(flow_while_suspended.has_value());
    // Wait means sleeping until an event arrives. A deadline here would keep waking a suspended
    // program for nothing.
    EXPECT_EQ(flow_while_suspended->kind, w::ControlFlow::Kind::Wait);
    // The frame after resuming saw a zero frame time: the suspension is not caught up.
    EXPECT_EQ(runner.app.world().resource<quillon_core::time::FrameTime>().delta, quillon_core::Duration::zero());
}

TEST(WindowRunner, AnOccludedWindowWaitsWithoutADeadline) {
    WindowRunner runner(engine_app(), small_window());
    Driver driver(runner);
    std::optional<w::ControlFlow> flow;
    driver.after = [&](w::ActiveEventLoop& loop, const w::AppEvent& event) {
        // Rounds before the window exists are skipped, because the runner has no frames to give
        // then for a different reason.
        if (!std::holds_alternative<w::AboutToWait>(event) || !runner.window) return;
        if (!flow) {
            // The flag is set in the world directly, which is enough to make wants_frames() turn
            // false without the X server having to hide the window.
            runner.app.world().resource_mut<WindowState>().occluded = true;
            EXPECT_FALSE(runner.wants_frames());
            runner.handle(loop, w::AboutToWait{});
            flow = loop.control_flow();
            // The exit request still ends the loop while no frames are wanted.
            runner.app.request_exit();
            runner.handle(loop, w::AboutToWait{});
        }
    };
    // No done condition is set, so the run ends only if the runner acts on the exit request made
    // above.
    driver.run();
    ASSERT_TRUE(flow.has_value());
    EXPECT_EQ(flow->kind, w::ControlFlow::Kind::Wait);
    EXPECT_TRUE(driver.kinds.back() == w::AppEvent(w::LoopExiting{}).index());
}

TEST(WindowRunner, ALostDeviceIsReplacedAndTheWorldKept) {
    LogCapture log;
    WindowRunner runner(engine_app(), small_window());
    {
        Driver driver(runner);
        driver.done = [&] { return presented(runner) >= 2; };
        driver.run();
    }
    // The old device handle is kept so that the replacement can be told from it, even after the
    // runner has dropped its own.
    const quillon_gpu::Device old_device = runner.gpu->device;
    const std::uint64_t before = presented(runner);
    const std::uint64_t tick = runner.app.world().resource<quillon_core::time::SimulationTime>().tick;
    // Only the loss itself is captured, so the message on the error stream can be compared in full
    // without other output mixed in.
    testing::internal::CaptureStderr();
    runner.gpu->device.lose_for_testing("test reset");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "GPU device lost: Unknown: test reset\n");
    Driver driver(runner);
    // Both conditions are needed: a changed device alone would not show that the new renderer can
    // draw, and a new frame alone could have come from the old device.
    driver.done = [&] { return runner.gpu->device != old_device && presented(runner) >= before + 1; };
    driver.run();
    EXPECT_EQ(log.matching("WARN quillon::window: GPU device lost; recreating the renderer").size(), 1u);
    // The flag belongs to the new GPU state and must be clear, otherwise the runner would recreate
    // the renderer again in the next round.
    EXPECT_FALSE(runner.gpu->device_lost->load());
    EXPECT_FALSE(runner.failure);
    // A rebuilt world would start again at a low tick, so a tick that has not gone back shows that
    // the simulation was carried over.
    EXPECT_GE(runner.app.world().resource<quillon_core::time::SimulationTime>().tick, tick);
}

TEST(WindowRunner, ResumingWithoutTheInputResourceStopsTheProgramNamingIt) {
    // An application built without the engine plugins has no `Input`.
    WindowRunner runner(std::move(App::create({}).value()), small_window());
    Driver driver(runner);
    try {
        driver.run();
        // Reached only if the run ended without a panic; without this line the test would then
        // pass silently.
        ADD_FAILURE() << "no panic";
    } catch (const quillon::Panic& panic) {
        EXPECT_EQ(std::string(panic.what()), "Resource does not exist: quillon_input::state::Input");
    }
}

TEST(WindowRunner, FailuresAreLoggedAndTheLastOneKept) {
    LogCapture log;
    WindowRunner runner(engine_app(), small_window());
    // Each failure is written to the log when it happens, but the runner has room for one, so the
    // second replaces the first. The log is thus the only place where both can be found.
    runner.fail(RunError(RunError::Window{"first"}));
    runner.fail(RunError(RunError::Render{"second"}));
    ASSERT_TRUE(runner.failure);
    EXPECT_EQ(runner.failure->display(), "renderer: second");
    EXPECT_EQ(log.matching("ERROR quillon::window: window: first").size(), 1u);
    EXPECT_EQ(log.matching("ERROR quillon::window: renderer: second").size(), 1u);
}

TEST(RunWindowEventLoop, RunsUntilTheWorldAsksToExitAndRefusesASecondLoop) {
    auto frames = std::make_shared<FrameLog>();
    auto [game, probe] = probed_game([frames](App& app) -> quillon::Expected<void, RunError> {
        app.add_frame_driver([frames](quillon_ecs::World& world) {
            frames->frames.push_back(quillon::MonotonicClock::now());
            // The exit is requested from within the third frame. That frame is still completed,
            // and exactly three in the log show that no fourth was started.
            if (frames->frames.size() == 3) world.resource_mut<quillon_core::app::ExitRequested>().value = true;
        });
        return {};
    });
    auto ran = run_window_event_loop(std::move(game), small_window());
    ASSERT_TRUE(ran.has_value()) << ran.error().display();
    EXPECT_EQ(frames->frames.size(), 3u);
    // The game has been let go by the time the call returns, not at the end of the process.
    EXPECT_TRUE(probe->released);

    auto [second, second_probe] = probed_game();
    // One process can have only one event loop, even after the first has ended, so the second call
    // comes back with an error instead of running.
    auto refused = run_window_event_loop(std::move(second), small_window());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(), "event loop: an event loop was already created in this process");
    EXPECT_EQ(second_probe->builds, 1);  // the App is built before the loop is made
}

TEST(RunWindowEventLoop, ConfigurationFailuresComeBeforeTheWindow) {
    auto [game, probe] = probed_game();
    WindowConfig config = small_window();
    config.width = 0;
    auto refused = run_window_event_loop(std::move(game), config);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(), "engine configuration: initial window dimensions must be nonzero");
    // The size is checked before the game is built, so a bad configuration costs no start-up work.
    EXPECT_EQ(probe->builds, 0);
}

TEST(RunWindowEventLoop, AWindowTheSystemRefusesEndsTheRun) {
    auto [game, probe] = probed_game();
    WindowConfig config = small_window();
    // The width is nonzero and so passes the configuration check of the previous test. The refusal
    // comes later, from creating the window, which is why the text starts with "window" here.
    config.width = 2'000'000'000;
    auto refused = run_window_event_loop(std::move(game), config);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(), "window: window size is too large");
}

TEST(RunWindowEventLoop, AGpuThatCannotStartEndsTheRun) {
    // No EGL vendor library can be found: the GPU layer's start-up fails (this test needs a
    // process that has not used EGL yet, as CTest gives it).
    setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/quillon-test-egl.json", 1);
    // The directory list is redirected as well as the file list, so that neither way of finding a
    // vendor library leads to one.
    setenv("__EGL_VENDOR_LIBRARY_DIRS", "/nonexistent", 1);
    LogCapture log;
    auto [game, probe] = probed_game();
    auto refused = run_window_event_loop(std::move(game), small_window());
    ASSERT_FALSE(refused.has_value());
    // rfind with start position 0 tests for a prefix. The rest of the text comes from the GPU
    // layer and is not pinned here.
    EXPECT_EQ(refused.error().display().rfind("renderer: ", 0), 0u) << refused.error().display();
    // The line naming the GPU belongs to a successful start, so it must be absent; the failure is
    // logged exactly once and also returned.
    EXPECT_TRUE(log.matching("GPU: ").empty());
    EXPECT_EQ(log.matching("ERROR quillon::window: renderer: ").size(), 1u);
}

// The suite has a name of its own because it needs the opposite of the others: no display at all,
// set up before the process first touches the window library.
TEST(RunWindowEventLoopWithoutDisplay, FailsWithTheWindowLibrarysText) {
    unsetenv("DISPLAY");
    // A driver forced through this variable could start without any display, and the failure would
    // not occur.
    unsetenv("SDL_VIDEODRIVER");
    // A name with no socket behind it is set rather than unsetting the variable, since a Wayland
    // client without one falls back to the default socket name and might find a running
    // compositor.
    setenv("WAYLAND_DISPLAY", "quillon-test-no-such-display", 1);
    auto [game, probe] = probed_game();
    auto refused = run_window_event_loop(std::move(game), small_window());
    ASSERT_FALSE(refused.has_value());
    ASSERT_TRUE(std::holds_alternative<RunError::EventLoop>(refused.error().value()));
    // The library's own text is not fixed, so the test asks only that something follows the
    // prefix.
    EXPECT_GT(refused.error().display().size(), std::string("event loop: ").size());
    EXPECT_EQ(refused.error().display().rfind("event loop: ", 0), 0u);
    // The game is released on this early failure as well, so a caller need not clean up after an
    // error.
    EXPECT_TRUE(probe->released);
}

}  // namespace
