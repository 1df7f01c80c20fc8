#pragma once
// `GpuContext`: the GPU objects that draw into one window: the GPU layer's instance, the
// window's presentation surface with the configuration last applied to it, and the
// adapter, device and queue chosen for that surface. `init_gpu_context` makes one in a
// single blocking call (the GPU layer answers its adapter and device requests at once,
// so nothing waits); a failed step releases what the earlier steps made and returns the
// GPU layer's text, or "surface is incompatible with adapter".
//
//     auto gpu = quillon_window::init_gpu_context(window, {.vsync = true});
//     if (!gpu) return fail(gpu.error());
//     auto frame = quillon_window::acquire_frame(*gpu, *window);   // draw into frame->texture
//     quillon_window::present_frame(*gpu, *window, *frame);
//
// A lost device sets `device_lost` (from whatever thread the GPU layer reports it on) and
// writes "GPU device lost: {reason}: {message}" to standard error; the owner replaces
// the whole context. Log target `quillon::window`.

#include "quillon_window/window.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_gpu/gpu.hpp>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillon_window {

/// The settings the GPU start-up reads.
struct GpuSettings {
    /// Present in step with the display.
    bool vsync = true;
    /// Ask for the GPU layer's software adapter only.
    bool force_fallback_adapter = false;
};

struct GpuContext {
    /// The instance the surface and adapter come from.
    quillon_gpu::Instance instance;
    /// The window's presentation surface; it keeps the window open.
    quillon_gpu::Surface surface;
    /// The configuration last applied to `surface`.
    quillon_gpu::SurfaceConfiguration surface_config;
    /// The adapter chosen for the surface.
    quillon_gpu::Adapter adapter;
    quillon_gpu::Device device;
    quillon_gpu::Queue queue;
    /// False at creation; set for good when the device is lost.
    std::shared_ptr<std::atomic<bool>> device_lost;

    /// Applies `surface_config` to `surface` again.
    void configure_surface();
    /// A new size for the surface: nothing for a zero side (a minimised window keeps its
    /// surface); otherwise each side is clamped to the device's largest 2D texture and the
    /// surface is configured again.
    void resize_surface(std::uint32_t width, std::uint32_t height);
    /// Presents in step with the display or not, configuring the surface again.
    void set_vsync(bool vsync);
    /// Makes a new surface for `window` from `instance` in place of a lost one and
    /// configures it at the window's size, or says why the GPU layer refused.
    quillon::Expected<void, std::string> replace_surface(const std::shared_ptr<Window>& window);
};

/// What the start-up needs of a window: the native target, what keeps the window open
/// while the surface exists, and its inner size in physical pixels.
struct GpuWindow {
    quillon_gpu::SurfaceTarget target;
    std::shared_ptr<const void> owner;
    PhysicalSize size;
};

/// The target, owner and current size of `window`.
GpuWindow gpu_window(const std::shared_ptr<Window>& window);

/// The start-up on the OpenGL ES instance of the GPU layer.
quillon::Expected<GpuContext, std::string> init_gpu_context(const std::shared_ptr<Window>& window,
                                                            const GpuSettings& settings);

/// The start-up on `instance`: surface; adapter (high performance, the surface's, the
/// software one when forced); device "quillon 2D" with `required_limits`; the device-loss
/// flag and callback; the surface configured by `surface_configuration` at the window's
/// size; the info record "GPU: {adapter}; target={format}; present={mode}".
quillon::Expected<GpuContext, std::string> init_gpu_context(quillon_gpu::Instance instance, const GpuWindow& window,
                                                            const GpuSettings& settings);

/// The device limits the start-up asks for: the WebGL2-class profile with the adapter's
/// own largest 1D, 2D and 3D texture sizes.
quillon_gpu::Limits required_limits(const quillon_gpu::Limits& adapter);

/// The present mode of the vsync setting: automatic with or without vertical sync.
quillon_gpu::PresentMode present_mode_for(bool vsync);

/// The surface's configuration for `adapter` at `size` (each side raised to at least 1):
/// the first sRGB format it offers, else its first; its linear twin as the one view
/// format of an sRGB format; the present mode of `vsync`; frame latency 2. Nothing when the
/// surface offers no format or present mode for the adapter.
std::optional<quillon_gpu::SurfaceConfiguration> surface_configuration(const quillon_gpu::Surface& surface,
                                                                       const quillon_gpu::Adapter& adapter,
                                                                       PhysicalSize size, bool vsync);

/// The refusal when the surface offers the adapter no format or present mode.
inline constexpr std::string_view SURFACE_INCOMPATIBLE = "surface is incompatible with adapter";
/// The refusal when acquiring a frame reports a validation error.
inline constexpr std::string_view SURFACE_VALIDATION_ERROR = "surface validation error";

/// The standard-error line of a lost device: "GPU device lost: {reason}: {message}".
std::string device_lost_line(quillon_gpu::DeviceLostReason reason, std::string_view message);

/// A texture acquired from the surface, to draw into and present.
struct AcquiredFrame {
    quillon_gpu::Texture texture;
    /// The surface no longer matches the window: reconfigure after presenting.
    bool suboptimal = false;
};

/// The next surface texture, or nothing when this frame is skipped: on a timeout or an
/// occluded window; on an outdated surface, after resizing it to the window; on a lost
/// surface, after replacing it. Fails when a lost surface cannot be replaced (the GPU
/// layer's text) and on a validation error (`SURFACE_VALIDATION_ERROR`).
quillon::Expected<std::optional<AcquiredFrame>, std::string> acquire_frame(GpuContext& gpu,
                                                                           const std::shared_ptr<Window>& window);

/// Presents the acquired frame, then resizes a suboptimal surface to the window.
void present_frame(GpuContext& gpu, const Window& window, const AcquiredFrame& frame);

}  // namespace quillon_window
