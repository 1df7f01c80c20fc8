#pragma once
// The event loop: the window system's connection and the main thread's dispatch of its
// events. One loop exists per process, made on the main thread (X11 or Wayland, as the
// display environment says); `run` hands every event to an `ApplicationHandler` until
// the handler asks the loop to exit.
//
//     auto loop = quillon_window::EventLoop::create();
//     if (!loop) return fail(loop.error());
//     MyApp app;
//     auto ran = loop->run(app);
//
// One round of the loop: `NewEvents`, the window system's events, one `RedrawRequested`
// per window that asked for one, `AboutToWait`; then the loop sleeps as the control flow
// says (never while a redraw is pending). `run` starts with `NewEvents` and `Resumed` and
// ends with `LoopExiting`; it may be called again after it returned.

#include "quillon_window/events.hpp"
#include "quillon_window/window.hpp"

#include <quillon_base/clock.hpp>
#include <quillon_base/expected.hpp>

#include <memory>
#include <string>

namespace quillon_window {

/// How the loop waits once it has handed out every event.
struct ControlFlow {
    enum class Kind : std::uint8_t {
        Poll,       ///< start the next round at once
        Wait,       ///< sleep until an event arrives
        WaitUntil,  ///< sleep until an event arrives or `deadline` passes
    };
    Kind kind = Kind::Wait;
    quillon::MonotonicClock::time_point deadline{};

    static ControlFlow poll() { return {Kind::Poll, {}}; }
    static ControlFlow wait() { return {Kind::Wait, {}}; }
    static ControlFlow wait_until(quillon::MonotonicClock::time_point deadline) { return {Kind::WaitUntil, deadline}; }
    friend bool operator==(const ControlFlow&, const ControlFlow&) = default;
};

/// The loop as a handler sees it during one dispatch.
class ActiveEventLoop {
public:
    /// Makes a window, or says why the window system refused.
    quillon::Expected<std::shared_ptr<Window>, std::string> create_window(const WindowAttributes& attributes);
    /// Ends the loop once the current event has been handled (then `LoopExiting` follows).
    void exit();
    /// True once `exit` was called in this run.
    bool exiting() const;
    /// How to wait after this round; kept until changed. `Wait` when a run starts.
    void set_control_flow(ControlFlow flow);
    ControlFlow control_flow() const;

private:
    friend class EventLoop;
    explicit ActiveEventLoop(std::shared_ptr<detail::Platform> platform) : platform_(std::move(platform)) {}
    std::shared_ptr<detail::Platform> platform_;
};

/// What the loop hands its events to.
class ApplicationHandler {
public:
    virtual ~ApplicationHandler() = default;
    /// Handles one event; `loop` is valid for this call only.
    virtual void handle(ActiveEventLoop& loop, AppEvent event) = 0;
};

class EventLoop {
public:
    /// Connects to the window system. Fails with the window library's text when there is
    /// no display to connect to or the display system is neither X11 nor Wayland, and with
    /// `EVENT_LOOP_RECREATED` when a loop was made before in this process. Panics when
    /// called off the main thread.
    static quillon::Expected<EventLoop, std::string> create();

    EventLoop(EventLoop&&) noexcept;
    EventLoop& operator=(EventLoop&&) noexcept;
    /// Ends the connection once the last window made through this loop has closed too.
    ~EventLoop();

    /// Dispatches events to `handler` until it calls `ActiveEventLoop::exit`. Fails with
    /// the window library's text when waiting for events fails. Panics when called from
    /// inside a running loop.
    quillon::Expected<void, std::string> run(ApplicationHandler& handler);

    /// The display system the loop is connected to.
    NativeWindow::System system() const;

private:
    explicit EventLoop(std::shared_ptr<detail::Platform> platform) : platform_(std::move(platform)) {}
    std::shared_ptr<detail::Platform> platform_;
};

/// The refusal of a second event loop in one process.
inline constexpr std::string_view EVENT_LOOP_RECREATED = "an event loop was already created in this process";

}  // namespace quillon_window
