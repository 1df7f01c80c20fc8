#pragma once
// One style of a theme: `StyleDef`, its 43 optional properties, the `parent` it builds on
// and the `reset` list of properties it clears when applied; and the shadow and gradient
// values a style may carry. Written
//
//     StyleDef(parent: Some("panel"), radius: Some(6.0), background: Some((0.1, 0.1, 0.14, 0.95)),
//              align: Some(Center), shadow: Some(((0.0, 2.0), 3, (0.0, 0.0, 0.0, 0.35))),
//              gradient: Some([(direction: LeftToRight, stops: [(0.0, (1, 0.5, 0, 1)), (1.0, (1, 0, 0, 1))])]),
//              reset: ["border_color"])
//
// with the name `StyleDef` optional. Every property is optional (`None`, `Some(v)`, a bare
// value only under implicit_some); `reset` is a plain list. A colour is a tuple of exactly
// four numbers. The reader checks forms only: names, ranges and gradient limits are the
// theme loader's business.
//
// `STYLE_PROPERTIES` lists the 43 properties with their names in declaration order; the
// reader, `apply_style` and the reset vocabulary are all driven by it.

#include "quillon_ui/def/text_source.hpp"

#include <quillon_core/color.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

namespace quillon_ui::def {

using quillon_core::color::Rgba;

/// A shadow: offset (x, y; positive y moves down), blur steps, colour. Written as the
/// tuple `((x, y), blur, (r, g, b, a))`.
struct ShadowDef {
    std::array<float, 2> offset{};
    std::uint8_t blur = 0;
    Rgba color{};
    friend bool operator==(const ShadowDef&, const ShadowDef&) = default;
};

/// The direction a gradient layer's stops run along.
enum class GradientDirection : std::uint8_t { TopToBottom, BottomToTop, LeftToRight, RightToLeft };

/// One colour stop: the fraction of the way along the layer, and the colour there.
struct GradientStop {
    float position = 0.0f;
    Rgba color{};
    friend bool operator==(const GradientStop&, const GradientStop&) = default;
};

/// One gradient layer.
struct GradientLayerDef {
    GradientDirection direction = GradientDirection::TopToBottom;
    std::vector<GradientStop> stops{};
    friend bool operator==(const GradientLayerDef&, const GradientLayerDef&) = default;
};

/// A gradient: the pair form (top colour, bottom colour) or a list of layers.
struct GradientDefRepr {
    struct Pair {
        Rgba top;
        Rgba bottom;
        friend bool operator==(const Pair&, const Pair&) = default;
    };
    using Layers = std::vector<GradientLayerDef>;

    /// `Pair` is tried first when reading, then `Layers`.
    std::variant<Pair, Layers> value;

    friend bool operator==(const GradientDefRepr&, const GradientDefRepr&) = default;
};

/// One style. Every property is unset unless written; a set value (including `false`, 0 or
/// `Start`) is always told apart from an unset one.
struct StyleDef {
    std::optional<std::string> parent{};
    std::optional<float> radius{};
    std::optional<float> border_width{};
    std::optional<Rgba> border_color{};
    std::optional<Align> align{};
    std::optional<Align> text_align{};
    std::optional<bool> stretch{};
    std::optional<Rgba> background{};
    std::optional<Rgba> color{};
    std::optional<float> font_size{};
    std::optional<float> padding{};
    std::optional<float> gap{};
    std::optional<float> gap_x{};
    std::optional<float> gap_y{};
    std::optional<float> width{};
    std::optional<float> height{};
    std::optional<float> min_width{};
    std::optional<float> min_height{};
    std::optional<float> max_width{};
    std::optional<float> max_height{};
    std::optional<float> grow{};
    std::optional<float> width_pct{};
    std::optional<float> height_pct{};
    std::optional<float> width_vw{};
    std::optional<float> min_width_vw{};
    std::optional<float> max_width_vw{};
    std::optional<Rgba> hover_background{};
    std::optional<Rgba> pressed_background{};
    std::optional<Rgba> hover_border_color{};
    std::optional<Rgba> pressed_border_color{};
    std::optional<Rgba> focus_border_color{};
    std::optional<float> focus_border_width{};
    std::optional<float> opacity{};
    std::optional<bool> font_bold{};
    std::optional<bool> caps{};
    std::optional<std::string> font_family{};
    std::optional<float> line_height{};
    std::optional<float> letter_spacing{};
    std::optional<ShadowDef> shadow{};
    std::optional<ShadowDef> inset_shadow{};
    std::optional<GradientDefRepr> gradient{};
    std::optional<Rgba> fill{};
    std::optional<float> thickness{};
    std::optional<float> transition{};
    /// Property names this style clears when applied, before its own properties are set.
    std::vector<std::string> reset{};

    friend bool operator==(const StyleDef&, const StyleDef&) = default;
};

/// One property of `StyleDef`: its member and its name.
template <auto Member>
struct StyleProperty {
    static constexpr auto member = Member;
    std::string_view name;
};

/// The 43 properties, in declaration order (`parent` and `reset` are not properties). Their
/// names are the vocabulary of `reset` lists.
inline constexpr std::tuple STYLE_PROPERTIES{
    StyleProperty<&StyleDef::radius>{"radius"},
    StyleProperty<&StyleDef::border_width>{"border_width"},
    StyleProperty<&StyleDef::border_color>{"border_color"},
    StyleProperty<&StyleDef::align>{"align"},
    StyleProperty<&StyleDef::text_align>{"text_align"},
    StyleProperty<&StyleDef::stretch>{"stretch"},
    StyleProperty<&StyleDef::background>{"background"},
    StyleProperty<&StyleDef::color>{"color"},
    StyleProperty<&StyleDef::font_size>{"font_size"},
    StyleProperty<&StyleDef::padding>{"padding"},
    StyleProperty<&StyleDef::gap>{"gap"},
    StyleProperty<&StyleDef::gap_x>{"gap_x"},
    StyleProperty<&StyleDef::gap_y>{"gap_y"},
    StyleProperty<&StyleDef::width>{"width"},
    StyleProperty<&StyleDef::height>{"height"},
    StyleProperty<&StyleDef::min_width>{"min_width"},
    StyleProperty<&StyleDef::min_height>{"min_height"},
    StyleProperty<&StyleDef::max_width>{"max_width"},
    StyleProperty<&StyleDef::max_height>{"max_height"},
    StyleProperty<&StyleDef::grow>{"grow"},
    StyleProperty<&StyleDef::width_pct>{"width_pct"},
    StyleProperty<&StyleDef::height_pct>{"height_pct"},
    StyleProperty<&StyleDef::width_vw>{"width_vw"},
    StyleProperty<&StyleDef::min_width_vw>{"min_width_vw"},
    StyleProperty<&StyleDef::max_width_vw>{"max_width_vw"},
    StyleProperty<&StyleDef::hover_background>{"hover_background"},
    StyleProperty<&StyleDef::pressed_background>{"pressed_background"},
    StyleProperty<&StyleDef::hover_border_color>{"hover_border_color"},
    StyleProperty<&StyleDef::pressed_border_color>{"pressed_border_color"},
    StyleProperty<&StyleDef::focus_border_color>{"focus_border_color"},
    StyleProperty<&StyleDef::focus_border_width>{"focus_border_width"},
    StyleProperty<&StyleDef::opacity>{"opacity"},
    StyleProperty<&StyleDef::font_bold>{"font_bold"},
    StyleProperty<&StyleDef::caps>{"caps"},
    StyleProperty<&StyleDef::font_family>{"font_family"},
    StyleProperty<&StyleDef::line_height>{"line_height"},
    StyleProperty<&StyleDef::letter_spacing>{"letter_spacing"},
    StyleProperty<&StyleDef::shadow>{"shadow"},
    StyleProperty<&StyleDef::inset_shadow>{"inset_shadow"},
    StyleProperty<&StyleDef::gradient>{"gradient"},
    StyleProperty<&StyleDef::fill>{"fill"},
    StyleProperty<&StyleDef::thickness>{"thickness"},
    StyleProperty<&StyleDef::transition>{"transition"},
};

/// Calls `f(name, member)` for each of the 43 properties in declaration order, `member`
/// being a pointer to the `std::optional` member of `StyleDef`.
template <typename F>
constexpr void for_each_style_property(F&& f) {
    std::apply([&](const auto&... property) { (f(property.name, property.member), ...); }, STYLE_PROPERTIES);
}

/// True when `name` is one of the 43 property names (byte for byte).
bool is_style_property(std::string_view name);

/// Makes the property named `name` of `style` unset; false (and nothing changed) when the
/// name is no property.
bool clear_style_property(StyleDef& style, std::string_view name);

/// Reads a shadow tuple.
void ron_read(quillon_ron::Reader& reader, ShadowDef& out);
/// Reads a gradient in either form; a well-formed value of neither form fails with "data
/// did not match any variant of untagged enum GradientDefRepr".
void ron_read(quillon_ron::Reader& reader, GradientDefRepr& out);
/// Reads a whole style record: the optional name `StyleDef`, the parentheses and the 45
/// fields (undeclared, repeated and malformed fields are refused; absent ones stay unset).
void ron_read(quillon_ron::Reader& reader, StyleDef& out);

}  // namespace quillon_ui::def
