#pragma once
// The grid track sizing algorithm for one axis: initial base sizes and growth limits,
// intrinsic sizes from the items (single-span items, then spanning items by span, then
// items crossing flexible tracks), maximising, `fr` expansion (with definite or
// indefinite free space) and stretching of auto tracks.

#include "grid.hpp"

#include <span>

namespace quillon_layout::detail {

/// What one axis is sized from. For the rows, `columns` holds the sized and positioned
/// columns that fix each item's width while its height is measured.
struct TrackSizing {
    Store& store;
    std::span<GridItem> items;
    int axis = 0;
    std::span<GridTrack> tracks;
    float gap = 0;
    /// `justify_content` for the columns, `align_content` for the rows.
    ContentAlign distribution = ContentAlign::Normal;
    std::span<const GridTrack> columns;
};

/// Sizes the tracks under `space`: a min- or max-content constraint, or a definite
/// inner size of the container. Leaves each track's size in `base`.
void size_grid_tracks(TrackSizing& sizing, AvailableSpace space);

/// The extent of `item`'s grid area along `axis` from the positioned `tracks`: its
/// tracks, the gaps between them and the space content distribution put there.
float grid_area_extent(std::span<const GridTrack> tracks, const GridItem& item, int axis);

/// The tracks' sizes plus the gaps between them.
float grid_tracks_extent(std::span<const GridTrack> tracks, float gap);

/// Sets the sizing functions of `track` from `size`; a fraction as minimum, and lengths
/// or fractions that are negative or not finite, become auto.
void sanitise_track(GridTrack& track, const TrackSize& size);

}  // namespace quillon_layout::detail
