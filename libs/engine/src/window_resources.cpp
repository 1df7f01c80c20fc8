/*
 * Supplies the window side of the game's world. Pointer mapping starts from `virtual_pixel_size`,
 * whose result `pixel_viewport` turns into an offset and a whole scale. `insert_window_resources`
 * writes the `VirtualResolution` that `virtual_pixel_size` later reads, so it has to run first for
 * a configured pixel size to be found. `WindowHandle` ties a shared window to the thread that
 * built the handle and panics when asked for the window on another.
 */
#include "quillon/window_resources.hpp"

#include <quillon_debug/resources.hpp>

#include <quillon_base/panic.hpp>
#include <quillon_render/camera.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillon::runtime {

using quillon_render::camera::VirtualResolution;

/// The integer-scaled fit of `VirtualResolution`.
constexpr std::uint8_t VIRTUAL_FIT_MODE = 1;

// A 320x180 frame in a 1280x800 window fits 4 times across and 4.44 times down, so the scale is 4
// and the offsets are 0 and (800 - 720) / 2 = 40.
PointerMapping pixel_viewport(std::optional<std::pair<std::uint32_t, std::uint32_t>> pixel_size,
                              quillon_window::PhysicalSize window) {
    if (!pixel_size) return {};
    const float vw = static_cast<float>(std::max(pixel_size->first, 1u));
    const float vh = static_cast<float>(std::max(pixel_size->second, 1u));
    const float w = static_cast<float>(window.width);
    const float h = static_cast<float>(window.height);
    // The scale never drops below 1: a 200 pixel wide window showing a 320 pixel frame gets the
    // offset -60, cutting both sides equally.
    const float fit = std::max(std::floor(std::min(w / vw, h / vh)), 1.0f);
    // Whole and within u32, as the renderer's blit scales.
    const std::uint32_t whole =
        fit >= 4294967296.0f ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(fit);
    const float scale = static_cast<float>(whole);
    return PointerMapping{true, (w - vw * scale) * 0.5f, (h - vh * scale) * 0.5f, scale};
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> virtual_pixel_size(const quillon_ecs::World& world) {
    const auto* resolution = world.get_resource<VirtualResolution>();
    if (resolution == nullptr || resolution->mode != VIRTUAL_FIT_MODE) return std::nullopt;
    return std::pair{resolution->width, resolution->height};
}

void insert_window_resources(quillon_core::app::App& app, const WindowConfig& config) {
    quillon_ecs::World& world = app.world();
    world.insert_resource(WindowSettings{config.render.msaa, config.fullscreen, config.render.vsync});
    VirtualResolution resolution;
    if (const auto& size = config.render.pixel_resolution) {
        resolution.mode = VIRTUAL_FIT_MODE;
        resolution.width = size->first;
        resolution.height = size->second;
    }
    world.insert_resource(resolution);
    if (config.debug_tools) {
        world.insert_resource(quillon_debug::DebugSettings{.inspector_visible = false});
        world.insert_resource(quillon_debug::DebugAccess{.allowed = true});
        world.insert_resource(quillon_debug::InspectorHotkey{.key = config.overlay_key});
    }
    app.set_timing_clock(quillon_core::app::process_timestamp);
}

}  // namespace quillon::runtime

namespace quillon::window {

// Records the constructing thread, so build the handle on the thread that will use it.
WindowHandle::WindowHandle(std::shared_ptr<quillon_window::Window> window)
    : window_(std::move(window)), thread_(std::this_thread::get_id()) {}

void WindowHandle::check_thread() const {
    if (std::this_thread::get_id() != thread_) quillon::panic("{} may only be used on the main thread", type_path);
}

quillon_window::Window& WindowHandle::window() const {
    check_thread();
    return *window_;
}

const std::shared_ptr<quillon_window::Window>& WindowHandle::shared() const {
    check_thread();
    return window_;
}

}  // namespace quillon::window
