// Walking nodes: the children of every container kind in order, and the texts of a node
// with their roles.
#include "quillon_ui/def/node_walk.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace quillon_ui::def;

// The id is what child_ids() reports, so each child can be told apart by the name it was built
// with.
NodeDef named(const char* id) { return Label{.id = std::string(id), .text = TextSource::key("k")}; }

// Runs both walks into one list, the plain children first. Slot contents carry the prefix "slot:",
// which shows which walk delivered them, and a child without an id is listed as "?" instead of
// being dropped.
std::vector<std::string> child_ids(const NodeDef& node) {
    std::vector<std::string> ids;
    for_each_child(node, [&](const NodeDef& child) { ids.push_back(child.id().value_or("?")); });
    for_each_use_slot(node, [&](const NodeDef& child) { ids.push_back("slot:" + child.id().value_or("?")); });
    return ids;
}

TEST(NodeWalk, ChildrenInOrder) {
    using Ids = std::vector<std::string>;
    // The extra parentheses round the expected list keep its comma from splitting the macro's
    // arguments; a list of one needs none.
    EXPECT_EQ(child_ids(Panel{.children = {named("a"), named("b")}}), (Ids{"a", "b"}));
    EXPECT_EQ(child_ids(Scroll{.child = named("c")}), Ids{"c"});
    EXPECT_EQ(child_ids(ForEach{.template_node = named("t")}), Ids{"t"});
    EXPECT_EQ(child_ids(Tabs{.tabs = {{.id = "x", .content = named("p1")}, {.id = "y", .content = named("p2")}}}),
              (Ids{"p1", "p2"}));
    EXPECT_EQ(child_ids(Table{.row = {named("c1"), named("c2")}}), (Ids{"c1", "c2"}));
    EXPECT_EQ(child_ids(TreeView{.row = named("r")}), Ids{"r"});
    EXPECT_EQ(child_ids(Grid{.children = {{.node = named("g")}}}), Ids{"g"});
    EXPECT_EQ(child_ids(Splitter{.first = named("1"), .second = named("2")}), (Ids{"1", "2"}));
    EXPECT_EQ(child_ids(Expander{.child = named("e")}), Ids{"e"});
    EXPECT_EQ(child_ids(Accordion{.items = {{.id = "i", .content = named("a")}}}), Ids{"a"});
    // The base is visited after the cases, although it is the fallback.
    EXPECT_EQ(child_ids(Responsive{.cases = {{"w", named("c")}}, .base = named("b")}), (Ids{"c", "b"}));
    // The slots are written z first and visited a first, so the order is by name. The missing
    // unprefixed ids show that for_each_child() leaves slots to for_each_use_slot().
    EXPECT_EQ(child_ids(Use{.slots = {{"z", named("z")}, {"a", named("a")}}}), (Ids{"slot:a", "slot:z"}));
    EXPECT_TRUE(child_ids(Label{.text = TextSource::key("k")}).empty());
}

TEST(NodeWalk, TextsWithRoles) {
    using R = TextRole;
    std::vector<std::pair<R, std::string>> seen;
    const auto record = [&](R role, const std::string& text) { seen.emplace_back(role, text); };
    const NodeDef button = Button{.id = "id",
                                  .style = "st",
                                  .visible = "vis",
                                  .enabled = "en",
                                  .text = TextSource::format("key", {{"arg", "path"}}),
                                  .detail = TextSource::literal("lit"),
                                  .icon = "ico",
                                  .icon_from = "icon.path",
                                  .action = "act",
                                  .tooltip = TextSource::bind("tip.path")};
    for_each_text(button, record);
    // The order is part of the check: the common fields come first, so the tooltip precedes the
    // text even though it is declared last. A Format text yields its key, then the name and path
    // of its argument.
    EXPECT_EQ(seen, (std::vector<std::pair<R, std::string>>{{R::Id, "id"},
                                                            {R::Style, "st"},
                                                            {R::Binding, "vis"},
                                                            {R::Binding, "en"},
                                                            {R::Binding, "tip.path"},
                                                            {R::Key, "key"},
                                                            {R::ArgumentName, "arg"},
                                                            {R::Binding, "path"},
                                                            {R::Literal, "lit"},
                                                            {R::Texture, "ico"},
                                                            {R::Binding, "icon.path"},
                                                            {R::Action, "act"}}));
    seen.clear();
    // Just the breakpoint is reported. The id and key of the label inside the case are absent
    // because the walk covers one node and does not descend into children.
    const NodeDef responsive = Responsive{.cases = {{"narrow", named("x")}}};
    for_each_text(responsive, record);
    EXPECT_EQ(seen, (std::vector<std::pair<R, std::string>>{{R::Breakpoint, "narrow"}}));
    seen.clear();
    // The name of an argument is not reported, just its value, unlike the argument of a Format
    // text above.
    const NodeDef use = Use{.template_name = "m:t", .id = "u", .args = {{"name", "value"}}};
    for_each_text(use, record);
    EXPECT_EQ(seen, (std::vector<std::pair<R, std::string>>{
                        {R::Id, "u"}, {R::TemplateName, "m:t"}, {R::ArgumentValue, "value"}}));
    seen.clear();
    const NodeDef picker = DatePicker{.value = "d", .min = "2024-01-01"};
    for_each_text(picker, record);
    EXPECT_EQ(seen, (std::vector<std::pair<R, std::string>>{{R::Binding, "d"}, {R::DateText, "2024-01-01"}}));

    // Texts can be rewritten in place (item instancing rewrites bindings this way).
    NodeDef label = Label{.visible = "@.shown", .text = TextSource::bind("@.name")};
    // The callback takes a mutable reference here. For "@.shown", substr(2) drops the "@." and
    // leaves "shown", which gives "shop.offers.4.shown". Testing the role first keeps keys and
    // literals that happen to begin with "@." unchanged.
    for_each_text(label, [](R role, std::string& text) {
        if (role == R::Binding && text.starts_with("@.")) text = "shop.offers.4." + text.substr(2);
    });
    EXPECT_EQ(label.visible(), "shop.offers.4.shown");
    EXPECT_EQ(label.as<Label>()->text, TextSource::bind("shop.offers.4.name"));
}

}  // namespace
