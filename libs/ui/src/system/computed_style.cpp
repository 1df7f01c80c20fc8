/*
 * Turns optional style definitions into complete styles in which missing, negative or non-finite
 * values have mostly been replaced. resolve_node_style merges what the theme holds for one node
 * into a single definition, and compute_style converts it field by field. StyleCache::resolve puts
 * a lookup in front of that pair, so equal inputs share one immutable style. The remaining
 * functions derive a line height or an alignment code from a finished style, or look up a raw
 * theme entry.
 */
#include "quillon_ui/system/computed_style.hpp"

#include "quillon_ui/theme.hpp"

#include <algorithm>
#include <cmath>

namespace quillon_ui::system {
namespace {

// max(v, 0), which also turns NaN into 0.
float at_least_zero(float v) { return v > 0.0f ? v : 0.0f; }

// An absent limit stays absent, which differs from a limit of zero: -5 or NaN becomes 0, but
// nothing remains nothing.
std::optional<float> optional_at_least_zero(const std::optional<float>& v) {
    if (!v) return std::nullopt;
    return at_least_zero(*v);
}

// at_least_zero comes first because std::clamp lets NaN through; so NaN gives 0, 1.5 gives 1 and
// 0.4 stays.
std::optional<float> optional_fraction(const std::optional<float>& v) {
    if (!v) return std::nullopt;
    return std::clamp(at_least_zero(*v), 0.0f, 1.0f);
}

// The blur is capped at 6, so 9 becomes 6; colour and offsets pass unchanged.
std::optional<Shadow> computed_shadow(const std::optional<def::ShadowDef>& shadow) {
    if (!shadow) return std::nullopt;
    return Shadow{shadow->color, shadow->offset[0], shadow->offset[1], std::min<std::uint8_t>(shadow->blur, 6)};
}

}  // namespace

ComputedStyle compute_style(const def::StyleDef& s) {
    ComputedStyle c;
    c.radius = at_least_zero(s.radius.value_or(0.0f));
    c.border_width = at_least_zero(s.border_width.value_or(0.0f));
    c.grow = at_least_zero(s.grow.value_or(0.0f));
    c.transition = at_least_zero(s.transition.value_or(0.0f));
    // The default applies before the lower limit: an absent thickness gives 4, a negative one
    // gives 0 and not 4.
    c.thickness = at_least_zero(s.thickness.value_or(4.0f));
    c.focus_border_width = at_least_zero(s.focus_border_width.value_or(2.0f));
    c.min_width = optional_at_least_zero(s.min_width);
    c.min_height = optional_at_least_zero(s.min_height);
    c.max_width = optional_at_least_zero(s.max_width);
    c.max_height = optional_at_least_zero(s.max_height);
    // Unlike the limits above, width and height are copied as given, without a lower bound.
    c.width = s.width;
    c.height = s.height;
    c.width_pct = optional_fraction(s.width_pct);
    c.height_pct = optional_fraction(s.height_pct);
    c.width_vw = optional_fraction(s.width_vw);
    c.min_width_vw = optional_fraction(s.min_width_vw);
    c.max_width_vw = optional_fraction(s.max_width_vw);
    c.opacity = s.opacity ? std::clamp(at_least_zero(*s.opacity), 0.0f, 1.0f) : 1.0f;
    c.font_size = s.font_size.value_or(16.0f);
    c.padding = s.padding.value_or(0.0f);
    c.gap = s.gap.value_or(0.0f);
    // Each axis falls back to the common gap, so c.gap must be set before these lines: gap 8 with
    // gap_x 2 gives 2 and 8.
    c.gap_x = s.gap_x ? *s.gap_x : c.gap;
    c.gap_y = s.gap_y ? *s.gap_y : c.gap;
    // An unusable line height stays unset, so that style_line_height derives one from the font
    // size.
    if (s.line_height && std::isfinite(*s.line_height) && *s.line_height > 0.0f) c.line_height = s.line_height;
    c.letter_spacing = s.letter_spacing && std::isfinite(*s.letter_spacing) ? *s.letter_spacing : 0.0f;
    c.color = s.color.value_or(Rgba{1.0f, 1.0f, 1.0f, 1.0f});
    c.border_color = s.border_color.value_or(Rgba{1.0f, 1.0f, 1.0f, 1.0f});
    c.fill = s.fill.value_or(Rgba{0.3f, 0.7f, 1.0f, 1.0f});
    c.background = s.background;
    c.hover_background = s.hover_background;
    c.pressed_background = s.pressed_background;
    c.hover_border_color = s.hover_border_color;
    c.pressed_border_color = s.pressed_border_color;
    c.focus_border_color = s.focus_border_color;
    c.shadow = computed_shadow(s.shadow);
    c.inset_shadow = computed_shadow(s.inset_shadow);
    // Whatever is no pair is read as layers; std::get would throw for a third alternative. Without
    // a gradient the field keeps its initial value.
    if (s.gradient) {
        if (const auto* pair = std::get_if<def::GradientDefRepr::Pair>(&s.gradient->value)) {
            c.gradient.value = Gradient::Pair{pair->top, pair->bottom};
        } else {
            c.gradient.value = std::get<def::GradientDefRepr::Layers>(s.gradient->value);
        }
    }
    c.font_family = s.font_family;
    c.font_bold = s.font_bold.value_or(false);
    c.caps = s.caps.value_or(false);
    c.stretch = s.stretch.value_or(false);
    c.align = s.align.value_or(def::Align::Start);
    c.text_align = s.text_align;
    return c;
}

// One shared instance made at the first call. It holds the member defaults of ComputedStyle itself
// and does not go through compute_style.
StyleRef default_style() {
    static const StyleRef style = std::make_shared<const ComputedStyle>();
    return style;
}

// Without an explicit height it is 1.25 times the font size, rounded up: 16 gives 20, 15 gives
// 18.75 and so 19.
float style_line_height(const ComputedStyle& style) {
    return style.line_height ? *style.line_height : std::ceil(style.font_size * 1.25f);
}

std::uint8_t text_alignment(const ComputedStyle& style) {
    if (!style.text_align) return 0;
    switch (*style.text_align) {
        case def::Align::Center: return 1;
        case def::Align::End: return 2;
        default: return 0;
    }
}

ComputedStyle resolve_node_style(const def::StyleMap& styles, std::string_view widget_style,
                                 std::optional<std::string_view> node_style, std::span<const std::string_view> states,
                                 std::span<const std::string_view> breakpoints) {
    // One merge buffer per thread, overwritten by the next call; callers get a separate style
    // computed from it.
    thread_local def::StyleDef merged;
    theme::merge_node_style_into(merged, styles, widget_style, node_style, states, breakpoints);
    return compute_style(merged);
}

// The pointer refers into `styles` and lasts only as long as that entry; null means no such name.
const def::StyleDef* find_theme_style(const def::StyleMap& styles, std::string_view name) {
    const auto found = styles.find(name);
    return found == styles.end() ? nullptr : &found->second;
}

// The key leaves out `styles`, so the entries hold for one unchanged style map. key_ is a member
// used as scratch space, so calls on one cache must not overlap.
StyleRef StyleCache::resolve(const def::StyleMap& styles, std::string_view widget_style,
                             std::optional<std::string_view> node_style, std::span<const std::string_view> states,
                             std::span<const std::string_view> breakpoints) {
    // Each part with its length in front, so that no two resolutions share a key.
    const auto count = [this](std::size_t n) {
        const auto size = static_cast<std::uint32_t>(n);
        key_.append(reinterpret_cast<const char*>(&size), sizeof size);
    };
    const auto part = [&](std::string_view text) {
        count(text.size());
        key_.append(text);
    };
    key_.clear();
    part(widget_style);
    // The marker keeps a missing node style apart from an empty one.
    key_.push_back(node_style ? '1' : '0');
    if (node_style) part(*node_style);
    // The count marks where the states end: states {a} with breakpoint {b} differ from states {a,
    // b}. The breakpoints run to the end of the key and need no count.
    count(states.size());
    for (const std::string_view state : states) part(state);
    for (const std::string_view breakpoint : breakpoints) part(breakpoint);
    if (const auto found = resolved_.find(key_); found != resolved_.end()) return found->second;
    StyleRef style = std::make_shared<const ComputedStyle>(
        resolve_node_style(styles, widget_style, node_style, states, breakpoints));
    // The key is copied into the map, so key_ keeps its buffer for the next call.
    resolved_.emplace(key_, style);
    return style;
}

}  // namespace quillon_ui::system
