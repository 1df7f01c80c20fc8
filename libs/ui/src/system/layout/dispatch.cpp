/*
 * Turns a definition node into the parts of a layout node: an engine style, a widget and the
 * children already built. dispatch_node_layout picks the function for the node's kind, and
 * container kinds build their nested nodes before they return. A nested node that yields nothing,
 * such as a hidden one, is left out, while an error ends the container and is passed up. Keys are
 * made from the parent's key and the child's place in the definition, so hiding one child does not
 * rename its siblings.
 */
#include "system/layout/dispatch.hpp"

#include "retained.hpp"

#include "quillon_ui/system/layout/pass.hpp"
#include "system/bindings.hpp"
#include "system/instancing.hpp"
#include "system/layout/fields.hpp"
#include "system/layout/grid.hpp"
#include "system/layout/leaf.hpp"
#include "system/layout/markup_text.hpp"
#include "system/layout/section.hpp"
#include "system/layout/table.hpp"
#include "system/layout/tabs.hpp"

#include <fmt/format.h>

#include <cmath>

namespace quillon_ui::system::layout {

namespace engine = quillon_layout;
using def::NodeDef;

namespace {

// A bound size of a panel: the finite number at `path` made non-negative, else the style's.
std::optional<float> bound_size(const LayoutContext& context, const def::OptionalText& path,
                                std::optional<float> style_size) {
    // A bound 150 gives 150 and a bound -20 gives 0. An unset path, a missing value and a
    // non-finite one all fall back to the style's size.
    if (!path) return style_size;
    const std::optional<double> value = read_number(context, *path);
    if (!value) return style_size;
    if (!std::isfinite(*value)) {
        // read_number has already recorded a missing value, but infinity and NaN are Numbers to it
        // and have to be recorded here.
        record_missing_binding(context.missing_bindings, *path);
        return style_size;
    }
    return *value > 0.0 ? static_cast<float>(*value) : 0.0f;
}

// The style of a scroll container: a column whose right padding leaves the scroll bar room.
engine::Style scroll_style(const ComputedStyle& style, const SizeOverride& size, std::optional<float> height,
                           std::optional<float> max_height) {
    engine::Style out;
    out.flex_direction = engine::FlexDirection::Column;
    const std::optional<float> width = size.width ? size.width : style.width;
    if (width) out.size.width = engine::Dimension::length(*width);
    // The height comes from the node and not from the style, unlike the width. With neither height
    // nor max_height the container grows with its content and nothing needs to scroll.
    if (height) out.size.height = engine::Dimension::length(*height);
    if (max_height) out.max_size.height = engine::Dimension::length(*max_height);
    // The bar's room is 10 on the right side, so a padding of 8 gives 18 there. layout_rich_text
    // subtracts the same 10 from its wrap width, and the two must change together.
    out.padding = {style.padding, style.padding + 10.0f, style.padding, style.padding};
    // Keeps a parent that is short of space from squeezing the container below its size.
    out.flex_shrink = 0.0f;
    if (style.stretch) out.align_self = engine::Align::Stretch;
    return out;
}

Built layout_panel(const def::Panel& panel, const NodeBuild& build) {
    auto children = build_children(panel.children, build);
    if (!children) return quillon::unexpected(std::move(children).error());
    SizeOverride size = build.size;
    // The order is override, bound path, style. The path is not read when an override is given, so
    // a missing value behind it is not reported then.
    if (!size.width) size.width = bound_size(build.context, panel.width, build.style->width);
    if (!size.height) size.height = bound_size(build.context, panel.height, build.style->height);
    DispatchResult result;
    result.style = container_style(*build.style, panel.direction, size);
    // Wrapping is applied to rows alone; a column ignores the flag.
    if (panel.direction == def::Direction::Row && panel.wrap) result.style.flex_wrap = engine::FlexWrap::Wrap;
    result.style.align_items = engine_align(build.style->align);
    result.widget.data = LayoutWidget::Container{build.style};
    result.children = std::move(*children);
    return result;
}

Built layout_for_each(const def::ForEach& for_each, const NodeBuild& build) {
    const LayoutContext& context = build.context;
    // The count is limited by the node's max, and only count.shown items are built. When items
    // were cut off, a message naming the window and the list goes into the diagnostics.
    const RepeatCount count =
        count_repeated_items(context.model, for_each.items, context.missing_bindings, for_each.max);
    if (count.capped) {
        std::string message = repeat_cap_message(context.window_name, for_each.items, count);
        if (!context.diagnostics.contains(message)) context.diagnostics.insert(std::move(message));
    }
    DispatchResult result;
    for (std::uint64_t i = 0; i < count.shown; ++i) {
        const std::string key = child_key(build.key, i);
        // Passed on as a function, so the template is copied only when the copy is asked for. It
        // refers to locals of this loop and must not be kept beyond the call.
        const auto instance = [&] { return instantiate_item(*for_each.template_node, for_each.items, i); };
        // The retained layout is given the template and the key besides the function, so it can
        // identify the item without an instance. Without it, each item is instantiated and built
        // anew.
        auto child = context.retained ? context.retained->build_item(*for_each.template_node, key, context, instance)
                                      : build_layout_tree(instance(), key, context, build.engine, {});
        if (!child) return quillon::unexpected(std::move(child).error());
        // An item without a node is skipped, but i still advances: if item 1 is hidden, items 0
        // and 2 keep the keys ending in ".0" and ".2".
        if (*child) result.children.push_back(std::move(**child));
    }
    result.style.flex_direction =
        for_each.direction == def::Direction::Column ? engine::FlexDirection::Column : engine::FlexDirection::Row;
    // Only the gaps and stretch are taken from the style. Padding and sizes are not applied, so
    // the items sit directly in the parent's space.
    result.style.gap = {build.style->gap_x, build.style->gap_y};
    if (build.style->stretch) result.style.align_self = engine::Align::Stretch;
    result.widget.data = LayoutWidget::Container{build.style};
    return result;
}

Built layout_scroll(const def::Scroll& scroll, const NodeBuild& build) {
    DispatchResult result;
    auto child = build_layout_tree(*scroll.child, build.key + ".0", build.context, build.engine, {});
    if (!child) return quillon::unexpected(std::move(child).error());
    if (*child) {
        // Flex items shrink by default, so without this the content would be pressed into the
        // container's height and there would be nothing to scroll. The child is already in the
        // engine tree, so its style is changed there.
        change_style(build.engine, (*child)->engine, [](engine::Style& style) { style.flex_shrink = 0.0f; });
        result.children.push_back(std::move(**child));
    }
    result.style = scroll_style(*build.style, build.size, scroll.height, scroll.max_height);
    result.widget.data = LayoutWidget::Scroll{.style = build.style};
    return result;
}

Built layout_rich_text(const def::RichText& rich, const NodeBuild& build) {
    const ComputedStyle& style = *build.style;
    // Override, style width and style maximum are tried in that order. A width of 300 with padding
    // 8 leaves 300 - 16 - 10 = 274 for the text; a width of 20 would leave -6 and is raised to 1.
    // With none of the three set, the text is not wrapped to a width.
    std::optional<float> wrap_width = build.size.width ? build.size.width : style.width ? style.width : style.max_width;
    if (wrap_width) wrap_width = std::max(*wrap_width - 2.0f * style.padding - 10.0f, 1.0f);
    auto text = layout_markup_text(rich.text, rich.wrap ? wrap_width : std::nullopt, rich.markup, std::nullopt, style,
                                   build.context);
    if (!text) return quillon::unexpected(std::move(text).error());
    engine::Style leaf = text->style;
    leaf.flex_shrink = 0.0f;
    // The measured size also becomes the minimum, so the text keeps its full extent and overflows
    // the container instead of being compressed.
    if (leaf.size.width.kind == engine::Dimension::Kind::Length) leaf.min_size.width = leaf.size.width;
    if (leaf.size.height.kind == engine::Dimension::Kind::Length) leaf.min_size.height = leaf.size.height;

    DispatchResult result;
    // The label is copied for the container before the leaf below takes the original by move, so
    // this order must stay.
    result.label = text->label;
    result.children.push_back(
        make_leaf(build.engine, build.key + ".text", leaf, std::move(text->widget), std::move(text->label)));
    result.style = scroll_style(style, build.size, rich.height, rich.max_height);
    result.widget.data = LayoutWidget::Scroll{.style = build.style};
    return result;
}

// A column of section headers and bodies.
engine::Style section_style(const ComputedStyle& style, const SizeOverride& size) {
    engine::Style out = container_style(style, def::Direction::Column, size);
    // Stretching makes headers and bodies as wide as the column, whatever alignment the style asks
    // for.
    out.align_items = engine::Align::Stretch;
    return out;
}

Built layout_expander(const def::Expander& expander, const NodeBuild& build) {
    const LayoutContext& context = build.context;
    // A missing or non-boolean value counts as closed and is recorded by read_bool.
    const bool open = read_bool(context, expander.open).value_or(false);
    // Being open takes precedence over the state bound to the node. A closed expander without a
    // state passes an empty span below, not an empty state name.
    const std::string_view state = open          ? std::string_view("open")
                                   : build.state ? std::string_view(*build.state)
                                                 : std::string_view();
    // The style is resolved again instead of using build.style, because the "open" state is known
    // only after the model has been read here.
    const StyleRef style = resolve_style(
        context, "expander", expander.style ? std::optional<std::string_view>(*expander.style) : std::nullopt,
        std::span<const std::string_view>(&state, state.empty() ? 0 : 1));

    static const std::optional<std::string> NO_BADGE;
    auto header =
        build_section_header({expander.open, std::nullopt, open, "expander", expander.title, expander.icon, NO_BADGE},
                             build.key + ".head", context, build.engine);
    if (!header) return quillon::unexpected(std::move(header).error());
    DispatchResult result;
    result.children.push_back(std::move(*header));
    // A closed body is not built, so its bindings are neither read nor reported until it opens.
    if (open) {
        auto body = build_layout_tree(*expander.child, build.key + ".body", context, build.engine, {});
        if (!body) return quillon::unexpected(std::move(body).error());
        if (*body) result.children.push_back(std::move(**body));
    }
    result.style = section_style(*style, build.size);
    result.widget.data = LayoutWidget::Container{style};
    return result;
}

Built layout_accordion(const def::Accordion& accordion, const NodeBuild& build) {
    const LayoutContext& context = build.context;
    // The model holds the id of the open item, so opening one closes the other. A missing value
    // reads as an empty text.
    const std::string* value = read_text(context, accordion.value);
    const std::string open_item = value ? *value : std::string();
    bool matched = false;
    DispatchResult result;
    for (std::size_t j = 0; j < accordion.items.size(); ++j) {
        const def::AccordionItemDef& item = accordion.items[j];
        // Hidden items are skipped before the id is compared, so a value that names a hidden item
        // stays unmatched.
        if (!binding_visible(context.model, item.visible, context.missing_bindings)) continue;
        const bool open = item.id == open_item;
        matched = matched || open;
        auto header =
            build_section_header({accordion.value, item.id, open, "accordion", item.title, item.icon, item.badge},
                                 fmt::format("{}.head.{}", build.key, j), context, build.engine);
        if (!header) return quillon::unexpected(std::move(header).error());
        result.children.push_back(std::move(*header));
        if (open) {
            auto body =
                build_layout_tree(*item.content, fmt::format("{}.body.{}", build.key, j), context, build.engine, {});
            if (!body) return quillon::unexpected(std::move(body).error());
            if (*body) result.children.push_back(std::move(**body));
        }
    }
    // Reports a text that names no visible item. An empty text is not reported here, and a missing
    // value was already recorded by read_text.
    if (!open_item.empty() && !matched) record_missing_binding(context.missing_bindings, accordion.value);
    result.style = section_style(*build.style, build.size);
    result.widget.data = LayoutWidget::Container{build.style};
    return result;
}

}  // namespace

quillon::Expected<std::vector<LayoutTreeNode>, std::string> build_children(const def::NodeList& children,
                                                                           const NodeBuild& build) {
    std::vector<LayoutTreeNode> built;
    built.reserve(children.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
        const std::string key = child_key(build.key, i);
        // The retained layout can use earlier work for a child, while the direct path builds it
        // from its definition. Both take the same key and return the same kind of result, so the
        // loop below treats them alike.
        auto child = build.context.retained ? build.context.retained->build_unit(children[i], key, build.context)
                                            : build_layout_tree(children[i], key, build.context, build.engine, {});
        // The first failing child ends the loop, and the children built so far are dropped with
        // the vector.
        if (!child) return quillon::unexpected(std::move(child).error());
        if (*child) built.push_back(std::move(**child));
    }
    return built;
}

Built dispatch_node_layout(const NodeDef& node, const NodeBuild& build) {
    return std::visit(
        [&](const auto& record) -> Built {
            using K = std::decay_t<decltype(record)>;
            if constexpr (std::is_same_v<K, def::Panel>) return layout_panel(record, build);
            if constexpr (std::is_same_v<K, def::Label>) {
                // A label's wrap limit is its own max_width, not one derived from the style or an
                // override as for rich text.
                return layout_markup_text(record.text, record.max_width, record.markup, record.heading, *build.style,
                                          build.context);
            }
            if constexpr (std::is_same_v<K, def::RichText>) return layout_rich_text(record, build);
            if constexpr (std::is_same_v<K, def::Button>) return layout_button(record, build);
            if constexpr (std::is_same_v<K, def::TextInput>) return layout_text_input(record, build);
            if constexpr (std::is_same_v<K, def::ProgressBar>) return layout_progress_bar(record, build);
            if constexpr (std::is_same_v<K, def::List>) return layout_list(record, build);
            if constexpr (std::is_same_v<K, def::Scroll>) return layout_scroll(record, build);
            if constexpr (std::is_same_v<K, def::Image>) return layout_image(record, build);
            if constexpr (std::is_same_v<K, def::ForEach>) return layout_for_each(record, build);
            if constexpr (std::is_same_v<K, def::Toggle>) return layout_toggle(record, build);
            if constexpr (std::is_same_v<K, def::Slider>) return layout_slider(record, build);
            if constexpr (std::is_same_v<K, def::VirtualStick>) return layout_virtual_stick(record, build);
            if constexpr (std::is_same_v<K, def::Tabs>) return layout_tabs(record, build);
            if constexpr (std::is_same_v<K, def::Select>) return layout_select_field(record, build);
            if constexpr (std::is_same_v<K, def::DatePicker>) return layout_date_field(record, build);
            if constexpr (std::is_same_v<K, def::ColorPicker>) return layout_color_field(record, build);
            if constexpr (std::is_same_v<K, def::Table>) return layout_table(record, build);
            if constexpr (std::is_same_v<K, def::TreeView>) return layout_tree_view(record, build);
            if constexpr (std::is_same_v<K, def::Grid>) return layout_grid(record, build);
            if constexpr (std::is_same_v<K, def::Separator>) return layout_separator(record, build);
            if constexpr (std::is_same_v<K, def::Splitter>) return layout_splitter(record, build);
            if constexpr (std::is_same_v<K, def::Expander>) return layout_expander(record, build);
            if constexpr (std::is_same_v<K, def::Accordion>) return layout_accordion(record, build);
            if constexpr (std::is_same_v<K, def::Spinner>) return layout_spinner(record, build);
            if constexpr (std::is_same_v<K, def::RadioGroup>) return layout_radio_group(record, build);
            if constexpr (std::is_same_v<K, def::NumericUpDown>) return layout_numeric_field(record, build);
            // A Responsive must have been replaced by a concrete node before the dispatch, so
            // meeting one is a programming error and panics.
            if constexpr (std::is_same_v<K, def::Responsive>) {
                quillon::panic("a Responsive node reached the widget dispatch");
            }
            // A leftover template use or slot is returned as an error naming it, so the window's
            // layout fails with a message and the program goes on.
            if constexpr (std::is_same_v<K, def::Use>) {
                return quillon::unexpected(
                    fmt::format("template '{}' was not expanded while loading", record.template_name));
            }
            if constexpr (std::is_same_v<K, def::Slot>) {
                return quillon::unexpected(fmt::format("slot '{}' was not expanded while loading", record.name));
            }
        },
        node.data);
}

}  // namespace quillon_ui::system::layout
