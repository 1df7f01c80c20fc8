// The builders' shared conventions: bound reads that record missing paths, text
// preparation, the leaf and container styles of the engine, and part nodes.
#include "quillon_ui/system/layout/context.hpp"

#include "layout_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_ui;
using namespace quillon_ui::testing;
using model::model_set;
using model::UiValue;
namespace engine = quillon_layout;
namespace layout = system::layout;

// A path counts as missing when its value is absent and also when it holds another kind. The
// fallback depends on the reader: number and bool reads give no value, a text read gives a null
// pointer, and read_model_text gives an empty string, so a caller must check the result before
// using it.
TEST(LayoutContext, BoundReadsRecordAbsentAndMistypedPaths) {
    LayoutFixture f;
    model_set(f.model, "n", UiValue::number(2));
    model_set(f.model, "t", UiValue::text("hi"));
    model_set(f.model, "b", UiValue::boolean(true));
    model_set(f.model, "l", UiValue::list({"x"}));
    const layout::LayoutContext context = f.context();
    // These four reads match the kinds stored above and must leave the missing set empty. They run
    // before the failing reads because the set only gathers paths here and would no longer be
    // empty afterwards.
    EXPECT_EQ(layout::read_number(context, "n"), 2.0);
    EXPECT_EQ(*layout::read_text(context, "t"), "hi");
    EXPECT_EQ(layout::read_bool(context, "b"), true);
    EXPECT_EQ(layout::read_list(context, "l")->size(), 1u);
    EXPECT_TRUE(f.missing.empty());
    EXPECT_EQ(layout::read_number(context, "t"), std::nullopt);
    EXPECT_EQ(layout::read_text(context, "n"), nullptr);
    EXPECT_EQ(layout::read_bool(context, "gone"), std::nullopt);
    EXPECT_EQ(layout::read_model_text(context, "l"), "");
    // The whole set is compared, so a path that was read correctly, such as "b", would also fail
    // the test if it were recorded.
    EXPECT_EQ(f.missing, (system::TextSet{"t", "n", "gone", "l"}));
}

// Texts pass through resolution and then caps, while styles and textures are looked up by name in
// what the fixture registered.
TEST(LayoutContext, TextsStylesAndTextures) {
    LayoutFixture f;
    f.styles["tab"] = {.padding = 3.0f};
    f.styles["tab:active"] = {.padding = 5.0f};
    f.add_texture("coin", 2, 2);
    // The capital form of ß is two letters, so the expected "SS" shows that caps follows Unicode
    // rules and can change the length of a text. Measuring must therefore use the prepared text,
    // not the source.
    model_set(f.model, "who", UiValue::text("ß"));
    const layout::LayoutContext context = f.context();
    system::ComputedStyle caps;
    caps.caps = true;
    EXPECT_EQ(layout::prepare_text(context, def::TextSource::bind("who"), caps), "SS");
    EXPECT_EQ(layout::resolve(context, def::TextSource::key("ui.ok")), "<ui.ok>");
    // The state needs a named variable, since the span of one element points at it. With "active"
    // given, the padding of 5 from "tab:active" wins over the 3 of plain "tab".
    const std::string_view active = "active";
    EXPECT_EQ(layout::resolve_style(context, "tab", std::nullopt, std::span(&active, 1))->padding, 5.0f);
    EXPECT_TRUE(layout::find_texture(context, "coin").has_value());
    // An empty texture name gives no texture, just as the unregistered "gear" does.
    EXPECT_FALSE(layout::find_texture(context, "").has_value());
    EXPECT_FALSE(layout::find_texture(context, "gear").has_value());
    // Three characters at 9.6 units each are expected here, against the 8 units per character that
    // labels take in the other layout tests. The result is checked in two steps: first that
    // measuring succeeded, then the width behind the pointer.
    auto measured = layout::measure(context, caps, "abc", true);
    ASSERT_TRUE(measured.has_value());
    EXPECT_FLOAT_EQ((*measured)->width, 3 * 9.6f);
    EXPECT_EQ(layout::child_key("0.body", 12), "0.body.12");
}

// A fixed leaf gets both lengths as its size. A stretched one leaves its width automatic and keeps
// the 30 as a minimum, so the parent can widen it but not squeeze it below its content.
TEST(LayoutContext, EngineStyles) {
    const engine::Style fixed = layout::leaf_style(false, 30, 20);
    EXPECT_EQ(fixed.size.width, engine::Dimension::length(30));
    EXPECT_EQ(fixed.size.height, engine::Dimension::length(20));
    EXPECT_EQ(fixed.align_self, engine::Align::Auto);
    const engine::Style stretched = layout::leaf_style(true, 30, 20);
    EXPECT_TRUE(stretched.size.width.is_auto());
    EXPECT_EQ(stretched.min_size.width, engine::Dimension::length(30));
    EXPECT_EQ(stretched.align_self, engine::Align::Stretch);

    system::ComputedStyle style;
    style.padding = 4.0f;
    style.gap_x = 2.0f;
    style.gap_y = 3.0f;
    style.width = 100.0f;
    style.stretch = true;
    // With no explicit sizes the style's width of 100 is used, and the height stays automatic
    // because the style sets none. The horizontal gap of 2 becomes the width of the engine's gap
    // and the vertical 3 its height.
    const engine::Style row = layout::container_style(style, def::Direction::Row, {});
    EXPECT_EQ(row.flex_direction, engine::FlexDirection::Row);
    EXPECT_EQ(row.padding, engine::Edges::all(4));
    EXPECT_EQ(row.gap, (engine::Size<float>{2, 3}));
    EXPECT_EQ(row.size.width, engine::Dimension::length(100));
    EXPECT_TRUE(row.size.height.is_auto());
    EXPECT_EQ(row.align_self, engine::Align::Stretch);
    // Explicit sizes take precedence over the style: 50 replaces the style's 100, and 60 fills the
    // height it left open.
    const engine::Style sized =
        layout::container_style(style, def::Direction::Column, {.width = 50.0f, .height = 60.0f});
    EXPECT_EQ(sized.size.width, engine::Dimension::length(50));
    EXPECT_EQ(sized.size.height, engine::Dimension::length(60));

    EXPECT_EQ(layout::engine_align(def::Align::Start), engine::Align::FlexStart);
    EXPECT_EQ(layout::engine_align(def::Align::Center), engine::Align::Center);
    EXPECT_EQ(layout::engine_align(def::Align::End), engine::Align::FlexEnd);
    EXPECT_EQ(layout::engine_align(def::Align::Stretch), engine::Align::Stretch);
}

// make_leaf adds a node to the engine tree and returns its key, label and engine handle together.
// insert_node then takes such parts as children, and it can fail, so its result must be checked.
TEST(LayoutContext, PartNodes) {
    engine::LayoutTree tree;
    const layout::LayoutTreeNode leaf =
        layout::make_leaf(tree, "k.close", layout::leaf_style(false, 12, 12), {LayoutWidget::Separator{}}, "close");
    EXPECT_EQ(leaf.key, "k.close");
    EXPECT_EQ(leaf.label, "close");
    EXPECT_EQ(tree.style(leaf.engine).size.width, engine::Dimension::length(12));
    auto parent = layout::insert_node(tree, {}, std::span(&leaf, 1));
    ASSERT_TRUE(parent.has_value());
    EXPECT_EQ(tree.children(*parent).size(), 1u);
    // A node cannot have two parents: the engine's message is the error.
    auto second = layout::insert_node(tree, {}, std::span(&leaf, 1));
    ASSERT_FALSE(second.has_value());
    // Only a fragment of the message is matched, so the rest of the engine's wording may change
    // without breaking the test.
    EXPECT_NE(second.error().find("already has a parent"), std::string::npos);
}

}  // namespace
