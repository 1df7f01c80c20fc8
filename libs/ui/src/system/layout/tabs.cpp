/*
 * Builds the layout subtree of a tab bar together with the body of its one active tab. layout_tabs
 * first turns the definition into a list of definition indices in display order, picks the active
 * position in that list, builds a head for each entry and then the body. Nodes are made from the
 * leaves up, because a parent is inserted into the engine with its finished children. Unreadable
 * paths are noted in the shared LayoutContext and layout goes on, while a text, icon or engine
 * error ends it at once and is returned to the caller.
 */
#include "system/layout/tabs.hpp"

#include "quillon_ui/system/layout/pass.hpp"
#include "quillon_ui/system/node_rules.hpp"
#include "system/bindings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace quillon_ui::system::layout {

namespace engine = quillon_layout;
using model::UiValue;

namespace {

// The indices of the shown tabs in display order.
std::vector<std::size_t> shown_tabs(const def::Tabs& tabs, const LayoutContext& context) {
    // The results are indices into tabs.tabs, whereas placed is indexed by position in shown. With
    // tabs a, b, c, d and b hidden, shown is {0, 2, 3}; the order [d, a] finds positions 2 and 0,
    // so the result is {3, 0, 2}.
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < tabs.tabs.size(); ++i) {
        if (binding_visible(context.model, tabs.tabs[i].visible, context.missing_bindings)) shown.push_back(i);
    }
    if (!tabs.order) return shown;
    const std::vector<std::string>* order = read_list(context, *tabs.order);
    if (order == nullptr) return shown;
    std::vector<std::size_t> arranged;
    std::vector<bool> placed(shown.size(), false);
    for (const std::string& name : *order) {
        const auto position = tab_order_position(shown, tabs.tabs, context.diagnostics, *tabs.order, name);
        // A name that occurs twice in the order counts only the first time, so no tab gets two
        // heads. The name of a hidden or unknown tab has no position and is passed over.
        if (position && !placed[*position]) {
            placed[*position] = true;
            arranged.push_back(shown[*position]);
        }
    }
    // Tabs that the order leaves out follow in definition order, so an incomplete list cannot make
    // a shown tab disappear.
    for (std::size_t position = 0; position < shown.size(); ++position) {
        if (!placed[position]) arranged.push_back(shown[position]);
    }
    return arranged;
}

// The badge text of a tab: its Number formatted; a missing path is recorded.
std::optional<std::string> tab_badge(const def::OptionalText& badge, const LayoutContext& context) {
    if (!badge) return std::nullopt;
    const UiValue* value = model::model_get(context.model, *badge);
    if (value == nullptr) {
        record_missing_binding(context.missing_bindings, *badge);
        return std::nullopt;
    }
    // A value that exists but is not a Number gives no badge, and it is not recorded as missing.
    if (const auto* number = value->as<UiValue::Number>()) return format_number(number->value);
    return std::nullopt;
}

// Measures the parts of one head, derives its size from them and inserts it. The index is the
// tab's place in the definition, not its display position. Title, icon and badge travel in the
// widget data; the close button alone becomes a child node.
quillon::Expected<LayoutTreeNode, std::string> build_head(const def::Tabs& tabs, std::size_t index, bool active,
                                                          bool horizontal, const NodeBuild& build) {
    const LayoutContext& context = build.context;
    const def::TabDef& tab = tabs.tabs[index];
    const std::string head_style = tab.style ? fmt::format("tab:{}", *tab.style) : std::string();
    const std::string_view state = active ? "active" : "";
    const StyleRef style_ref =
        resolve_style(context, "tab", tab.style ? std::optional<std::string_view>(head_style) : std::nullopt,
                      std::span<const std::string_view>(&state, 1));
    const ComputedStyle& style = *style_ref;
    LayoutWidget::Tab widget;
    widget.active = active;
    widget.horizontal = horizontal;
    widget.value_path = tabs.value;
    // Without reorderable the head carries no order path, although shown_tabs still applies the
    // order.
    if (tabs.reorderable) widget.order_path = tabs.order;
    widget.tab_id = tab.id;
    widget.title = prepare_text(context, tab.title, style);
    auto title = measure(context, style, widget.title, false);
    if (!title) return quillon::unexpected(std::move(title).error());
    widget.title_text = std::move(*title);
    if (tab.icon) {
        widget.icon = find_texture(context, *tab.icon);
        if (!widget.icon) return quillon::unexpected(fmt::format("tab icon texture '{}' is not loaded", *tab.icon));
    }
    widget.badge = tab_badge(tab.badge, context);
    if (widget.badge) {
        auto badge = measure(context, style, *widget.badge, false);
        if (!badge) return quillon::unexpected(std::move(badge).error());
        widget.badge_text = std::move(*badge);
    }

    const float line = style_line_height(style);
    const float p = style.padding;
    float content = std::ceil(widget.title_text->width) + 2.0f * p;
    if (widget.icon) content += std::max(style.gap, 6.0f) + line;
    if (widget.badge_text) content += std::ceil(widget.badge_text->width) + std::max(style.gap, 6.0f) + 8.0f;
    if (tab.closable) content += line * 0.6f + std::max(style.gap, 4.0f);
    const float height = style.height ? *style.height : line + 2.0f * p;

    engine::Style head;
    // A zero basis with equal growth shares out the bar's length regardless of the titles, so the
    // content width and the style's width are not used here. The zero minimum lets a head become
    // smaller than its content. In a vertical bar the heads share the height, so the computed
    // height is left out too.
    if (std::holds_alternative<def::TabWidth::Equal>(tabs.tab_width.value)) {
        head.flex_basis = engine::Dimension::length(0.0f);
        head.flex_grow = 1.0f;
        head.flex_shrink = 1.0f;
        if (horizontal) {
            head.min_size.width = engine::Dimension::length(0.0f);
            head.size.height = engine::Dimension::length(height);
        } else {
            head.min_size.height = engine::Dimension::length(0.0f);
        }
    } else {
        float width = content;
        if (const auto* fixed = std::get_if<def::TabWidth::Fixed>(&tabs.tab_width.value)) width = fixed->width;
        // A width in the style wins over both the content width and a Fixed tab width.
        if (style.width) width = *style.width;
        head.size = {engine::Dimension::length(width), engine::Dimension::length(height)};
        // Neither growing nor shrinking keeps the head at this size even when the heads are longer
        // than the bar.
        head.flex_grow = 0.0f;
        head.flex_shrink = 0.0f;
    }

    // Built from the definition index, so a tab keeps its key when the order list moves it.
    const std::string key = fmt::format("{}.tab.{}", build.key, index);
    std::vector<LayoutTreeNode> children;
    if (tab.closable) {
        // Rounded to whole units, unlike the share added to the content width: a line of 18
        // reserves 10.8 and gives a button of side 11.
        const float side = std::round(line * 0.6f);
        engine::Style close;
        close.size = {engine::Dimension::length(side), engine::Dimension::length(side)};
        children.push_back(
            make_leaf(build.engine, key + ".close", close, {LayoutWidget::TabClose{tabs.value, tab.id, style_ref}}));
        // The button is the head's only child, so FlexEnd puts it at the end of the row, held off
        // the edge by the padding.
        head.flex_direction = engine::FlexDirection::Row;
        head.align_items = engine::Align::Center;
        head.justify_content = engine::ContentAlign::FlexEnd;
        head.padding = {0.0f, p, 0.0f, 0.0f};
    }
    widget.style = style_ref;
    // The engine needs the children while they are still in this vector; they are moved into the
    // result only afterwards.
    auto node = insert_node(build.engine, head, children);
    if (!node) return quillon::unexpected(std::move(node).error());
    LayoutTreeNode out;
    out.key = key;
    // The title names the head for semantics and search.
    if (!widget.title.empty()) out.label = widget.title;
    // Moved only after the label has been copied from the widget's title.
    out.widget.data = std::move(widget);
    out.engine = *node;
    out.children = std::move(children);
    return out;
}

// The number goes into both the key and the widget: 0 for the arrow before the heads and 1 for the
// one after them.
LayoutTreeNode build_arrow(std::uint8_t which, bool horizontal, const NodeBuild& build) {
    engine::Style arrow;
    arrow.size = {engine::Dimension::length(TAB_ARROW_SIZE), engine::Dimension::length(TAB_ARROW_SIZE)};
    StyleRef style = resolve_style(build.context, "chevron", std::nullopt, {});
    return make_leaf(build.engine, fmt::format("{}.chevron.{}", build.key, which), arrow,
                     {LayoutWidget::TabArrow{which, horizontal, std::move(style)}});
}

}  // namespace

Built layout_tabs(const def::Tabs& tabs, const NodeBuild& build) {
    const LayoutContext& context = build.context;
    const bool horizontal = tabs.position == def::TabPosition::Top || tabs.position == def::TabPosition::Bottom;
    const bool bar_first = tabs.position == def::TabPosition::Top || tabs.position == def::TabPosition::Left;

    const std::string* value = read_text(context, tabs.value);
    const std::string active_id = value ? *value : std::string();
    const std::vector<std::size_t> shown = shown_tabs(tabs, context);
    // A position in shown, not a definition index. It stays 0, the first shown tab, when no id
    // matches.
    std::size_t active = 0;
    const auto found =
        std::find_if(shown.begin(), shown.end(), [&](std::size_t i) { return tabs.tabs[i].id == active_id; });
    if (found != shown.end()) {
        active = static_cast<std::size_t>(found - shown.begin());
    } else if (!active_id.empty()) {
        record_missing_binding(context.missing_bindings, tabs.value);
    }

    std::vector<LayoutTreeNode> bar_children;
    bar_children.push_back(build_arrow(0, horizontal, build));
    for (std::size_t position = 0; position < shown.size(); ++position) {
        auto head = build_head(tabs, shown[position], position == active, horizontal, build);
        if (!head) return quillon::unexpected(std::move(head).error());
        bar_children.push_back(std::move(*head));
    }
    bar_children.push_back(build_arrow(1, horizontal, build));

    engine::Style bar_style;
    bar_style.flex_direction = horizontal ? engine::FlexDirection::Row : engine::FlexDirection::Column;
    if (tabs.wrap) bar_style.flex_wrap = engine::FlexWrap::Wrap;
    bar_style.align_items = engine::Align::Stretch;
    bar_style.align_self = engine::Align::Stretch;
    bar_style.gap = {build.style->gap_x, build.style->gap_y};
    // The bar keeps its full thickness when the body needs more room than there is.
    bar_style.flex_shrink = 0.0f;
    auto bar_node = insert_node(build.engine, bar_style, bar_children);
    if (!bar_node) return quillon::unexpected(std::move(bar_node).error());
    LayoutTreeNode bar;
    bar.key = build.key + ".bar";
    bar.widget.data = LayoutWidget::TabBar{.horizontal = horizontal, .style = build.style};
    bar.engine = *bar_node;
    bar.children = std::move(bar_children);

    std::optional<LayoutTreeNode> content;
    // With no shown tab, position 0 would be outside the list, so the result then holds just the
    // bar with its two arrows. Bodies of inactive tabs are not built at all.
    if (!shown.empty()) {
        auto built =
            build_layout_tree(*tabs.tabs[shown[active]].content, build.key + ".body", context, build.engine, {});
        if (!built) return quillon::unexpected(std::move(built).error());
        content = std::move(*built);
    }

    // The order of the children decides the side of the bar, and the container runs across the
    // bar's own direction. For Bottom the bar is a row, the container a column, and the body comes
    // before the bar.
    DispatchResult result;
    if (bar_first) result.children.push_back(std::move(bar));
    if (content) result.children.push_back(std::move(*content));
    if (!bar_first) result.children.push_back(std::move(bar));
    result.style = container_style(*build.style, horizontal ? def::Direction::Column : def::Direction::Row, build.size);
    result.widget.data = LayoutWidget::Container{build.style};
    return result;
}

}  // namespace quillon_ui::system::layout
