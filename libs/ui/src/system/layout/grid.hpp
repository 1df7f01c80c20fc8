#pragma once
// `Grid`: a grid container whose tracks come from `columns` and `rows` (a `Flex` track is
// minmax(0, f fr), so it never grows to fit wide content), with items placed at their cell
// (`col` and `row` both set; lines numbered from 1) or placed automatically, and aligned in
// their cell by `align_x` and `align_y`.
//
// `Splitter`: two panes "{}.0" and "{}.1" around a handle "{}.handle" (4 units thick
// unless the style sizes it); the model number at `value` gives the first pane's share
// (`fraction`) or length, 0.5 when it is missing.

#include "quillon_ui/def/widgets.hpp"
#include "quillon_ui/system/layout/context.hpp"

#include <quillon_layout/style.hpp>

namespace quillon_ui::system::layout {

/// Default thickness of a splitter handle.
inline constexpr float SPLITTER_HANDLE_THICKNESS = 4.0f;

/// The engine sizing of a grid track.
quillon_layout::TrackSize grid_track(const def::Track& track);

Built layout_grid(const def::Grid& grid, const NodeBuild& build);
Built layout_splitter(const def::Splitter& splitter, const NodeBuild& build);

}  // namespace quillon_ui::system::layout
