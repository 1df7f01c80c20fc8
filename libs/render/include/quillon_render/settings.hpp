#pragma once
// `RenderSettings`: how the renderer draws a scene. The windowed run carries one in its
// configuration, and every target scene carries its own.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace quillon_render {

/// Renderer settings; the defaults are the engine's.
struct RenderSettings {
    /// Draw into an off-screen pixel frame of this size, scaled up by a whole factor.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> pixel_resolution;
    /// Clear colour of the scene (RGBA).
    std::array<float, 4> clear_color = {0.012f, 0.022f, 0.045f, 1.0f};
    /// Requested multisample count; the renderer takes the largest supported one not above it.
    std::uint32_t msaa = 1;
    /// Colour of the window area around a scaled pixel frame (RGBA).
    std::array<float, 4> border_color = {0.0f, 0.0f, 0.0f, 1.0f};
    /// Present in step with the display.
    bool vsync = true;
    /// Sample sprites linearly instead of taking the nearest texel.
    bool linear_sprite_filter = false;
    /// Ask the GPU layer for its software fallback adapter.
    bool force_fallback_adapter = false;
    /// Side of the sun shadow map in units of 1024 texels; 0 turns sun shadows off.
    std::uint8_t shadow_resolution = 0;

    friend bool operator==(const RenderSettings&, const RenderSettings&) = default;
};

}  // namespace quillon_render
