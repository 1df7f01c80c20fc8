#include "quillon_ui/system/rect.hpp"

#include <algorithm>
#include <cmath>

namespace quillon_ui::system {
namespace {

// The larger (or smaller) of an edge and a clip edge; a NaN clip edge limits nothing.
float limit_low(float edge, float clip) { return std::isnan(clip) ? edge : std::max(edge, clip); }
float limit_high(float edge, float clip) { return std::isnan(clip) ? edge : std::min(edge, clip); }

}  // namespace

Rect clip_rect(const Rect& rect, const Rect& clip) {
    const float left = limit_low(rect.x, clip.x);
    const float top = limit_low(rect.y, clip.y);
    const float right = limit_high(rect.x + rect.width, clip.x + clip.width);
    const float bottom = limit_high(rect.y + rect.height, clip.y + clip.height);
    return {left, top, right - left, bottom - top};
}

bool overlaps(const Rect& rect, const Rect& clip) {
    const Rect visible = clip_rect(rect, clip);
    return visible.width > 0.0f && visible.height > 0.0f;
}

}  // namespace quillon_ui::system
