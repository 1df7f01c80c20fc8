/*
 * Builds the two containers that place their children by rule: the grid and the splitter. Both
 * first build each child through `build_layout_tree`, then adjust the engine style of the finished
 * child with `change_style`, and last fill in the container's own style. A child that fails ends
 * the whole build with its error, while a hidden one comes back empty and is left out. Child keys
 * come from the position in the definition, so hiding one child does not rename the others.
 */
#include "system/layout/grid.hpp"

#include "quillon_ui/system/layout/pass.hpp"
#include "quillon_ui/system/node_rules.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace quillon_ui::system::layout {

namespace engine = quillon_layout;

namespace {

// Automatic sizing is the fallback after the switch, so a kind outside the listed ones also ends
// there.
engine::TrackBreadth breadth(const TrackSize& size) {
    switch (size.kind) {
        case TrackSize::Kind::Length: return engine::TrackBreadth::length(size.value);
        case TrackSize::Kind::Fraction: return engine::TrackBreadth::fraction(size.value);
        case TrackSize::Kind::Auto: break;
    }
    return engine::TrackBreadth::automatic();
}

// The alignment of an item in its grid cell.
engine::Align cell_align(def::Align align) {
    switch (align) {
        case def::Align::Start: return engine::Align::Start;
        case def::Align::Center: return engine::Align::Center;
        case def::Align::End: return engine::Align::End;
        case def::Align::Stretch: return engine::Align::Stretch;
    }
    return engine::Align::Auto;
}

}  // namespace

// What a track means is decided in `grid_track_sizing`; only its two ends are translated here, so
// a change to the sizing rules belongs there.
engine::TrackSize grid_track(const def::Track& track) {
    const TrackSizing sizing = grid_track_sizing(track);
    return engine::TrackSize::minmax(breadth(sizing.min), breadth(sizing.max));
}

Built layout_grid(const def::Grid& grid, const NodeBuild& build) {
    DispatchResult result;
    for (std::size_t i = 0; i < grid.children.size(); ++i) {
        const def::GridItemDef& item = grid.children[i];
        auto child = build_layout_tree(*item.node, child_key(build.key, i), build.context, build.engine, {});
        if (!child) return quillon::unexpected(std::move(child).error());
        // Skipping does not shift `i`, so the next child still gets the key of its own position.
        if (!*child) continue;
        change_style(build.engine, (*child)->engine, [&](engine::Style& style) {
            if (item.col && item.row) {
                // Line numbers and spans in 32 bits: a cell index of 65535 plus one does not wrap.
                style.grid_column = engine::GridPlacement::line(static_cast<std::uint32_t>(*item.col) + 1u,
                                                                static_cast<std::uint32_t>(item.col_span));
                style.grid_row = engine::GridPlacement::line(static_cast<std::uint32_t>(*item.row) + 1u,
                                                             static_cast<std::uint32_t>(item.row_span));
            }
            // An unset alignment leaves what the child's own build put in its style.
            if (item.align_x) style.justify_self = cell_align(*item.align_x);
            if (item.align_y) style.align_self = cell_align(*item.align_y);
        });
        result.children.push_back(std::move(**child));
    }
    // This assigns the whole style, so the display mode and the tracks must be set after it or
    // they would be lost.
    result.style = container_style(*build.style, def::Direction::Row, build.size);
    result.style.display = engine::Display::Grid;
    for (const def::Track& track : grid.columns) result.style.grid_template_columns.push_back(grid_track(track));
    for (const def::Track& track : grid.rows) result.style.grid_template_rows.push_back(grid_track(track));
    result.widget.data = LayoutWidget::Grid{build.style};
    return result;
}

// Lays the panes out as a flex line with the handle between them. In fraction mode both panes grow
// from zero by their shares; otherwise the first has a fixed length and the second takes the rest.
Built layout_splitter(const def::Splitter& splitter, const NodeBuild& build) {
    const LayoutContext& context = build.context;
    const float value = static_cast<float>(read_number(context, splitter.value).value_or(0.5));
    const bool column = splitter.direction == def::Direction::Column;
    // These two pick the size and minimum along the split direction, so the code below is written
    // once for rows and columns.
    const auto main_size = [column](engine::Style& style) -> engine::Dimension& {
        return column ? style.size.height : style.size.width;
    };
    const auto main_min = [column](engine::Style& style) -> engine::Dimension& {
        return column ? style.min_size.height : style.min_size.width;
    };

    DispatchResult result;
    std::optional<LayoutTreeNode> panes[2];
    for (std::size_t i = 0; i < 2; ++i) {
        const def::NodeDef& pane = i == 0 ? *splitter.first : *splitter.second;
        auto built = build_layout_tree(pane, child_key(build.key, i), context, build.engine, {});
        if (!built) return quillon::unexpected(std::move(built).error());
        panes[i] = std::move(*built);
    }
    if (panes[0]) {
        change_style(build.engine, panes[0]->engine, [&](engine::Style& style) {
            if (splitter.fraction) {
                // The zero basis and the cleared size make the grow factors alone divide the
                // space. With value 0.3 the panes grow by 0.3 and 0.7, so 404 units with a handle
                // of 4 split into 120 and 280, unless a minimum steps in. Negative values count as
                // 0.
                style.flex_grow = std::max(value, 0.0f);
                style.flex_basis = engine::Dimension::length(0.0f);
                main_size(style) = engine::Dimension::automatic();
            } else {
                main_size(style) = engine::Dimension::length(std::max(value, 0.0f));
                // Without this a narrow container would squeeze the first pane below the length
                // held in the model.
                style.flex_shrink = 0.0f;
            }
            main_min(style) = engine::Dimension::length(splitter.min_first);
        });
    }
    if (panes[1]) {
        change_style(build.engine, panes[1]->engine, [&](engine::Style& style) {
            // Above a value of 1 the difference turns negative and is held at 0, leaving the
            // second pane only its minimum. In length mode the factor 1 lets it fill what the
            // first pane leaves: 504 units with a first pane of 200 and a handle of 4 give it 300.
            style.flex_grow = splitter.fraction ? std::max(1.0f - value, 0.0f) : 1.0f;
            style.flex_basis = engine::Dimension::length(0.0f);
            main_size(style) = engine::Dimension::automatic();
            main_min(style) = engine::Dimension::length(splitter.min_second);
        });
    }

    // Only the thickness is fixed; the other axis stays automatic so that stretching can fill it.
    // Zero grow and shrink keep the thickness exact.
    engine::Style handle;
    float thickness = SPLITTER_HANDLE_THICKNESS;
    if (column) {
        thickness = build.style->height.value_or(SPLITTER_HANDLE_THICKNESS);
        handle.size.height = engine::Dimension::length(thickness);
    } else {
        thickness = build.style->width.value_or(SPLITTER_HANDLE_THICKNESS);
        handle.size.width = engine::Dimension::length(thickness);
    }
    handle.align_self = engine::Align::Stretch;
    handle.flex_grow = 0.0f;
    handle.flex_shrink = 0.0f;
    LayoutWidget::SplitterHandle widget{.direction = splitter.direction,
                                        .fraction = splitter.fraction,
                                        .min_first = splitter.min_first,
                                        .min_second = splitter.min_second,
                                        .value_path = splitter.value,
                                        .style = build.style};

    // The handle is added even when a pane is hidden, so its index among the children is 1 or 0;
    // find it by key rather than by position.
    if (panes[0]) result.children.push_back(std::move(*panes[0]));
    result.children.push_back(make_leaf(build.engine, build.key + ".handle", handle, {std::move(widget)}));
    if (panes[1]) result.children.push_back(std::move(*panes[1]));

    engine::Style& style = result.style;
    style.flex_direction = column ? engine::FlexDirection::Column : engine::FlexDirection::Row;
    style.align_items = engine::Align::Stretch;
    if (build.style->stretch) style.align_self = engine::Align::Stretch;
    // A size handed in by the build goes before the one in the style, separately for each axis.
    const std::optional<float> width = build.size.width ? build.size.width : build.style->width;
    const std::optional<float> height = build.size.height ? build.size.height : build.style->height;
    if (width) style.size.width = engine::Dimension::length(*width);
    if (height) style.size.height = engine::Dimension::length(*height);
    // Keeps room for both minimums and the handle: 100 and 150 with a handle of 4 give 254. The
    // sum does not change when a pane is hidden.
    main_min(style) = engine::Dimension::length(splitter.min_first + splitter.min_second + thickness);
    result.widget.data = LayoutWidget::Container{build.style};
    return result;
}

}  // namespace quillon_ui::system::layout
