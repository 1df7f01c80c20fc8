#include "window_events.hpp"

#include "log_targets.hpp"

#include "pointer_capture.hpp"
#include "quillon/window_resources.hpp"
#include "quillon/window_state.hpp"
#include "window_input.hpp"

#include <quillon_base/log.hpp>
#include <quillon_base/overloaded.hpp>
#include <quillon_base/panic.hpp>
#include <quillon_debug/console.hpp>
#include <quillon_debug/resources.hpp>
#include <quillon_input/gamepad.hpp>
#include <quillon_input/state/input.hpp>
#include <quillon_render/camera.hpp>
#include <quillon_render/frame.hpp>
#include <quillon_render/scene.hpp>

namespace quillon::runtime {

namespace {

using quillon_input::state::Input;
namespace w = quillon_window;

/// Writes the pixel frame's mapping into the native input record's viewport.
void refresh_pointer_mapping(WindowRunner& runner) {
    PointerMapping mapping;
    if (runner.window) mapping = pixel_viewport(virtual_pixel_size(runner.app.world()), runner.window->inner_size());
    if (!runner.native_input) return;
    runner.native_input->viewport =
        mapping.active
            ? std::optional(quillon_input::native::Viewport{mapping.offset_x, mapping.offset_y, mapping.scale})
            : std::nullopt;
}

/// Tells the input state whether the window can take keys now.
void refresh_input_focus(WindowRunner& runner) {
    if (!runner.native_input) return;
    const auto& state = runner.app.world().resource<WindowState>();
    const bool focused =
        runner.window && state.width != 0 && state.height != 0 && !state.occluded && runner.window->has_focus();
    quillon_input::native::window_focus_changed(*runner.native_input, focused,
                                                runner.app.world().resource_mut<Input>());
}

void restart_pacing(WindowRunner& runner) {
    runner.frame_clock.last.reset();
    runner.next_frame = quillon::MonotonicClock::now();
}

void pointer_capture(WindowRunner& runner) {
    apply_pointer_capture(runner.app.world(), runner.native_input ? &*runner.native_input : nullptr,
                          runner.window.get());
}

/// The window's side of the live settings: fullscreen, vsync, multisampling, pixel frame.
void apply_window_settings(WindowRunner& runner) {
    quillon_ecs::World& world = runner.app.world();
    const auto* live = world.get_resource<WindowSettings>();
    if (runner.window == nullptr || live == nullptr) return;
    const FullscreenStep step = track_fullscreen(runner, live->fullscreen, runner.window->is_fullscreen());
    if (step.write_back) world.resource_mut<WindowSettings>().fullscreen = *step.write_back;
    if (step.request) runner.window->set_fullscreen(*step.request);
    if (auto* state = world.get_resource_mut<WindowState>()) state->fullscreen_refused = step.refused;

    const WindowSettings& settings = world.resource<WindowSettings>();
    runner.settings.render.msaa = settings.msaa;
    if (settings.vsync != runner.settings.render.vsync) {
        runner.settings.render.vsync = settings.vsync;
        if (runner.gpu) runner.gpu->set_vsync(settings.vsync);
    }
    if (world.contains_resource<quillon_render::camera::VirtualResolution>())
        runner.settings.render.pixel_resolution = virtual_pixel_size(world);
}

/// The window's side of the renderer frame: the runner's surface, its size and its window.
/// The window layer has no pre-present notification (X11 needs none).
class WindowSurface final : public quillon_render::gpu::FrameSurface {
public:
    explicit WindowSurface(WindowRunner& runner) : runner_(runner) {}

    quillon::Expected<std::optional<quillon_render::gpu::AcquiredFrame>, quillon_render::RenderError> acquire()
        override {
        auto acquired = w::acquire_frame(*runner_.gpu, runner_.window);
        if (!acquired) return quillon::unexpected(quillon_render::RenderError::message(acquired.error()));
        if (!*acquired) return std::optional<quillon_render::gpu::AcquiredFrame>{};
        return std::optional(quillon_render::gpu::AcquiredFrame{(*acquired)->texture, (*acquired)->suboptimal});
    }
    std::pair<std::uint32_t, std::uint32_t> size() const override {
        return {runner_.gpu->surface_config.width, runner_.gpu->surface_config.height};
    }
    void pre_present() override {}
    void present(const quillon_render::gpu::AcquiredFrame&) override { runner_.gpu->surface.present(); }
    void resize_to_window() override {
        const w::PhysicalSize size = runner_.window->inner_size();
        runner_.gpu->resize_surface(size.width, size.height);
    }

private:
    WindowRunner& runner_;
};

/// The debug overlay as the renderer frame paints it: over the surface texture, with the
/// console lines delivered and schedule timing switched by its profiler.
class WindowOverlay final : public quillon_render::gpu::FrameOverlay {
public:
    explicit WindowOverlay(WindowRunner& runner) : runner_(runner) {}

    void paint(const quillon_gpu::Texture& texture, quillon_ecs::World& world) override {
        const w::GpuContext& gpu = *runner_.gpu;
        quillon_debug::overlay::PlatformOverlayWindow window(*runner_.window);
        quillon_debug::overlay::paint_overlay_and_deliver_lines(
            *runner_.overlay, window, world, runner_.settings.debug_tools,
            {gpu.device, gpu.queue, texture, gpu.surface_config.width, gpu.surface_config.height});
    }

private:
    WindowRunner& runner_;
};

/// The renderer frame: the render scene drawn into the window, the debug overlay painted
/// over it, presented, counted in `RenderDiagnostics`, and a requested capture served.
quillon::Expected<void, quillon_render::RenderError> draw_frame(WindowRunner& runner) {
    WindowSurface surface(runner);
    WindowOverlay overlay(runner);
    return quillon_render::gpu::render_frame(*runner.renderer, surface, runner.app.world(), runner.settings.render,
                                             runner.overlay ? &overlay : nullptr);
}

/// A new GPU context and renderer in place of the lost ones; nothing is drawn in this redraw.
quillon::Expected<void, quillon_render::RenderError> recover_lost_device(WindowRunner& runner) {
    quillon::log::warn(WINDOW_LOG, "GPU device lost; recreating the renderer");
    auto context = init_gpu_blocking(runner.window, runner.settings.render);
    if (!context) return quillon::unexpected(std::move(context).error());
    runner.install_gpu(std::move(*context));
    return {};
}

/// One presented frame. False when it failed (the failure is recorded) or the
/// application asked to exit: then the deadline stays where it was.
bool redraw(WindowRunner& runner, w::ActiveEventLoop& loop) {
    const auto started = quillon::MonotonicClock::now();
    const auto delta = quillon_vfs::frame_clock_tick(runner.frame_clock, started);
    refresh_pointer_mapping(runner);
    quillon_ecs::World& world = runner.app.world();
    if (runner.native_input) quillon_input::gamepad::poll_gamepads(*runner.native_input, world.resource_mut<Input>());

    const quillon_core::time::StepReport report = runner.app.step(
        quillon_core::Duration::from_nanos(static_cast<std::uint64_t>(delta.count())), quillon::MonotonicClock::now());
    if (!report.dropped.is_zero())
        quillon::log::debug(WINDOW_LOG, "Dropped {} of simulation catch-up time",
                            quillon_core::format_short(report.dropped));
    // Lines the overlay delivered last frame; their replies are already in the output.
    quillon_debug::console::run_console_queue(world, runner.settings.debug_tools);
    runner.app.render_frame();
    pointer_capture(runner);
    if (runner.window) {
        const auto* state = world.get_resource<WindowState>();
        runner.window->set_cursor(state && state->pointer_cursor ? w::CursorIcon::Pointer : w::CursorIcon::Default);
    }
    if (runner.app.exit_requested()) {
        loop.exit();
        return false;
    }
    apply_window_settings(runner);

    if (runner.gpu) {
        if (!runner.window || !runner.renderer)
            quillon::panic("window runner: a GPU context without a window or renderer");
        auto drawn = runner.gpu->device_lost->load() ? recover_lost_device(runner) : draw_frame(runner);
        if (!drawn) {
            runner.fail(RunError(RunError::Render{drawn.error().display()}));
            loop.exit();
            return false;
        }
    }
    runner.next_frame = checked_instant_add(started, runner.settings.frame_interval).value_or(started);
    return true;
}

/// Keeps `WindowState` and the pacing in step with the window.
void track_window_state(WindowRunner& runner, w::ActiveEventLoop& loop, const w::WindowEvent& event) {
    quillon_ecs::World& world = runner.app.world();
    std::visit(quillon::Overloaded{
                   [&](const w::Resized& resized) {
                       auto& state = world.resource_mut<WindowState>();
                       state.width = resized.width;
                       state.height = resized.height;
                       state.scale_factor = runner.window->scale_factor();
                       if (runner.gpu) runner.gpu->resize_surface(resized.width, resized.height);
                       refresh_input_focus(runner);
                       restart_pacing(runner);
                   },
                   [&](const w::CloseRequested&) {
                       runner.app.request_exit();
                       loop.exit();
                   },
                   [&](const w::Focused& focused) { world.resource_mut<WindowState>().focused = focused.focused; },
                   [&](const w::ScaleFactorChanged& changed) {
                       world.resource_mut<WindowState>().scale_factor = changed.scale_factor;
                   },
                   [&](const w::Occluded& occluded) {
                       world.resource_mut<WindowState>().occluded = occluded.occluded;
                       refresh_input_focus(runner);
                       restart_pacing(runner);
                   },
                   [&](const w::RedrawRequested&) {
                       if (runner.wants_frames()) redraw(runner, loop);
                   },
                   [](const auto&) {},
               },
               event);
}

/// True for a press of the inspector key that the debug tools may take: not a repeat, and
/// not while one of the overlay's text fields has the keyboard.
bool toggles_inspector(const WindowRunner& runner, const w::WindowEvent& event) {
    const auto* key = std::get_if<w::KeyboardInput>(&event);
    if (key == nullptr || !key->pressed || key->repeat || !runner.settings.overlay_key) return false;
    if (key->physical_key.code != runner.settings.overlay_key) return false;
    if (!quillon_debug::debug_tools_allowed(runner.settings.debug_tools, runner.app.world())) return false;
    return !(runner.overlay && runner.overlay->wants_keyboard());
}

}  // namespace

FullscreenStep track_fullscreen(WindowRunner& runner, bool desired, bool actual) {
    FullscreenStep step;
    if (desired != runner.fullscreen_requested) {
        runner.fullscreen_requested = desired;
        runner.fullscreen_pending = true;
        runner.fullscreen_attempts = 0;
        step.request = desired;
    }
    if (actual == runner.fullscreen_requested) {
        runner.fullscreen_pending = false;
    } else if (runner.fullscreen_pending) {
        if (++runner.fullscreen_attempts > FULLSCREEN_ATTEMPTS) {
            runner.fullscreen_pending = false;
            runner.fullscreen_requested = actual;
            step.write_back = actual;
            step.refused = true;
            quillon::log::warn(WINDOW_LOG, "fullscreen request was refused by the platform");
        }
    } else {
        // The window system changed the mode by itself (a window manager's key).
        runner.fullscreen_requested = actual;
        step.write_back = actual;
    }
    if (step.request) runner.settings.fullscreen = desired;
    return step;
}

void handle_window_event(WindowRunner& runner, w::ActiveEventLoop& loop, w::WindowId id, w::WindowEvent event) {
    if (runner.window == nullptr || runner.window->id() != id) return;
    quillon_ecs::World& world = runner.app.world();
    // The inspector key, then the overlay, see the event first; what they take is
    // swallowed.
    if (toggles_inspector(runner, event)) {
        if (auto* settings = world.get_resource_mut<quillon_debug::DebugSettings>()) {
            settings->inspector_visible = !settings->inspector_visible;
            return;
        }
    }
    if (runner.overlay &&
        quillon_debug::overlay::offer_window_event(*runner.overlay, world, runner.settings.debug_tools, event)) {
        return;
    }
    refresh_pointer_mapping(runner);
    if (runner.native_input)
        forward_window_input(*runner.native_input, runner.app.world().resource_mut<Input>(), event);
    track_window_state(runner, loop, event);
    pointer_capture(runner);
}

}  // namespace quillon::runtime
