#pragma once
// `WindowRunner`: the application handler of the windowed run. It owns the `App` for the
// whole event loop, creates the window, the native input record, the GPU context and the
// renderer when the platform first resumes the application, keeps input focus in step with the window,
// requests a redraw once a frame is due and otherwise lets the loop sleep until it is,
// records failures and asks the loop to exit. Window events go to `handle_window_event`
// (window_events.hpp), which also runs the frame.
//
// Failures after the loop has started are logged at error level (target
// `quillon::window`) and recorded; the last one recorded is what the run returns.

#include "quillon/runtime.hpp"

#include <quillon_base/clock.hpp>
#include <quillon_core/app.hpp>
#include <quillon_debug/overlay.hpp>
#include <quillon_input/native.hpp>
#include <quillon_render/error.hpp>
#include <quillon_render/renderer.hpp>
#include <quillon_vfs/frame_clock.hpp>
#include <quillon_window/event_loop.hpp>
#include <quillon_window/gpu_context.hpp>

#include <memory>
#include <optional>

namespace quillon::runtime {

class WindowRunner final : public quillon_window::ApplicationHandler {
public:
    /// A runner around the built `app`: no window, GPU context or native input yet, no
    /// failure, the first frame due now, not resumed.
    WindowRunner(quillon_core::app::App app, WindowConfig settings);

    /// The application handler: window events to `handle_window_event`; Resumed creates
    /// the window (once) and restarts pacing; Suspended drops the input focus and the
    /// pointer capture; AboutToWait ends the loop on the world's exit request, else requests
    /// a redraw once the frame is due and sleeps until the next one (without a deadline
    /// while no frames are wanted). Other events do nothing.
    void handle(quillon_window::ActiveEventLoop& loop, quillon_window::AppEvent event) override;

    /// Logs `error` at error level and records it in place of an earlier one. The caller
    /// then asks the loop to exit.
    void fail(RunError error);
    /// True while resumed, with a window and a GPU context, and a `WindowState` that is
    /// neither empty nor occluded.
    bool wants_frames() const;
    /// Makes `gpu` the runner's GPU context, with a fresh debug overlay.
    void install_gpu(quillon_window::GpuContext context);

    // The members are declared in the reverse of the order they are released in when the
    // runner goes: the `App` first (its world holds a window handle), the settings, the
    // runner's own window reference, the renderer, the GPU context (its surface holds the
    // last window reference, so the window closes there), the native input record.

    /// Gamepads and the window-side input bookkeeping; made with the window.
    std::optional<quillon_input::native::NativeInput> native_input;
    /// The debug overlay of the GPU context: made with it (a new context brings a new
    /// overlay), with its event adapter when the debug tools are on.
    std::optional<quillon_debug::overlay::DebugOverlay> overlay;
    /// The GPU objects that draw into the window; made after the window.
    std::optional<quillon_window::GpuContext> gpu;
    /// Draws the render scene through `gpu`; made with it, and made again with it after a
    /// device loss.
    std::optional<quillon_render::gpu::Renderer> renderer;
    /// The window, once created and drawn to.
    std::shared_ptr<quillon_window::Window> window;
    /// The run's configuration; `render` follows the world's live window settings.
    WindowConfig settings;
    /// The application whose frames are run.
    quillon_core::app::App app;
    /// The failure to return when the loop ends.
    std::optional<RunError> failure;
    /// When the next frame is due.
    quillon::MonotonicClock::time_point next_frame;
    /// Measures the real frame time; reset whenever frames may have stopped.
    quillon_vfs::FrameClock frame_clock;
    /// The fullscreen state last asked of the window.
    bool fullscreen_requested = false;
    /// A fullscreen change was asked and not yet seen.
    bool fullscreen_pending = false;
    /// Redraws spent waiting for the pending change.
    std::uint32_t fullscreen_attempts = 0;
    /// The platform has resumed the application and not suspended it since.
    bool resumed = false;

private:
    void on_resumed(quillon_window::ActiveEventLoop& loop);
    void on_suspended();
    void on_about_to_wait(quillon_window::ActiveEventLoop& loop);
    bool create_window(quillon_window::ActiveEventLoop& loop);
};

/// The renderer for `gpu`: its adapter, device and queue and the configured surface format.
quillon_render::gpu::Renderer create_window_renderer(const quillon_window::GpuContext& gpu,
                                                     const RenderSettings& settings);

/// Starts the GPU for `window` with the run's renderer settings; a failure is the GPU
/// layer's text as a render error.
quillon::Expected<quillon_window::GpuContext, quillon_render::RenderError> init_gpu_blocking(
    const std::shared_ptr<quillon_window::Window>& window, const RenderSettings& settings);

}  // namespace quillon::runtime
