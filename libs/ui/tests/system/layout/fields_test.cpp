// Select, date, colour and numeric fields: their display texts, placeholders, options,
// bounds, sizes and diagnostics.
#include "system/layout/fields.hpp"

#include "layout_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace quillon_ui;
using namespace quillon_ui::testing;
using def::NodeDef;
using model::model_set;
using model::UiValue;
using system::DateValue;

using Size = std::array<float, 2>;

// The field shows the label of the option that matches the bound text. Caps changes what is shown,
// and the node's label carries the same text as the widget.
TEST(SelectField, DisplayTextsAndOptions) {
    struct Case {
        std::optional<UiValue> value;
        bool caps;
        std::string shown;
        bool placeholder;
    };
    // A text that matches no option, such as "z", is shown as it is and does not count as a
    // placeholder. The placeholder appears for empty text, for an absent value and for a value of
    // another kind.
    const Case cases[] = {
        {UiValue::text("b"), false, "Beta", false}, {UiValue::text("b"), true, "BETA", false},
        {UiValue::text("z"), false, "z", false},    {UiValue::text(""), false, "Pick one", true},
        {std::nullopt, false, "Pick one", true},    {UiValue::number(2), false, "Pick one", true},
    };
    for (const Case& c : cases) {
        LayoutFixture f;
        f.styles["select"] = {.padding = 4.0f, .caps = c.caps};
        if (c.value) model_set(f.model, "choice", *c.value);
        const NodeDef select(def::Select{
            .value = "choice", .options = {{"a", lit("Alpha")}, {"b", lit("Beta")}}, .placeholder = lit("Pick one")});
        const WindowLayout layout = f.layout(select);
        const LayoutNode& node = find(layout, "0");
        const auto& field = *node.widget.as<LayoutWidget::SelectField>();
        EXPECT_EQ(field.display_text, c.shown);
        EXPECT_EQ(node.label, c.shown);
        EXPECT_EQ(field.placeholder, c.placeholder);
        EXPECT_TRUE(field.enabled);
        EXPECT_EQ(field.options.size(), 2u);
        // Each character is 8 units wide, so "Beta" gives 32 + 8 of padding + 18 = 58. The height
        // is a line of 20 plus the same 8. Counting bytes works because the texts are plain ASCII.
        const float text = 8.0f * static_cast<float>(c.shown.size());
        EXPECT_EQ(size_of(node), (Size{text + 8 + 18, 28}));
        // Empty text is a proper value and is not reported, although it shows the placeholder just
        // as the two reported cases do.
        EXPECT_EQ(f.missing.contains("choice"), !c.value || !c.value->as<UiValue::Text>());
    }
}

// Each entry of a bound list becomes an option whose value is the entry itself. Caps alters only
// the label, so choosing "X" still means the value "x".
TEST(SelectField, OptionsFromTheModel) {
    LayoutFixture f;
    f.styles["select"] = {.caps = true};
    model_set(f.model, "names", UiValue::list({"x", "y"}));
    model_set(f.model, "count", UiValue::number(3));
    // The lambda returns the options by value, so they are copied out before the layout that owns
    // them goes away.
    const auto options = [&](std::string path) {
        const WindowLayout layout = f.layout(NodeDef(def::Select{.value = "v", .items = std::move(path)}));
        return find(layout, "0").widget.as<LayoutWidget::SelectField>()->options;
    };
    EXPECT_EQ(options("names"), (std::vector<LayoutWidget::Option>{{"x", "X"}, {"y", "Y"}}));
    // A number is not taken as a count here, unlike in a for-each: the field gets no options and
    // the path is reported.
    EXPECT_TRUE(options("count").empty());
    EXPECT_TRUE(f.missing.contains("count"));
}

// The bound text must have exactly the form that with_time asks for, with or without the time, or
// the field falls back to its placeholder.
TEST(DateField, TextsWidthsAndBounds) {
    struct Case {
        std::string value;
        bool with_time;
        std::string shown;
        bool placeholder;
        float width;
    };
    // Missing leading zeros, as in "2024-2-5", and a date without its time are both refused. The
    // width follows with_time alone, 116 or 150, so a field keeps its size when its text is empty
    // or invalid.
    const Case cases[] = {
        {"2024-03-07", false, "2024-03-07", false, 116},
        {"2024-03-07T09:05", true, "2024-03-07T09:05", false, 150},
        {"2024-2-5", false, "", true, 116},
        {"2024-03-07", true, "", true, 150},
        {"", true, "", true, 150},
    };
    for (const Case& c : cases) {
        LayoutFixture f;
        model_set(f.model, "day", UiValue::text(c.value));
        const WindowLayout layout = f.layout(NodeDef(def::DatePicker{.value = "day", .with_time = c.with_time}));
        const auto& field = *find(layout, "0").widget.as<LayoutWidget::DateField>();
        EXPECT_EQ(field.display_text, c.shown) << c.value;
        EXPECT_EQ(field.placeholder, c.placeholder) << c.value;
        EXPECT_EQ(find(layout, "0").width, c.width) << c.value;
        // Empty text means that no date is chosen, so it shows the placeholder without a
        // diagnostic. Only a text that fails to parse is reported.
        const bool reported = !c.value.empty() && c.placeholder;
        EXPECT_EQ(f.diagnostics.size(), reported ? 1u : 0u) << c.value;
        if (reported) {
            EXPECT_TRUE(
                f.diagnostics.contains("date picker value '" + c.value + "' does not match the expected format"));
        }
    }
    LayoutFixture f;
    const WindowLayout layout = f.layout(NodeDef(def::DatePicker{.value = "day",
                                                                 .with_time = true,
                                                                 .min = "2024-03-01",
                                                                 .max = "2024-03-31",
                                                                 .first_weekday = def::FirstWeekday::Sun}));
    const auto& field = *find(layout, "0").widget.as<LayoutWidget::DateField>();
    EXPECT_EQ(field.min, (DateValue{2024, 3, 1, 0, 0}));
    // A maximum given as a plain date reaches to 23:59, so all of its last day lies within the
    // bounds. A minimum starts at 0:00.
    EXPECT_EQ(field.max, (DateValue{2024, 3, 31, 23, 59}));
    EXPECT_EQ(field.first_weekday, def::FirstWeekday::Sun);
    // The bounds come from the definition and are filled in even though the bound value itself is
    // absent.
    EXPECT_TRUE(f.missing.contains("day"));
}

// A valid colour is shown in capitals with as many digits as the alpha setting asks for, whatever
// the form of the bound text.
TEST(ColorField, TextsAndSizes) {
    struct Case {
        std::string value;
        bool alpha;
        std::string shown;
        std::optional<std::uint32_t> color;
    };
    // The packed colour holds alpha in its top byte, then blue, green and red. So "#ff8000"
    // becomes FF, 00, 80, FF, with full alpha filled in, and the shown text gains "FF" when alpha
    // is on. Eight digits without the alpha setting are refused, not shortened.
    const Case cases[] = {
        {"#ff8000", false, "#FF8000", 0xFF0080FFu},
        {"#ff800080", true, "#FF800080", 0x800080FFu},
        {"#ff8000", true, "#FF8000FF", 0xFF0080FFu},
        {"#ff800080", false, "", std::nullopt},
        {"", false, "", std::nullopt},
    };
    // The longest text shown has nine characters and would need 72 + 36 = 108 units, so the
    // minimum of 120 decides the width in every case here.
    for (const Case& c : cases) {
        LayoutFixture f;
        model_set(f.model, "tint", UiValue::text(c.value));
        const WindowLayout layout = f.layout(NodeDef(def::ColorPicker{.value = "tint", .alpha = c.alpha}));
        const auto& field = *find(layout, "0").widget.as<LayoutWidget::ColorField>();
        EXPECT_EQ(field.display_text, c.shown);
        EXPECT_EQ(field.has_color, c.color.has_value());
        if (c.color) {
            EXPECT_EQ(field.color, *c.color);
        }
        // An empty text has no colour either, but it is not an error and gives no diagnostic.
        const bool reported = !c.value.empty() && !c.color;
        EXPECT_EQ(f.diagnostics.contains("color picker value '" + c.value + "' does not match the expected hex format"),
                  reported);
        // At least 120 wide: text + 2p + 18 + gap 4 + a 14-unit swatch.
        EXPECT_EQ(find(layout, "0").width, std::max(8.0f * static_cast<float>(c.shown.size()) + 36.0f, 120.0f));
    }
    LayoutFixture f;
    f.styles["color"] = {.padding = 3.0f, .line_height = 12.0f};
    // The line height of 12 is below 18, so 18 counts, and the padding of 3 above and below brings
    // the height to 24.
    EXPECT_EQ(find(f.layout(NodeDef(def::ColorPicker{.value = "tint"})), "0").height, 6 + 18);
}

// Without a given count, the number of decimals is derived from the step, so that each step is
// visible in the text. The suffix is appended as written, including its leading space.
TEST(NumericField, DisplayTexts) {
    struct Case {
        std::optional<double> value;
        double step;
        std::optional<std::uint64_t> decimals;
        std::optional<std::string> suffix;
        std::string shown;
    };
    // A step of 0.5 needs one decimal, so 3 is shown as "3.0". A given count overrides the step
    // and rounds: 7.26 becomes "7.3" with one decimal and "7" with none. An absent value is shown
    // as zero with the decimals of the step.
    const Case cases[] = {
        {3, 0.5, std::nullopt, std::nullopt, "3.0"},
        {3, 0.5, std::nullopt, " kg", "3.0 kg"},
        {7.26, 1, 1, std::nullopt, "7.3"},
        {7.26, 1, 0, std::nullopt, "7"},
        {std::nullopt, 0.01, std::nullopt, std::nullopt, "0.00"},
        // 0.57 × 100 is just below 57: still two decimals. A given count above 9 is kept.
        {1.5, 0.57, std::nullopt, std::nullopt, "1.50"},
        {0.5, 1, 12, std::nullopt, "0.500000000000"},
    };
    for (const Case& c : cases) {
        LayoutFixture f;
        // The buttons have a style of their own. Its padding of 9 must reach button_style and must
        // not affect the field, which takes its padding of 1 from "nums".
        f.styles["numeric:button"] = {.padding = 9.0f};
        f.styles["nums"] = {.padding = 1.0f};
        if (c.value) model_set(f.model, "n", UiValue::number(*c.value));
        const WindowLayout layout = f.layout(NodeDef(
            def::NumericUpDown{.style = "nums",
                               .value = "n",
                               .max = 100,
                               .step = c.step,
                               .decimals = c.decimals,
                               .suffix = c.suffix ? std::optional<def::TextSource>(lit(*c.suffix)) : std::nullopt}));
        const LayoutNode& node = find(layout, "0");
        const auto& field = *node.widget.as<LayoutWidget::NumericField>();
        EXPECT_EQ(field.display_text, c.shown);
        EXPECT_EQ(node.label, c.shown);
        EXPECT_EQ(field.button_style->padding, 9.0f);
        EXPECT_EQ(field.value_path, "n");
        // The height is a line of 20 plus 1 above and below. The width stays 120 for all these
        // texts, even for the longest, whose 14 characters take 112 units.
        EXPECT_EQ(size_of(node), (Size{120, 22}));
        EXPECT_EQ(f.missing.contains("n"), !c.value.has_value());
    }
}

}  // namespace
