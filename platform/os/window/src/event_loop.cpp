// The event loop over SDL's video subsystem: one per process, on the main thread.

#include "quillon_window/event_loop.hpp"

#include "platform.hpp"

#include <quillon_base/panic.hpp>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

namespace quillon_window {

namespace detail {

Platform::~Platform() {
    // Cursors are freed while the video subsystem is still up; quitting SDL first would leave
    // these pointers dangling. Null slots hold no cursor.
    for (SDL_Cursor* cursor : cursors)
        if (cursor != nullptr) SDL_FreeCursor(cursor);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
}

}  // namespace detail

namespace {

// Turns true once create() succeeds and is not reset here, so a second loop is refused even after
// the first is destroyed. A failed create() leaves it false and can be tried again.
std::atomic<bool> g_event_loop_created{false};

// On Linux the first thread's id equals the process id.
bool on_main_thread() { return syscall(SYS_gettid) == getpid(); }

/// Clears `running` however the run ends (a handler may panic).
struct RunningGuard {
    detail::Platform& platform;
    ~RunningGuard() { platform.running = false; }
};

/// Milliseconds to wait for `deadline`, rounded up so that the loop never wakes early and
/// spins; 0 when it has passed.
std::int32_t wait_millis(quillon::MonotonicClock::time_point deadline) {
    const auto left = deadline - quillon::MonotonicClock::now();
    if (left <= std::chrono::nanoseconds::zero()) return 0;
    // 1.2 ms left gives 2; rounding down would wake 0.2 ms early, then give 0 and spin.
    const auto millis = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    // SDL takes the timeout as an int. A deadline more than about 24.8 days off wakes the loop
    // early, and a later round waits for the rest.
    return static_cast<std::int32_t>(std::min<std::int64_t>(millis, INT32_MAX));
}

}  // namespace

quillon::Expected<EventLoop, std::string> EventLoop::create() {
    if (!on_main_thread()) quillon::panic("the event loop must be created on the main thread");
    if (g_event_loop_created.load()) return quillon::unexpected(std::string(EVENT_LOOP_RECREATED));
    // The program decides what signals do; windows come and go without ending SDL; touch
    // arrives as touch only; the click that focuses a window reaches it.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    // The hints come before this call because SDL reads the signal hint while it starts its
    // events, which the video subsystem brings up with it.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        // Copied before SDL_Quit, which may clear SDL's error text.
        std::string why = SDL_GetError();
        SDL_Quit();
        return quillon::unexpected(why.empty() ? std::string("no video device") : why);
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    NativeWindow::System system;
    if (driver != nullptr && std::strcmp(driver, "x11") == 0) {
        system = NativeWindow::System::X11;
    } else if (driver != nullptr && std::strcmp(driver, "wayland") == 0) {
        system = NativeWindow::System::Wayland;
    } else {
        std::string why = std::string("video driver '") + (driver ? driver : "") + "' is neither X11 nor Wayland";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_Quit();
        return quillon::unexpected(std::move(why));
    }
    g_event_loop_created.store(true);
    return EventLoop(std::make_shared<detail::Platform>(system));
}

EventLoop::EventLoop(EventLoop&&) noexcept = default;
EventLoop& EventLoop::operator=(EventLoop&&) noexcept = default;
EventLoop::~EventLoop() = default;

NativeWindow::System EventLoop::system() const { return platform_->system; }

// Each round drains the window system's events, delivers the redraws, sends AboutToWait and then
// waits; NewEvents opens the next round.
quillon::Expected<void, std::string> EventLoop::run(ApplicationHandler& handler) {
    detail::Platform& platform = *platform_;
    if (platform.running) quillon::panic("EventLoop::run: the loop is already running");
    platform.running = true;
    RunningGuard guard{platform};
    platform.exit_requested = false;
    platform.control_flow = ControlFlow::wait();

    ActiveEventLoop active(platform_);
    detail::EventTranslator translator(platform);
    std::vector<AppEvent> batch;
    const auto dispatch = [&](AppEvent event) { handler.handle(active, std::move(event)); };

    // exit_requested is not checked between these two: a handler that exits on NewEvents still
    // gets Resumed, then LoopExiting.
    dispatch(NewEvents{});
    dispatch(Resumed{});
    while (!platform.exit_requested) {
        // The window system's events, in arrival order.
        while (!platform.exit_requested) {
            batch.clear();
            if (!translator.next(batch)) break;
            for (AppEvent& event : batch) {
                if (platform.exit_requested) break;
                dispatch(std::move(event));
            }
        }
        if (platform.exit_requested) break;
        // One redraw per window that asked, in the order they asked.
        std::vector<std::uint32_t> redraws;
        // Taking the list leaves an empty one behind, so a window that asks again while it redraws
        // is served in the next round and cannot keep this pass going forever.
        redraws.swap(platform.pending_redraws);
        for (std::size_t i = 0; i < redraws.size() && !platform.exit_requested; ++i) {
            const std::uint32_t id = redraws[i];
            // Skips an id already seen before index i: for 3, 5, 3 the last 3 is found at index 0
            // and dropped.
            if (std::find(redraws.begin(), redraws.begin() + static_cast<std::ptrdiff_t>(i), id) !=
                redraws.begin() + static_cast<std::ptrdiff_t>(i))
                continue;
            if (platform.find(id) != nullptr) dispatch(WindowMessage{WindowId{id}, RedrawRequested{}});
        }
        if (platform.exit_requested) break;
        dispatch(AboutToWait{});
        if (platform.exit_requested) break;
        // A redraw asked for during this round, AboutToWait included, skips the wait so that it is
        // delivered at once. control_flow is read only now, after the handler's last chance to
        // change it.
        if (platform.pending_redraws.empty()) {
            const ControlFlow flow = platform.control_flow;
            if (flow.kind == ControlFlow::Kind::Wait) {
                // With a null pointer SDL leaves the event in the queue, where the translator
                // finds it next round. A failure ends the run without LoopExiting.
                if (SDL_WaitEvent(nullptr) == 0) return quillon::unexpected(std::string(SDL_GetError()));
            } else if (flow.kind == ControlFlow::Kind::WaitUntil) {
                // The result is ignored, as SDL returns 0 for a plain timeout too.
                if (const std::int32_t millis = wait_millis(flow.deadline); millis > 0)
                    SDL_WaitEventTimeout(nullptr, millis);
            }
        }
        dispatch(NewEvents{});
    }
    dispatch(LoopExiting{});
    return {};
}

quillon::Expected<std::shared_ptr<Window>, std::string> ActiveEventLoop::create_window(
    const WindowAttributes& attributes) {
    // 2^30 fits in a signed int, so the casts to int below keep their value.
    constexpr std::uint32_t MAX_SIDE = 1u << 30;
    if (attributes.width > MAX_SIDE || attributes.height > MAX_SIDE)
        return quillon::unexpected(std::string("window size is too large"));
    std::uint32_t flags = SDL_WINDOW_ALLOW_HIGHDPI;
    if (attributes.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (!attributes.decorated) flags |= SDL_WINDOW_BORDERLESS;
    flags |= attributes.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (attributes.maximized) flags |= SDL_WINDOW_MAXIMIZED;
    if (attributes.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_Window* window =
        SDL_CreateWindow(attributes.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                         static_cast<int>(attributes.width), static_cast<int>(attributes.height), flags);
    if (window == nullptr) return quillon::unexpected(std::string(SDL_GetError()));
    auto state = std::make_shared<detail::WindowState>(platform_, window);
    // The constructor is private, so make_shared cannot call it; this class is a friend.
    return std::shared_ptr<Window>(new Window(std::move(state)));
}

// Only raises a flag: the handler finishes the current event, then run() stops dispatching and
// sends LoopExiting.
void ActiveEventLoop::exit() { platform_->exit_requested = true; }

bool ActiveEventLoop::exiting() const { return platform_->exit_requested; }

void ActiveEventLoop::set_control_flow(ControlFlow flow) { platform_->control_flow = flow; }

ControlFlow ActiveEventLoop::control_flow() const { return platform_->control_flow; }

}  // namespace quillon_window
