#pragma once
// Grid layout: places a grid container's items on its explicit and implicit tracks,
// sizes the columns and then the rows with the track sizing algorithm of CSS Grid
// Level 1, and aligns each item in its grid area.

#include "quillon_layout/style.hpp"

#include <cstdint>

namespace quillon_layout::detail {

struct Store;
struct LayoutInput;

/// Most tracks an axis may have; lines and spans beyond it are clamped.
inline constexpr std::uint32_t MAX_GRID_TRACKS = 4096;

/// One in-flow child of a grid container. Axis 0 is the columns, axis 1 the rows.
struct GridItem {
    std::uint32_t node = 0;
    GridPlacement placement[2];
    /// The tracks [start, end) the item covers once placed.
    std::uint32_t start[2] = {0, 0};
    std::uint32_t end[2] = {0, 0};
    /// justify-self (axis 0) and align-self (axis 1), with `Auto` resolved.
    Align alignment[2] = {Align::Stretch, Align::Stretch};
    float margin_start[2] = {0, 0};
    float margin_end[2] = {0, 0};
    float padding_border[2] = {0, 0};
    bool crosses_flexible[2] = {false, false};
    /// Outer min-content, max-content and minimum contributions per axis, measured on
    /// first use (kNone until then).
    float min_content[2] = {0, 0};
    float max_content[2] = {0, 0};
    float minimum[2] = {0, 0};

    std::uint32_t span(int axis) const { return end[axis] - start[axis]; }
    float margins(int axis) const { return margin_start[axis] + margin_end[axis]; }
};

/// One track with its (sanitised) sizing functions and the state of its sizing.
struct GridTrack {
    TrackBreadth min;
    TrackBreadth max;
    float base = 0;
    float limit = 0;
    float planned = 0;
    float incurred = 0;
    float offset = 0;  // position of its start edge in the container's border box
    bool infinitely_growable = false;
    bool frozen = false;
    bool touched = false;

    bool flexible() const { return max.kind == TrackBreadth::Kind::Fraction; }
};

/// Lays out (or measures) the grid container `node`.
Size<float> compute_grid(Store& store, std::uint32_t node, const LayoutInput& in);

}  // namespace quillon_layout::detail
