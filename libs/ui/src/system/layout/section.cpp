/*
 * Turns a section's title, icon and badge into one measured leaf of the engine tree. Text is
 * measured and the texture looked up first, because the leaf's size is computed from those
 * results; only then are widget and title handed to make_leaf. A failure returns before that call,
 * so the engine tree is left untouched.
 */
#include "system/layout/section.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace quillon_ui::system::layout {

namespace engine = quillon_layout;
using model::UiValue;

quillon::Expected<LayoutTreeNode, std::string> build_section_header(const SectionHeaderInput& input, std::string key,
                                                                    const LayoutContext& context,
                                                                    engine::LayoutTree& tree) {
    const std::string style_name = fmt::format("{}:header", input.widget_style);
    const std::string_view open_state = "open";
    // The span covers one state or none, so a closed header resolves with no state at all.
    const StyleRef style_ref = resolve_style(context, style_name, std::nullopt,
                                             std::span<const std::string_view>(&open_state, input.open ? 1 : 0));
    const ComputedStyle& style = *style_ref;

    LayoutWidget::SectionHeader widget;
    widget.open = input.open;
    if (input.item_id) widget.item_id = std::string(*input.item_id);
    widget.path = std::string(input.path);
    std::string title = prepare_text(context, input.title, style);
    auto measured = measure(context, style, title, false);
    if (!measured) return quillon::unexpected(std::move(measured).error());
    widget.title = std::move(*measured);
    if (input.icon) {
        widget.icon = find_texture(context, *input.icon);
        if (!widget.icon)
            return quillon::unexpected(fmt::format("section icon texture '{}' is not loaded", *input.icon));
    }
    // A missing path is recorded and a value that is not a Number is skipped; either way the
    // header is built without a badge, whereas an unloaded icon fails.
    if (input.badge) {
        const UiValue* value = model::model_get(context.model, *input.badge);
        if (value == nullptr) {
            record_missing_binding(context.missing_bindings, *input.badge);
        } else if (const auto* number = value->as<UiValue::Number>()) {
            auto badge = measure(context, style, format_number(number->value), false);
            if (!badge) return quillon::unexpected(std::move(badge).error());
            widget.badge = std::move(*badge);
        }
    }

    const float line = style_line_height(style);
    const float p = style.padding;
    const float gap = std::max(style.gap, 6.0f);
    const float height = style.height ? *style.height : line + 2.0f * p;
    float width = 2.0f * p + std::ceil(widget.title->width);
    if (widget.icon) width += gap + line;
    if (widget.badge) width += std::ceil(widget.badge->width) + gap + 8.0f;
    if (style.width) width = *style.width;

    engine::Style leaf;
    leaf.size.height = engine::Dimension::length(height);
    leaf.min_size.width = engine::Dimension::length(width);
    leaf.flex_grow = 0.0f;
    leaf.flex_shrink = 0.0f;
    leaf.align_self = engine::Align::Stretch;
    widget.style = style_ref;
    return make_leaf(tree, std::move(key), leaf, {std::move(widget)}, std::move(title));
}

}  // namespace quillon_ui::system::layout
