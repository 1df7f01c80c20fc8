// Pointer capture: the request's state machine against a scripted window grab, and a real
// confinement under Xvfb with the X server's refusal forced by another client's grab.
#include "pointer_capture.hpp"

#include "quillon/window_resources.hpp"
#include "window_events.hpp"
#include "window_support.hpp"

#include <quillon_input/pointer_capture.hpp>
#include <quillon_render/scene.hpp>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#undef None
#undef Success

namespace {

using quillon::runtime::apply_pointer_capture;
using quillon::runtime::CursorGrab;
using quillon::runtime::WindowConfig;
using quillon::runtime::WindowRunner;
using quillon::runtime::testing::Driver;
using quillon::runtime::testing::engine_app;
using quillon::runtime::testing::LogCapture;
using quillon_input::PointerCapture;
using quillon_input::native::NativeInput;
using quillon_window::CursorGrabMode;

/// A window grab that answers from a script and records what it was asked.
struct ScriptedGrab {
    // Modes in the order they were asked for, refused ones included.
    std::vector<CursorGrabMode> asked;
    // While set, each request fails with this text; while empty, each one succeeds.
    std::optional<std::string> refusal;
    // The returned callable captures `this`, so it must not outlive the struct. A new one is made
    // for each call, yet all of them share the same record and script.
    CursorGrab grab() {
        return [this](CursorGrabMode mode) -> quillon::Expected<void, std::string> {
            // Recorded before the answer is chosen, so that refused attempts can be counted too.
            asked.push_back(mode);
            if (refusal) return quillon::unexpected(*refusal);
            return {};
        };
    }
};

// Each call of `apply_pointer_capture` stands for one frame. The window is asked only when the
// request differs from what is in force, so the length of `asked` tells how many frames had
// something to do.
TEST(PointerCapture, ConfinesAndReleasesAsRequested) {
    auto app = engine_app();
    NativeInput native;
    ScriptedGrab window;
    // Looks the resource up anew at each use instead of holding one reference across the calls.
    const auto capture = [&]() -> PointerCapture& { return app.world().resource_mut<PointerCapture>(); };

    apply_pointer_capture(app.world(), &native, window.grab());
    EXPECT_TRUE(window.asked.empty());  // nothing requested, nothing applied

    capture().set_enabled(true);
    apply_pointer_capture(app.world(), &native, window.grab());
    EXPECT_EQ(window.asked, std::vector{CursorGrabMode::Confined});
    EXPECT_TRUE(capture().applied);
    EXPECT_FALSE(capture().error);
    apply_pointer_capture(app.world(), &native, window.grab());
    EXPECT_EQ(window.asked.size(), 1u);  // already in force

    capture().set_enabled(false);
    apply_pointer_capture(app.world(), &native, window.grab());
    EXPECT_EQ(window.asked.back(), CursorGrabMode::None);
    EXPECT_FALSE(capture().applied);
}

// Losing the focus does more than release the pointer: the request itself is switched off, so the
// player has to ask again.
TEST(PointerCapture, LosingFocusWithdrawsTheRequest) {
    auto app = engine_app();
    NativeInput native;
    ScriptedGrab window;
    auto& capture = app.world().resource_mut<PointerCapture>();
    capture.set_enabled(true);
    apply_pointer_capture(app.world(), &native, window.grab());
    ASSERT_TRUE(app.world().resource<PointerCapture>().applied);

    native.focused = false;
    // Planted by hand to show that losing the focus also clears an error that was left over.
    app.world().resource_mut<PointerCapture>().error = "stale";
    apply_pointer_capture(app.world(), &native, window.grab());
    const PointerCapture& after = app.world().resource<PointerCapture>();
    EXPECT_FALSE(after.enabled);
    EXPECT_FALSE(after.applied);
    EXPECT_FALSE(after.error);
    EXPECT_EQ(window.asked.back(), CursorGrabMode::None);

    // Regaining focus does not confine again by itself; a request while unfocused is dropped.
    native.focused = true;
    apply_pointer_capture(app.world(), &native, window.grab());
    native.focused = false;
    app.world().resource_mut<PointerCapture>().set_enabled(true);
    apply_pointer_capture(app.world(), &native, window.grab());
    EXPECT_FALSE(app.world().resource<PointerCapture>().enabled);
    // Two requests in all, the first confinement and the release on losing the focus. Neither the
    // regained focus nor the request made without it reached the window.
    EXPECT_EQ(window.asked.size(), 2u);
}

TEST(PointerCapture, ARefusalIsReportedOnceAndNotRetriedUntilAskedAgain) {
    LogCapture log;
    auto app = engine_app();
    NativeInput native;
    ScriptedGrab window;
    window.refusal = "the pointer is grabbed by another client";
    app.world().resource_mut<PointerCapture>().set_enabled(true);
    // Three frames with the request still on, but one question to the window: a refused
    // confinement is not tried again on the next frame.
    for (int frame = 0; frame < 3; ++frame) apply_pointer_capture(app.world(), &native, window.grab());
    EXPECT_EQ(window.asked.size(), 1u);
    EXPECT_EQ(app.world().resource<PointerCapture>().error, "the pointer is grabbed by another client");
    EXPECT_FALSE(app.world().resource<PointerCapture>().applied);
    // The warning is counted as well as the request, since a message repeated each frame would
    // flood the log.
    EXPECT_EQ(
        log.matching("WARN quillon_input::native: Pointer capture: the pointer is grabbed by another client").size(),
        1u);

    // Withdrawing and asking again clears the refusal and tries once more.
    app.world().resource_mut<PointerCapture>().set_enabled(false);
    // No frame runs between the two calls, so switching off and on within a single frame is enough
    // to allow another attempt.
    app.world().resource_mut<PointerCapture>().set_enabled(true);
    window.refusal.reset();
    apply_pointer_capture(app.world(), &native, window.grab());
    EXPECT_EQ(window.asked.size(), 2u);
    EXPECT_TRUE(app.world().resource<PointerCapture>().applied);
    EXPECT_FALSE(app.world().resource<PointerCapture>().error);
}

// A refused release is treated unlike a refused confinement: it is asked again on each frame,
// because the pointer is still held although nobody wants it to be.
TEST(PointerCapture, ARefusedReleaseIsRetried) {
    auto app = engine_app();
    NativeInput native;
    ScriptedGrab window;
    app.world().resource_mut<PointerCapture>().set_enabled(true);
    apply_pointer_capture(app.world(), &native, window.grab());
    window.refusal = "no";
    app.world().resource_mut<PointerCapture>().set_enabled(false);
    apply_pointer_capture(app.world(), &native, window.grab());
    apply_pointer_capture(app.world(), &native, window.grab());
    // One confinement that succeeded plus two refused releases.
    EXPECT_EQ(window.asked.size(), 3u);
    // `applied` follows what the window granted, not what was requested, so it stays true while
    // the release is refused.
    EXPECT_TRUE(app.world().resource<PointerCapture>().applied);
}

TEST(PointerCapture, WithoutAWindowNothingHappens) {
    LogCapture log;
    auto app = engine_app();
    NativeInput native;
    app.world().resource_mut<PointerCapture>().set_enabled(true);
    // The cast selects the overload that takes a window; the call after it uses the one that takes
    // a grab.
    apply_pointer_capture(app.world(), &native, static_cast<quillon_window::Window*>(nullptr));
    apply_pointer_capture(app.world(), nullptr, CursorGrab([](CursorGrabMode) -> quillon::Expected<void, std::string> {
                              ADD_FAILURE() << "asked without a native input record";
                              return {};
                          }));
    // Unlike a lost focus, a missing window or input record leaves the request in place.
    EXPECT_TRUE(app.world().resource<PointerCapture>().enabled);
    EXPECT_FALSE(app.world().resource<PointerCapture>().applied);
    EXPECT_TRUE(log.matching("Pointer capture").empty());
}

// Needs a running X display. `applied` is not taken at its word here: a second connection asks the
// server itself who holds the pointer.
TEST(PointerCaptureOnAWindow, ConfinesUnderXvfbAndKeepsTheServersRefusal) {
    WindowConfig config;
    config.width = 120;
    config.height = 80;
    config.frame_interval = quillon_core::Duration::from_millis(10);
    WindowRunner runner(engine_app(), config);
    quillon::runtime::insert_window_resources(runner.app, config);
    const auto frames = [&] { return runner.app.world().resource<quillon_render::RenderDiagnostics>().frame_count; };
    {
        // Each phase has a driver of its own in its own scope, which runs the loop until `done`
        // returns true and is destroyed before the resources are inspected.
        Driver driver(runner);
        driver.done = [&] { return frames() >= 1; };
        driver.run();
    }
    // The X server grants pointer grabs per client connection. A second connection in the same
    // process therefore counts as another client and can both meet and cause a refusal.
    Display* other = XOpenDisplay(nullptr);
    const ::Window root = DefaultRootWindow(other);
    const unsigned int mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;

    // Requested with the focus: confined after the next frame.
    runner.app.world().resource_mut<PointerCapture>().set_enabled(true);
    {
        Driver driver(runner);
        // Frames are counted on from here, as the diagnostics keep their total across the phases.
        const auto start = frames();
        driver.done = [&] { return frames() > start; };
        driver.run();
    }
    EXPECT_TRUE(runner.app.world().resource<PointerCapture>().applied);
    EXPECT_FALSE(runner.app.world().resource<PointerCapture>().error);
    // The attempt has to fail: `AlreadyGrabbed` proves that the confinement exists on the server
    // and not just in the resource.
    EXPECT_EQ(XGrabPointer(other, root, False, mask, GrabModeAsync, GrabModeAsync, 0, 0, CurrentTime), AlreadyGrabbed);

    // Released on request; then another client takes the pointer and the next request is refused.
    runner.app.world().resource_mut<PointerCapture>().set_enabled(false);
    {
        Driver driver(runner);
        const auto start = frames();
        driver.done = [&] { return frames() > start; };
        driver.run();
    }
    EXPECT_FALSE(runner.app.world().resource<PointerCapture>().applied);
    // Success shows that the release reached the server. It is also the setup for the refusal
    // below, hence an assertion that ends the test on failure.
    ASSERT_EQ(XGrabPointer(other, root, False, mask, GrabModeAsync, GrabModeAsync, 0, 0, CurrentTime), GrabSuccess);
    XSync(other, False);
    runner.app.world().resource_mut<PointerCapture>().set_enabled(true);
    {
        Driver driver(runner);
        const auto start = frames();
        // Runs one frame longer than the other phases: from a start of 5 it ends at 7. The refusal
        // is thus still reported after a further frame.
        driver.done = [&] { return frames() > start + 1; };
        driver.run();
    }
    const PointerCapture& refused = runner.app.world().resource<PointerCapture>();
    EXPECT_FALSE(refused.applied);
    EXPECT_EQ(refused.error, "the pointer is grabbed by another client");
    // Gives the pointer back before the connection is closed.
    XUngrabPointer(other, CurrentTime);
    XCloseDisplay(other);
}

}  // namespace
