#pragma once
// The window layer's private state over SDL: the connection (`Platform`, shared by the
// event loop and every window, so SDL stays up until the last of them is gone) and one
// window (`WindowState`).

#include "quillon_window/event_loop.hpp"
#include "quillon_window/window.hpp"

#include <SDL.h>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quillon_window::detail {

/// What the loop remembers of a window between its events.
struct WindowTracking {
    PhysicalSize size;
    double scale_factor = 1.0;
    bool occluded = false;
};

struct Platform {
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;
    Platform(NativeWindow::System system_) : system(system_) {}
    /// Frees the cursors and shuts SDL's video down.
    ~Platform();

    NativeWindow::System system;
    /// True while `EventLoop::run` is on the stack.
    bool running = false;
    /// Set by `ActiveEventLoop::exit`; cleared when a run starts.
    bool exit_requested = false;
    ControlFlow control_flow;
    /// Windows that asked for a redraw, in the order they asked.
    std::vector<std::uint32_t> pending_redraws;
    /// The live windows by id.
    std::map<std::uint32_t, WindowState*> windows;
    /// The system cursors made so far, by icon.
    std::array<SDL_Cursor*, 12> cursors{};

    /// The window of `id`, or null.
    WindowState* find(std::uint32_t id) const {
        auto it = windows.find(id);
        return it == windows.end() ? nullptr : it->second;
    }
};

struct WindowState {
    WindowState(std::shared_ptr<Platform> platform_, SDL_Window* window_);
    WindowState(const WindowState&) = delete;
    WindowState& operator=(const WindowState&) = delete;
    /// Frees a pointer grab and destroys the SDL window.
    ~WindowState();

    std::shared_ptr<Platform> platform;
    SDL_Window* window;
    std::uint32_t id;
    WindowTracking tracking;
    bool x11_grabbed = false;
};

/// The physical inner size of an SDL window.
PhysicalSize pixel_size(SDL_Window* window);
/// Physical pixels per logical pixel of an SDL window.
double scale_of(SDL_Window* window);
/// The native handles of an SDL window.
NativeWindow native_of(SDL_Window* window);

/// Translation of the SDL queue into window events (translate.cpp).
class EventTranslator {
public:
    explicit EventTranslator(Platform& platform) : platform_(platform) {}
    /// Takes the next SDL event off the queue and appends what it means to `out` (possibly
    /// nothing); false when the queue is empty.
    bool next(std::vector<AppEvent>& out);

private:
    void window_event(const SDL_WindowEvent& e, std::vector<AppEvent>& out);
    void key_event(const SDL_KeyboardEvent& e, std::vector<AppEvent>& out);

    Platform& platform_;
    /// The window and SDL timestamp of the last focus gain, while only key events followed it.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> focus_gained_;
};

}  // namespace quillon_window::detail
