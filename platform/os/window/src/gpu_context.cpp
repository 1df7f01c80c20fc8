/*
 * Connects a window to a quillon_gpu device and keeps its surface fit to draw on. init_gpu_context
 * fills a GpuContext step by step, later steps building on earlier ones; after that a frame goes
 * through acquire_frame, the caller's drawing and present_frame. surface_config is the shared
 * record of size and present mode: a change is written there first, and configure_surface then
 * hands it to the surface. Outdated or lost surfaces are repaired while acquiring, which costs the
 * caller that frame.
 */
#include "quillon_window/gpu_context.hpp"

#include <quillon_base/log.hpp>
#include <quillon_base/panic.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

namespace quillon_window {

namespace {

constexpr std::string_view LOG_TARGET = "quillon::window";

quillon_gpu::SurfaceTarget surface_target(const NativeWindow& native) {
    if (native.system == NativeWindow::System::Wayland)
        return quillon_gpu::WaylandSurface{native.display, native.wayland_surface};
    return quillon_gpu::X11Window{native.display, native.x11_window};
}

}  // namespace

void GpuContext::configure_surface() { surface.configure(device, surface_config); }

void GpuContext::resize_surface(std::uint32_t width, std::uint32_t height) {
    // A minimised window can report zero, which is no size for a surface; the last size stays in
    // surface_config.
    if (width == 0 || height == 0) return;
    const std::uint32_t limit = device.limits().max_texture_dimension_2d;
    // Clamps each side on its own: at a limit of 4096, 5000x3000 becomes 4096x3000.
    surface_config.width = std::min(width, limit);
    surface_config.height = std::min(height, limit);
    configure_surface();
}

void GpuContext::set_vsync(bool vsync) {
    surface_config.present_mode = present_mode_for(vsync);
    configure_surface();
}

quillon::Expected<void, std::string> GpuContext::replace_surface(const std::shared_ptr<Window>& window) {
    const GpuWindow target = gpu_window(window);
    auto made = instance.create_surface(target.target, target.owner);
    if (!made) return quillon::unexpected(made.error().message);
    // Assigned only after success, so a failed attempt leaves the old surface in place.
    surface = *made;
    const PhysicalSize size = window->inner_size();
    // A minimised window keeps the old size until it is shown again.
    if (size.width != 0 && size.height != 0) {
        resize_surface(size.width, size.height);
    } else {
        // The new surface has not been configured yet, so this is needed even though the size
        // stays as it was.
        configure_surface();
    }
    return {};
}

GpuWindow gpu_window(const std::shared_ptr<Window>& window) {
    if (window == nullptr) quillon::panic("gpu_window: no window");
    // The window travels along as owner, since the native handles are good only while it is open.
    return GpuWindow{surface_target(window->native()), window, window->inner_size()};
}

quillon_gpu::Limits required_limits(const quillon_gpu::Limits& adapter) {
    // Texture sizes follow the adapter, so large windows and images fit; the other limits stay at
    // the WebGL2 baseline, which keeps the request within reach of modest hardware.
    quillon_gpu::Limits limits = quillon_gpu::Limits::downlevel_webgl2();
    limits.max_texture_dimension_1d = adapter.max_texture_dimension_1d;
    limits.max_texture_dimension_2d = adapter.max_texture_dimension_2d;
    limits.max_texture_dimension_3d = adapter.max_texture_dimension_3d;
    return limits;
}

quillon_gpu::PresentMode present_mode_for(bool vsync) {
    return vsync ? quillon_gpu::PresentMode::AutoVsync : quillon_gpu::PresentMode::AutoNoVsync;
}

std::optional<quillon_gpu::SurfaceConfiguration> surface_configuration(const quillon_gpu::Surface& surface,
                                                                       const quillon_gpu::Adapter& adapter,
                                                                       PhysicalSize size, bool vsync) {
    // A minimised window's 0x0 becomes 1x1 here, so the configuration starts with a size above
    // zero.
    auto config = surface.default_configuration(adapter, std::max(size.width, 1u), std::max(size.height, 1u));
    if (!config) return std::nullopt;
    const quillon_gpu::SurfaceCapabilities capabilities = surface.capabilities(adapter);
    // The first sRGB format in the surface's own order wins; without one the default format stays.
    const auto srgb = std::find_if(capabilities.formats.begin(), capabilities.formats.end(), quillon_gpu::is_srgb);
    if (srgb != capabilities.formats.end()) config->format = *srgb;
    config->present_mode = present_mode_for(vsync);
    // An sRGB surface also allows views in its non-sRGB twin, so a pass can write values without
    // the sRGB encoding.
    config->view_formats.clear();
    if (quillon_gpu::is_srgb(config->format)) config->view_formats.push_back(quillon_gpu::remove_srgb(config->format));
    return config;
}

std::string device_lost_line(quillon_gpu::DeviceLostReason reason, std::string_view message) {
    return fmt::format("GPU device lost: {}: {}", quillon_gpu::device_lost_reason_name(reason), message);
}

quillon::Expected<GpuContext, std::string> init_gpu_context(const std::shared_ptr<Window>& window,
                                                            const GpuSettings& settings) {
    return init_gpu_context(quillon_gpu::create_instance(), gpu_window(window), settings);
}

quillon::Expected<GpuContext, std::string> init_gpu_context(quillon_gpu::Instance instance, const GpuWindow& window,
                                                            const GpuSettings& settings) {
    // Every object lives in `gpu` as soon as it exists, so a failure releases them all.
    GpuContext gpu;
    gpu.instance = std::move(instance);
    auto surface = gpu.instance.create_surface(window.target, window.owner);
    if (!surface) return quillon::unexpected(surface.error().message);
    gpu.surface = *surface;

    // The surface has to exist by now, because the adapter is chosen to be compatible with it.
    auto adapter = gpu.instance.request_adapter({.power_preference = quillon_gpu::PowerPreference::HighPerformance,
                                                 .force_fallback_adapter = settings.force_fallback_adapter,
                                                 .compatible_surface = &gpu.surface});
    if (!adapter) return quillon::unexpected(adapter.error().message);
    gpu.adapter = *adapter;

    auto device =
        gpu.adapter.request_device({.label = "quillon 2D", .required_limits = required_limits(gpu.adapter.limits())});
    if (!device) return quillon::unexpected(device.error().message);
    gpu.device = *device;
    gpu.queue = gpu.device.queue();

    // The callback holds its own reference to the flag, not to `gpu`, which is handed to the
    // caller and may be gone when the device is lost.
    gpu.device_lost = std::make_shared<std::atomic<bool>>(false);
    gpu.device.set_device_lost_callback(
        [flag = gpu.device_lost](quillon_gpu::DeviceLostReason reason, const std::string& message) {
            // Text and newline go out in one fputs, and the flag is raised after it, so whoever
            // sees the flag knows the line was written first.
            const std::string line = device_lost_line(reason, message) + "\n";
            std::fputs(line.c_str(), stderr);
            flag->exchange(true);
        });

    auto config = surface_configuration(gpu.surface, gpu.adapter, window.size, settings.vsync);
    if (!config) return quillon::unexpected(std::string(SURFACE_INCOMPATIBLE));
    gpu.surface_config = *config;
    gpu.configure_surface();

    quillon::log::info(LOG_TARGET, "GPU: {}; target={}; present={}", gpu.adapter.info().description(),
                       quillon_gpu::format_name(gpu.surface_config.format),
                       quillon_gpu::present_mode_name(gpu.surface_config.present_mode));
    return gpu;
}

// Three outcomes: a frame to draw on, an empty optional when this frame should be skipped, or an
// error when validation or replacing a lost surface fails.
quillon::Expected<std::optional<AcquiredFrame>, std::string> acquire_frame(GpuContext& gpu,
                                                                           const std::shared_ptr<Window>& window) {
    using quillon_gpu::SurfaceStatus;
    quillon_gpu::SurfaceTexture acquired = gpu.surface.current_texture();
    switch (acquired.status) {
        case SurfaceStatus::Success: return AcquiredFrame{acquired.texture, false};
        // Still drawable; the flag makes present_frame reconfigure afterwards.
        case SurfaceStatus::Suboptimal: return AcquiredFrame{acquired.texture, true};
        case SurfaceStatus::Timeout:
        case SurfaceStatus::Occluded: return std::optional<AcquiredFrame>{};
        case SurfaceStatus::Outdated: {
            const PhysicalSize size = window->inner_size();
            // Reconfigures for the next attempt; with a zero size nothing changes.
            gpu.resize_surface(size.width, size.height);
            return std::optional<AcquiredFrame>{};
        }
        case SurfaceStatus::Lost:
            if (auto replaced = gpu.replace_surface(window); !replaced) return quillon::unexpected(replaced.error());
            return std::optional<AcquiredFrame>{};
        case SurfaceStatus::Validation: break;
    }
    return quillon::unexpected(std::string(SURFACE_VALIDATION_ERROR));
}

void present_frame(GpuContext& gpu, const Window& window, const AcquiredFrame& frame) {
    // Presenting comes first: reconfiguring the surface would invalidate the texture acquired from
    // it.
    gpu.surface.present();
    if (frame.suboptimal) {
        const PhysicalSize size = window.inner_size();
        gpu.resize_surface(size.width, size.height);
    }
}

}  // namespace quillon_window
