#pragma once
// The stretches of a polyline where a label that follows the line fits inside the view.

#include <array>
#include <span>
#include <vector>

namespace quillon_render::vector {

/// A segment of a label's polyline clipped to the view, in the polyline's direction.
struct LabelSegment {
    std::array<float, 2> start{0.0f, 0.0f};
    std::array<float, 2> end{0.0f, 0.0f};
    float length = 0.0f;
    friend bool operator==(const LabelSegment&, const LabelSegment&) = default;
};

/// The polyline's segments clipped to the view (0, 0)–(`width`, `height`), in polyline
/// order, that are at least 2 × `margin` + `text_width` long inside it.
std::vector<LabelSegment> label_segments(std::span<const std::array<float, 2>> polyline, float width, float height,
                                         float margin, float text_width);

}  // namespace quillon_render::vector
