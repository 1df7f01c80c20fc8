// Computed styles: defaults, clamps and dropped values, gap fallbacks, shadows and
// gradients, the line height rule and node style resolution.
#include "quillon_ui/system/computed_style.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace quillon_ui;
using def::StyleDef;
using system::compute_style;
using system::ComputedStyle;

constexpr float INF = std::numeric_limits<float>::infinity();

// Comparing with ComputedStyle{} alone would still pass if a default in the struct itself changed,
// so the main values are also written out one by one.
TEST(ComputeStyle, DefaultsOfAnEmptyStyle) {
    const ComputedStyle c = compute_style(StyleDef{});
    EXPECT_EQ(c, ComputedStyle{});
    EXPECT_EQ(c.font_size, 16.0f);
    EXPECT_EQ(c.color, (def::Rgba{1, 1, 1, 1}));
    EXPECT_EQ(c.border_color, (def::Rgba{1, 1, 1, 1}));
    EXPECT_EQ(c.fill, (def::Rgba{0.3f, 0.7f, 1.0f, 1.0f}));
    EXPECT_EQ(c.thickness, 4.0f);
    EXPECT_EQ(c.focus_border_width, 2.0f);
    EXPECT_EQ(c.opacity, 1.0f);
    EXPECT_EQ(c.align, def::Align::Start);
    EXPECT_FALSE(c.text_align.has_value());
    EXPECT_TRUE(c.gradient.is_none());
    // These fields have no default value. They stay empty so that later code can tell "not set"
    // from a real setting.
    EXPECT_FALSE(c.background || c.width || c.line_height || c.shadow || c.font_family);
}

// Whole styles are compared, so a case also fails when a field it does not mention has moved away
// from its default.
TEST(ComputeStyle, ClampsAndDrops) {
    struct Case {
        StyleDef style;
        ComputedStyle expected;
    };
    // Builds an expected style from the defaults plus the few fields a case changes.
    const auto with = [](auto change) {
        ComputedStyle c;
        change(c);
        return c;
    };
    // The rules differ by field. A negative radius or grow and a NaN border width end at the
    // default, yet negative width, padding and font size pass through as given. Minimum sizes stop
    // at 0, and a fraction such as width_pct stops at 1. An opacity of 1.5 becomes 1, which is
    // already the default. `gap` fills in the axis that is not set, but gap_x alone leaves gap_y
    // untouched. A line height that is zero, negative or infinite is dropped, leaving the field
    // empty.
    const Case cases[] = {
        {{.radius = -4.0f, .width = -4.0f}, with([](ComputedStyle& c) { c.width = -4.0f; })},
        {{.border_width = NAN, .grow = -1.0f}, {}},
        {{.min_width = -3.0f, .max_height = 7.0f},
         with([](ComputedStyle& c) { c.min_width = 0.0f, c.max_height = 7.0f; })},
        {{.width_pct = 2.0f, .min_width_vw = -1.0f},
         with([](ComputedStyle& c) { c.width_pct = 1.0f, c.min_width_vw = 0.0f; })},
        {{.opacity = 1.5f}, {}},
        {{.opacity = -1.0f}, with([](ComputedStyle& c) { c.opacity = 0.0f; })},
        {{.gap = 8.0f, .gap_x = 2.0f}, with([](ComputedStyle& c) { c.gap = 8.0f, c.gap_x = 2.0f, c.gap_y = 8.0f; })},
        {{.gap_x = 2.0f}, with([](ComputedStyle& c) { c.gap_x = 2.0f; })},
        {{.line_height = 0.0f, .letter_spacing = INF}, {}},
        {{.line_height = -2.0f}, {}},
        {{.line_height = INF}, {}},
        {{.line_height = 18.0f, .letter_spacing = 0.5f},
         with([](ComputedStyle& c) { c.line_height = 18.0f, c.letter_spacing = 0.5f; })},
        {{.thickness = -2.0f, .transition = 0.25f},
         with([](ComputedStyle& c) { c.thickness = 0.0f, c.transition = 0.25f; })},
        {{.focus_border_width = -1.0f}, with([](ComputedStyle& c) { c.focus_border_width = 0.0f; })},
        {{.font_size = -2.0f, .padding = -3.0f},
         with([](ComputedStyle& c) { c.padding = -3.0f, c.font_size = -2.0f; })},
    };
    for (const Case& c : cases) EXPECT_EQ(compute_style(c.style), c.expected);
}

TEST(ComputeStyle, ShadowsAndGradients) {
    const StyleDef style{
        .shadow = def::ShadowDef{{1.0f, 2.0f}, 20, {0, 0, 0, 0.5f}},
        .inset_shadow = def::ShadowDef{{0.0f, 3.0f}, 3, {0, 0, 0, 1}},
        .gradient = def::GradientDefRepr{def::GradientDefRepr::Pair{{1, 0, 0, 1}, {0, 0, 1, 1}}},
    };
    const ComputedStyle c = compute_style(style);
    // The blur of 20 comes out as 6, while the 3 of the inset shadow is kept, so large blurs are
    // cut down. The offsets and the colour pass through unchanged.
    EXPECT_EQ(c.shadow, (system::Shadow{{0, 0, 0, 0.5f}, 1.0f, 2.0f, 6}));
    EXPECT_EQ(c.inset_shadow->blur, 3);
    // This has to be an ASSERT, since the lines after it follow the pointer.
    ASSERT_TRUE(c.gradient.pair());
    EXPECT_EQ(c.gradient.pair()->first, (def::Rgba{1, 0, 0, 1}));
    EXPECT_EQ(c.gradient.pair()->second, (def::Rgba{0, 0, 1, 1}));

    // The list form of a gradient, with its direction and stops, comes through unaltered and is
    // reached by layers() instead of pair().
    const def::GradientLayerDef layer{def::GradientDirection::LeftToRight,
                                      {{0.0f, {1, 1, 1, 1}}, {1.0f, {0, 0, 0, 1}}}};
    const ComputedStyle layered =
        compute_style({.gradient = def::GradientDefRepr{def::GradientDefRepr::Layers{layer}}});
    ASSERT_TRUE(layered.gradient.layers());
    EXPECT_EQ(*layered.gradient.layers(), (std::vector<def::GradientLayerDef>{layer}));
}

TEST(ComputeStyle, LineHeightAndTextAlignment) {
    // Without a line height of its own, a style gets one from its font size. Both results fit 1.25
    // times the size, rounded up: 16 gives 20, and 13 gives 16.25 and so 17. An explicit line
    // height of 15 wins over that.
    EXPECT_EQ(system::style_line_height(compute_style({})), 20.0f);
    EXPECT_EQ(system::style_line_height(compute_style({.font_size = 13.0f})), 17.0f);
    EXPECT_EQ(system::style_line_height(compute_style({.font_size = 13.0f, .line_height = 15.0f})), 15.0f);
    // Unset and Stretch both give 0, the start side, because text has no stretched form here.
    EXPECT_EQ(system::text_alignment(compute_style({})), 0);
    EXPECT_EQ(system::text_alignment(compute_style({.text_align = def::Align::Center})), 1);
    EXPECT_EQ(system::text_alignment(compute_style({.text_align = def::Align::End})), 2);
    EXPECT_EQ(system::text_alignment(compute_style({.text_align = def::Align::Stretch})), 0);
}

// Later layers override just the fields they set. Padding 4 from "button" gives way to 6 from
// "ok", the colour comes from "button:hover", and the font size from "ok:hover:narrow".
// Combinations with no entry, such as "ok:hover", are passed over.
TEST(ResolveNodeStyle, LayersInOrder) {
    def::StyleMap styles;
    styles["button"] = {.color = def::Rgba{1, 0, 0, 1}, .padding = 4.0f};
    styles["ok"] = {.padding = 6.0f};
    styles["button:hover"] = {.color = def::Rgba{0, 1, 0, 1}};
    styles["ok:hover:narrow"] = {.font_size = 12.0f};
    const std::string_view states[] = {"", "hover"};
    const std::string_view breakpoints[] = {"narrow"};
    const ComputedStyle c = system::resolve_node_style(styles, "button", "ok", states, breakpoints);
    EXPECT_EQ(c.padding, 6.0f);
    EXPECT_EQ(c.color, (def::Rgba{0, 1, 0, 1}));
    EXPECT_EQ(c.font_size, 12.0f);
    EXPECT_EQ(system::find_theme_style(styles, "ok")->padding, 6.0f);
    // Names must match in full, so a mere prefix of "ok" finds nothing.
    EXPECT_EQ(system::find_theme_style(styles, "o"), nullptr);
}

// The cache hands out shared handles, and the comparisons here are of handles, not contents. An
// equal request must return the same object, and a different request another one, even if both
// styles hold the same values.
TEST(StyleCache, SharesEachResolutionAndDerivation) {
    def::StyleMap styles;
    styles["button"] = {.padding = 4.0f};
    styles["button:hover"] = {.padding = 6.0f};
    system::StyleCache cache;
    const std::string_view hover[] = {"hover"};
    const std::string_view none[] = {""};
    const auto plain = cache.resolve(styles, "button", std::nullopt, {}, {});
    EXPECT_EQ(cache.resolve(styles, "button", std::nullopt, {}, {}), plain);
    const auto hovered = cache.resolve(styles, "button", std::nullopt, hover, {});
    EXPECT_NE(hovered, plain);
    EXPECT_EQ(hovered->padding, 6.0f);
    // A node style, a state or a breakpoint names another resolution.
    EXPECT_NE(cache.resolve(styles, "button", "", {}, {}), plain);
    // A list holding one empty state is not the same request as no states, although it resolves to
    // the same padding of 4. In the line after, "hover" as a breakpoint is likewise kept apart
    // from "hover" as a state.
    EXPECT_NE(cache.resolve(styles, "button", std::nullopt, none, {}), plain);
    EXPECT_NE(cache.resolve(styles, "button", std::nullopt, {}, hover), plain);
    EXPECT_EQ(cache.resolve(styles, "button", std::nullopt, none, {})->padding, 4.0f);

    // A derived style is remembered by its source and the name given, not by what the function
    // does. The second call asks for 99 under the same name and gets the first result with 6, so a
    // different change needs a different name.
    const auto wide = cache.derived(plain, "gap", [](ComputedStyle& s) { s.gap = 6.0f; });
    EXPECT_EQ(cache.derived(plain, "gap", [](ComputedStyle& s) { s.gap = 99.0f; }), wide);
    EXPECT_EQ(wide->gap, 6.0f);
    EXPECT_EQ(wide->padding, 4.0f);
    // The change was made on a copy. The source is shared by everyone who resolved it and must
    // stay as it was.
    EXPECT_EQ(plain->gap, 0.0f);
    EXPECT_EQ(*system::default_style(), ComputedStyle{});
}

}  // namespace
