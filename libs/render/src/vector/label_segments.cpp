/*
 * Clips each polyline segment on its own to the view rectangle and keeps the pieces long enough
 * for the text plus a margin at both ends, so a label is never fitted across a bend.
 */
#include "vector/label_segments.hpp"

#include <algorithm>
#include <cmath>

namespace quillon_render::vector {

std::vector<LabelSegment> label_segments(std::span<const std::array<float, 2>> polyline, float width, float height,
                                         float margin, float text_width) {
    std::vector<LabelSegment> segments;
    const float needed = (margin + margin) + text_width;
    for (std::size_t i = 0; i + 1 < polyline.size(); ++i) {
        const auto& p0 = polyline[i];
        const auto& p1 = polyline[i + 1];
        float t0 = 0.0f;
        float t1 = 1.0f;
        bool rejected = false;
        const float limits[2] = {width, height};
        for (int axis = 0; axis < 2 && !rejected; ++axis) {
            const float s = p0[axis];
            const float d = p1[axis] - p0[axis];
            // A segment almost parallel to this axis's limits would divide by nearly zero, so only
            // its start decides whether it is outside.
            if (std::fabs(d) < 1e-6f) {
                rejected = s < 0.0f || s > limits[axis];
                continue;
            }
            const float ta = (0.0f - s) / d;
            const float tb = (limits[axis] - s) / d;
            // With width 100, a segment from x = -50 to 150 enters at t0 = 0.25 and leaves at t1 =
            // 0.75.
            t0 = std::max(t0, std::min(ta, tb));
            t1 = std::min(t1, std::max(ta, tb));
            rejected = t0 >= t1;
        }
        if (rejected) continue;
        const std::array<float, 2> a{(p1[0] - p0[0]) * t0 + p0[0], (p1[1] - p0[1]) * t0 + p0[1]};
        const std::array<float, 2> b{(p1[0] - p0[0]) * t1 + p0[0], (p1[1] - p0[1]) * t1 + p0[1]};
        const float length = std::hypot(b[0] - a[0], b[1] - a[1]);
        if (length >= needed) segments.push_back({a, b, length});
    }
    return segments;
}

}  // namespace quillon_render::vector
