// Styles, shadows and gradients as written in themes: accepted forms, refusals, and the
// property vocabulary.
#include "quillon_ui/def/style.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace quillon_ui::def;

// Folds both outcomes into one string so a table can compare them with a single equality. Text
// that is unexpectedly accepted comes back as "read", which matches none of the expected errors.
// Otherwise the field path comes first, then the message with its line and column; a fault of the
// whole struct, such as a repeated field, has the path ".".
std::string refusal(const std::string& text) {
    auto read = quillon_ron::read<StyleDef>(text);
    if (read) return "read";
    return read.error().path + " | " + read.error().to_string();
}

// A failed read is recorded without stopping the test, and the default style is returned so that
// value() is not called on an error.
StyleDef read_style(const std::string& text) {
    auto read = quillon_ron::read<StyleDef>(text);
    EXPECT_TRUE(read.has_value()) << text << ": " << (read ? "" : read.error().to_string());
    return read ? read.value() : StyleDef{};
}

TEST(StyleDef, Values) {
    EXPECT_EQ(read_style("()"), StyleDef{});
    StyleDef style;
    style.parent = "panel";
    style.radius = 6.0f;
    style.background = Rgba{0.1f, 0.11f, 0.14f, 0.95f};
    style.align = Align::Center;
    style.stretch = false;
    style.font_family = "DejaVu Sans";
    // An unknown name and a repeated one are both kept, in order: reading does not check the list
    // against the property vocabulary.
    style.reset = {"border_color", "nothing", "border_color"};
    // The struct name before the parenthesis is optional, and the integer 6 reads into the float
    // radius.
    EXPECT_EQ(read_style("StyleDef(parent: Some(\"panel\"), radius: Some(6), background: Some((0.1, 0.11, 0.14, 0.95)),"
                         " align: Some(Center), stretch: Some(false), font_family: Some(\"DejaVu Sans\"),"
                         " reset: [\"border_color\", \"nothing\", \"border_color\"])"),
              style);
    StyleDef implicit;
    implicit.align = Align::Center;
    // The extension lets the bare `Center` fill an optional field. Without that line the same text
    // is refused with "Expected option", as the refusal table shows.
    EXPECT_EQ(read_style("#![enable(implicit_some)]\n(align: Center)"), implicit);
    StyleDef shadowed;
    shadowed.shadow = ShadowDef{{0.0f, 2.0f}, 3, {0.0f, 0.0f, 0.0f, 0.35f}};
    shadowed.inset_shadow = ShadowDef{{2.0f, 2.0f}, 10, {0.0f, 0.0f, 0.0f, 0.5f}};
    // Of the three opening parentheses, the first belongs to `Some`, the second to the shadow and
    // the third to its leading pair.
    EXPECT_EQ(read_style("(shadow: Some(((0.0, 2.0), 3, (0.0, 0.0, 0.0, 0.35))), "
                         "inset_shadow: Some(((2, 2), 10, (0, 0, 0, 0.5))))"),
              shadowed);
}

TEST(StyleDef, Refusals) {
    struct Case {
        std::string text;
        std::string error;
    };
    // Positions are line:column counted from 1, and indices in paths count from 0. In the first
    // case column 21 is where the second `radius` starts; repeating it is an error even when the
    // second value is `None`. In the two-element shadow, column 25 is the closing parenthesis
    // found where a third element was due. `(2)` counts as a one-element tuple, not as a number in
    // parentheses.
    const Case cases[] = {
        {"(radius: Some(4.0), radius: Some(6.0))", ". | 1:21: Unexpected duplicate field named `radius` in `StyleDef`"},
        {"(radius: Some(4.0), radius: None)", ". | 1:21: Unexpected duplicate field named `radius` in `StyleDef`"},
        {"(color: Some((1.0, 0.0, 0.0)))", "color | 1:28: Expected an array of length 4 but found 3 elements instead"},
        {"(color: Some([1.0, 0.0, 0.0, 1.0]))", "color | 1:14: Expected opening `(`"},
        {"(align: Some(center))",
         "align | 1:14: Unexpected variant named `center` in enum `Align`, expected one of `Start`, `Center`, `End`, "
         "or `Stretch` instead"},
        {"(align: Center)", "align | 1:9: Expected option"},
        {"(reset: None)", "reset | 1:9: Expected opening `[`"},
        {"(reset: Some([\"color\"]))", "reset | 1:9: Expected opening `[`"},
        {"(shadow: Some(((2, 2), 4)))", "shadow | 1:25: Expected a tuple of size 3 but found 2 elements instead"},
        {"(shadow: Some(([2, 2], 4, (0, 0, 0, 0.5))))", "shadow[0] | 1:16: Expected opening `(`"},
        {"(shadow: Some(((2, 2), 300, (0, 0, 0, 0.5))))", "shadow[1] | 1:24: Integer is out of bounds"},
        {"(shadow: Some(((2, 2), -1, (0, 0, 0, 0.5))))", "shadow[1] | 1:24: Integer is out of bounds"},
        {"(shadow: Some(((2, 2), 2.5, (0, 0, 0, 0.5))))", "shadow[1] | 1:24: Expected integer"},
        {"(shadow: Some(((2), 4, (0, 0, 0, 0.5))))",
         "shadow[0] | 1:18: Expected an array of length 2 but found one element instead"},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(c.text), c.error) << c.text;
}

const Rgba RED{1, 0, 0, 1};
const Rgba BLUE{0, 0, 1, 1};

// Picks the layer-list alternative explicitly, so an empty list is still a list of layers and not
// a pair.
GradientDefRepr layers(std::vector<GradientLayerDef> list) { return GradientDefRepr{std::move(list)}; }

TEST(Gradient, FormsThatRead) {
    const GradientLayerDef left_to_right{GradientDirection::LeftToRight, {{0.0f, RED}, {1.0f, BLUE}}};
    const std::string stops = "[(0.0, (1, 0, 0, 1)), (1.0, (0, 0, 1, 1))]";
    struct Case {
        std::string text;
        GradientDefRepr gradient;
    };
    // Colours may use square brackets here, though the plain `color` field refuses them. Layers
    // may be structs, tuples or maps, with fields named or numbered: in `{0: 2, 1: ...}` key 0 is
    // the direction and value 2 is LeftToRight. An omitted direction reads as TopToBottom and
    // omitted stops as an empty list.
    const Case cases[] = {
        {"[[1, 0, 0, 1], [0, 0, 1, 1]]", GradientDefRepr{GradientDefRepr::Pair{RED, BLUE}}},
        {"((1.0, 0, 0, 1), (0, 0, 1, 1))", GradientDefRepr{GradientDefRepr::Pair{RED, BLUE}}},
        {"[]", layers({})},
        {"[(direction: LeftToRight, stops: " + stops + ")]", layers({left_to_right})},
        {"[(r#direction: LeftToRight, r#stops: " + stops + ")]", layers({left_to_right})},
        {"[(LeftToRight, " + stops + ")]", layers({left_to_right})},
        {"[{\"direction\": \"LeftToRight\", \"stops\": " + stops + "}]", layers({left_to_right})},
        {"[{0: 2, 1: " + stops + "}]", layers({left_to_right})},
        {"[(direction: LeftToRight(), stops: " + stops + ")]", layers({left_to_right})},
        {"[(stops: " + stops + ")]", layers({{GradientDirection::TopToBottom, left_to_right.stops}})},
        {"[{}]", layers({GradientLayerDef{}})},
        {"[(RightToLeft), (3,)]", layers({{GradientDirection::RightToLeft, {}}, {GradientDirection::RightToLeft, {}}})},
        {"[(direction: \"RightToLeft\"), (direction: 1)]",
         layers({{GradientDirection::RightToLeft, {}}, {GradientDirection::BottomToTop, {}}})},
        // Two layers are never a pair: a layer is not a colour.
        {"[(stops: []), (stops: [])]", layers({GradientLayerDef{}, GradientLayerDef{}})},
    };
    for (const Case& c : cases) {
        // Whole styles are compared, so a gradient that disturbed another field would fail as
        // well.
        StyleDef expected;
        expected.gradient = c.gradient;
        auto read = quillon_ron::read<StyleDef>("(gradient: Some(" + c.text + "))");
        // Must be fatal, because the next line takes the value.
        ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error().to_string();
        EXPECT_EQ(read.value(), expected) << c.text;
    }
}

TEST(Gradient, FormsThatDoNotMatch) {
    // Each text is well-formed RON that fits neither a colour pair nor a layer list. Some are
    // close to accepted forms: `[{}]` reads but `[()]` does not, direction 3 reads but 4 does not,
    // and a layer may not carry its struct name.
    const char* cases[] = {
        "(direction: LeftToRight, stops: [])",
        "[GradientLayerDef(direction: LeftToRight, stops: [])]",
        "[(direction: Diagonal)]",
        "[(direction: 4)]",
        "[(stops: [(0.0, (1, 0, 0))])]",
        "[(stops: [(0.0)])]",
        "[(stops: [(0.0, (1, 0, 0, 1), 3)])]",
        "[(angle: 3)]",
        "[(direction: TopToBottom, direction: TopToBottom)]",
        "[(TopToBottom, [], 3)]",
        "[\"layer\"]",
        "[()]",
        "5",
    };
    for (const char* text : cases) {
        auto read = quillon_ron::read<StyleDef>(std::string("(gradient: Some(") + text + "))");
        ASSERT_FALSE(read.has_value()) << text;
        // The inner cause is not reported, so one message serves every case. The prefix
        // `(gradient: Some(` is 16 characters long, which puts the start of the gradient at column
        // 17.
        EXPECT_EQ(read.error().to_string(), "1:17: data did not match any variant of untagged enum GradientDefRepr")
            << text;
        EXPECT_EQ(read.error().path, "gradient") << text;
    }
    // Malformed RON is the reader's own error.
    auto broken = quillon_ron::read<StyleDef>("(gradient: Some([1, 2))");
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().message(), "Expected closing `]`");
}

TEST(StyleProperties, VocabularyAndClearing) {
    std::size_t count = 0;
    for_each_style_property([&](std::string_view, auto) { ++count; });
    // Pins the size of the vocabulary, so adding or removing a property means updating this
    // number.
    EXPECT_EQ(count, 43u);
    for (const char* name : {"radius", "gradient", "font_family", "transition", "thickness", "fill"}) {
        EXPECT_TRUE(is_style_property(name)) << name;
    }
    // `parent` and `reset` are fields of a style but not properties, and names must match exactly,
    // including case.
    for (const char* name : {"parent", "reset", "Radius", "colour", ""}) EXPECT_FALSE(is_style_property(name)) << name;
    StyleDef style;
    style.font_family = "Serif";
    style.gradient = GradientDefRepr{GradientDefRepr::Pair{RED, BLUE}};
    style.radius = 2.0f;
    // Clearing empties the named optional and returns true; a name outside the vocabulary returns
    // false. The radius, set but not named, must keep its value.
    EXPECT_TRUE(clear_style_property(style, "font_family"));
    EXPECT_TRUE(clear_style_property(style, "gradient"));
    EXPECT_FALSE(clear_style_property(style, "parent"));
    EXPECT_FALSE(style.font_family.has_value());
    EXPECT_FALSE(style.gradient.has_value());
    EXPECT_EQ(style.radius, 2.0f);
}

}  // namespace
