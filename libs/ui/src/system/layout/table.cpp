/*
 * Lays out tables and tree views as engine nodes paired with keyed widget nodes, one row per model
 * item. Both builders follow the same path: read_rows gives the count and selection, row_window
 * picks the range to build, each row is made from a template instanced for its item, and make_body
 * wraps the rows behind a spacer. The window depends on scroll offsets and row extents found in
 * the context under a key made from the window name and the body key. A failed measurement or node
 * ends the build at once.
 */
#include "system/layout/table.hpp"

#include "quillon_ui/system/layout/pass.hpp"
#include "system/bindings.hpp"
#include "system/instancing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillon_ui::system::layout {

namespace engine = quillon_layout;
using model::UiValue;

namespace {

// A float as a count: NaN and negatives give 0, values past u64 saturate.
std::uint64_t saturating_count(double value) {
    if (!(value > 0.0)) return 0;
    // The constant is 2 to the 64th, the first double too large for the result type; casting it
    // would be undefined behaviour. A value such as 7.9 passes both checks and becomes 7.
    if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

// The rows and selection of a repeated body.
struct RowBindings {
    std::uint64_t count = 0;
    // Set only to an index below count, so it can be compared with row indices without another
    // check.
    std::optional<std::uint64_t> selected{};
};

// The item count (all of it for a virtual body, at most `MAX_REPEATED_ITEMS` otherwise) and
// the selected index when it names a row.
RowBindings read_rows(const LayoutContext& context, std::string_view items, std::string_view selected,
                      bool virtual_body) {
    RowBindings rows;
    // A virtual body needs no real cap because it builds just a window of rows; other bodies build
    // each row, so they stop at the fixed limit and warn.
    const RepeatCount count =
        count_repeated_items(context.model, items, context.missing_bindings, std::nullopt,
                             virtual_body ? std::numeric_limits<std::uint64_t>::max() : MAX_REPEATED_ITEMS);
    if (count.capped) warn(context, repeat_cap_message(context.window_name, items, count));
    rows.count = count.shown;
    const UiValue* value = model::model_get(context.model, selected);
    if (value == nullptr) {
        record_missing_binding(context.missing_bindings, selected);
    } else if (const auto* number = value->as<UiValue::Number>(); number && number->value >= 0.0) {
        // Fractions are dropped, so 2.7 selects row 2. A negative or NaN value fails the test
        // above and leaves no selection, as does an index at or past the count.
        const std::uint64_t index = saturating_count(std::trunc(number->value));
        if (index < rows.count) rows.selected = index;
    }
    return rows;
}

// "selected", "odd" or no state for row `i`.
std::string_view row_state(const RowBindings& rows, std::uint64_t i) {
    if (rows.selected && *rows.selected == i) return "selected";
    return i % 2 == 1 ? "odd" : "";
}

// The scroll style of a virtual body.
engine::Style virtual_body_style(float max_height, float padding, float gap, bool shrink) {
    engine::Style style;
    style.flex_direction = engine::FlexDirection::Column;
    style.max_size.height = engine::Dimension::length(max_height);
    // The order is left, right, top, bottom. The extra 10 on the right leaves room for the
    // scrollbar and must match the scrollbar width that layout_table adds to its header row.
    style.padding = {padding, padding + 10.0f, padding, padding};
    style.gap = {0.0f, gap};
    style.flex_shrink = shrink ? 1.0f : 0.0f;
    style.align_self = engine::Align::Stretch;
    return style;
}

// The body node: the rows behind a spacer standing for the rows above the window.
quillon::Expected<LayoutTreeNode, std::string> make_body(engine::LayoutTree& tree, std::string key, engine::Style style,
                                                         LayoutWidget widget, std::vector<LayoutTreeNode> rows,
                                                         float spacer) {
    // The engine node gets the spacer as an extra first child, but body.children holds only the
    // real rows. With a spacer, engine child k + 1 therefore belongs to row k of that list.
    std::vector<engine::NodeId> ids;
    ids.reserve(rows.size() + 1);
    if (spacer > 0.0f) {
        // The spacer keeps its height in the bounded body (it would shrink away otherwise).
        engine::Style space;
        space.size.height = engine::Dimension::length(spacer);
        space.align_self = engine::Align::Stretch;
        space.flex_shrink = 0.0f;
        ids.push_back(tree.new_leaf(space));
    }
    for (const LayoutTreeNode& row : rows) ids.push_back(row.engine);
    auto node = tree.new_node(style, ids);
    if (!node) return quillon::unexpected(node.error().message());
    LayoutTreeNode body;
    body.key = std::move(key);
    body.widget = std::move(widget);
    body.engine = *node;
    body.children = std::move(rows);
    return body;
}

// The window of rows to lay out: all rows without `max_height`.
struct RowWindow {
    // Half-open range: first is laid out, last is not. Both stay 0 for a virtual body without
    // items, and rows then has no value.
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::optional<VirtualRows> rows{};
};

RowWindow row_window(const LayoutContext& context, std::string_view body_key, std::uint64_t count,
                     std::optional<float> max_height, float padding, float estimate, float gap) {
    RowWindow window;
    if (!max_height) {
        window.last = count;
        return window;
    }
    const std::string scroll_key = fmt::format("{}/{}", context.window_name, body_key);
    // max_height includes the padding at both ends, so the visible height is smaller: 200 with
    // padding 8 leaves 184.
    window.rows = visible_row_window(scroll_key, count, context.scroll_offsets, context.scroll_areas,
                                     *max_height - 2.0f * padding, estimate, gap);
    if (window.rows) {
        window.first = window.rows->first;
        window.last = window.rows->last;
    }
    return window;
}

// The width rule of a column, shared by its header cell and its body cells.
void apply_column_width(engine::Style& style, const def::ColumnWidth& width) {
    // The basis is automatic so that size.width decides, and growing and shrinking are off so that
    // the column keeps its width whatever room the table has.
    if (const auto* fixed = std::get_if<def::ColumnWidth::Fixed>(&width.value)) {
        style.size.width = engine::Dimension::length(fixed->width);
        style.flex_basis = engine::Dimension::automatic();
        style.flex_grow = 0.0f;
        style.flex_shrink = 0.0f;
    } else if (const auto* flex = std::get_if<def::ColumnWidth::Flex>(&width.value)) {
        // A zero basis makes the share depend on weight and not on content: in 400 units of free
        // width, weights 1 and 3 get 100 and 300. Other kinds of width leave the style as it was.
        style.flex_basis = engine::Dimension::length(0.0f);
        style.flex_grow = flex->weight;
        style.flex_shrink = 1.0f;
    }
}

}  // namespace

std::optional<VirtualRows> visible_row_window(std::string_view scroll_key, std::uint64_t count,
                                              const ScrollOffsets& offsets, const ScrollAreas& areas, float viewport,
                                              float estimate, float gap) {
    // An empty collection must leave here, since count - 1 below would wrap round to the largest
    // value.
    if (count == 0) return std::nullopt;
    float extent = estimate;
    // A measured extent replaces the estimate. The result carries the extent that was used, so the
    // caller's spacer agrees with this window.
    if (const auto area = areas.find(scroll_key); area != areas.end() && area->second.virtual_rows) {
        extent = area->second.virtual_rows->row_extent;
    }
    extent = std::max(extent, 1.0f);
    const auto offset_entry = offsets.find(scroll_key);
    const float offset = offset_entry == offsets.end() ? 0.0f : offset_entry->second;
    const float view = std::max(viewport, 1.0f);
    const float stride = std::max(extent + gap, 1.0f);
    // With offset 500, view 200, extent 20 and gap 4 the stride is 24: (500 - 20 - 200) / 24 is
    // 11.67, so first is 11. Near the top the quotient is negative and becomes 0. The limit of
    // count - 1 covers an offset left over from a longer collection: with 5 rows the same offset
    // starts at row 4.
    const std::uint64_t first = std::min(saturating_count(std::floor((offset - extent - view) / stride)), count - 1);
    // In the same example (500 + 400) / 24 is 37.5, so end is 38 and rows 11 to 37 are built.
    const std::uint64_t end = saturating_count(std::ceil((offset + 2.0f * view) / stride));
    // Keeps at least one row, even when a negative offset makes end 0. first + 1 cannot pass count
    // because first is at most count - 1.
    const std::uint64_t last = end <= first ? first + 1 : std::min(end, count);
    return VirtualRows{count, first, last, extent, gap};
}

quillon::Expected<void, std::string> layout_empty_row(std::uint64_t count, const std::optional<def::TextSource>& empty,
                                                      std::string_view body_key, const LayoutContext& context,
                                                      engine::LayoutTree& tree, std::vector<LayoutTreeNode>& rows) {
    // Callers run this before their row loop, which does nothing when count is 0. That is also why
    // the key used below cannot clash with that of a real row 0.
    if (count != 0 || !empty) return {};
    // This definition lives only for the call, so the context must be one that keeps nothing of
    // it, as both callers arrange with without_retained.
    const def::NodeDef label(def::Label{.text = *empty});
    auto built = build_layout_tree(label, fmt::format("{}.0", body_key), context, tree, {});
    if (!built) return quillon::unexpected(std::move(built).error());
    if (*built) rows.push_back(std::move(**built));
    return {};
}

Built layout_table(const def::Table& table, const NodeBuild& build) {
    // Rows are built from definitions made for each row: nothing of them is kept.
    const LayoutContext context = without_retained(build.context);
    const RowBindings bindings = read_rows(context, table.items, table.selected, table.max_height.has_value());
    const StyleRef scroll_ref = resolve_style(context, "scroll", std::nullopt, {});
    const StyleRef header_ref = resolve_style(context, "header", std::nullopt, {});
    const StyleRef cell_ref = resolve_style(context, "cell", std::nullopt, {});
    const StyleRef rows_ref = resolve_style(context, "rows", std::nullopt, {});
    const ComputedStyle& scroll = *scroll_ref;
    const ComputedStyle& header = *header_ref;
    const ComputedStyle& cell = *cell_ref;
    const ComputedStyle& rows_style = *rows_ref;
    // These two repeat the side padding of the virtual body so that header cells line up with body
    // cells; without max_height the body style sets no padding and both are 0.
    const float scrollbar = table.max_height ? 10.0f : 0.0f;
    const float inset = table.max_height ? scroll.padding : 0.0f;

    // Header row.
    const float header_height = header.height ? *header.height : style_line_height(header) + 2.0f * header.padding;
    std::vector<LayoutTreeNode> titles;
    titles.reserve(table.columns.size());
    for (std::size_t j = 0; j < table.columns.size(); ++j) {
        const def::ColumnDef& column = table.columns[j];
        std::string title = prepare_text(context, column.title, header);
        auto measured = measure(context, header, title, header.font_bold);
        if (!measured) return quillon::unexpected(std::move(measured).error());
        engine::Style leaf;
        leaf.size.height = engine::Dimension::length(header_height);
        // Lets a column be narrower than its title, so a long title does not push the header out
        // of step with the body cells, which have the same minimum.
        leaf.min_size.width = engine::Dimension::length(0.0f);
        apply_column_width(leaf, column.width);
        titles.push_back(make_leaf(build.engine, fmt::format("{}.head.{}", build.key, j), leaf,
                                   {LayoutWidget::TableHeaderCell{column.align, column.sortable, std::move(*measured),
                                                                  header_ref, table.items, column.id}},
                                   std::move(title)));
    }
    engine::Style header_row;
    header_row.padding = {inset, inset + scrollbar, 0.0f, 0.0f};
    header_row.align_self = engine::Align::Stretch;
    auto header_node = insert_node(build.engine, header_row, titles);
    if (!header_node) return quillon::unexpected(std::move(header_node).error());
    LayoutTreeNode head;
    head.key = build.key + ".head";
    head.widget.data = LayoutWidget::Container{header_ref};
    head.engine = *header_node;
    head.children = std::move(titles);

    // Body rows.
    const std::string body_key = build.key + ".body";
    const float gap = rows_style.gap_y;
    const RowWindow window = row_window(context, body_key, bindings.count, table.max_height, scroll.padding,
                                        style_line_height(cell) + 2.0f * cell.padding, gap);
    std::vector<LayoutTreeNode> rows;
    if (auto empty = layout_empty_row(bindings.count, table.empty, body_key, context, build.engine, rows); !empty) {
        return quillon::unexpected(std::move(empty).error());
    }
    // i is the index in the collection, not in the window, so the keys, model paths and odd state
    // that go with an index stay the same while the body scrolls.
    for (std::uint64_t i = window.first; i < window.last; ++i) {
        const std::string_view state = row_state(bindings, i);
        StyleRef row_style = resolve_style(context, "row", std::nullopt, std::span<const std::string_view>(&state, 1));
        const std::string row_key = child_key(body_key, i);
        std::vector<LayoutTreeNode> cells;
        cells.reserve(table.columns.size());
        for (std::size_t j = 0; j < table.columns.size(); ++j) {
            const def::ColumnDef& column = table.columns[j];
            const std::string cell_key = child_key(row_key, j);
            std::vector<LayoutTreeNode> content;
            // The template can have fewer entries than there are columns. The cell is still made,
            // empty, so that the columns after it keep their place.
            if (j < table.row.size()) {
                const def::NodeDef instance = instantiate_item(table.row[j], table.items, i);
                auto built = build_layout_tree(instance, cell_key + ".0", context, build.engine, {});
                if (!built) return quillon::unexpected(std::move(built).error());
                if (*built) content.push_back(std::move(**built));
            }
            engine::Style cell_style;
            cell_style.flex_direction = engine::FlexDirection::Column;
            apply_column_width(cell_style, column.width);
            cell_style.min_size.width = engine::Dimension::length(0.0f);
            // The cell is a column, so align_items places the content sideways by the column's
            // alignment and justify_content centres it vertically.
            cell_style.align_items = engine_align(column.align);
            cell_style.justify_content = engine::ContentAlign::Center;
            auto cell_node = insert_node(build.engine, cell_style, content);
            if (!cell_node) return quillon::unexpected(std::move(cell_node).error());
            LayoutTreeNode cell_tree;
            cell_tree.key = cell_key;
            cell_tree.widget.data = LayoutWidget::TableCell{cell_ref};
            cell_tree.engine = *cell_node;
            cell_tree.children = std::move(content);
            cells.push_back(std::move(cell_tree));
        }
        engine::Style row_engine;
        row_engine.align_self = engine::Align::Stretch;
        auto row_node = insert_node(build.engine, row_engine, cells);
        if (!row_node) return quillon::unexpected(std::move(row_node).error());
        LayoutTreeNode row;
        row.key = row_key;
        row.widget.data =
            LayoutWidget::TableRow{i, table.max_height ? std::optional<std::string>(body_key) : std::nullopt,
                                   std::move(row_style), table.selected};
        row.engine = *row_node;
        row.children = std::move(cells);
        rows.push_back(std::move(row));
    }

    float spacer = 0.0f;
    engine::Style body_style;
    LayoutWidget body_widget;
    if (window.rows) {
        // The body puts one gap between the spacer and the first built row, so one gap is taken
        // off. With extent 20, gap 4 and first 10 the spacer is 24 * 10 - 4 = 236, and row 10
        // starts at 240, just as if the rows above it had been built. For first 0 the clamp gives
        // 0 and make_body adds no spacer.
        spacer = std::max((window.rows->row_extent + gap) * static_cast<float>(window.first) - gap, 0.0f);
    }
    if (table.max_height) {
        body_style = virtual_body_style(*table.max_height, scroll.padding, gap, false);
        body_widget.data = LayoutWidget::Scroll{.style = scroll_ref, .virtual_rows = window.rows};
    } else {
        body_style.flex_direction = engine::FlexDirection::Column;
        body_style.gap = {0.0f, gap};
        body_style.align_self = engine::Align::Stretch;
        body_widget.data = LayoutWidget::Container{rows_ref};
    }
    auto body = make_body(build.engine, body_key, body_style, std::move(body_widget), std::move(rows), spacer);
    if (!body) return quillon::unexpected(std::move(body).error());

    // The table's own engine node is not made here; the result hands back its children, style and
    // widget. The header is a sibling of the body, so it does not scroll with the rows.
    DispatchResult result;
    result.children.push_back(std::move(head));
    result.children.push_back(std::move(*body));
    result.style = container_style(*build.style, def::Direction::Column, build.size);
    // Set after container_style so that these values replace its gap and alignment. Stretching
    // gives header and body the same width, which the columns need to line up.
    result.style.gap = {build.style->gap, build.style->gap};
    result.style.align_items = engine::Align::Stretch;
    result.widget.data = LayoutWidget::Table{build.style};
    return result;
}

// The collection is read as a flat list, and depth only sets the indent. The expanded flag is
// passed to the widgets but hides nothing here, so each item in the window gets a row whatever its
// parent's state.
Built layout_tree_view(const def::TreeView& tree_view, const NodeBuild& build) {
    // Rows are built from definitions made for each row: nothing of them is kept.
    const LayoutContext context = without_retained(build.context);
    const RowBindings bindings =
        read_rows(context, tree_view.items, tree_view.selected, tree_view.max_height.has_value());
    const StyleRef scroll_ref = resolve_style(context, "scroll", std::nullopt, {});
    const StyleRef chevron_ref = resolve_style(context, "tree:chevron", std::nullopt, {});
    const ComputedStyle& scroll = *scroll_ref;
    const ComputedStyle& plain_row = *resolve_style(context, "tree:row", std::nullopt, {});
    const ComputedStyle& indent_style = *resolve_style(context, "tree:indent", std::nullopt, {});
    const ComputedStyle& chevron = *chevron_ref;
    const float row_line = style_line_height(plain_row);
    // A missing width gives an indent of 12 per level, and a negative one is raised to 0 so that
    // depth cannot pull a row to the left.
    const float indent = indent_style.width ? std::max(*indent_style.width, 0.0f) : 12.0f;
    const float chevron_width = std::max(chevron.width.value_or(0.7f * row_line), 1.0f);
    const float chevron_height = std::max(chevron.height.value_or(row_line), 1.0f);

    const std::string body_key = build.key + ".body";
    // Tree rows have no gap, so the stride is the row extent alone; the 0 here has to agree with
    // the body style and the spacer below.
    const RowWindow window = row_window(context, body_key, bindings.count, tree_view.max_height, scroll.padding,
                                        row_line + 2.0f * plain_row.padding, 0.0f);
    std::vector<LayoutTreeNode> rows;
    if (auto empty = layout_empty_row(bindings.count, tree_view.empty, body_key, context, build.engine, rows); !empty) {
        return quillon::unexpected(std::move(empty).error());
    }
    // Empty for the first row built, which is therefore not checked: in a scrolled body the row
    // above it lies outside the window and its depth is not read.
    std::optional<std::uint64_t> previous_depth;
    for (std::uint64_t i = window.first; i < window.last; ++i) {
        const std::string item = child_key(tree_view.items, i);
        const std::string depth_path = item + ".depth";
        // A missing or negative depth counts as 0, and 2.9 becomes 2.
        const std::uint64_t depth = saturating_count(std::trunc(read_number(context, depth_path).value_or(0.0)));
        // Going one level down or several up is normal; going from 1 to 3 warns. The row is still
        // laid out at the depth it gave.
        if (previous_depth && depth > *previous_depth + 1) {
            warn(context, fmt::format("tree row {} depth jumps from {} to {}", i, *previous_depth, depth));
        }
        previous_depth = depth;
        const std::string expanded_path = item + ".expanded";
        const bool has_children = read_bool(context, item + ".has_children").value_or(false);
        const bool expanded = read_bool(context, expanded_path).value_or(false);

        const std::string_view state = row_state(bindings, i);
        StyleRef row_style =
            resolve_style(context, "tree:row", std::nullopt, std::span<const std::string_view>(&state, 1));
        const float line = style_line_height(*row_style);
        const float p = row_style->padding;
        const std::string row_key = child_key(body_key, i);

        std::vector<LayoutTreeNode> children;
        engine::Style chevron_leaf;
        chevron_leaf.size = {engine::Dimension::length(chevron_width), engine::Dimension::length(chevron_height)};
        // Made for rows without children too, so that icons and contents at the same depth start
        // at the same place. The order of pushing is the order on screen: chevron, icon, content.
        children.push_back(make_leaf(build.engine, row_key + ".chevron", chevron_leaf,
                                     {LayoutWidget::TreeChevron{expanded, has_children, chevron_ref, expanded_path}}));

        const std::string icon_path = item + ".icon";
        // The icon cannot fail the build: a missing path or an empty text means no icon, while an
        // unloaded texture or a value that is not text gives a warning.
        if (const UiValue* icon = model::model_get(context.model, icon_path)) {
            if (const auto* name = icon->as<UiValue::Text>()) {
                if (!name->text.empty()) {
                    if (const auto texture = find_texture(context, name->text)) {
                        engine::Style icon_leaf;
                        icon_leaf.size = {engine::Dimension::length(line), engine::Dimension::length(line)};
                        children.push_back(
                            make_leaf(build.engine, row_key + ".icon", icon_leaf,
                                      {LayoutWidget::Image{texture, row_style->opacity, row_style->color}}));
                    } else {
                        warn(context, fmt::format("tree icon texture '{}' is not loaded", name->text));
                    }
                }
            } else {
                warn(context, fmt::format("tree icon path '{}' is not text", icon_path));
            }
        }

        const def::NodeDef instance = instantiate_item(*tree_view.row, tree_view.items, i);
        auto content = build_layout_tree(instance, row_key + ".0", context, build.engine, {});
        if (!content) return quillon::unexpected(std::move(content).error());
        if (*content) children.push_back(std::move(**content));

        engine::Style row_engine;
        row_engine.min_size.height = engine::Dimension::length(line + 2.0f * p);
        // Only the left side grows with depth: depth 2 with indent 12 and padding 4 gives 28. As
        // this is padding and not a margin, the row itself keeps its full width.
        row_engine.padding = {static_cast<float>(depth) * indent + p, p, p, p};
        row_engine.gap = {std::max(row_style->gap_x, 4.0f), 0.0f};
        row_engine.align_items = engine::Align::Center;
        // Keeps rows from being squeezed when their sum exceeds the body's maximum height; they
        // overflow and scroll instead.
        row_engine.flex_shrink = 0.0f;
        row_engine.align_self = engine::Align::Stretch;
        auto row_node = insert_node(build.engine, row_engine, children);
        if (!row_node) return quillon::unexpected(std::move(row_node).error());
        LayoutTreeNode row;
        row.key = row_key;
        row.widget.data =
            LayoutWidget::TreeRow{has_children,
                                  expanded,
                                  i,
                                  depth,
                                  tree_view.max_height ? std::optional<std::string>(body_key) : std::nullopt,
                                  std::move(row_style),
                                  tree_view.selected,
                                  expanded_path,
                                  build.key};
        row.engine = *row_node;
        row.children = std::move(children);
        rows.push_back(std::move(row));
    }

    // There is no gap to take off as in the table: extent 20 with first 10 gives 200, the exact
    // top of row 10.
    const float spacer = window.rows ? window.rows->row_extent * static_cast<float>(window.first) : 0.0f;
    engine::Style body_style;
    LayoutWidget body_widget;
    if (tree_view.max_height) {
        body_style = virtual_body_style(*tree_view.max_height, scroll.padding, 0.0f, false);
        body_widget.data = LayoutWidget::Scroll{.style = scroll_ref, .virtual_rows = window.rows};
    } else {
        body_style.flex_direction = engine::FlexDirection::Column;
        body_style.align_self = engine::Align::Stretch;
        body_widget.data = LayoutWidget::Container{resolve_style(context, "tree:rows", std::nullopt, {})};
    }
    auto body = make_body(build.engine, body_key, body_style, std::move(body_widget), std::move(rows), spacer);
    if (!body) return quillon::unexpected(std::move(body).error());

    DispatchResult result;
    result.children.push_back(std::move(*body));
    result.style = container_style(*build.style, def::Direction::Column, build.size);
    result.style.gap = {build.style->gap, build.style->gap};
    result.style.align_items = engine::Align::Stretch;
    result.widget.data = LayoutWidget::TreeView{build.style};
    return result;
}

}  // namespace quillon_ui::system::layout
