/*
 * Turns select, date, colour and numeric field definitions into single leaves of the layout tree.
 * Each builder reads its value from the model, chooses the text to show, works out the outer size
 * and hands the finished widget to `field_result`, which adds the engine style and the label. The
 * text fields also measure their text and store the result in the widget; a failed measurement
 * fails the field. A size set in the style replaces the computed one, minimum included. The widget
 * keeps the model path of its value beside the text made from it.
 */
#include "system/layout/fields.hpp"

#include "quillon_ui/system/date.hpp"
#include "quillon_ui/system/node_rules.hpp"
#include "system/color.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace quillon_ui::system::layout {

namespace {

// A field without a placeholder gets an empty string, which is still measured, so the box keeps
// its padding and arrow room.
std::string placeholder_text(const LayoutContext& context, const def::OptionalTextSource& placeholder,
                             const ComputedStyle& style) {
    return placeholder ? prepare_text(context, *placeholder, style) : std::string();
}

// Takes the label as a separate value because the widget is moved in the same call. Arguments are
// evaluated in no fixed order, so callers copy `display_text` first; reading it beside
// `std::move(widget)` could find it already emptied.
DispatchResult field_result(const ComputedStyle& style, float width, float height, LayoutWidget::Kinds widget,
                            std::string label) {
    DispatchResult result;
    result.style = leaf_style(style.stretch, width, height);
    result.widget.data = std::move(widget);
    result.label = std::move(label);
    return result;
}

}  // namespace

// The first half of each option stays exactly as in the model, since the select and the radio
// group compare it with the current value; only the shown half is changed by the caps setting.
std::vector<LayoutWidget::Option> options_from_model_list(const std::vector<std::string>& items,
                                                          const ComputedStyle& style) {
    std::vector<LayoutWidget::Option> options;
    options.reserve(items.size());
    for (const std::string& item : items) options.emplace_back(item, apply_caps(item, style.caps));
    return options;
}

Built layout_select_field(const def::Select& select, const NodeBuild& build) {
    const LayoutContext& context = build.context;
    const ComputedStyle& style = *build.style;
    LayoutWidget::SelectField widget;
    // A definition with `items` takes its options from the model alone: when the list is missing
    // the options stay empty, and `select.options` is not consulted.
    if (select.items) {
        if (const auto* items = read_list(context, *select.items))
            widget.options = options_from_model_list(*items, style);
    } else {
        widget.options.reserve(select.options.size());
        for (const def::SelectOptionDef& option : select.options) {
            widget.options.emplace_back(option.id, prepare_text(context, option.title, style));
        }
    }
    const std::string* current = read_text(context, select.value);
    if (current == nullptr || current->empty()) {
        widget.display_text = placeholder_text(context, select.placeholder, style);
        widget.placeholder = true;
    } else {
        // Matches on the option value, not on its title. With duplicate values the first one gives
        // the title.
        const auto found = std::find_if(widget.options.begin(), widget.options.end(),
                                        [&](const LayoutWidget::Option& option) { return option.first == *current; });
        widget.display_text = apply_caps(found != widget.options.end() ? found->second : *current, style.caps);
    }
    // Measured in the weight the style asks for, unlike the date and colour fields, which pass
    // false here.
    auto measured = measure(context, style, widget.display_text, style.font_bold);
    if (!measured) return quillon::unexpected(std::move(measured).error());
    const float p = style.padding;
    // The text width is rounded up so that the box is not narrower than its text: 50.3 wide with
    // padding 6 gives 51 + 12 + 18 = 81. It must be read before `measured` is moved into the
    // widget below.
    const float width = style.width ? *style.width : std::ceil((*measured)->width) + 2.0f * p + 18.0f;
    const float height = style.height ? *style.height : 2.0f * p + style_line_height(style);
    widget.text = std::move(*measured);
    widget.style = build.style;
    widget.value_path = select.value;
    std::string label = widget.display_text;
    return field_result(style, width, height, std::move(widget), std::move(label));
}

Built layout_date_field(const def::DatePicker& picker, const NodeBuild& build) {
    const LayoutContext& context = build.context;
    const ComputedStyle& style = *build.style;
    LayoutWidget::DateField widget;
    const std::string value = read_model_text(context, picker.value);
    std::optional<DateValue> parsed;
    // An empty value simply means no date and goes to the placeholder without a warning; only text
    // that fails to parse is reported, and then the placeholder is shown too.
    if (!value.empty()) {
        parsed = parse_date_value(value, picker.with_time);
        if (!parsed) warn(context, fmt::format("date picker value '{}' does not match the expected format", value));
    }
    if (parsed) {
        // The text is formatted again from the parsed date, so it does not depend on how the model
        // spelled it.
        widget.display_text = apply_caps(format_date_value(*parsed, picker.with_time), style.caps);
    } else {
        widget.display_text = placeholder_text(context, picker.placeholder, style);
        widget.placeholder = true;
    }
    auto measured = measure(context, style, widget.display_text, false);
    if (!measured) return quillon::unexpected(std::move(measured).error());
    const float p = style.padding;
    const float least = picker.with_time ? 150.0f : 116.0f;
    // The minimum applies only to a computed width: text 60 wide with padding 6 needs 60 + 12 + 18
    // = 90 and becomes 116, or 150 with time, while a style width of 80 stays 80.
    const float width = style.width ? *style.width : std::max(std::ceil((*measured)->width) + 2.0f * p + 18.0f, least);
    const float height = style.height ? *style.height : 2.0f * p + style_line_height(style);
    widget.with_time = picker.with_time;
    widget.first_weekday = picker.first_weekday;
    widget.text = std::move(*measured);
    if (picker.min) widget.min = parse_date_bound(*picker.min, picker.with_time, false);
    if (picker.max) widget.max = parse_date_bound(*picker.max, picker.with_time, true);
    widget.style = build.style;
    widget.value_path = picker.value;
    std::string label = widget.display_text;
    return field_result(style, width, height, std::move(widget), std::move(label));
}

Built layout_color_field(const def::ColorPicker& picker, const NodeBuild& build) {
    const LayoutContext& context = build.context;
    const ComputedStyle& style = *build.style;
    LayoutWidget::ColorField widget;
    const std::string value = read_model_text(context, picker.value);
    // With an empty or unreadable value `has_color` is not set and the text stays empty; the field
    // is still built, with its normal minimum size.
    if (!value.empty()) {
        if (const auto color = parse_color_hex(value, picker.alpha)) {
            widget.has_color = true;
            widget.color = *color;
            widget.display_text = format_color_hex(*color, picker.alpha);
        } else {
            warn(context, fmt::format("color picker value '{}' does not match the expected hex format", value));
        }
    }
    auto measured = measure(context, style, widget.display_text, false);
    if (!measured) return quillon::unexpected(std::move(measured).error());
    const float p = style.padding;
    // Adds up the text, padding, arrow room, a gap of at least 4 and the swatch. Text 80 wide with
    // padding 6 and no gap gives 80 + 12 + 18 + 4 + 14 = 128; text 56 wide gives 104, which is
    // raised to 120.
    const float width =
        style.width
            ? *style.width
            : std::max(std::ceil((*measured)->width) + 2.0f * p + 18.0f + std::max(style.gap, 4.0f) + 14.0f, 120.0f);
    const float height = style.height ? *style.height : 2.0f * p + std::max(style_line_height(style), 18.0f);
    widget.alpha = picker.alpha;
    widget.text = std::move(*measured);
    widget.palette = picker.palette;
    widget.style = build.style;
    widget.value_path = picker.value;
    std::string label = widget.display_text;
    return field_result(style, width, height, std::move(widget), std::move(label));
}

// Does not measure its text, so the width stays the same whatever the number's length, and there
// is no failure to pass on.
Built layout_numeric_field(const def::NumericUpDown& numeric, const NodeBuild& build) {
    const LayoutContext& context = build.context;
    const ComputedStyle& style = *build.style;
    LayoutWidget::NumericField widget;
    widget.look = numeric.look;
    widget.min = numeric.min;
    widget.max = numeric.max;
    widget.step = numeric.step;
    widget.decimals = numeric_decimals(numeric);
    const double value = read_number(context, numeric.value).value_or(0.0);
    const std::string suffix = numeric.suffix ? resolve(context, *numeric.suffix) : std::string();
    const int precision = static_cast<int>(widget.decimals);
    // The inner braces take the precision from the second argument: 2.456 with two decimals and
    // the suffix " kg" gives "2.46 kg". The caps setting is applied after joining, so it reaches
    // the suffix as well.
    widget.display_text = apply_caps(fmt::format("{:.{}f}{}", value, precision, suffix), style.caps);
    // The buttons have a style class of their own, resolved without a style name or states, so the
    // name and state of the field do not select it.
    widget.button_style = resolve_style(context, "numeric:button", std::nullopt, {});
    widget.style = build.style;
    widget.value_path = numeric.value;
    const float width = style.width.value_or(120.0f);
    const float height = style.height ? *style.height : style_line_height(style) + 2.0f * style.padding;
    std::string label = widget.display_text;
    return field_result(style, width, height, std::move(widget), std::move(label));
}

}  // namespace quillon_ui::system::layout
