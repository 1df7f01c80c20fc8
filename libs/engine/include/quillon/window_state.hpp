#pragma once
// `WindowState`: what the live window currently is. The windowed run creates it with the
// window and keeps it in step with resizes, focus, scale and occlusion; it is absent in a
// headless run. Drivers read the size (the 2D camera's view) and write the cursor wish.

#include <cstdint>
#include <string_view>

namespace quillon::runtime {

struct WindowState {
    static constexpr std::string_view type_path = "quillon::runtime::WindowState";
    /// Physical pixels per logical pixel.
    double scale_factor = 1.0;
    /// Inner size in physical pixels.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    /// The window has keyboard focus.
    bool focused = false;
    /// The window cannot be seen; no frames are drawn.
    bool occluded = false;
    /// Show the pointing-hand cursor instead of the default arrow.
    bool pointer_cursor = false;
    /// The platform refused the last fullscreen request.
    bool fullscreen_refused = false;
    friend bool operator==(const WindowState&, const WindowState&) = default;
};

}  // namespace quillon::runtime
