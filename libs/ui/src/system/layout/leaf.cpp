/*
 * Builds the widgets that have no child definitions, from buttons and text inputs to sliders and
 * spinners. The usual path is to read the model value, prepare and measure any text in the node's
 * style, work out the outer size and pass the filled widget to `leaf_result`. The radio group
 * differs: it makes one leaf per option and returns a container around them. Text that fails to
 * measure, or a named texture that is not loaded, fails the node, while missing model values fall
 * back to defaults. Where a builder needs a larger gap or padding than the style has, it stores a
 * derived style, so the widget carries the same numbers as its size.
 */
#include "system/layout/leaf.hpp"

#include "system/layout/fields.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillon_ui::system::layout {

namespace engine = quillon_layout;

namespace {

// The states [node state, part] of a widget part.
std::array<std::string_view, 2> part_states(const NodeBuild& build, std::string_view part) {
    // Without a node state the first slot is an empty view, so the part stays in second place. The
    // views point into `build.state` and `part` and must not outlive them.
    return {build.state ? std::string_view(*build.state) : std::string_view(), part};
}

// The view points into the definition's string, so it is valid only as long as the definition.
std::optional<std::string_view> node_style_name(const def::OptionalText& style) {
    return style ? std::optional<std::string_view>(*style) : std::nullopt;
}

// NaN must be caught first: it compares false with both bounds, so `std::clamp` would pass it on.
// It arises from 0 / 0, for example a progress value of 0 with a maximum of 0, and becomes 0 here;
// an infinite quotient is clamped to 0 or 1.
float clamped_fraction(double value) {
    if (std::isnan(value)) return 0.0f;
    return static_cast<float>(std::clamp(value, 0.0, 1.0));
}

// Passes on only the stretch flag and the final size, so the caller must already have applied any
// width or height from the style.
DispatchResult leaf_result(const ComputedStyle& style, float width, float height, LayoutWidget::Kinds widget) {
    DispatchResult result;
    result.style = leaf_style(style.stretch, width, height);
    result.widget.data = std::move(widget);
    return result;
}

}  // namespace

// Sizes the button around an optional icon beside a column of one or two texts. The main text uses
// the node style; the icon and the detail resolve their own styles from the same class, style name
// and node state plus a part name.
Built layout_button(const def::Button& button, const NodeBuild& build) {
    const LayoutContext& context = build.context;
    const ComputedStyle& node_style = *build.style;
    std::optional<std::string> icon_name;
    // `icon_from` wins over `icon` even when the model text is empty; the button then has no icon
    // and does not fall back to the fixed one.
    if (button.icon_from) {
        icon_name = read_model_text(context, *button.icon_from);
    } else if (button.icon) {
        icon_name = *button.icon;
    }
    LayoutWidget::Button widget;
    widget.action = button.action;
    widget.style = build.style;
    widget.icon_tint = node_style.color;
    if (icon_name && !icon_name->empty()) {
        widget.icon = find_texture(context, *icon_name);
        if (!widget.icon) return quillon::unexpected(fmt::format("button icon texture '{}' is not loaded", *icon_name));
        const auto states = part_states(build, "icon");
        // Only the colour is taken from the icon part's style; room and gap still follow the node
        // style.
        widget.icon_tint = resolve_style(context, "button", node_style_name(button.style), states)->color;
    }

    std::string text = prepare_text(context, button.text, node_style);
    auto measured = measure(context, node_style, text, node_style.font_bold);
    if (!measured) return quillon::unexpected(std::move(measured).error());
    widget.text = std::move(*measured);
    // The column is as wide as its widest text and as high as the texts together; a detail, if
    // present, updates both below.
    float column = widget.text->width;
    float texts_height = widget.text->height;
    std::string detail_text;
    if (button.detail) {
        const auto states = part_states(build, "detail");
        StyleRef detail_style = resolve_style(context, "button", node_style_name(button.style), states);
        detail_text = prepare_text(context, *button.detail, *detail_style);
        auto detail = measure(context, *detail_style, detail_text, detail_style->font_bold);
        if (!detail) return quillon::unexpected(std::move(detail).error());
        column = std::max(column, (*detail)->width);
        texts_height += (*detail)->height;
        widget.detail = LayoutWidget::ButtonDetail{std::move(*detail), std::move(detail_style)};
    }

    const float p = node_style.padding;
    float icon_room = 0.0f;
    if (widget.icon) {
        // The icon takes a square with the side of one text line. The gap counts only beside
        // visible text, so a button with nothing but an icon stays square when the style sets no
        // size.
        icon_room = style_line_height(node_style) + (column > 0.0f ? std::max(node_style.gap, 6.0f) : 0.0f);
        if (node_style.gap < 6.0f) {
            // The width above assumes a gap of at least 6, so the stored style must say the same.
            // `node_style` still refers to the unchanged style, which is why the sizes below can
            // go on using it.
            widget.style = derive_style(context, build.style, "icon gap", [](ComputedStyle& s) { s.gap = 6.0f; });
        }
    }
    // With a line height of 16, no gap, padding 8 and text 40.2 wide beside an icon: 41 + 16 + 6 +
    // 16 = 79.
    const float width = node_style.width ? *node_style.width : std::ceil(column) + icon_room + 2.0f * p;
    const float height = node_style.height ? *node_style.height : texts_height + 2.0f * p;
    DispatchResult result = leaf_result(node_style, width, height, std::move(widget));
    // Texts "Save" and "All files" give the label "Save, All files"; a single text stands alone.
    // With both empty the label is set to an empty string.
    if (!text.empty() && !detail_text.empty()) {
        result.label = fmt::format("{}, {}", text, detail_text);
    } else {
        result.label = detail_text.empty() ? std::move(text) : std::move(detail_text);
    }
    return result;
}

Built layout_text_input(const def::TextInput& input, const NodeBuild& build) {
    const LayoutContext& context = build.context;
    read_text(context, input.value);
    LayoutWidget::TextInput widget;
    widget.style = build.style;
    // Written as a negated comparison so that NaN is replaced as well as zero and negative
    // padding.
    if (!(build.style->padding > 0.0f)) {
        widget.style = derive_style(context, build.style, "input padding", [](ComputedStyle& s) { s.padding = 8.0f; });
    }
    widget.clearable = input.clearable;
    widget.max_chars = input.max_chars;
    widget.value_path = input.value;
    // A handle of its own to the final style, since the widget is moved away in the return
    // statement. Using it instead of `build.style` brings the replaced padding into the height: a
    // line of 16 gives 32.
    const StyleRef style = widget.style;
    if (input.placeholder) widget.placeholder = prepare_text(context, *input.placeholder, *style);
    const float p = style->padding;
    const float width = style->width ? *style->width : 160.0f;
    const float height = style->height ? *style->height : style_line_height(*style) + 2.0f * p;
    return leaf_result(*style, width, height, std::move(widget));
}

Built layout_progress_bar(const def::ProgressBar& bar, const NodeBuild& build) {
    const LayoutContext& context = build.context;
    const ComputedStyle& style = *build.style;
    LayoutWidget::ProgressBar widget;
    widget.shape = bar.shape;
    widget.direction = bar.direction;
    widget.style = build.style;
    const double value = read_number(context, bar.value).value_or(0.0);
    if (bar.indeterminate) widget.indeterminate = read_bool(context, *bar.indeterminate).value_or(false);
    // Both the drawn share and the percent text come from this clamped value, so the label stays
    // between 0% and 100%.
    widget.fraction = clamped_fraction(value / static_cast<double>(bar.max));
    // A percentage is left out while the bar is indeterminate, but a fixed text is kept. A
    // fraction of 0.456 is rounded to "46%".
    if (std::holds_alternative<def::ProgressLabel::Percent>(bar.label.value)) {
        if (!widget.indeterminate)
            widget.label = fmt::format("{}%", static_cast<int>(std::round(widget.fraction * 100.0f)));
    } else if (const auto* text = std::get_if<def::ProgressLabel::Text>(&bar.label.value)) {
        widget.label = prepare_text(context, text->text, style);
    }
    if (widget.label) {
        auto measured = measure(context, style, *widget.label, false);
        if (!measured) return quillon::unexpected(std::move(measured).error());
        widget.label_text = std::move(*measured);
    }
    float width = 0.0f;
    float height = 0.0f;
    if (bar.shape == def::ProgressShape::Circular) {
        // One given side serves for both, so a style with only a width of 60 makes a 60 by 60
        // circle; with neither side set it is 40 by 40.
        const float side = style.width ? *style.width : style.height ? *style.height : 40.0f;
        width = style.width.value_or(side);
        height = style.height.value_or(side);
    } else if (bar.direction == def::ProgressDirection::Horizontal) {
        width = style.width.value_or(120.0f);
        height = style.height.value_or(10.0f);
    } else {
        width = style.width.value_or(10.0f);
        height = style.height.value_or(120.0f);
    }
    // Copied before the widget is moved into the result; it stays unset when the bar shows no
    // label.
    std::optional<std::string> label = widget.label;
    DispatchResult result = leaf_result(style, width, height, std::move(widget));
    result.label = std::move(label);
    return result;
}

Built layout_list(const def::List& list, const NodeBuild& build) {
    read_list(build.context, list.items);
    const ComputedStyle& style = *build.style;
    // The gap counts once for every row, the last included: five rows with a line of 16 and a gap
    // of 4 make 5 * 20 = 100. The height follows from the row count and not from the style.
    const float row_height = style_line_height(style) + style.gap;
    const float width = style.width.value_or(200.0f);
    const float height = static_cast<float>(list.rows) * row_height;
    return leaf_result(style, width, height, LayoutWidget::List{row_height, list.rows, list.items, build.style});
}

Built layout_image(const def::Image& image, const NodeBuild& build) {
    // A model path replaces the fixed texture completely, even when it gives an empty name. An
    // empty name is no error: the image keeps its size and has no texture.
    const std::string name = image.texture_from ? read_model_text(build.context, *image.texture_from) : image.texture;
    LayoutWidget::Image widget{std::nullopt, build.style->opacity, build.style->color};
    if (!name.empty()) {
        widget.texture = find_texture(build.context, name);
        if (!widget.texture) return quillon::unexpected(fmt::format("image texture '{}' is not loaded", name));
    }
    return leaf_result(*build.style, image.size[0], image.size[1], widget);
}

// Puts a text beside a box, with the size following the look. For a check the box is a square of
// one text line; otherwise the style's height and width size the box and not the whole widget.
Built layout_toggle(const def::Toggle& toggle, const NodeBuild& build) {
    const LayoutContext& context = build.context;
    const ComputedStyle& style = *build.style;
    LayoutWidget::Toggle widget;
    widget.style = build.style;
    widget.look = toggle.look;
    widget.value_path = toggle.value;
    widget.value = read_bool(context, toggle.value).value_or(false);
    std::string text = prepare_text(context, toggle.text, style);
    auto measured = measure(context, style, text, style.font_bold);
    if (!measured) return quillon::unexpected(std::move(measured).error());
    widget.text = std::move(*measured);
    const float line = style_line_height(style);
    if (toggle.look == def::ToggleLook::Check) {
        widget.box_width = line;
        widget.box_height = line;
    } else {
        widget.box_height = style.height.value_or(line);
        // Twice as wide as high unless the style says otherwise: a line of 16 gives a box of 32 by
        // 16.
        widget.box_width = style.width.value_or(2.0f * widget.box_height);
    }
    const float gap = std::max(style.gap, 8.0f);
    // The stored gap must equal the one in the width below. Text 41.3 wide beside a box of 32
    // gives 42 + 8 + 32 = 82.
    if (style.gap < gap) {
        widget.style = derive_style(context, build.style, "toggle gap", [](ComputedStyle& s) { s.gap = 8.0f; });
    }
    const float width = std::ceil(widget.text->width) + gap + widget.box_width;
    const float height = std::max(widget.box_height, widget.text->height);
    DispatchResult result = leaf_result(style, width, height, std::move(widget));
    result.label = std::move(text);
    return result;
}

Built layout_slider(const def::Slider& slider, const NodeBuild& build) {
    // A missing number counts as the minimum, which puts the handle at the start.
    const double value = read_number(build.context, slider.value).value_or(static_cast<double>(slider.min));
    LayoutWidget::Slider widget;
    // The share of the range that lies below the value: 75 between 50 and 150 gives 0.25. Values
    // outside the range stop at its ends, and an empty range with the value on it gives 0 through
    // the NaN check.
    widget.fraction = clamped_fraction((value - slider.min) / (static_cast<double>(slider.max) - slider.min));
    widget.min = slider.min;
    widget.max = slider.max;
    widget.step = slider.step;
    widget.value_path = slider.value;
    widget.style = build.style;
    return leaf_result(*build.style, build.style->width.value_or(160.0f), build.style->height.value_or(20.0f),
                       std::move(widget));
}

Built layout_virtual_stick(const def::VirtualStick& stick, const NodeBuild& build) {
    LayoutWidget::VirtualStick widget;
    widget.floating = stick.floating;
    widget.mouse = stick.mouse;
    // The defaults build on each other: a size of 120 by 100 gives radius 50 and handle 22.5, and
    // setting only the radius changes the handle with it.
    widget.radius = stick.radius.value_or(std::min(stick.size[0], stick.size[1]) * 0.5f);
    widget.handle = stick.handle.value_or(widget.radius * 0.45f);
    widget.deadzone = stick.deadzone.value_or(0.0f);
    widget.spring = stick.spring.value_or(8.0f);
    widget.quantize = stick.quantize;
    // The definition gives the snap angle in degrees and the widget holds radians: 45 becomes
    // about 0.785.
    if (stick.snap) widget.snap = *stick.snap * std::numbers::pi_v<float> / 180.0f;
    widget.value_path = stick.value;
    widget.style = build.style;
    return leaf_result(*build.style, stick.size[0], stick.size[1], std::move(widget));
}

Built layout_separator(const def::Separator&, const NodeBuild& build) {
    DispatchResult result;
    // Uses minimum sizes instead of fixed ones because stretching works only on an automatic size.
    // In a row the line is at least 1 wide and grows to the row's height; in a column the axes
    // change places.
    result.style.min_size.width = engine::Dimension::length(build.style->width.value_or(1.0f));
    result.style.min_size.height = engine::Dimension::length(build.style->height.value_or(1.0f));
    result.style.flex_shrink = 0.0f;
    result.style.align_self = engine::Align::Stretch;
    result.widget.data = LayoutWidget::Separator{build.style};
    return result;
}

Built layout_spinner(const def::Spinner& spinner, const NodeBuild& build) {
    return leaf_result(*build.style, spinner.size, spinner.size, LayoutWidget::Spinner{spinner.speed, build.style});
}

// Builds the options first, then checks the model value against them, then makes one leaf per
// option. The options are local, so the last step may move their strings into the widgets.
Built layout_radio_group(const def::RadioGroup& group, const NodeBuild& build) {
    const LayoutContext& context = build.context;
    std::vector<LayoutWidget::Option> options;
    if (group.items) {
        if (const auto* items = read_list(context, *group.items))
            options = options_from_model_list(*items, *build.style);
    } else {
        options.reserve(group.options.size());
        for (const def::SelectOptionDef& option : group.options) {
            options.emplace_back(option.id, prepare_text(context, option.title, *build.style));
        }
    }
    const std::string* value = read_text(context, group.value);
    std::optional<std::string> current = value ? std::optional<std::string>(*value) : std::nullopt;
    // A value that matches no option selects nothing and is noted in the diagnostics, an empty
    // string included; a missing value selects nothing without a note. The message is added only
    // if it is not there yet, so laying out the same group again does not repeat it.
    if (current && std::none_of(options.begin(), options.end(), [&](const auto& o) { return o.first == *current; })) {
        std::string message = fmt::format("radio group '{}' has no option '{}'", group.value, *current);
        if (!context.diagnostics.contains(message)) context.diagnostics.insert(std::move(message));
        current.reset();
    }

    DispatchResult result;
    for (std::size_t i = 0; i < options.size(); ++i) {
        auto& [option_value, label] = options[i];
        // Must be settled before `option_value` is moved into the widget below. If two options
        // share the current value, both are selected.
        const bool selected = current && *current == option_value;
        const std::string_view state = selected ? "selected" : "";
        StyleRef style =
            resolve_style(context, "radio:option", std::nullopt, std::span<const std::string_view>(&state, 1));
        auto measured = measure(context, *style, label, false);
        if (!measured) return quillon::unexpected(std::move(measured).error());
        const float dot = style_line_height(*style);
        const float p = style->padding;
        // The mark takes a square of one text line before the gap and the text: a line of 16,
        // padding 4, no gap and text 30.2 wide give 16 + 8 + 8 + 31 = 63. The style's height is
        // honoured, but its width is not used.
        const float width = dot + 2.0f * p + std::max(style->gap, 8.0f) + std::ceil((*measured)->width);
        const float height = style->height ? *style->height : std::max(dot, (*measured)->height) + 2.0f * p;
        const engine::Style leaf = leaf_style(style->stretch, width, height);
        // The option's text names it for semantics and search.
        std::optional<std::string> name;
        // Copied here because the label itself is moved into the widget next; an option with an
        // empty text gets no name.
        if (!label.empty()) name = label;
        LayoutWidget::RadioOption widget{
            selected, std::move(option_value), std::move(label), std::move(*measured), std::move(style), group.value};
        result.children.push_back(
            make_leaf(build.engine, child_key(build.key, i), leaf, {std::move(widget)}, std::move(name)));
    }
    result.style = container_style(*build.style, group.direction, build.size);
    // Set after `container_style`, whose result replaces the whole style.
    result.style.align_items = engine_align(build.style->align);
    result.widget.data = LayoutWidget::Container{build.style};
    return result;
}

}  // namespace quillon_ui::system::layout
