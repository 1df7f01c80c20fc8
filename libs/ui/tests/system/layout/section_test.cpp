// Section headers of expanders and accordion items: the open style, sizes with icon and
// badge, and the icon and badge fallbacks.
#include "system/layout/section.hpp"

#include "layout_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_ui;
using namespace quillon_ui::testing;
using def::NodeDef;
using model::model_set;
using model::UiValue;

// Checks the clickable header rows that expanders and accordions put above their content. The
// helper builds an expander bound to the model path "x.open", and the tests read its header back
// under the key "0.head", or "0.head.N" for item N of an accordion. Styles, model values and
// textures are set in the fixture before each layout, and changing them between layouts shows
// their effect.
NodeDef expander(std::string title, std::optional<std::string> icon = std::nullopt) {
    return NodeDef(
        def::Expander{.open = "x.open", .title = lit(std::move(title)), .icon = std::move(icon), .child = label("b")});
}

TEST(SectionHeader, OpenHeadersTakeTheOpenStyle) {
    LayoutFixture f;
    f.styles["expander:header"] = {.padding = 2.0f};
    f.styles["expander:header:open"] = {.color = def::Rgba{1, 1, 0, 1}};
    // Nothing is stored at "x.open" yet, and a missing value counts as closed.
    const WindowLayout closed = f.layout(expander("More"));
    const auto& shut = *find(closed, "0.head").widget.as<LayoutWidget::SectionHeader>();
    EXPECT_FALSE(shut.open);
    EXPECT_EQ(shut.style->color, (def::Rgba{1, 1, 1, 1}));
    EXPECT_EQ(shut.path, "x.open");
    EXPECT_FALSE(shut.item_id.has_value());
    EXPECT_EQ(find(closed, "0.head").label, "More");
    // The height is one text line of 20 plus the padding of 2 above and below.
    EXPECT_EQ(find(closed, "0.head").height, 24);

    model_set(f.model, "x.open", UiValue::boolean(true));
    const WindowLayout open = f.layout(expander("More"));
    const auto& opened = *find(open, "0.head").widget.as<LayoutWidget::SectionHeader>();
    EXPECT_TRUE(opened.open);
    EXPECT_EQ(opened.style->color, (def::Rgba{1, 1, 0, 1}));
    // The open style sets only a colour. The padding of 2 has to come through from the plain
    // header style, so the open style is laid over it and does not replace it.
    EXPECT_EQ(opened.style->padding, 2.0f);
}

TEST(SectionHeader, WidthWithIconAndBadge) {
    LayoutFixture f;
    f.add_texture("star", 8, 8);
    // Nine characters at 8.15 units: 73.35, rounded up to 74.
    f.styles["expander:header"] = {.padding = 4.0f, .gap = 2.0f, .font_bold = true, .letter_spacing = 0.15f};
    const WindowLayout layout = f.layout(expander("abcdefghi", "star"));
    // The sum is the padding of 4 on both sides, the title, the gap and the icon. The 8 × 8
    // texture is drawn 20 units wide, not at its own size.
    EXPECT_EQ(find(layout, "0.head").width, 8 + 74 + 6 + 20);  // the gap is raised to 6, bold is off
    EXPECT_TRUE(find(layout, "0.head").widget.as<LayoutWidget::SectionHeader>()->icon.has_value());

    // A set width is taken as it is, whether the title needs more room than 50 or far less than
    // 250.
    f.styles["expander:header"] = {.width = 50.0f};
    EXPECT_EQ(find(f.layout(expander("a title wider than fifty")), "0.head").width, 50);
    f.styles["expander:header"] = {.width = 250.0f};
    EXPECT_EQ(find(f.layout(expander("short")), "0.head").width, 250);

    // An icon whose texture is not loaded fails the layout, unlike a badge without a usable value,
    // which is just left out.
    const auto failed = f.try_layout(expander("x", "ghost"));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "section icon texture 'ghost' is not loaded");
}

TEST(SectionHeader, AccordionBadges) {
    LayoutFixture f;
    // The accordion's value holds the id of the open item, so "a" opens the first one.
    model_set(f.model, "acc", UiValue::text("a"));
    model_set(f.model, "badge.num", UiValue::number(3));
    model_set(f.model, "badge.text", UiValue::text("new"));
    def::Accordion accordion{.value = "acc"};
    accordion.items = {
        {.id = "a", .title = lit("A"), .badge = "badge.num", .content = label("x")},
        {.id = "b", .title = lit("B"), .badge = "badge.text", .content = label("y")},
        {.id = "c", .title = lit("C"), .badge = "badge.none", .content = label("z")},
    };
    const WindowLayout layout = f.layout(NodeDef(accordion));
    const auto& a = *find(layout, "0.head.0").widget.as<LayoutWidget::SectionHeader>();
    EXPECT_TRUE(a.open);
    EXPECT_EQ(a.item_id, "a");
    EXPECT_EQ(a.path, "acc");
    ASSERT_TRUE(a.badge);
    // The number 3 becomes a single character, 8 units wide.
    EXPECT_EQ(a.badge->width, 8);
    EXPECT_EQ(find(layout, "0.head.0").width, 8 + 8 + 6 + 8);
    EXPECT_FALSE(find(layout, "0.head.1").widget.as<LayoutWidget::SectionHeader>()->badge);
    EXPECT_FALSE(find(layout, "0.head.2").widget.as<LayoutWidget::SectionHeader>()->badge);
    // Neither the text nor the absent value gives a badge, but only the absent path is reported as
    // missing, since "badge.text" does exist in the model.
    EXPECT_FALSE(f.missing.contains("badge.text"));
    EXPECT_TRUE(f.missing.contains("badge.none"));
}

}  // namespace
