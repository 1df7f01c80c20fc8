#pragma once
// The style a node is laid out and painted with: every property of a merged theme style
// (`StyleDef`) given a value, ranges clamped and invalid values dropped.
//
//     ComputedStyle style = resolve_node_style(window.styles, "button", node_style, {"hover"}, breakpoints);
//     float line = style_line_height(style);     // line_height, else ceil(font_size × 1.25)
//
// Defaults of an all-unset style: font size 16, colour and border colour white, fill
// (0.3, 0.7, 1, 1), thickness 4, focus border width 2, opacity 1, every other number 0,
// `align` Start, flags false, optional properties unset, no gradient.

#include "quillon_ui/def/style.hpp"
#include "quillon_ui/def/theme.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace quillon_ui::system {

using def::Rgba;

/// A drop or inset shadow: colour, offset in UI units (positive y moves down), blur 0..=6.
struct Shadow {
    Rgba color{};
    float offset_x = 0.0f;
    float offset_y = 0.0f;
    std::uint8_t blur = 0;
    friend bool operator==(const Shadow&, const Shadow&) = default;
};

/// A fill gradient: none, a vertical pair (first colour at the top), or stacked layers.
struct Gradient {
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };
    struct Pair {
        Rgba first{};
        Rgba second{};
        friend bool operator==(const Pair&, const Pair&) = default;
    };
    using Layers = std::vector<def::GradientLayerDef>;

    std::variant<None, Pair, Layers> value{};

    bool is_none() const { return std::holds_alternative<None>(value); }
    const Pair* pair() const { return std::get_if<Pair>(&value); }
    const Layers* layers() const { return std::get_if<Layers>(&value); }
    friend bool operator==(const Gradient&, const Gradient&) = default;
};

/// The resolved style of a node or of a styled part of a widget.
struct ComputedStyle {
    float radius = 0.0f;
    float border_width = 0.0f;
    Rgba border_color{1.0f, 1.0f, 1.0f, 1.0f};
    /// Alignment of the children across the main axis.
    def::Align align = def::Align::Start;
    /// Alignment of text lines; unset is told apart from `Start`.
    std::optional<def::Align> text_align{};
    bool stretch = false;
    std::optional<Rgba> background{};
    /// Text and mark colour.
    Rgba color{1.0f, 1.0f, 1.0f, 1.0f};
    float font_size = 16.0f;
    float padding = 0.0f;
    float gap = 0.0f;
    float gap_x = 0.0f;
    float gap_y = 0.0f;
    std::optional<float> width{}, height{};
    /// At least 0 when set.
    std::optional<float> min_width{}, min_height{}, max_width{}, max_height{};
    /// Flex grow, at least 0.
    float grow = 0.0f;
    /// Fractions of the parent (0..=1).
    std::optional<float> width_pct{}, height_pct{};
    /// Fractions of the viewport width (0..=1).
    std::optional<float> width_vw{}, min_width_vw{}, max_width_vw{};
    std::optional<Rgba> hover_background{}, pressed_background{};
    std::optional<Rgba> hover_border_color{}, pressed_border_color{}, focus_border_color{};
    float focus_border_width = 2.0f;
    /// The node's own opacity, 0..=1.
    float opacity = 1.0f;
    bool font_bold = false;
    bool caps = false;
    std::optional<std::string> font_family{};
    /// Set only to a finite value above 0.
    std::optional<float> line_height{};
    /// Finite.
    float letter_spacing = 0.0f;
    std::optional<Shadow> shadow{};
    std::optional<Shadow> inset_shadow{};
    Gradient gradient{};
    /// Colour of progress bars, filled slider tracks, toggle marks, stick knobs, active tab
    /// underlines and badges.
    Rgba fill{0.3f, 0.7f, 1.0f, 1.0f};
    /// Stroke thickness of rings and arcs, at least 0.
    float thickness = 4.0f;
    /// Seconds of the hover and press colour transition, at least 0.
    float transition = 0.0f;

    friend bool operator==(const ComputedStyle&, const ComputedStyle&) = default;
};

/// A computed style as laid-out nodes hold it: shared, never changed.
using StyleRef = std::shared_ptr<const ComputedStyle>;

/// The style of an all-unset `StyleDef`, shared: what a widget holds until it is given one.
StyleRef default_style();

/// The computed style of a merged `StyleDef` (its `parent` and `reset` play no part).
ComputedStyle compute_style(const def::StyleDef& style);

/// The line height of a style: its `line_height` when set, else ceil(font size × 1.25).
float style_line_height(const ComputedStyle& style);

/// The text alignment byte of a style: 0 start (also unset and `Stretch`), 1 centre, 2 end.
std::uint8_t text_alignment(const ComputedStyle& style);

/// The style of a node or part: `merge_node_style` of the theme's styles under the widget's
/// style name, the node's style, the non-empty `states` and the active `breakpoints`, then
/// `compute_style` of the result.
ComputedStyle resolve_node_style(const def::StyleMap& styles, std::string_view widget_style,
                                 std::optional<std::string_view> node_style, std::span<const std::string_view> states,
                                 std::span<const std::string_view> breakpoints);

/// The theme style named exactly `name`, as the theme holds it, or null.
const def::StyleDef* find_theme_style(const def::StyleMap& styles, std::string_view name);

/// Styles resolved while laying one window out: each distinct resolution (and each derived
/// variant of a style) is computed once and shared by every node that asks for it.
class StyleCache {
public:
    /// `resolve_node_style`, shared.
    StyleRef resolve(const def::StyleMap& styles, std::string_view widget_style,
                     std::optional<std::string_view> node_style, std::span<const std::string_view> states,
                     std::span<const std::string_view> breakpoints);

    /// The copy of `base` that `change` makes, made once per base and `tag`.
    template <typename F>
    StyleRef derived(const StyleRef& base, std::string_view tag, F&& change) {
        auto key = std::make_pair(base.get(), std::string(tag));
        if (const auto found = derived_.find(key); found != derived_.end()) return found->second;
        auto copy = std::make_shared<ComputedStyle>(*base);
        change(*copy);
        StyleRef shared = std::move(copy);
        derived_.emplace(std::move(key), shared);
        // The key holds the base's address: keep the base alive as long as the entry.
        bases_.push_back(base);
        return shared;
    }

private:
    std::unordered_map<std::string, StyleRef> resolved_{};
    std::map<std::pair<const ComputedStyle*, std::string>, StyleRef> derived_{};
    std::vector<StyleRef> bases_{};
    std::string key_{};
};

}  // namespace quillon_ui::system
