// Single-box widgets: their sizes from content and style, their bindings and fallbacks, and
// the radio group's option leaves.
#include "system/layout/leaf.hpp"

#include "layout_fixture.hpp"

#include <gtest/gtest.h>

#include <numbers>

namespace {

using namespace quillon_ui;
using namespace quillon_ui::testing;
using def::NodeDef;
using model::model_set;
using model::UiValue;

using Size = std::array<float, 2>;

// The expected sizes are sums of parts. In the third row the width is text 16 + icon 20 + gap 6 +
// padding 12 = 54, and the height is one line of 20 plus 12. The icon counts as 20 by 20 although
// its texture is 8 by 8. A detail stacks under the text instead, so the wider of the two (56) sets
// the width and two lines set the height.
TEST(ButtonLayout, SizesFromTextIconAndDetail) {
    struct Case {
        def::Button button;
        Size size;
        // The gap expected in the computed style. The test's style sets none, so the 6 comes with
        // the icon; the second row reports it although its width, 20 + 12, has no room for it.
        float gap;
    };
    // Padding 6, line 20: "Go" is 16 wide, "Details" 56.
    const Case cases[] = {
        {{.text = lit("Go")}, {16 + 12, 20 + 12}, 0},
        {{.text = lit(""), .icon = "coin"}, {20 + 12, 20 + 12}, 6},
        {{.text = lit("Go"), .icon = "coin"}, {16 + 20 + 6 + 12, 20 + 12}, 6},
        {{.text = lit("Go"), .detail = lit("Details")}, {56 + 12, 40 + 12}, 0},
    };
    for (const Case& c : cases) {
        LayoutFixture f;
        // Loaded for every case, since a button that names an icon missing from the atlas fails
        // the whole layout.
        f.add_texture("coin", 8, 8);
        f.styles["button"] = {.padding = 6.0f};
        f.styles["button:icon"] = {.color = def::Rgba{1, 0, 0, 1}};
        const WindowLayout layout = f.layout(NodeDef(c.button));
        // find returns a reference into the layout's nodes, so the layout has to stay in a named
        // local for as long as the node is used.
        const LayoutNode& node = find(layout, "0");
        EXPECT_EQ(size_of(node), c.size);
        const auto& button = *node.widget.as<LayoutWidget::Button>();
        EXPECT_EQ(button.style->gap, c.gap);
        if (button.icon) {
            EXPECT_EQ(button.icon_tint, (def::Rgba{1, 0, 0, 1}));
        }
    }
}

TEST(ButtonLayout, LabelsAndIconNames) {
    LayoutFixture f;
    f.styles["button"] = {.caps = true};
    model_set(f.model, "icon.none", UiValue::text(""));
    const WindowLayout layout = f.layout(
        NodeDef(def::Button{.text = lit("Buy"), .detail = lit("5 gold"), .icon_from = "icon.none", .action = "buy"}));
    const LayoutNode& node = find(layout, "0");
    // Caps apply to both the text and the detail before they are joined with a comma into the
    // node's one label.
    EXPECT_EQ(node.label, "BUY, 5 GOLD");
    EXPECT_FALSE(node.widget.as<LayoutWidget::Button>()->icon.has_value());
    EXPECT_EQ(node.widget.as<LayoutWidget::Button>()->action, "buy");

    // try_layout hands back the error for inspection; the fixture's layout() would report the same
    // failure as a failed test.
    const auto missing = f.try_layout(NodeDef(def::Button{.icon = "gear"}));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "button icon texture 'gear' is not loaded");
}

// No style is set and no bound path is in the model, so each size comes from the widget's built-in
// defaults, its own fields and its text. A path without a value does not stop the layout.
TEST(LeafLayout, DefaultSizes) {
    struct Case {
        NodeDef node;
        Size size;
    };
    // Text is 8 per character here, so a toggle saying "On" is 16 + a gap of 8 + its box: 40 for
    // the switch look, 20 otherwise. A list is 20 high per row, so 3 rows give 60 and 0 rows give
    // no height at all.
    const Case cases[] = {
        {NodeDef(def::TextInput{.value = "name"}), {160, 36}},
        {NodeDef(def::ProgressBar{.value = "p"}), {120, 10}},
        {NodeDef(def::ProgressBar{.value = "p", .direction = def::ProgressDirection::Vertical}), {10, 120}},
        {NodeDef(def::ProgressBar{.value = "p", .shape = def::ProgressShape::Circular}), {40, 40}},
        {NodeDef(def::List{.items = "l", .rows = 0}), {200, 0}},
        {NodeDef(def::List{.items = "l", .rows = 3}), {200, 60}},
        {NodeDef(def::Slider{.value = "s"}), {160, 20}},
        {NodeDef(def::Spinner{.size = 24}), {24, 24}},
        {NodeDef(def::VirtualStick{.value = "v", .size = {120, 80}}), {120, 80}},
        {NodeDef(def::Toggle{.value = "t", .text = lit("On"), .look = def::ToggleLook::Switch}), {16 + 8 + 40, 20}},
        {NodeDef(def::Toggle{.value = "t", .text = lit("On")}), {16 + 8 + 20, 20}},
    };
    for (const Case& c : cases) {
        LayoutFixture f;
        const WindowLayout layout = f.layout(def::NodeDef(def::Panel{.children = {c.node}}));
        EXPECT_EQ(size_of(find(layout, "0.0")), c.size) << c.node.kind_name();
    }
}

TEST(LeafLayout, TextInputPaddingAndPlaceholder) {
    LayoutFixture f;
    f.styles["input"] = {.padding = 2.0f, .caps = true};
    const WindowLayout layout = f.layout(NodeDef(def::TextInput{.value = "name", .placeholder = lit("who?")}));
    const auto& input = *find(layout, "0").widget.as<LayoutWidget::TextInput>();
    EXPECT_EQ(input.placeholder, "WHO?");
    EXPECT_EQ(input.style->padding, 2.0f);
    // One text line of 20 plus the styled padding of 2 above and below.
    EXPECT_EQ(find(layout, "0").height, 24);
    EXPECT_TRUE(f.missing.contains("name"));
}

// The fraction is value / max held within 0 to 1, so -4 of 2 gives 0. A max of 0 must still give a
// usable number: 30 counts as full and 0 as empty. While the bar is indeterminate the percent
// label is dropped, but the fraction is still worked out.
TEST(ProgressBarLayout, FractionsAndLabels) {
    struct Case {
        std::optional<double> value;
        float max;
        def::ProgressLabel label;
        bool indeterminate;
        float fraction;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {30, 0, {def::ProgressLabel::Percent{}}, false, 1.0f, "100%"},
        {0, 0, {def::ProgressLabel::Percent{}}, false, 0.0f, "0%"},
        {1, 3, {def::ProgressLabel::Percent{}}, false, 1.0f / 3.0f, "33%"},
        {1, 2, {def::ProgressLabel::Percent{}}, false, 0.5f, "50%"},
        {1, 2, {def::ProgressLabel::Percent{}}, true, 0.5f, std::nullopt},
        {-4, 2, {def::ProgressLabel::Text{lit("load")}}, false, 0.0f, "load"},
        {std::nullopt, 2, {def::ProgressLabel::None{}}, false, 0.0f, std::nullopt},
    };
    for (const Case& c : cases) {
        LayoutFixture f;
        // An empty value leaves the path unset, which must give a fraction of 0 and put the path
        // in the missing set.
        if (c.value) model_set(f.model, "p", UiValue::number(*c.value));
        model_set(f.model, "busy", UiValue::boolean(c.indeterminate));
        const WindowLayout layout =
            f.layout(NodeDef(def::ProgressBar{.value = "p", .max = c.max, .label = c.label, .indeterminate = "busy"}));
        const LayoutNode& node = find(layout, "0");
        const auto& bar = *node.widget.as<LayoutWidget::ProgressBar>();
        EXPECT_FLOAT_EQ(bar.fraction, c.fraction);
        EXPECT_EQ(bar.label, c.text);
        EXPECT_EQ(node.label, c.text);
        // The measured text exists exactly when there is a label string.
        EXPECT_EQ(bar.label_text != nullptr, c.text.has_value());
        EXPECT_EQ(f.missing.contains("p"), !c.value.has_value());
    }
}

// The fraction is (value - min) / (max - min), held within 0 to 1. With min equal to max there is
// no range to divide by: at 5 to 5, a value of 6 gives 1 and a value of 5 gives 0. An unset value
// sits at the start.
TEST(SliderLayout, Fractions) {
    struct Case {
        std::optional<double> value;
        float min, max, fraction;
    };
    const Case cases[] = {
        {5, 0, 10, 0.5f}, {20, 0, 10, 1.0f}, {-3, 0, 10, 0.0f},
        {6, 5, 5, 1.0f},  {5, 5, 5, 0.0f},   {std::nullopt, 2, 4, 0.0f},
    };
    for (const Case& c : cases) {
        LayoutFixture f;
        if (c.value) model_set(f.model, "s", UiValue::number(*c.value));
        const WindowLayout layout = f.layout(NodeDef(def::Slider{.value = "s", .min = c.min, .max = c.max}));
        EXPECT_FLOAT_EQ(find(layout, "0").widget.as<LayoutWidget::Slider>()->fraction, c.fraction);
    }
}

TEST(ToggleLayout, ValueBoxAndGap) {
    LayoutFixture f;
    f.styles["toggle"] = {.gap = 3.0f, .width = 30.0f, .height = 12.0f};
    model_set(f.model, "t", UiValue::boolean(true));
    const WindowLayout layout =
        f.layout(NodeDef(def::Toggle{.value = "t", .text = lit("Music"), .look = def::ToggleLook::Switch}));
    const auto& toggle = *find(layout, "0").widget.as<LayoutWidget::Toggle>();
    EXPECT_TRUE(toggle.value);
    // The style's size is the switch's; the widget adds the gap (at least 8) and the text.
    EXPECT_EQ((Size{toggle.box_width, toggle.box_height}), (Size{30, 12}));
    // The styled gap of 3 is raised to 8 in the computed style itself, not just in the size sum.
    EXPECT_EQ(toggle.style->gap, 8.0f);
    // The text line of 20 is taller than the box of 12, so it sets the height.
    EXPECT_EQ(size_of(find(layout, "0")), (Size{40 + 8 + 30, 20}));
    EXPECT_EQ(find(layout, "0").label, "Music");
}

TEST(VirtualStickLayout, Defaults) {
    LayoutFixture f;
    const WindowLayout layout =
        f.layout(NodeDef(def::VirtualStick{.value = "move", .size = {120, 80}, .snap = 90.0f, .mouse = true}));
    const auto& stick = *find(layout, "0").widget.as<LayoutWidget::VirtualStick>();
    // Half the shorter side of 120 by 80.
    EXPECT_EQ(stick.radius, 40);
    EXPECT_FLOAT_EQ(stick.handle, 18);
    EXPECT_EQ(stick.spring, 8);
    EXPECT_EQ(stick.deadzone, 0);
    // The definition gives the snap angle in degrees and the laid-out widget holds radians, so 90
    // becomes pi / 2.
    EXPECT_FLOAT_EQ(*stick.snap, std::numbers::pi_v<float> / 2.0f);
    EXPECT_FALSE(stick.quantize.has_value());
    EXPECT_TRUE(stick.mouse);
    EXPECT_TRUE(f.missing.empty());  // the value is stored, not read
}

// The label is only 8 wide, so a separator of 50 shows that it takes the panel's width rather than
// its sibling's. The label then starts right below it, at y 1.
TEST(SeparatorLayout, SpansItsParentAtLeastOneUnitThick) {
    LayoutFixture f;
    f.styles["panel"] = {.width = 50.0f};
    const WindowLayout layout = f.layout(NodeDef(def::Panel{.children = {NodeDef(def::Separator{}), label("x")}}));
    EXPECT_EQ(box(find(layout, "0.0")), (std::array<float, 4>{0, 0, 50, 1}));
    EXPECT_EQ(find(layout, "0.1").y, 1);
}

TEST(RadioGroupLayout, OptionsAndSelection) {
    LayoutFixture f;
    f.styles["radio:option"] = {.padding = 2.0f, .gap = 3.0f};
    f.styles["radio:option:selected"] = {.color = def::Rgba{0, 1, 0, 1}};
    model_set(f.model, "pick", UiValue::text("b"));
    const NodeDef group(def::RadioGroup{
        .value = "pick", .options = {{"a", lit("Apple")}, {"b", lit("Bean")}}, .direction = def::Direction::Row});
    const WindowLayout layout = f.layout(group);
    // The group has a node of its own, and each option is a child leaf keyed by its position.
    EXPECT_EQ(keys(layout), (std::vector<std::string>{"0", "0.0", "0.1"}));
    const auto& apple = *find(layout, "0.0").widget.as<LayoutWidget::RadioOption>();
    const auto& bean = *find(layout, "0.1").widget.as<LayoutWidget::RadioOption>();
    EXPECT_FALSE(apple.selected);
    // Selection matches the option's value "b", not its text "Bean".
    EXPECT_TRUE(bean.selected);
    EXPECT_EQ(bean.style->color, (def::Rgba{0, 1, 0, 1}));
    // An option carries the path of the group's binding, next to its own value.
    EXPECT_EQ(bean.value_path, "pick");
    // Dot 20 + padding 4 + gap 8 + "Apple" 40; height 20 + 4.
    EXPECT_EQ(size_of(find(layout, "0.0")), (Size{72, 24}));
    EXPECT_EQ(find(layout, "0.1").x, 72);
    EXPECT_TRUE(f.diagnostics.empty());

    // A value that matches no option selects nothing and is reported. The fixture's sets carry
    // over from one pass to the next, so the group is laid out twice to show that the message is
    // held once; the check for no diagnostics has to come before this.
    model_set(f.model, "pick", UiValue::text("c"));
    f.layout(group);
    const WindowLayout again = f.layout(group);
    EXPECT_FALSE(find(again, "0.1").widget.as<LayoutWidget::RadioOption>()->selected);
    EXPECT_EQ(f.diagnostics, (system::TextSet{"radio group 'pick' has no option 'c'"}));
}

// Each list entry serves as both value and text. Caps change only the label, so the value stays
// "large" as the model has it. Without a direction the options stack downwards, the second one a
// line of 20 below the first.
TEST(RadioGroupLayout, OptionsFromAModelList) {
    LayoutFixture f;
    f.styles["radio"] = {.caps = true};
    model_set(f.model, "sizes", UiValue::list({"small", "large"}));
    const WindowLayout layout = f.layout(NodeDef(def::RadioGroup{.value = "size", .items = "sizes"}));
    const auto& large = *find(layout, "0.1").widget.as<LayoutWidget::RadioOption>();
    EXPECT_EQ(large.value, "large");
    EXPECT_EQ(large.label, "LARGE");
    EXPECT_EQ(find(layout, "0.1").y, 20);
    EXPECT_TRUE(f.missing.contains("size"));
}

// The size comes from the definition, not from the 64 by 64 texture. An image with no texture
// named still takes up its box, while a named texture that is not loaded fails the layout.
TEST(ImageLayout, TexturesAndSizes) {
    LayoutFixture f;
    f.add_texture("portrait", 64, 64);
    model_set(f.model, "face", UiValue::text("portrait"));
    const WindowLayout layout =
        f.layout(NodeDef(def::Panel{.children = {NodeDef(def::Image{.texture_from = "face", .size = {48, 32}}),
                                                 NodeDef(def::Image{.size = {5, 5}})}}));
    EXPECT_EQ(size_of(find(layout, "0.0")), (Size{48, 32}));
    EXPECT_TRUE(find(layout, "0.0").widget.as<LayoutWidget::Image>()->texture.has_value());
    EXPECT_FALSE(find(layout, "0.1").widget.as<LayoutWidget::Image>()->texture.has_value());

    const auto missing = f.try_layout(NodeDef(def::Image{.texture = "ghost", .size = {5, 5}}));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "image texture 'ghost' is not loaded");
}

}  // namespace
