// The agent's UI access: lookups by label in pre-order, then by id and path, requests with
// UiAccess taken out and put back, and activation with its three failures.
#include "quillon/agent/ui_access.hpp"

#include <quillon_ecs/world.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quillon::agent;
using quillon_ecs::World;

UiSemanticNode node(std::string id, std::optional<std::string> label, bool actionable,
                    std::vector<UiSemanticNode> children = {}) {
    UiSemanticNode n;
    n.id = std::move(id);
    n.label = std::move(label);
    n.actionable = actionable;
    n.children = std::move(children);
    return n;
}

/// A window "menu" with a heading "Menu" (not actionable), a nested "Play" label that is
/// not actionable, then a button "Play", and a second window with an unlabelled node.
UiSemantics sample_tree() {
    UiSemantics tree;
    tree.roots.push_back(node("menu/", "Menu", false,
                              {node("menu/0", std::nullopt, false, {node("menu/0/0", "Play", false)}),
                               node("menu/1", "Play", true), node("menu/2", "Quit", true)}));
    tree.roots.push_back(node("hud/", std::nullopt, false, {node("hud/0", "Score", false)}));
    return tree;
}

/// Installs a UiAccess over `tree` that records the requests it receives.
std::shared_ptr<std::vector<UiRequest>> install(World& world, std::optional<UiSemantics> tree) {
    auto requests = std::make_shared<std::vector<UiRequest>>();
    world.insert_resource(UiAccess{
        .semantics = [tree](const World&) { return tree; },
        .request =
            [requests](World& w, const UiRequest& request) {
                // The access is out of the world while its request function runs.
                EXPECT_FALSE(w.contains_resource<UiAccess>());
                requests->push_back(request);
            },
    });
    return requests;
}

TEST(UiAccess, FindsTheFirstLabelInPreOrder) {
    const UiSemantics tree = sample_tree();
    EXPECT_EQ(find_ui_node_by_label(tree.roots, "Play")->id, "menu/0/0");
    EXPECT_EQ(find_ui_node_by_label(tree.roots, "Score")->id, "hud/0");
    EXPECT_EQ(find_ui_node_by_label(tree.roots, "play"), nullptr);    // exact, case-sensitive
    EXPECT_EQ(find_ui_node_by_label(tree.roots, "menu/1"), nullptr);  // ids are not searched
    EXPECT_EQ(find_ui_node_by_label(tree.roots, ""), nullptr);        // unlabelled nodes never match
    EXPECT_EQ(collect_actionable_labels(tree.roots), (std::vector<std::string>{"Play", "Quit"}));
    EXPECT_EQ(ui_role_name(UiRole::Dialog), "Dialog");
    EXPECT_EQ(ui_role_name(UiRole::ColumnHeader), "ColumnHeader");
    EXPECT_EQ(ui_role_name(UiRole::Status), "Status");
}

TEST(UiAccess, ANameIsALabelThenAnIdThenAPath) {
    UiSemantics tree = sample_tree();
    // A label that is also another node's path: the label wins.
    tree.roots[1].children.push_back(node("hud/Quit", std::nullopt, true));
    tree.roots[1].children.push_back(node("hud/Play.1", std::nullopt, true));
    const struct {
        std::string_view name;
        const char* found;  // the id, or null
    } cases[] = {
        {"Play", "menu/0/0"},      // the first label in pre-order
        {"menu/1", "menu/1"},      // an id
        {"hud/", "hud/"},          // a window's id
        {"0/0", "menu/0/0"},       // a path: the id after the window name and '/'
        {"2", "menu/2"},           // a path, with the window name left out
        {"Quit", "menu/2"},        // a label before the path of "hud/Quit"
        {"Play.1", "hud/Play.1"},  // a path no label equals
        {"enu/1", nullptr},        // paths start after a '/'
        {"", nullptr},             // the empty name names nothing
        {"play", nullptr},         // exact and case-sensitive
    };
    for (const auto& c : cases) {
        const UiSemanticNode* found = find_ui_node_named(tree.roots, c.name);
        if (c.found == nullptr) {
            EXPECT_EQ(found, nullptr) << c.name;
        } else {
            ASSERT_NE(found, nullptr) << c.name;
            EXPECT_EQ(found->id, c.found) << c.name;
        }
    }
}

TEST(UiAccess, WithoutAccessOrSemanticsNothingIsFoundAndRequestsFail) {
    World world;
    EXPECT_EQ(find_ui_node(world, "Play"), std::nullopt);
    EXPECT_EQ(send_ui_request(world, UiRequest::Dismiss{}).error(), "the game installed no UiAccess");
    EXPECT_EQ(activate_ui_node(world, "Play").error(), "the game installed no UiAccess");

    auto requests = install(world, std::nullopt);
    EXPECT_EQ(find_ui_node(world, "Play"), std::nullopt);
    EXPECT_EQ(activate_ui_node(world, "Play").error(), "the UI produced no semantics yet");
    // Dismissing needs no semantics.
    ASSERT_TRUE(send_ui_request(world, UiRequest::Dismiss{}).has_value());
    EXPECT_TRUE(world.contains_resource<UiAccess>());
    EXPECT_EQ(*requests, (std::vector<UiRequest>{UiRequest::Dismiss{}}));
}

TEST(UiAccess, ActivatesOnlyWhenTheFirstMatchIsActionable) {
    World world;
    auto requests = install(world, sample_tree());
    EXPECT_EQ(find_ui_node(world, "Quit"), "menu/2");
    ASSERT_TRUE(activate_ui_node(world, "Quit").has_value());
    EXPECT_EQ(*requests, (std::vector<UiRequest>{UiRequest::Activate{"menu/2"}}));
    // The first "Play" is a plain label, so the button of the same name is not reached.
    EXPECT_EQ(activate_ui_node(world, "Play").error(), "no actionable UI node 'Play'; candidates: Play, Quit");
    EXPECT_EQ(activate_ui_node(world, "Menu").error(), "no actionable UI node 'Menu'; candidates: Play, Quit");
    EXPECT_EQ(requests->size(), 1u);
    // An id reaches the button that its label does not.
    ASSERT_TRUE(activate_ui_node(world, "menu/1").has_value());
    EXPECT_EQ(requests->back(), UiRequest{UiRequest::Activate{"menu/1"}});
}

TEST(UiAccess, AnActivationFailureListsTheFirstTwentyCandidatesAndSaysWhenItCut) {
    for (const int count : {20, 25}) {
        World world;
        UiSemantics tree;
        tree.roots.push_back(node("list/", std::nullopt, false));
        for (int i = 0; i < count; ++i) {
            tree.roots.back().children.push_back(node(fmt::format("list/{}", i), fmt::format("B{}", i), true));
        }
        install(world, tree);
        std::vector<std::string> first;
        for (int i = 0; i < 20; ++i) first.push_back(fmt::format("B{}", i));
        const std::string cut = count > 20 ? fmt::format(" … and {} more", count - 20) : "";
        EXPECT_EQ(activate_ui_node(world, "none").error(),
                  fmt::format("no actionable UI node 'none'; candidates: {}{}", fmt::join(first, ", "), cut))
            << count;
    }
}

}  // namespace
