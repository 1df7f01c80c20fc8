// Item instancing: the item rule, the toast rule, which paths and actions the walk rewrites
// and which it leaves alone, and cleared ids.
#include "system/instancing.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_ui;
using def::NodeDef;
using def::TextSource;
using system::instantiate_item;

TEST(RewriteItemPath, Table) {
    struct Case {
        const char* path;
        const char* result;
    };
    // Only the exact prefix "@." is replaced, by the list path and the index; what follows is
    // kept, even when it is empty. "@name" and "@" lack the full prefix and pass through.
    const Case cases[] = {
        {"@.name", "party.members.2.name"},
        {"@.", "party.members.2."},
        {"@name", "@name"},
        {"name", "name"},
        {"@", "@"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string path = c.path;
        system::rewrite_item_path(path, "party.members", "2");
        EXPECT_EQ(path, c.result);
    }
}

TEST(RewriteToastPath, Table) {
    struct Case {
        const char* path;
        const char* result;
    };
    // The toast rule works the other way round: a plain path gets the toast's path in front, while
    // an item path keeps its "@." for the item rule. An empty path stays empty and does not become
    // "toasts.3.".
    const Case cases[] = {{"message", "toasts.3.message"}, {"@.message", "@.message"}, {"", ""}};
    for (const Case& c : cases) {
        std::string path = c.path;
        system::rewrite_toast_path(path, "toasts.3");
        EXPECT_EQ(path, c.result);
    }
}

TEST(InstantiateItem, RewritesPathsActionsAndIds) {
    // The template mixes item paths with texts that only look like them, and nests two kinds of
    // repeated content, so that each can be checked for being rewritten or left alone.
    const NodeDef item(def::Panel{
        .id = "card",
        .visible = "@.shown",
        .width = "@.width",
        .children = {
            NodeDef(def::Label{
                .id = "name", .text = TextSource::bind("@.name"), .tooltip = TextSource::literal("@.x {i}")}),
            NodeDef(def::Button{.enabled = "@.can",
                                .text = TextSource::format("shop.buy", {{"price", "@.price"}, {"gold", "wallet"}}),
                                .icon = "@.icon",
                                .action = "use:{i}:{i}"}),
            NodeDef(def::Table{.items = "@.rows",
                               .selected = "@.sel",
                               .row = {NodeDef(def::Label{.text = TextSource::bind("@.cell")})}}),
            NodeDef(def::ForEach{.items = "@.children",
                                 .template_node = NodeDef(def::Label{.text = TextSource::bind("@.leaf")})}),
        }});
    // List "party" and index 7 turn "@." into "party.7." and "{i}" into "7".
    const NodeDef instance = instantiate_item(item, "party", 7);
    const auto& panel = *instance.as<def::Panel>();
    // Ids are cleared on the root and on its children, since every instance of the template would
    // otherwise carry the same ones.
    EXPECT_FALSE(panel.id.has_value());
    EXPECT_EQ(panel.visible, "party.7.shown");
    EXPECT_EQ(panel.width, "party.7.width");
    const auto& name = *panel.children[0].as<def::Label>();
    EXPECT_FALSE(name.id.has_value());
    EXPECT_EQ(name.text, TextSource::bind("party.7.name"));
    EXPECT_EQ(name.tooltip, TextSource::literal("@.x {i}"));  // literal texts stay as written
    const auto& button = *panel.children[1].as<def::Button>();
    EXPECT_EQ(button.enabled, "party.7.can");
    // Format arguments are rewritten one by one: the item path changes, while "wallet" is an
    // absolute path and stays.
    EXPECT_EQ(button.text, TextSource::format("shop.buy", {{"price", "party.7.price"}, {"gold", "wallet"}}));
    EXPECT_EQ(button.icon, "@.icon");  // names are not paths
    // Every "{i}" in an action is replaced, not just the first.
    EXPECT_EQ(button.action, "use:7:7");
    const auto& table = *panel.children[2].as<def::Table>();
    EXPECT_EQ(table.items, "party.7.rows");
    EXPECT_EQ(table.row[0].as<def::Label>()->text, TextSource::bind("@.cell"));  // the table instances its own rows
    const auto& for_each = *panel.children[3].as<def::ForEach>();
    EXPECT_EQ(for_each.items, "party.7.children");
    // Unlike table rows, the template of a nested for-each is walked too. Its "@.leaf" now points
    // at the outer item and has no "@." left for the inner list to fill in.
    EXPECT_EQ(for_each.template_node->as<def::Label>()->text, TextSource::bind("party.7.leaf"));
    // The template is unchanged.
    EXPECT_EQ(item.as<def::Panel>()->id, "card");
}

TEST(SubstituteItemIndex, ToastRuleKeepsIds) {
    NodeDef window(def::Panel{.id = "box", .children = {NodeDef(def::Label{.text = TextSource::bind("message")})}});
    // This walk edits the tree in place, where instantiate_item returns a changed copy. False
    // keeps the ids, and the empty optional means there is no item index to put in. The path rule
    // is passed as a function, so one walk serves both items and toasts.
    system::substitute_item_index(
        window, [](std::string& path) { system::rewrite_toast_path(path, "toasts.3"); }, false, std::nullopt);
    EXPECT_EQ(window.as<def::Panel>()->id, "box");
    // The rule reached the child as well as the root.
    EXPECT_EQ(window.as<def::Panel>()->children[0].as<def::Label>()->text, TextSource::bind("toasts.3.message"));
}

}  // namespace
