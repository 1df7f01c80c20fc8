#pragma once
// Flex layout: lays a flex container's items out along its main axis in one or more
// lines, with the flexible length resolution, the automatic minimum size of items and
// the intrinsic sizing of containers as CSS Flexbox Level 1 defines them.

#include "quillon_layout/style.hpp"

#include <cstdint>

namespace quillon_layout::detail {

struct Store;
struct LayoutInput;

/// One in-flow child of a flex container, in main/cross terms; sizes are border-box
/// sizes, kNone where unset.
struct FlexItem {
    std::uint32_t node = 0;
    float size_main = 0;
    float size_cross = 0;
    float min_main = 0;  // kNone with `auto_min`: the automatic minimum, computed lazily
    float min_cross = 0;
    float max_main = 0;
    float max_cross = 0;
    float margin_main_start = 0;  // margins on the main-start/-end and cross-start/-end sides
    float margin_main_end = 0;
    float margin_cross_start = 0;
    float margin_cross_end = 0;
    float pb_main = 0;
    float pb_cross = 0;
    float grow = 0;
    float shrink = 0;
    Align align = Align::Stretch;
    bool auto_min = false;
    bool auto_min_known = false;
    bool basis_from_content = false;
    bool frozen = false;
    float measure_cross = 0;  // cross size to measure with (kNone: unknown)
    float basis = 0;
    float hypothetical_main = 0;
    float target_main = 0;
    float violation = 0;
    float hypothetical_cross = 0;
    float target_cross = 0;
    float offset_main = 0;   // from the content box's main-start edge
    float offset_cross = 0;  // from the line's cross-start edge

    float margins_main() const { return margin_main_start + margin_main_end; }
    float margins_cross() const { return margin_cross_start + margin_cross_end; }
};

/// A line of items [begin, end) with its cross size and offset from the cross start.
struct FlexLine {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    float cross = 0;
    float offset = 0;
};

/// Lays out (or measures) the flex container `node`.
Size<float> compute_flex(Store& store, std::uint32_t node, const LayoutInput& in);

}  // namespace quillon_layout::detail
