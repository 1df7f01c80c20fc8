// The node type: kinds, names, the common fields of every kind, and ids renamed in place.
#include "quillon_ui/def/node.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_ui::def;

TEST(NodeDef, KindsNamesAndBuiltInStyles) {
    // Ties the number of alternatives in the variant to the separate constant, so a kind added to
    // one but not to the other fails here.
    EXPECT_EQ(std::variant_size_v<NodeDef::Kinds>, NODE_KIND_COUNT);
    const NodeDef slot = Slot{"footer"};
    EXPECT_EQ(slot.kind(), NodeKind::Slot);
    EXPECT_EQ(slot.kind_name(), "Slot");
    EXPECT_EQ(NodeDef(ForEach{}).builtin_style(), "panel");
    EXPECT_EQ(NodeDef(TextInput{}).builtin_style(), "input");
    EXPECT_EQ(NodeDef(VirtualStick{}).builtin_style(), "stick");
    EXPECT_EQ(NodeDef(NumericUpDown{}).kind(), NodeKind::NumericUpDown);
    EXPECT_EQ(NodeDef().kind(), NodeKind::Panel);
    EXPECT_EQ(empty_panel(), NodeDef(Panel{}));
    // The row is spelled out because the reader gives it to a TreeView whose text has none, so
    // changing the helper changes what such text means.
    EXPECT_EQ(default_tree_row(), NodeDef(Label{.text = TextSource::bind("@.title")}));
}

TEST(NodeDef, CommonFields) {
    // Each field holds a different text, so an accessor that returned a neighbouring field would
    // be caught.
    const NodeDef button = Button{.id = "b",
                                  .style = "s",
                                  .visible = "v",
                                  .state = "st",
                                  .enabled = "e",
                                  .text = TextSource::key("k"),
                                  .action = "a",
                                  .tooltip = TextSource::key("tip")};
    EXPECT_EQ(button.id(), "b");
    EXPECT_EQ(button.style(), "s");
    EXPECT_EQ(button.visible(), "v");
    EXPECT_EQ(button.state(), "st");
    EXPECT_EQ(button.enabled(), "e");
    EXPECT_EQ(button.tooltip(), TextSource::key("tip"));

    // Kinds without a field give none, even when a similarly named field exists elsewhere.
    const NodeDef rich = RichText{.id = "r", .text = TextSource::key("k")};
    EXPECT_FALSE(rich.state().has_value());
    EXPECT_FALSE(rich.tooltip().has_value());
    const NodeDef use = Use{.template_name = "m:t", .id = "u"};
    EXPECT_EQ(use.id(), "u");
    EXPECT_FALSE(use.style().has_value());
    NodeDef responsive = Responsive{};
    EXPECT_EQ(responsive.id_mut(), nullptr);
    NodeDef slot = Slot{"s"};
    EXPECT_EQ(slot.id_mut(), nullptr);

    // No id is given here, yet id_mut() returns a pointer that can be written through. Null
    // therefore means that the kind has no id field, as with Responsive and Slot above, and not
    // that the id is unset.
    NodeDef panel = Panel{};
    *panel.id_mut() = "renamed";
    EXPECT_EQ(panel.id(), "renamed");
}

}  // namespace
