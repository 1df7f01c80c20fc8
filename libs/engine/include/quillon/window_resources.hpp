#pragma once
// What the windowed run puts into the world so that systems can see and change the window
// without touching the platform: the live window settings, the window handle and the pixel
// frame's size (`WindowState` is window_state.hpp). `insert_window_resources` installs
// them before the event loop exists; `pixel_viewport` says where a pixel frame sits in the
// window, which maps pointer positions onto it.

#include "quillon/runtime.hpp"

#include <quillon_core/app.hpp>
#include <quillon_window/window.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

namespace quillon::runtime {

/// The window settings a game may change while it runs; the windowed run applies changes
/// after each frame.
struct WindowSettings {
    static constexpr std::string_view type_path = "quillon::runtime::WindowSettings";
    /// Requested multisample count.
    std::uint32_t msaa = 1;
    /// Borderless fullscreen wanted.
    bool fullscreen = false;
    /// Present in step with the display.
    bool vsync = true;
    friend bool operator==(const WindowSettings&, const WindowSettings&) = default;
};

/// Where the pixel frame lies in the window: a window position p is (p - offset) / scale
/// on the frame while `active`; otherwise positions pass unchanged.
struct PointerMapping {
    bool active = false;
    float offset_x = 0.0f;
    float offset_y = 0.0f;
    /// A whole number: window pixels per frame pixel.
    float scale = 1.0f;
    friend bool operator==(const PointerMapping&, const PointerMapping&) = default;
};

/// The mapping of a pixel frame of `pixel_size` (each side raised to at least 1) centred in
/// a window of `window` physical pixels at the largest whole scale that fits, at least 1
/// (so a frame larger than the window gets negative offsets). Inactive without a pixel size.
PointerMapping pixel_viewport(std::optional<std::pair<std::uint32_t, std::uint32_t>> pixel_size,
                              quillon_window::PhysicalSize window);

/// The pixel frame size the world's `VirtualResolution` asks for (its integer-scaled
/// mode), or nothing.
std::optional<std::pair<std::uint32_t, std::uint32_t>> virtual_pixel_size(const quillon_ecs::World& world);

/// Installs, replacing what the game's build inserted: `WindowSettings` from the
/// configuration's `msaa`, `fullscreen` and `vsync`; `VirtualResolution` in its
/// integer-scaled mode at `pixel_resolution` when one is set, else off; with the debug
/// tools on, `DebugSettings` (inspector hidden), `DebugAccess` (allowed) and
/// `InspectorHotkey` (the configuration's `overlay_key`); and the `App`'s timing clock
/// (`process_timestamp`), so that schedules can be timed.
void insert_window_resources(quillon_core::app::App& app, const WindowConfig& config);

}  // namespace quillon::runtime

namespace quillon::window {

/// The window as the world holds it: a shared reference that only the thread that made the
/// handle (the main thread, where the event loop runs) may use.
class WindowHandle {
public:
    static constexpr std::string_view type_path = "quillon::window::WindowHandle";

    explicit WindowHandle(std::shared_ptr<quillon_window::Window> window);

    /// The window (set its title, ask for the focus, ...). Panics off the handle's thread.
    quillon_window::Window& window() const;
    /// The shared reference. Panics off the handle's thread.
    const std::shared_ptr<quillon_window::Window>& shared() const;

private:
    void check_thread() const;
    std::shared_ptr<quillon_window::Window> window_;
    std::thread::id thread_;
};

}  // namespace quillon::window
