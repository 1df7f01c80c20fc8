// The windowed run's window events under Xvfb: input sent through XTest reaching `Input`
// in order, window changes reaching `WindowState` and the surface, closing, and the live
// window settings applied after each frame.
#include "window_events.hpp"

#include "quillon/window_resources.hpp"
#include "quillon/window_state.hpp"
#include "window_support.hpp"

#include <quillon/plugins/input_plugin.hpp>
#include <quillon_debug/console.hpp>
#include <quillon_debug/resources.hpp>
#include <quillon_input/pointer_capture.hpp>
#include <quillon_input/state/input.hpp>
#include <quillon_render/camera.hpp>
#include <quillon_render/scene.hpp>

#include <gtest/gtest.h>

#include <thread>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef None
#undef Success

namespace {

using namespace std::chrono_literals;
using quillon::runtime::FULLSCREEN_ATTEMPTS;
using quillon::runtime::handle_window_event;
using quillon::runtime::insert_window_resources;
using quillon::runtime::RunError;
using quillon::runtime::track_fullscreen;
using quillon::runtime::WindowConfig;
using quillon::runtime::WindowRunner;
using quillon::runtime::WindowSettings;
using quillon::runtime::WindowState;
using quillon::runtime::testing::Driver;
using quillon::runtime::testing::engine_app;
using quillon::runtime::testing::LogCapture;
using quillon_core::app::App;
using quillon_input::mapping::Key;
using quillon_input::mapping::MouseButton;
using quillon_render::RenderDiagnostics;
namespace in = quillon_input::state;
namespace w = quillon_window;

// Vsync is off so that the frame interval, 10 ms unless a test passes another, sets the pace and
// not the display. The 160x90 size is the basis of the viewport numbers further down.
WindowConfig small_window(quillon_core::Duration interval = quillon_core::Duration::from_millis(10)) {
    WindowConfig config;
    config.title = "events test";
    config.width = 160;
    config.height = 90;
    config.frame_interval = interval;
    config.render.vsync = false;
    return config;
}

// The frame counter is the yardstick of these tests: they note it, run the loop until it has
// grown, and so know that a whole frame has passed since a change.
std::uint64_t presented(const WindowRunner& runner) {
    return runner.app.world().resource<RenderDiagnostics>().frame_count;
}

/// A runner whose window is open and has drawn a frame.
std::unique_ptr<WindowRunner> open_runner(App app, const WindowConfig& config) {
    // The resources are inserted from the same config the runner was built with, before the loop
    // first runs. The driver here ends once a frame is counted, and callers then put a new driver
    // on the same runner, so the loop is entered more than once for one window.
    auto runner = std::make_unique<WindowRunner>(std::move(app), config);
    insert_window_resources(runner->app, config);
    Driver driver(*runner);
    driver.done = [&] { return presented(*runner) >= 1; };
    driver.run();
    return runner;
}

/// Collects every raw input event that reaches `Input`'s frame queue, before each frame
/// folds it.
struct InputLog {
    // Filled in the order of arrival and never folded, so both the kind and the sequence of events
    // can be compared.
    in::EventQueue events;
};

// Builds an app with an extra system that copies the raw events. The log is shared by pointer
// because the system lives inside the app, while the test reads the same log from outside.
App input_logging_app(const std::shared_ptr<InputLog>& log) {
    return engine_app([log](App& app) -> quillon::Expected<void, RunError> {
        app.add_systems(quillon_core::app::CoreSchedule::FrameStart,
                        quillon_ecs::system("log input",
                                            [log](quillon_ecs::World& world) {
                                                // The queue has to be copied ahead of the input
                                                // plugin's own system, which folds it; the ordering
                                                // constraint below guarantees that.
                                                for (const auto& e : world.resource<in::Input>().frame_events())
                                                    log->events.push_back(e);
                                            })
                            .in_set(quillon_core::app::FrameStartSet::Early)
                            .before(quillon_ecs::SystemName{std::string(quillon::plugins::InputPlugin::SYSTEM_NAME)}));
        return {};
    });
}

// Picks the events of one type out of the variant queue as copies, keeping their order, so that
// back() is the latest one of that type.
template <typename T>
std::vector<T> all_of(const in::EventQueue& events) {
    std::vector<T> out;
    for (const auto& e : events)
        if (const auto* t = std::get_if<T>(&e)) out.push_back(*t);
    return out;
}

TEST(WindowEvents, XTestInputReachesTheGamesInputInOrder) {
    auto log = std::make_shared<InputLog>();
    auto runner = open_runner(input_logging_app(log), small_window());
    Display* x = XOpenDisplay(nullptr);
    int left = 0, top = 0;
    ::Window child = 0;
    // XTest motion is given in screen coordinates. Translating the window's own origin to the root
    // window yields left and top, so a move to left + 40, top + 30 arrives in the window as (40,
    // 30).
    XTranslateCoordinates(x, runner->window->native().x11_window, DefaultRootWindow(x), 0, 0, &left, &top, &child);
    const auto key = [&](KeySym sym, bool down) {
        // XTest wants a keycode, which depends on the keyboard layout of the server, so it is
        // looked up from the symbol.
        XTestFakeKeyEvent(x, XKeysymToKeycode(x, sym), down ? True : False, CurrentTime);
    };
    XTestFakeMotionEvent(x, DefaultScreen(x), left + 40, top + 30, CurrentTime);
    key(XK_a, true);
    key(XK_a, false);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XTestFakeButtonEvent(x, 5, True, CurrentTime);  // one wheel step towards the user
    // X reports a wheel step as a press and release of a button. The pair gives one WheelScrolled
    // in the expected list, not two.
    XTestFakeButtonEvent(x, 5, False, CurrentTime);
    key(XK_Escape, true);
    key(XK_Escape, false);
    // Waits until the server has processed all requests before the connection is closed. The
    // events then queue up for the window until the driver runs.
    XSync(x, False);
    XCloseDisplay(x);

    Driver driver(*runner);
    // The release of Escape is sent last, so once it has been logged everything before it has been
    // too. The check for an empty list comes first because back() needs an element.
    driver.done = [&] {
        return !all_of<in::KeyInput>(log->events).empty() &&
               all_of<in::KeyInput>(log->events).back() == in::KeyInput{Key::Escape, false};
    };
    driver.run();
    std::vector<in::InputEvent> seen;
    // Focus changes are left out because their number and position are not part of what was sent.
    for (const auto& e : log->events)
        if (!std::holds_alternative<in::FocusChanged>(e)) seen.push_back(e);
    // For one key press the text comes before the key event, and a release brings no text.
    const std::vector<in::InputEvent> expected = {
        in::PointerMoved{40, 30},
        in::TextEntered{U'a'},
        in::KeyInput{Key::KeyA, true},
        in::KeyInput{Key::KeyA, false},
        in::MouseButtonInput{true, MouseButton::left()},
        in::MouseButtonInput{false, MouseButton::left()},
        in::WheelScrolled{0, -1},
        in::KeyInput{Key::Escape, true},  // types no text
        in::KeyInput{Key::Escape, false},
    };
    EXPECT_EQ(seen, expected);
}

TEST(WindowEvents, TheInspectorKeyAndTypedConsoleLinesGoToTheDebugOverlay) {
    auto log = std::make_shared<InputLog>();
    WindowConfig config = small_window();
    config.width = 640;
    config.height = 400;
    config.debug_tools = true;
    auto runner = open_runner(input_logging_app(log), config);
    quillon_ecs::World& world = runner->app.world();
    ASSERT_TRUE(world.contains_resource<quillon_debug::DebugSettings>());
    EXPECT_EQ(world.resource<quillon_debug::InspectorHotkey>().key, w::KeyCode::F3);
    // The overlay must exist and be hooked up to events, or the key presses below would have
    // nothing to swallow them.
    ASSERT_TRUE(runner->overlay && runner->overlay->has_event_adapter());

    Display* x = XOpenDisplay(nullptr);
    int left = 0, top = 0;
    ::Window child = 0;
    XTranslateCoordinates(x, runner->window->native().x11_window, DefaultRootWindow(x), 0, 0, &left, &top, &child);
    const auto tap = [&](KeySym sym) {
        XTestFakeKeyEvent(x, XKeysymToKeycode(x, sym), True, CurrentTime);
        XTestFakeKeyEvent(x, XKeysymToKeycode(x, sym), False, CurrentTime);
        // Each tap is synchronised on its own, so the server has taken the press and release
        // before the next key is sent.
        XSync(x, False);
    };
    XTestFakeMotionEvent(x, DefaultScreen(x), left + 600, top + 380, CurrentTime);
    tap(XK_F3);
    Driver shown(*runner);
    shown.done = [&] { return world.resource<quillon_debug::DebugSettings>().inspector_visible; };
    shown.run();
    EXPECT_TRUE(all_of<in::KeyInput>(log->events).empty());  // the inspector key was swallowed

    // With the console open and its input line focused, typing goes to the overlay, F3
    // included, and the line runs in the frame after it was entered.
    world.resource_mut<quillon_debug::console::DevConsole>().set_open(true);
    // Focus is asked for here but granted while frames run, so the driver waits for the overlay to
    // want the keyboard. Keys typed earlier could still reach the game.
    runner->overlay->console_ui.focus_request = true;
    Driver focused(*runner);
    focused.done = [&] { return runner->overlay->wants_keyboard(); };
    focused.run();
    // Whatever was logged up to now does not count; the checks at the end are about the typed line
    // alone.
    log->events.clear();
    // Types echo hi, then F3, then Return. F3 in the middle must neither break the line nor toggle
    // the inspector.
    for (KeySym sym : {XK_e, XK_c, XK_h, XK_o, XK_space, XK_h, XK_i, XK_F3, XK_Return}) tap(sym);
    XCloseDisplay(x);
    // The reference stays bound to the console's output while the driver runs, so the condition
    // below sees new lines as they are added.
    const auto& output = world.resource<quillon_debug::console::DevConsole>().output();
    Driver typed(*runner);
    typed.done = [&] { return !output.empty() && output.back().text == "hi"; };
    typed.run();
    // Guards the subtraction below: with fewer than two lines the unsigned index would wrap
    // around.
    ASSERT_GE(output.size(), 2u);
    EXPECT_EQ(output[output.size() - 2].text, "> echo hi");
    // The first F3 made the inspector visible, so a second one that got through as a hotkey would
    // have hidden it.
    EXPECT_TRUE(world.resource<quillon_debug::DebugSettings>().inspector_visible);
    EXPECT_TRUE(all_of<in::TextEntered>(log->events).empty());
    EXPECT_TRUE(all_of<in::KeyInput>(log->events).empty());
    EXPECT_TRUE(runner->overlay->has_renderer());  // the overlay was painted into the frames
}

TEST(WindowEvents, EventsOfAnotherWindowAreDropped) {
    auto runner = open_runner(engine_app(), small_window());
    // With capture enabled, a handler that went past the window check would have something to
    // apply, which gives the last check its meaning.
    runner->app.world().resource_mut<quillon_input::PointerCapture>().set_enabled(true);
    const WindowState before = runner->app.world().resource<WindowState>();
    Driver driver(*runner);
    // The events are handed straight to the handler on Resumed, under an id one above the real
    // window's, and the loop is then left.
    driver.before = [&](w::ActiveEventLoop& loop, const w::AppEvent& event) {
        if (!std::holds_alternative<w::Resumed>(event)) return;
        const w::WindowId other{runner->window->id().value + 1};
        handle_window_event(*runner, loop, other, w::Resized{10, 10});
        handle_window_event(*runner, loop, other, w::CloseRequested{});
        loop.exit();
    };
    driver.run();
    EXPECT_EQ(runner->app.world().resource<WindowState>(), before);
    EXPECT_FALSE(runner->app.exit_requested());
    // Not even the pointer capture ran.
    EXPECT_FALSE(runner->app.world().resource<quillon_input::PointerCapture>().applied);
}

TEST(WindowEvents, AResizeReachesTheStateAndTheSurface) {
    auto runner = open_runner(engine_app(), small_window());
    Display* x = XOpenDisplay(nullptr);
    XResizeWindow(x, runner->window->native().x11_window, 200, 120);
    XSync(x, False);
    XCloseDisplay(x);
    const std::uint64_t before = presented(*runner);
    Driver driver(*runner);
    // The new width alone is not enough: the extra frame gives the surface time to follow before
    // its size is read.
    driver.done = [&] {
        return runner->app.world().resource<WindowState>().width == 200 && presented(*runner) > before;
    };
    driver.run();
    EXPECT_EQ(runner->app.world().resource<WindowState>().height, 120u);
    EXPECT_EQ(runner->gpu->surface_config.width, 200u);
    EXPECT_EQ(runner->gpu->surface_config.height, 120u);

    // A zero size: the state follows, the surface keeps its size, the input loses focus
    // and no frame is drawn.
    const std::uint64_t drawn = presented(*runner);
    Driver zero(*runner);
    int rounds = 0;
    // The zero size is injected directly, and the loop then goes round ten times, which gives a
    // runner that still wanted frames the chance to draw one.
    zero.before = [&](w::ActiveEventLoop& loop, const w::AppEvent& event) {
        if (std::holds_alternative<w::Resumed>(event))
            handle_window_event(*runner, loop, runner->window->id(), w::Resized{0, 0});
        if (std::holds_alternative<w::AboutToWait>(event) && ++rounds == 10) loop.exit();
    };
    zero.run();
    EXPECT_EQ(runner->app.world().resource<WindowState>().width, 0u);
    EXPECT_EQ(runner->gpu->surface_config.width, 200u);
    // Losing focus and wanting no frames belong together here: the window state reports width 0
    // while the surface keeps the last usable size of 200.
    EXPECT_FALSE(runner->native_input->focused);
    EXPECT_FALSE(runner->wants_frames());
    EXPECT_EQ(presented(*runner), drawn);
}

TEST(WindowEvents, ClosingTheWindowRequestsExitWithoutAnotherFrame) {
    auto runner = open_runner(engine_app(), small_window());
    Display* x = XOpenDisplay(nullptr);
    const auto xwindow = runner->window->native().x11_window;
    // Builds the message a window manager sends when the user closes a window: a client message of
    // type WM_PROTOCOLS whose first 32 bit item is the WM_DELETE_WINDOW atom.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = xwindow;
    close.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    XSendEvent(x, xwindow, False, NoEventMask, &close);
    XSync(x, False);
    XCloseDisplay(x);
    Driver driver(*runner);
    std::uint64_t at_close = 0;
    // Records the frame count right after the close request was handled. If the request never
    // came, at_close would stay 0 and the last check would fail, as one frame has already been
    // drawn.
    driver.after = [&](w::ActiveEventLoop&, const w::AppEvent& event) {
        if (const auto* m = std::get_if<w::WindowMessage>(&event);
            m && std::holds_alternative<w::CloseRequested>(m->event))
            at_close = presented(*runner);
    };
    // No done condition is set, so the run ends through the exit that closing requests.
    driver.run();
    EXPECT_TRUE(runner->app.exit_requested());
    EXPECT_EQ(presented(*runner), at_close);
}

TEST(WindowEvents, AnExitRequestedInTheFrameSkipsItsDrawing) {
    // The frame driver asks for exit while two frames have been counted, that is during the third.
    // The count staying at 2 shows that this third frame was not drawn.
    auto runner = open_runner(engine_app([](App& app) -> quillon::Expected<void, RunError> {
                                  app.add_frame_driver([](quillon_ecs::World& world) {
                                      if (world.resource<RenderDiagnostics>().frame_count == 2)
                                          world.resource_mut<quillon_core::app::ExitRequested>().value = true;
                                  });
                                  return {};
                              }),
                              small_window());
    Driver driver(*runner);
    driver.run();  // ends through the exit request
    EXPECT_EQ(presented(*runner), 2u);
    const auto deadline = runner->next_frame;
    // The deadline is not in the future, so the abandoned frame has not scheduled another one an
    // interval ahead.
    EXPECT_LE(deadline, quillon::MonotonicClock::now());
}

TEST(WindowEvents, SimulationTimeDroppedByALongFrameIsLogged) {
    // The capture is opened before the runner because the first frames are already drawn inside
    // open_runner.
    LogCapture log;
    auto runner = open_runner(engine_app([](App& app) -> quillon::Expected<void, RunError> {
                                  app.add_frame_driver([](quillon_ecs::World& world) {
                                      // 300 ms of real time is more than the 250 ms one frame may take.
                                      if (world.resource<RenderDiagnostics>().frame_count == 1)
                                          std::this_thread::sleep_for(300ms);
                                  });
                                  return {};
                              }),
                              small_window());
    Driver driver(*runner);
    // The sleep falls into the frame after the first counted one. Its length shows up in the time
    // taken by the following frame, hence the wait for a count of three.
    driver.done = [&] { return presented(*runner) >= 3; };
    driver.run();
    // At least the slept frame drops time; on a loaded machine another slow frame may too.
    const auto dropped = log.matching("DEBUG quillon::window: Dropped ");
    ASSERT_GE(dropped.size(), 1u);
    EXPECT_NE(dropped[0].find("ms of simulation catch-up time"), std::string::npos) << dropped[0];
}

TEST(WindowEvents, VsyncChangesReconfigureTheSurface) {
    auto runner = open_runner(engine_app(), small_window());
    EXPECT_EQ(runner->gpu->surface_config.present_mode, quillon_gpu::PresentMode::AutoNoVsync);
    // The settings are changed in the world while the loop is not running. The run below then
    // needs one complete frame, as live settings are applied after a frame.
    runner->app.world().resource_mut<WindowSettings>().vsync = true;
    runner->app.world().resource_mut<WindowSettings>().msaa = 4;
    const std::uint64_t before = presented(*runner);
    Driver driver(*runner);
    driver.done = [&] { return presented(*runner) > before; };
    driver.run();
    EXPECT_EQ(runner->gpu->surface_config.present_mode, quillon_gpu::PresentMode::AutoVsync);
    EXPECT_TRUE(runner->settings.render.vsync);
    // The sample count is changed together with vsync to show that both reach the runner's own
    // settings in the same pass.
    EXPECT_EQ(runner->settings.render.msaa, 4u);
}

TEST(WindowEvents, APixelFrameMapsThePointerAndReachesTheSettings) {
    auto runner = open_runner(engine_app(), small_window());
    auto& resolution = runner->app.world().resource_mut<quillon_render::camera::VirtualResolution>();
    resolution.mode = 1;
    // A 40x40 frame fits 4 times across 160 but 2.25 times down 90, so the whole scale is 2. The
    // image is then 80x80, leaving (160 - 80) / 2 = 40 and (90 - 80) / 2 = 5 at the sides.
    resolution.width = 40;
    resolution.height = 40;
    const std::uint64_t before = presented(*runner);
    Driver driver(*runner);
    driver.done = [&] { return presented(*runner) > before; };
    driver.run();
    EXPECT_EQ(runner->settings.render.pixel_resolution, (std::pair{40u, 40u}));
    // 40x40 in 160x90: scale 2, offsets (40, 5).
    EXPECT_EQ(runner->native_input->viewport, (quillon_input::native::Viewport{40, 5, 2}));
}

TEST(WindowEvents, AFullscreenRequestTheSystemNeverHonoursIsRefusedOnTheNinetyFirstRedraw) {
    LogCapture log;
    // An interval of 1 ns makes the next frame due at once, so a hundred redraws do not take a
    // hundred times 10 ms.
    auto runner = open_runner(engine_app(), small_window(quillon_core::Duration::from_nanos(1)));
    runner->app.world().resource_mut<WindowSettings>().fullscreen = true;
    const std::uint64_t start = presented(*runner);
    std::vector<bool> refused;
    Driver driver(*runner);
    // Stores the refusal flag after every redraw, so an index in the vector is the number of
    // redraws since the one that made the request.
    driver.after = [&](w::ActiveEventLoop&, const w::AppEvent& event) {
        const auto* m = std::get_if<w::WindowMessage>(&event);
        if (m && std::holds_alternative<w::RedrawRequested>(m->event))
            refused.push_back(runner->app.world().resource<WindowState>().fullscreen_refused);
    };
    // A hundred frames go past the refusal at index 90, which leaves redraws in which the flag can
    // be seen to drop again.
    driver.done = [&] { return presented(*runner) >= start + 100; };
    driver.run();
    ASSERT_GE(refused.size(), 100u);
    const auto first = std::find(refused.begin(), refused.end(), true);
    EXPECT_EQ(first - refused.begin(), 90);  // the 91st redraw, counting the one that asked
    // The flag is up for a single redraw, so code that reacts to a refusal has to look in that
    // frame.
    EXPECT_EQ(std::count(refused.begin(), refused.end(), true), 1);
    // The setting is put back to the real state, so the refused request does not start over on the
    // next redraw.
    EXPECT_FALSE(runner->app.world().resource<WindowSettings>().fullscreen);
    EXPECT_EQ(log.matching("WARN quillon::window: fullscreen request was refused by the platform").size(), 1u);
}

TEST(FullscreenTracking, FollowsRequestsRefusalsAndTheWindowManager) {
    // This runner's loop is never run. The tracking function is called by hand with the wanted
    // state and then the actual one, each call standing for one redraw.
    WindowRunner runner(engine_app(), small_window());
    // A request, honoured at the third redraw.
    auto step = track_fullscreen(runner, true, false);
    EXPECT_EQ(step.request, true);
    EXPECT_TRUE(runner.fullscreen_pending);
    // The call that makes the request already counts as the first attempt.
    EXPECT_EQ(runner.fullscreen_attempts, 1u);
    EXPECT_TRUE(runner.settings.fullscreen);
    step = track_fullscreen(runner, true, false);
    // While the request is pending, further calls wait and do not ask the system again.
    EXPECT_FALSE(step.request);
    step = track_fullscreen(runner, true, true);
    EXPECT_FALSE(runner.fullscreen_pending);
    // The wanted and actual states now agree, so there is no value to write back. An empty result
    // differs from one holding false, which is checked next.
    EXPECT_FALSE(step.write_back);
    // The window manager leaves fullscreen by itself: written back, no warning.
    step = track_fullscreen(runner, true, false);
    EXPECT_EQ(step.write_back, false);
    EXPECT_FALSE(step.refused);
    EXPECT_FALSE(runner.fullscreen_requested);
    // A new request while one is pending starts the count again.
    track_fullscreen(runner, true, false);
    // Runs the count up so that the restart at 1 is visible. The opposite request that follows,
    // windowed while the window reports fullscreen, replaces the pending one.
    for (int i = 0; i < 50; ++i) track_fullscreen(runner, true, false);
    track_fullscreen(runner, false, true);
    EXPECT_EQ(runner.fullscreen_attempts, 1u);
    // The count stands at 1, so the loop makes FULLSCREEN_ATTEMPTS - 1 calls that are still
    // tolerated, and the next call is the one refused.
    for (std::uint32_t i = 1; i < FULLSCREEN_ATTEMPTS; ++i) EXPECT_FALSE(track_fullscreen(runner, false, true).refused);
    step = track_fullscreen(runner, false, true);
    EXPECT_TRUE(step.refused);
    // What is written back is the actual state, here still fullscreen, and not the state that was
    // asked for.
    EXPECT_EQ(step.write_back, true);
}

}  // namespace
