/*
 * Turns a grid container's style and children into its border-box size and, in a layout run, a
 * position and size for every displayed child. `compute_grid` makes a `GridItem` per child, lets
 * `place_grid_items` assign track ranges, then sizes the columns and after them the rows, since
 * row heights depend on column widths. The items and tracks live in vectors leased from the store
 * and are changed in place by successive steps, so the order of the steps matters. Measuring runs
 * leave early, before any child is placed.
 */
#include "grid.hpp"

#include "compute.hpp"
#include "grid_placement.hpp"
#include "grid_tracks.hpp"

namespace quillon_layout::detail {

namespace {

// The item's own value wins and `Auto` defers to the container. If both are `Auto` the result is
// `Stretch`, so later code never meets `Auto`.
Align resolve_alignment(Align self, Align container) {
    const Align align = self == Align::Auto ? container : self;
    return align == Align::Auto ? Align::Stretch : align;
}

// `Stretch` falls to the default: an item kept from filling its area, for instance by a maximum
// size, sits at the start edge.
Placement item_placement(Align align) {
    switch (align) {
        case Align::End:
        case Align::FlexEnd: return Placement::End;
        case Align::Center: return Placement::Center;
        default: return Placement::Start;
    }
}

GridItem make_item(const Store& store, const Style& container, std::uint32_t node) {
    const NodeRecord& record = store.nodes[node];
    const Style& style = record.style;
    // No grid area exists yet, so the box is resolved against a default parent size.
    // `compute_grid` resolves it again for the item's size once the area is known.
    const ResolvedBox box = resolve_box(record, {});
    GridItem item;
    item.node = node;
    item.placement[0] = style.grid_column;
    item.placement[1] = style.grid_row;
    item.alignment[0] = resolve_alignment(style.justify_self, container.justify_items);
    item.alignment[1] = resolve_alignment(style.align_self, container.align_items);
    item.margin_start[0] = box.margin.left;
    item.margin_end[0] = box.margin.right;
    item.margin_start[1] = box.margin.top;
    item.margin_end[1] = box.margin.bottom;
    item.padding_border[0] = box.pb_width();
    item.padding_border[1] = box.pb_height();
    for (int axis = 0; axis < 2; ++axis) {
        // Marks the contributions as not yet measured. The field default of 0 would pass for a
        // real measurement.
        item.min_content[axis] = NONE;
        item.max_content[axis] = NONE;
        item.minimum[axis] = NONE;
    }
    return item;
}

// Tracks past the end of the explicit list all take the one implicit size: with 3 explicit tracks
// and a `count` of 5, tracks 3 and 4 are implicit.
void build_tracks(std::vector<GridTrack>& tracks, std::uint32_t count, const std::vector<TrackSize>& explicit_tracks,
                  const TrackSize& implicit) {
    tracks.resize(count);
    for (std::uint32_t i = 0; i < count; ++i)
        sanitise_track(tracks[i], i < explicit_tracks.size() ? explicit_tracks[i] : implicit);
}

/// Sizes one axis of the grid and returns its content-box size: `own` (the border-box
/// size) when known; else fit-content within a definite space (columns only), or the
/// content's size under the constraint, clamped by the container's minimum and maximum
/// and then sized again for that definite size.
float size_axis(TrackSizing& sizing, float own, AvailableSpace available, bool fit_content, float pb, float min,
                float max, SizingMode mode) {
    // A known border-box size needs one sizing pass. An `own` of 200 with `pb` 20 gives 180, and
    // padding larger than the box gives 0 rather than a negative space.
    if (has(own)) {
        const float inner = std::max(own - pb, 0.0f);
        size_grid_tracks(sizing, AvailableSpace::definite(inner));
        return inner;
    }
    float content;
    if (fit_content && available.is_definite()) {
        // With 300 available, `pb` 20 and no limits, `space` is 280. Max-content columns of 200
        // fit and are kept. At 400 they are sized again at min-content: a result of 150 is raised
        // to 280, while one of 320 stays and overflows.
        const float space = std::max(clamp_size(available.value, min, max) - pb, 0.0f);
        size_grid_tracks(sizing, AvailableSpace::max_content());
        content = grid_tracks_extent(sizing.tracks, sizing.gap);
        if (content > space) {
            size_grid_tracks(sizing, AvailableSpace::min_content());
            content = std::max(grid_tracks_extent(sizing.tracks, sizing.gap), space);
        }
    } else {
        // A definite available size that isn't used for fit-content counts as max-content here, so
        // the available height doesn't squeeze the rows.
        const AvailableSpace constraint = available.kind == AvailableSpace::Kind::MinContent
                                              ? AvailableSpace::min_content()
                                              : AvailableSpace::max_content();
        size_grid_tracks(sizing, constraint);
        content = grid_tracks_extent(sizing.tracks, sizing.gap);
    }
    const float inner = size_from_content(content, pb, min, max, mode) - pb;
    // The passes above only found the container's size. This one gives the tracks their final
    // sizes within it, after the limits have been applied.
    size_grid_tracks(sizing, AvailableSpace::definite(inner));
    return inner;
}

/// Positions the tracks in the content box: leftover space distributed by the
/// container's `justify_content` or `align_content`.
void position_tracks(std::span<GridTrack> tracks, float inner, float gap, ContentAlign align, float start) {
    // Goes negative when the tracks overflow the content box; `distribute_content` receives it
    // unclamped.
    const float free_space = inner - grid_tracks_extent(tracks, gap);
    const Distribution d = distribute_content(align, ContentAlign::Start, free_space, tracks.size(), false);
    float position = start + d.leading;
    for (GridTrack& t : tracks) {
        t.offset = position;
        // With `start` 5, a leading space of 20, `gap` 10 and no extra space between, a first
        // track of 100 begins at 25 and the second at 135.
        position += t.base + gap + d.between;
    }
}

/// Size of an item along one axis of its area: its own size, else stretched to the
/// area, else (for the width) fit-content within it or (for the height) its content
/// height at `known_width`.
float item_extent(Store& store, const GridItem& item, int axis, const ResolvedBox& box, float area_width,
                  float area_height, float known_width) {
    const float own = axis == 0 ? box.size.width : box.size.height;
    const float min = axis == 0 ? box.min.width : box.min.height;
    const float max = axis == 0 ? box.max.width : box.max.height;
    const float pb = item.padding_border[axis];
    // An explicit size is held to its limits but never drops below the item's own padding and
    // border.
    if (has(own)) return std::max(clamp_size(own, min, max), pb);
    const float area = axis == 0 ? area_width : area_height;
    const float space = std::max(area - item.margins(axis), 0.0f);
    // Margins come off the area first. If they exceed it the space is 0, and the item shrinks to
    // its minimum or its padding and border, whichever is larger.
    if (item.alignment[axis] == Align::Stretch) return std::max(clamp_size(space, min, max), pb);
    LayoutInput in;
    in.axis = axis == 0 ? RequestedAxis::Width : RequestedAxis::Height;
    // Unset while the width itself is sought. For the height it carries the width already chosen,
    // so content is measured at the width it will be laid out with.
    in.known.width = known_width;
    in.parent = {area_width, area_height};
    in.available = {AvailableSpace::definite(std::max(area_width - item.margins(0), 0.0f)),
                    AvailableSpace::definite(std::max(area_height - item.margins(1), 0.0f))};
    const Size<float> size = compute_node(store, item.node, in);
    return axis == 0 ? size.width : size.height;
}

}  // namespace

Size<float> compute_grid(Store& store, std::uint32_t node, const LayoutInput& in) {
    // `record` and `style` are references into `store.nodes` used down to the last loop, so they
    // must stay valid through the nested `compute_node` calls.
    const NodeRecord& record = store.nodes[node];
    const Style& style = record.style;
    const ResolvedBox box = resolve_box(record, in.parent);
    // Only in this mode do the container's minimum and maximum reach `size_axis`; otherwise
    // `limit` replaces them with `NONE`.
    const bool inherent = in.sizing_mode == SizingMode::Inherent;
    const OptSize own = own_size(box, in);
    const float pb_w = box.pb_width();
    const float pb_h = box.pb_height();
    const float column_gap = non_negative(style.gap.width);
    const float row_gap = non_negative(style.gap.height);

    // Layout of a child can come back into this function for a nested grid, so the working vectors
    // are leased per call rather than shared.
    auto items_lease = store.grid_items.acquire();
    std::vector<GridItem>& items = *items_lease;
    for (NodeId child : record.children)
        if (store.nodes[child.index].style.display != Display::None)
            items.push_back(make_item(store, style, child.index));

    Size<std::uint32_t> counts;
    {
        // The inner block ends these two leases once placement is done, before any child is
        // measured.
        auto cells = store.grid_cells.acquire();
        auto cursors = store.indices.acquire();
        counts = place_grid_items(items, static_cast<std::uint32_t>(style.grid_template_columns.size()),
                                  static_cast<std::uint32_t>(style.grid_template_rows.size()), *cells, *cursors);
    }
    auto columns_lease = store.grid_tracks.acquire();
    auto rows_lease = store.grid_tracks.acquire();
    std::vector<GridTrack>& columns = *columns_lease;
    std::vector<GridTrack>& rows = *rows_lease;
    build_tracks(columns, counts.width, style.grid_template_columns, style.grid_auto_columns);
    build_tracks(rows, counts.height, style.grid_template_rows, style.grid_auto_rows);
    for (GridItem& item : items) {
        // The indices are in range because the counts from `place_grid_items` cover the end of
        // every item. This must run before sizing, which receives the items with these flags.
        for (std::uint32_t i = item.start[0]; i < item.end[0]; ++i) item.crosses_flexible[0] |= columns[i].flexible();
        for (std::uint32_t i = item.start[1]; i < item.end[1]; ++i) item.crosses_flexible[1] |= rows[i].flexible();
    }

    // Columns first, then rows with the columns' sizes known.
    const auto limit = [&](float value) { return inherent ? value : NONE; };
    TrackSizing column_sizing{store, items, 0, columns, column_gap, style.justify_content, {}};
    const float inner_w = size_axis(column_sizing, own.width, in.available.width, true, pb_w, limit(box.min.width),
                                    limit(box.max.width), in.sizing_mode);
    // A width request needs no rows, so it stops here. The height of 0 is a filler, not a
    // measurement.
    if (in.run_mode == RunMode::ComputeSize && in.axis == RequestedAxis::Width)
        return {has(own.width) ? own.width : inner_w + pb_w, 0};
    // `justify_content` spreads the columns before the rows are sized: an item spanning
    // several columns is measured at the width of its area, gaps widened included.
    position_tracks(columns, inner_w, column_gap, style.justify_content, box.padding_border.left);
    TrackSizing row_sizing{store, items, 1, rows, row_gap, style.align_content, columns};
    const float inner_h = size_axis(row_sizing, own.height, in.available.height, false, pb_h, limit(box.min.height),
                                    limit(box.max.height), in.sizing_mode);
    const Size<float> size{has(own.width) ? own.width : inner_w + pb_w, has(own.height) ? own.height : inner_h + pb_h};
    // The size is settled before the rows get their offsets, so a measuring run can skip
    // positioning them and placing children.
    if (in.run_mode == RunMode::ComputeSize) return size;

    position_tracks(rows, inner_h, row_gap, style.align_content, box.padding_border.top);

    for (const GridItem& item : items) {
        const GridTrack& first_column = columns[item.start[0]];
        const GridTrack& first_row = rows[item.start[1]];
        const float area_x = first_column.offset;
        const float area_y = first_row.offset;
        const float area_w = grid_area_extent(columns, item, 0);
        const float area_h = grid_area_extent(rows, item, 1);

        // Here the parent size is the grid area, not the container, so the item's sizes and limits
        // resolve against the tracks it covers.
        const ResolvedBox item_box = resolve_box(store.nodes[item.node], {area_w, area_h});
        const float width = item_extent(store, item, 0, item_box, area_w, area_h, NONE);
        const float height = item_extent(store, item, 1, item_box, area_w, area_h, width);
        // The start margin is added separately, and only the space left after both margins is
        // aligned. An area of 200 with a width of 100 and margins of 10 each leaves 80 to
        // distribute.
        const float x = area_x + item.margin_start[0] +
                        align_offset(item_placement(item.alignment[0]), area_w - width - item.margins(0));
        const float y = area_y + item.margin_start[1] +
                        align_offset(item_placement(item.alignment[1]), area_h - height - item.margins(1));

        LayoutInput child;
        // Both sizes are fixed by now, so the child lays out its content inside them instead of
        // choosing its own.
        child.known = {width, height};
        child.parent = {area_w, area_h};
        child.available = {AvailableSpace::definite(width), AvailableSpace::definite(height)};
        child.run_mode = RunMode::PerformLayout;
        const Size<float> laid_out = compute_node(store, item.node, child);
        place_child(store, item.node, {x, y}, laid_out);
    }
    // These children were left out of `items`, so the loop above never reached them.
    for (NodeId child : record.children)
        if (store.nodes[child.index].style.display == Display::None) hide_subtree(store, child.index);
    return size;
}

}  // namespace quillon_layout::detail
