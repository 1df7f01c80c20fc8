#pragma once
// The windowed run's handling of its window's events: input into the game's `Input`,
// changes into `WindowState` and the pacing, and on a redraw one whole frame: the frame
// time, gamepads, the application's step and render stage, pointer capture, cursor, the
// exit check, the live window settings (fullscreen, vsync, multisampling, pixel frame),
// the drawn frame or the recovery from a lost GPU device, and the next frame's deadline.
// Log target `quillon::window`.

#include "quillon/window_runner.hpp"

#include <quillon_window/event_loop.hpp>

#include <cstdint>

namespace quillon::runtime {

/// Handles one event of the window `id`; events of other windows, and every event before
/// the window exists, are dropped untouched.
void handle_window_event(WindowRunner& runner, quillon_window::ActiveEventLoop& loop, quillon_window::WindowId id,
                         quillon_window::WindowEvent event);

/// Redraws spent waiting for a fullscreen change before it counts as refused.
inline constexpr std::uint32_t FULLSCREEN_ATTEMPTS = 90;

/// What one redraw's fullscreen tracking decided.
struct FullscreenStep {
    /// Ask the window for this mode (the wish changed in this redraw).
    std::optional<bool> request;
    /// The window system refused the pending change in this redraw.
    bool refused = false;
    /// The window's actual mode to write back into `WindowSettings::fullscreen` (a refusal,
    /// or a change the window system made by itself).
    std::optional<bool> write_back;
};

/// One redraw of the fullscreen tracking: `desired` is `WindowSettings::fullscreen`,
/// `actual` the window's mode; updates the runner's requested, pending and attempt state.
FullscreenStep track_fullscreen(WindowRunner& runner, bool desired, bool actual);

}  // namespace quillon::runtime
