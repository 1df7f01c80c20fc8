#pragma once
// Shared by the window layer's tests: the process's one event loop, a handler that records
// every event and stops when the test has seen what it waits for, and the test's own
// connection to the X server for XTest input and for reading windows back.

#include "quillon_window/event_loop.hpp"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// Xlib's macros collide with names of the layer.
#undef None
#undef Success

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillon_window::testing {

/// True once `test_loop` has made the process's event loop.
inline bool& loop_made() {
    static bool made = false;
    return made;
}

/// The process's event loop, made on first use.
inline EventLoop& test_loop() {
    static std::optional<EventLoop> loop = [] {
        loop_made() = true;
        auto made = EventLoop::create();
        if (!made) ADD_FAILURE() << "no event loop: " << made.error();
        return made ? std::optional<EventLoop>(std::move(*made)) : std::nullopt;
    }();
    if (!loop) throw std::runtime_error("no event loop (run the window tests under xvfb-run)");
    return *loop;
}

/// Records every event of a run and ends it once `done` holds for what was recorded (or
/// after `timeout`, which fails the test). `step` runs for each event after it is recorded.
class Recorder : public ApplicationHandler {
public:
    using Step = std::function<void(ActiveEventLoop&, const AppEvent&)>;
    using Done = std::function<bool(const std::vector<AppEvent>&)>;

    std::vector<AppEvent> events;
    Step step;
    Done done;
    std::chrono::milliseconds timeout{5000};
    bool timed_out = false;

    void handle(ActiveEventLoop& loop, AppEvent event) override {
        const auto now = std::chrono::steady_clock::now();
        if (!started_) started_ = now;
        events.push_back(event);
        if (step) step(loop, event);
        if (done && done(events)) loop.exit();
        if (std::holds_alternative<AboutToWait>(event) && !loop.exiting()) {
            if (now - *started_ > timeout) {
                timed_out = true;
                loop.exit();
            } else if (loop.control_flow().kind == ControlFlow::Kind::Wait) {
                // Look at `done` again from time to time: XTest input may take a moment.
                loop.set_control_flow(ControlFlow::wait_until(now + std::chrono::milliseconds(20)));
            }
        }
    }

    /// The window events of `id`, in order.
    std::vector<WindowEvent> window_events(WindowId id) const {
        std::vector<WindowEvent> out;
        for (const AppEvent& e : events)
            if (const auto* m = std::get_if<WindowMessage>(&e); m && m->window_id == id) out.push_back(m->event);
        return out;
    }

private:
    std::optional<std::chrono::steady_clock::time_point> started_;
};

/// Runs the test loop with `recorder` and checks that it ended before its timeout.
inline void run(Recorder& recorder) {
    auto ran = test_loop().run(recorder);
    ASSERT_TRUE(ran.has_value()) << ran.error();
    EXPECT_FALSE(recorder.timed_out) << "the awaited events did not arrive";
}

/// The window events of type T among `events`.
template <typename T>
std::vector<T> all_of(const std::vector<WindowEvent>& events) {
    std::vector<T> out;
    for (const WindowEvent& e : events)
        if (const auto* t = std::get_if<T>(&e)) out.push_back(*t);
    return out;
}

/// True once a window event of type T arrived for `id`.
template <typename T>
Recorder::Done seen(WindowId id) {
    return [id](const std::vector<AppEvent>& events) {
        for (const AppEvent& e : events)
            if (const auto* m = std::get_if<WindowMessage>(&e);
                m && m->window_id == id && std::holds_alternative<T>(m->event))
                return true;
        return false;
    };
}

/// Makes a window inside a run of the loop; a visible one is waited for until the window
/// system has shown it (its first redraw).
inline std::shared_ptr<Window> make_window(const WindowAttributes& attributes) {
    std::shared_ptr<Window> window;
    Recorder recorder;
    recorder.step = [&](ActiveEventLoop& loop, const AppEvent& event) {
        if (!std::holds_alternative<Resumed>(event) || window) return;
        auto made = loop.create_window(attributes);
        if (!made) {
            ADD_FAILURE() << made.error();
            loop.exit();
            return;
        }
        window = *made;
        if (!attributes.visible) loop.exit();
    };
    recorder.done = [&](const std::vector<AppEvent>& events) {
        return window && seen<RedrawRequested>(window->id())(events);
    };
    run(recorder);
    return window;
}

/// Gives `window` the keyboard focus and waits until the loop reports it.
inline void focus(const std::shared_ptr<Window>& window) {
    Recorder recorder;
    recorder.step = [&](ActiveEventLoop&, const AppEvent& event) {
        if (std::holds_alternative<Resumed>(event)) window->focus_window();
    };
    recorder.done = [&](const std::vector<AppEvent>&) { return window->has_focus(); };
    run(recorder);
}

/// The test's own connection to the X server.
struct XConnection {
    Display* display = XOpenDisplay(nullptr);
    XConnection() {
        if (display == nullptr) throw std::runtime_error("no X display (run the window tests under xvfb-run)");
    }
    ~XConnection() { XCloseDisplay(display); }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;
};

/// A window of the test's own connection that takes the keyboard focus away from the
/// windows of the loop (with the focus on the root window, keys would still go to the
/// window under the pointer).
struct FocusThief {
    XConnection x;
    ::Window window = XCreateSimpleWindow(x.display, DefaultRootWindow(x.display), 600, 400, 40, 40, 0, 0, 0);

    /// Maps the window, gives it the focus and runs the loop until `victim` has lost it.
    explicit FocusThief(const std::shared_ptr<Window>& victim) {
        XMapWindow(x.display, window);
        XSync(x.display, False);
        Recorder recorder;
        recorder.step = [&](ActiveEventLoop&, const AppEvent& event) {
            if (!std::holds_alternative<Resumed>(event)) return;
            // The window must be viewable before it can take the focus.
            XWindowAttributes attributes;
            for (int i = 0; i < 100; ++i) {
                XGetWindowAttributes(x.display, window, &attributes);
                if (attributes.map_state == IsViewable) break;
                XSync(x.display, False);
            }
            XSetInputFocus(x.display, window, RevertToParent, CurrentTime);
            XSync(x.display, False);
        };
        recorder.done = [&](const std::vector<AppEvent>&) { return !victim->has_focus(); };
        run(recorder);
    }
};

}  // namespace quillon_window::testing
