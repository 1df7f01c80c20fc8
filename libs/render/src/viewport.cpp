/*
 * Cuts a requested viewport rectangle down to the part that lies inside a target of the given
 * size.
 */
#include "quillon_render/viewport.hpp"

#include <algorithm>
#include <cmath>

namespace quillon_render {

// Clamps the edges and derives the size from them: x -10 and width 30 on a 100-wide target give
// edges 0 and 20, so width 20. Under one unit on either axis gives nullopt.
std::optional<ViewportRect> clamp_viewport(const ViewportRect& rect, std::uint32_t width, std::uint32_t height) {
    if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.width) || !std::isfinite(rect.height)) {
        return std::nullopt;
    }
    const float w = float(width);
    const float h = float(height);
    const float x0 = std::min(std::max(rect.x, 0.0f), w);
    const float x1 = std::min(std::max(rect.x + rect.width, 0.0f), w);
    if (!(x1 - x0 >= 1.0f)) return std::nullopt;
    const float y0 = std::min(std::max(rect.y, 0.0f), h);
    const float y1 = std::min(std::max(rect.y + rect.height, 0.0f), h);
    if (!(y1 - y0 >= 1.0f)) return std::nullopt;
    return ViewportRect{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace quillon_render
