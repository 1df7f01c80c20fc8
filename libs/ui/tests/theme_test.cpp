// Themes and styles: the merge rule, inheritance, the checks of the theme phase with their
// messages, flattening, and the lookup order of a node's styles.
#include "quillon_ui/theme.hpp"

#include "def/readers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace quillon_ui::theme;
using quillon_ui::def::Rgba;

// Checks theme resolution from RON text to final styles. `theme_of` and `themes_of` parse the text
// into definitions, `resolve_themes` turns a whole map of them into merged and flattened themes or
// one error string, and the tests read values or the message from that result. `apply_style`,
// `style_state_name` and `merge_node_style` are called directly with hand-built styles. The tests
// share no state, so each builds its own maps. A parse failure is recorded by `EXPECT_TRUE` and
// yields an empty theme, so later mismatches in the same test may only follow from it.
UiThemeDef theme_of(const std::string& text) {
    auto theme = quillon_ron::read<UiThemeDef>(text);
    EXPECT_TRUE(theme.has_value()) << text << ": " << (theme ? "" : theme.error().to_string());
    return theme ? theme.value() : UiThemeDef{};
}

// The name and text pointers are read only during the call, which is why `Failures` can pass
// `c_str()` of a temporary string.
ThemeDefMap themes_of(std::initializer_list<std::pair<const char*, const char*>> texts) {
    ThemeDefMap defs;
    for (const auto& [name, text] : texts) defs.emplace(name, theme_of(text));
    return defs;
}

// Folds both outcomes into one string, so accepted and rejected maps can be compared the same way.
// "resolved" stands for success.
std::string failure_of(const ThemeDefMap& defs) {
    auto themes = resolve_themes(defs);
    return themes ? "resolved" : themes.error();
}

// Covers one merge with every kind of field: `radius` is reset and stays empty, `color` is reset
// and then set again, and `parent` is left alone even though the source has one.
TEST(ApplyStyle, ResetsThenAppendsThenSets) {
    StyleDef target;
    target.radius = 4.0f;
    target.color = Rgba{1, 1, 1, 1};
    target.parent = "kept";
    target.reset = {"x"};
    StyleDef source;
    // The unknown name and the second "radius" are deliberate: the merge neither rejects nor
    // removes them, and the target's list ends up as its own "x" followed by all four entries.
    // Unknown names are refused by `resolve_themes` instead.
    source.reset = {"radius", "color", "not_a_property", "radius"};
    source.color = Rgba{1, 0, 0, 1};
    source.parent = "ignored";
    apply_style(target, source);
    EXPECT_FALSE(target.radius.has_value());
    EXPECT_EQ(target.color, (Rgba{1, 0, 0, 1}));  // reset and set: the style's own value
    EXPECT_EQ(target.parent, "kept");
    EXPECT_EQ(target.reset, (std::vector<std::string>{"x", "radius", "color", "not_a_property", "radius"}));
}

TEST(ResolveThemes, InheritanceMergesStylesAndBreakpoints) {
    // A chain of three: `m:flat` extends `m:dark`, which extends `m:base`. Values seen in `m:flat`
    // may therefore come from two levels up.
    const auto defs = themes_of({
        {"m:base",
         "(breakpoints: {\"narrow\": 600, \"wide\": 1200}, styles: {\"button\": (radius: Some(4.0), "
         "background: Some((0, 0, 0, 1))), \"label\": (parent: Some(\"button\"))})"},
        {"m:dark",
         "(extends: Some(\"m:base\"), breakpoints: {\"wide\": 1400}, styles: {\"button\": (background: "
         "Some((1, 1, 1, 1))), \"label\": (font_size: Some(20.0)), \"plain\": (reset: [\"radius\"])})"},
        {"m:flat", "(extends: Some(\"m:dark\"), styles: {\"button\": (reset: [\"radius\"])})"},
    });
    auto themes = resolve_themes(defs);
    ASSERT_TRUE(themes.has_value()) << themes.error();
    const ResolvedTheme& dark = themes->at("m:dark");
    EXPECT_FALSE(dark.theme.extends.has_value());
    // "narrow" is inherited at 600, while "wide" is replaced, 1200 by 1400: breakpoints merge by
    // name rather than as a whole map.
    EXPECT_EQ(dark.breakpoints, (BreakpointMap{{"narrow", 600.0f}, {"wide", 1400.0f}}));
    const StyleDef& button = dark.styles.at("button");
    EXPECT_EQ(button.background, (Rgba{1, 1, 1, 1}));
    EXPECT_EQ(button.radius, 4.0f);
    // label keeps its inherited parent: flattened over button.
    EXPECT_EQ(dark.theme.styles.at("label").parent, "button");
    // `theme.styles` holds the merged styles with their parent links, while `styles` holds the
    // flattened ones with the link cleared. Here the radius 4.0 arrives through "button", and the
    // font size 20.0 is from `m:dark`'s own "label".
    const StyleDef& label = dark.styles.at("label");
    EXPECT_FALSE(label.parent.has_value());
    EXPECT_EQ(label.radius, 4.0f);
    EXPECT_EQ(label.font_size, 20.0f);
    // A reset in the derived theme clears what the base set.
    EXPECT_FALSE(themes->at("m:flat").styles.at("button").radius.has_value());
    // The reset names stay in the resolved style after they have taken effect, so a later merge of
    // this style would clear the radius again.
    EXPECT_EQ(themes->at("m:flat").styles.at("button").reset, std::vector<std::string>{"radius"});
    // label is flattened over flat's button, whose reset now clears the radius.
    EXPECT_FALSE(themes->at("m:flat").styles.at("label").radius.has_value());

    ResolvedTheme empty;
    EXPECT_EQ(resolve_themes(themes_of({{"m:e", "(styles: {})"}}))->at("m:e"), empty);
}

// Shows that inheritance is merged before parents are flattened. In `m:a`, "s" takes 1.0 from "p";
// `m:b` changes only the parent to "q", so "s" takes 2.0, with no trace of the 1.0 flattened for
// `m:a`.
TEST(ResolveThemes, ParentsReplaceOrKeepTheInheritedParent) {
    const auto defs = themes_of({
        {"m:a", "(styles: {\"p\": (radius: Some(1.0)), \"q\": (radius: Some(2.0)), \"s\": (parent: Some(\"p\"))})"},
        {"m:b", "(extends: Some(\"m:a\"), styles: {\"s\": (parent: Some(\"q\"))})"},
    });
    auto themes = resolve_themes(defs);
    ASSERT_TRUE(themes.has_value());
    EXPECT_EQ(themes->at("m:a").styles.at("s").radius, 1.0f);
    EXPECT_EQ(themes->at("m:b").styles.at("s").radius, 2.0f);
}

TEST(ResolveThemes, Failures) {
    // Left open on purpose: each gradient case adds its list of layers and then closes the option,
    // the style, the map and the theme.
    const std::string gradient_style = "(styles: {\"g\": (gradient: Some(";
    // A valid layer with two stops. Repeating it five times breaks only the limit on layers.
    const std::string stops2 = "(stops: [(0.0, (0, 0, 0, 1)), (1.0, (1, 1, 1, 1))])";
    struct Case {
        ThemeDefMap defs;
        std::string message;
    };
    // Cases sit just outside each limit: zero and five layers, one and nine stops, and 1.0000001,
    // which as a float is still above 1. Stops at 0.6 then 0.5 fail the order check. A style fault
    // is reported under the style that holds it, not the child that led there: with "a" under "b"
    // and "b" under "nope", the message names "b".
    const std::vector<Case> cases = {
        {themes_of({{"m:a", "(extends: Some(\"m:b\"), styles: {})"}, {"m:b", "(extends: Some(\"m:a\"), styles: {})"}}),
         "theme m:a: theme inheritance cycle"},
        {themes_of({{"m:a", "(extends: Some(\"m:a\"), styles: {})"}}), "theme m:a: theme inheritance cycle"},
        {themes_of({{"m:a", "(styles: {})"}, {"m:b", "(extends: Some(\"m:missing\"), styles: {})"}}),
         "theme m:b: extends unknown theme 'm:missing'"},
        {themes_of({{"m:a", "(breakpoints: {\"z\": 0.0}, styles: {})"}}),
         "theme m:a: breakpoint 'z' must name a positive finite width"},
        {themes_of({{"m:a", "(breakpoints: {\"z\": -1.0}, styles: {})"}}),
         "theme m:a: breakpoint 'z' must name a positive finite width"},
        {themes_of({{"m:a", "(breakpoints: {\"z\": inf}, styles: {})"}}),
         "theme m:a: breakpoint 'z' must name a positive finite width"},
        {themes_of({{"m:a", "(breakpoints: {\"z\": NaN}, styles: {})"}}),
         "theme m:a: breakpoint 'z' must name a positive finite width"},
        {themes_of({{"m:a", "(breakpoints: {\"\": 100.0}, styles: {})"}}),
         "theme m:a: breakpoint '' must name a positive finite width"},
        {themes_of({{"m:a", (gradient_style + "[" + stops2 + "," + stops2 + "," + stops2 + "," + stops2 + "," + stops2 +
                             "]))})")
                                .c_str()}}),
         "theme m:a: style 'g': gradient needs 1..=4 layers"},
        {themes_of({{"m:a", (gradient_style + "[]))})").c_str()}}),
         "theme m:a: style 'g': gradient needs 1..=4 layers"},
        {themes_of({{"m:a", (gradient_style + "[(stops: [(0.0, (0, 0, 0, 1))])]))})").c_str()}}),
         "theme m:a: style 'g': gradient layer needs 2..=8 stops"},
        {themes_of({{"m:a", (gradient_style + "[(stops: [" +
                             "(0, (0,0,0,1)),(0, (0,0,0,1)),(0, (0,0,0,1)),(0, (0,0,0,1)),(0, (0,0,0,1)),"
                             "(0, (0,0,0,1)),(0, (0,0,0,1)),(0, (0,0,0,1)),(0, (0,0,0,1))])]))})")
                                .c_str()}}),
         "theme m:a: style 'g': gradient layer needs 2..=8 stops"},
        {themes_of(
             {{"m:a", (gradient_style + "[(stops: [(0.0, (0, 0, 0, 1)), (1.0000001, (1, 1, 1, 1))])]))})").c_str()}}),
         "theme m:a: style 'g': gradient stops need finite colors and positions in 0.0..=1.0"},
        {themes_of({{"m:a", (gradient_style + "[(stops: [(NaN, (0, 0, 0, 1)), (1.0, (1, 1, 1, 1))])]))})").c_str()}}),
         "theme m:a: style 'g': gradient stops need finite colors and positions in 0.0..=1.0"},
        {themes_of({{"m:a", (gradient_style + "[(stops: [(0.0, (0, 0, inf, 1)), (1.0, (1, 1, 1, 1))])]))})").c_str()}}),
         "theme m:a: style 'g': gradient stops need finite colors and positions in 0.0..=1.0"},
        {themes_of({{"m:a", (gradient_style + "[(stops: [(0.6, (0, 0, 0, 1)), (0.5, (1, 1, 1, 1))])]))})").c_str()}}),
         "theme m:a: style 'g': gradient stop positions must be sorted"},
        {themes_of({{"m:t", "(styles: {\"a\": (parent: Some(\"b\")), \"b\": (parent: Some(\"a\"))})"}}),
         "theme m:t: style 'a' has a parent cycle through 'a'"},
        {themes_of({{"m:t", "(styles: {\"a\": (parent: Some(\"a\"))})"}}),
         "theme m:t: style 'a' has a parent cycle through 'a'"},
        {themes_of({{"m:t", "(styles: {\"a\": (parent: Some(\"nope\"))})"}}),
         "theme m:t: style 'a' has unknown parent 'nope'"},
        {themes_of({{"m:t", "(styles: {\"a\": (parent: Some(\"b\")), \"b\": (parent: Some(\"nope\"))})"}}),
         "theme m:t: style 'b' has unknown parent 'nope'"},
        {themes_of({{"m:t", "(styles: {\"a\": (parent: Some(\"b\")), \"b\": (reset: [\"Radius\"])})"}}),
         "theme m:t: style 'b' resets unknown field 'Radius'"},
        {themes_of({{"m:t", "(styles: {\"a\": (reset: [\"parent\"])})"}}),
         "theme m:t: style 'a' resets unknown field 'parent'"},
        {themes_of({{"m:t", "(styles: {\"a\": (reset: [\"colour\"])})"}}),
         "theme m:t: style 'a' resets unknown field 'colour'"},
        // A fault of an extended theme is reported under the first theme in name order.
        {themes_of(
             {{"m:z", "(breakpoints: {\"x\": 0.0}, styles: {})"}, {"m:a", "(extends: Some(\"m:z\"), styles: {})"}}),
         "theme m:a: breakpoint 'x' must name a positive finite width"},
    };
    // The whole message is compared, so any change of wording in the theme phase must be matched
    // in the table.
    for (const Case& c : cases) EXPECT_EQ(failure_of(c.defs), c.message);
}

TEST(ResolveThemes, AcceptedEdges) {
    // Inputs that look wrong but must pass: 1e-40 is tiny yet still positive, two stops may share
    // position 0.5 because sorting allows equals, and the pair form of a gradient accepts a NaN
    // color that the layered form would refuse.
    const auto defs = themes_of({
        {"m:a",
         "(breakpoints: {\"tiny\": 1e-40}, styles: {\"g\": (gradient: Some([(stops: [(0.0, (0, 0, 0, 1)), "
         "(0.5, (0, 0, 0, 1)), (0.5, (0, 0, 0, 1)), (1.0, (0, 0, 0, 1))])])), \"p\": (gradient: "
         "Some(((NaN, 0, 0, 1), (0, 0, 0, 1)))), \"r\": (reset: [\"gradient\", \"font_family\"])})"},
    });
    EXPECT_EQ(failure_of(defs), "resolved");
}

TEST(ResolveThemes, LongParentChainsAndCachedBases) {
    // 5000 styles, each the parent of the next: flattened without deep recursion, each once.
    std::string text = "(styles: {\"s0\": (radius: Some(1.0))";
    // Only "s0" sets a radius, so "s4999" can show 1.0 only if the value passed through all 4999
    // parent links.
    for (int i = 1; i < 5000; ++i) text += fmt::format(", \"s{}\": (parent: Some(\"s{}\"))", i, i - 1);
    text += "})";
    ThemeDefMap defs;
    defs.emplace("m:long", theme_of(text));
    auto themes = resolve_themes(defs);
    ASSERT_TRUE(themes.has_value()) << themes.error();
    EXPECT_EQ(themes->at("m:long").styles.at("s4999").radius, 1.0f);

    // A chain of themes 2000 long resolves iteratively.
    ThemeDefMap chain;
    chain.emplace("t0", theme_of("(styles: {\"x\": (radius: Some(3.0))})"));
    // These themes set nothing but `extends`, so the 3.0 found in "t1999" must have come down from
    // "t0".
    for (int i = 1; i < 2000; ++i) {
        UiThemeDef theme;
        theme.extends = fmt::format("t{}", i - 1);
        chain.emplace(fmt::format("t{}", i), theme);
    }
    auto resolved = resolve_themes(chain);
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(resolved->at("t1999").styles.at("x").radius, 3.0f);
}

TEST(StyleStateName, Composes) {
    // Starts with leftover text to show that the buffer is overwritten, not appended to. The
    // second call likewise reuses the first call's result.
    std::string buffer = "junk";
    style_state_name(buffer, "button", "disabled");
    EXPECT_EQ(buffer, "button:disabled");
    style_state_name(buffer, "button", "disabled", "narrow");
    EXPECT_EQ(buffer, "button:disabled:narrow");
}

// The order of `names` is the expected merge order. Without a breakpoint, lookups go variant by
// variant, "button" before "ok" in each; with a breakpoint, all of "button" comes before all of
// "ok".
TEST(MergeNodeStyle, LookupOrder) {
    // Each style sets `padding` to its own number and appends its name to `reset`, which
    // then lists the styles found, in merge order.
    const std::vector<std::string> names = {"button",          "ok",
                                            "button:disabled", "ok:disabled",
                                            "button:narrow",   "button:disabled:narrow",
                                            "ok:narrow",       "ok:disabled:narrow",
                                            "button:wide"};
    StyleMap styles;
    for (std::size_t i = 0; i < names.size(); ++i) {
        StyleDef style;
        style.padding = static_cast<float>(i);
        style.reset = {names[i]};
        styles.emplace(names[i], style);
    }
    // The empty variant adds no lookup of its own, so only "disabled" shows up in the expected
    // names.
    const std::string_view variants[] = {"", "disabled"};
    const std::string_view breakpoints[] = {"narrow"};
    const StyleDef merged = merge_node_style(styles, "button", "ok", variants, breakpoints);
    // The last name, "button:wide", is in the map but its breakpoint is not active, so it must be
    // missing from the list.
    EXPECT_EQ(merged.reset, (std::vector<std::string>(names.begin(), names.end() - 1)));
    // The last style merged is "ok:disabled:narrow" at index 7, and its padding wins over the
    // seven before it.
    EXPECT_EQ(merged.padding, 7.0f);

    const StyleDef alone = merge_node_style(styles, "button", std::nullopt, {}, {});
    EXPECT_EQ(alone.reset, std::vector<std::string>{"button"});
    const std::string_view empty_variant[] = {""};
    StyleMap with_colon = styles;
    // A trap entry: if an empty variant were composed into a name, "button:" would match and give
    // 99. The expected 0.0 is the padding of plain "button", index 0.
    with_colon.emplace("button:", StyleDef{.padding = 99.0f});
    EXPECT_EQ(merge_node_style(with_colon, "button", std::nullopt, empty_variant, {}).padding, 0.0f);
}

TEST(MergeNodeStyle, NarrowestActiveBreakpointWins) {
    StyleMap styles;
    styles["label"].font_size = 10.0f;
    styles["label:wide"].font_size = 20.0f;
    styles["label:narrow"].font_size = 30.0f;
    const std::string_view both[] = {"wide", "narrow"};  // widest first, as the frame orders them
    const std::string_view wide[] = {"wide"};
    // Later breakpoints in the span overwrite earlier ones: 10, then 20 from "wide", then 30 from
    // "narrow". No widths are passed in, so the caller's order alone decides, and reversing `both`
    // would give 20.
    EXPECT_EQ(merge_node_style(styles, "label", std::nullopt, {}, both).font_size, 30.0f);
    EXPECT_EQ(merge_node_style(styles, "label", std::nullopt, {}, wide).font_size, 20.0f);
    EXPECT_EQ(merge_node_style(styles, "label", std::nullopt, {}, {}).font_size, 10.0f);
}

}  // namespace
