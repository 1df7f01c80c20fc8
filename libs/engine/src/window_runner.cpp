/*
 * Drives the game from the window's event loop. `run_window_event_loop` builds the app, inserts
 * the window resources and hands both app and settings to a `WindowRunner`, whose `handle` sends
 * each loop event to its method. The first resume creates the window and the GPU state; after
 * that, frames are paced by `next_frame` and asked for as redraws. Errors met inside the loop are
 * stored in `failure` and returned once the loop has ended.
 */
#include "quillon/window_runner.hpp"

#include "log_targets.hpp"

#include "pointer_capture.hpp"
#include "quillon/window_resources.hpp"
#include "quillon/window_state.hpp"
#include "window_events.hpp"

#include <quillon_base/log.hpp>
#include <quillon_base/overloaded.hpp>
#include <quillon_input/gamepad.hpp>
#include <quillon_input/state/input.hpp>

namespace quillon::runtime {

namespace {

using quillon_input::state::Input;
namespace w = quillon_window;

}  // namespace

// `fullscreen_requested` reads the member `settings`, because the parameter has been moved from by
// then.
WindowRunner::WindowRunner(quillon_core::app::App app_, WindowConfig settings_)
    : settings(std::move(settings_)),
      app(std::move(app_)),
      next_frame(quillon::MonotonicClock::now()),
      fullscreen_requested(settings.fullscreen) {}

// Logs and stores the error but does not stop the loop; the caller does that with `loop.exit()`. A
// later failure replaces an earlier one.
void WindowRunner::fail(RunError error) {
    quillon::log::error(WINDOW_LOG, "{}", error.display());
    failure.emplace(std::move(error));
}

// A window with a zero side or one that is fully covered gets no frames, and `on_about_to_wait`
// then sleeps until the next event.
bool WindowRunner::wants_frames() const {
    if (!resumed || window == nullptr || !gpu) return false;
    const auto* state = app.world().get_resource<WindowState>();
    return state != nullptr && state->width != 0 && state->height != 0 && !state->occluded;
}

// The old renderer was made from the old context's device, so it goes before `gpu` is replaced.
// The overlay is rebuilt along with it.
void WindowRunner::install_gpu(w::GpuContext context) {
    renderer.reset();
    gpu = std::move(context);
    renderer.emplace(create_window_renderer(*gpu, settings.render));
    overlay.emplace();
    if (settings.debug_tools) overlay->attach_event_adapter();
}

void WindowRunner::handle(w::ActiveEventLoop& loop, w::AppEvent event) {
    std::visit(quillon::Overloaded{
                   [&](w::WindowMessage& message) {
                       handle_window_event(*this, loop, message.window_id, std::move(message.event));
                   },
                   [&](const w::Resumed&) { on_resumed(loop); },
                   [&](const w::Suspended&) { on_suspended(); },
                   [&](const w::AboutToWait&) { on_about_to_wait(loop); },
                   [](const auto&) {},
               },
               event);
}

// `window` is assigned last, so after a failure it is still null and `wants_frames` stays false.
// The world's resources are inserted before the GPU starts, and `init_gamepads` needs `Input` to
// be in the world already.
bool WindowRunner::create_window(w::ActiveEventLoop& loop) {
    auto made = loop.create_window({.title = settings.title,
                                    .width = settings.width,
                                    .height = settings.height,
                                    .maximized = settings.maximized,
                                    .fullscreen = settings.fullscreen});
    if (!made) {
        fail(RunError(RunError::Window{std::move(made).error()}));
        loop.exit();
        return false;
    }
    std::shared_ptr<w::Window> created = std::move(*made);
    quillon_ecs::World& world = app.world();
    const w::PhysicalSize size = created->inner_size();
    world.insert_resource(WindowState{created->scale_factor(), size.width, size.height, created->has_focus()});
    world.insert_resource(quillon::window::WindowHandle(created));
    native_input = quillon_input::gamepad::init_gamepads(world.resource_mut<Input>());

    auto started = init_gpu_blocking(created, settings.render);
    if (!started) {
        fail(RunError(RunError::Render{started.error().display()}));
        loop.exit();
        return false;
    }
    install_gpu(std::move(*started));
    quillon::log::info(WINDOW_LOG, "Window created: {} ({}x{} physical pixels)", settings.title, size.width,
                       size.height);
    window = std::move(created);
    return true;
}

// A repeated resume does nothing. The window survives a suspend, so a later resume skips creation,
// restores the input focus from the window's real state and restarts the pacing from now.
void WindowRunner::on_resumed(w::ActiveEventLoop& loop) {
    if (resumed) return;
    if (window == nullptr && !create_window(loop)) return;
    resumed = true;
    if (native_input)
        quillon_input::native::window_focus_changed(*native_input, window->has_focus(),
                                                    app.world().resource_mut<Input>());
    frame_clock.last.reset();
    next_frame = quillon::MonotonicClock::now();
    window->request_redraw();
}

// May run before a window or native input exists, hence the null checks. Input loses focus before
// the pointer capture is applied again, and `resumed` is already false by then.
void WindowRunner::on_suspended() {
    resumed = false;
    if (native_input)
        quillon_input::native::window_focus_changed(*native_input, false, app.world().resource_mut<Input>());
    apply_pointer_capture(app.world(), native_input ? &*native_input : nullptr, window.get());
    frame_clock.last.reset();
    next_frame = quillon::MonotonicClock::now();
}

// An exit request wins over everything else. `next_frame` is read but not advanced here; once it
// has passed, a redraw is requested.
void WindowRunner::on_about_to_wait(w::ActiveEventLoop& loop) {
    if (app.exit_requested()) {
        loop.exit();
        return;
    }
    if (!wants_frames()) {
        loop.set_control_flow(w::ControlFlow::wait());
        return;
    }
    if (quillon::MonotonicClock::now() >= next_frame) window->request_redraw();
    loop.set_control_flow(w::ControlFlow::wait_until(next_frame));
}

quillon_render::gpu::Renderer create_window_renderer(const w::GpuContext& gpu, const RenderSettings& settings) {
    return quillon_render::gpu::create_renderer({gpu.adapter, gpu.device, gpu.queue}, gpu.surface_config.format,
                                                settings.linear_sprite_filter);
}

quillon::Expected<w::GpuContext, quillon_render::RenderError> init_gpu_blocking(
    const std::shared_ptr<w::Window>& window, const RenderSettings& settings) {
    auto context = w::init_gpu_context(
        window, {.vsync = settings.vsync, .force_fallback_adapter = settings.force_fallback_adapter});
    if (!context) return quillon::unexpected(quillon_render::RenderError::message(context.error()));
    return std::move(*context);
}

// `config` is needed by the build and by the resources, so it is moved into the runner only after
// both.
quillon::Expected<void, RunError> run_window_event_loop(std::unique_ptr<GameSetup> game, WindowConfig config) {
    GameSetup::BuildResult built = build_window_app(std::move(game), config);
    if (!built) return quillon::unexpected(std::move(built).error());
    insert_window_resources(*built, config);
    auto loop = w::EventLoop::create();
    if (!loop) return quillon::unexpected(RunError(RunError::EventLoop{std::move(loop).error()}));
    auto runner = std::make_unique<WindowRunner>(std::move(*built), std::move(config));
    auto ran = loop->run(*runner);
    if (!ran) {
        runner.reset();
        return quillon::unexpected(RunError(RunError::EventLoop{std::move(ran).error()}));
    }
    // The loop goes first; the runner's parts then go in their order (see WindowRunner).
    { w::EventLoop ended = std::move(*loop); }
    // Taken out first, since the next line destroys the runner that holds it.
    std::optional<RunError> failure = std::move(runner->failure);
    runner.reset();
    if (failure) return quillon::unexpected(std::move(*failure));
    return {};
}

}  // namespace quillon::runtime
