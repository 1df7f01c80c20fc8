#pragma once
// Viewport rectangles of the render scene, and their clamping to a render target.

#include <cstdint>
#include <optional>

namespace quillon_render {

/// A rectangle in target pixels, origin at the top-left.
struct ViewportRect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    friend bool operator==(const ViewportRect&, const ViewportRect&) = default;
};

/// `rect` clamped into a `width` × `height` target: nothing when a value is not finite or
/// the clamped width or height is below 1 pixel. No side effects.
std::optional<ViewportRect> clamp_viewport(const ViewportRect& rect, std::uint32_t width, std::uint32_t height);

}  // namespace quillon_render
