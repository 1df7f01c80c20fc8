// The pages fit the window: at 640 × 360, at UI scale 150 % in 960 × 540 and at the default
// size, every actionable node of every page (each tab of the gallery, every scroll position
// of its scroll areas) lies inside the window or inside a scroll area that does; and the top
// bar stands in one place on every scene.
#include "quillon_demo/game_ui.hpp"
#include "quillon_demo/scene_state.hpp"
#include "quillon_demo/scenes.hpp"

#include "demo_mods_fixture.hpp"

#include <quillon/agent/ui_access.hpp>
#include <quillon/window_state.hpp>
#include <quillon_localization/localization.hpp>
#include <quillon_ui/model.hpp>
#include <quillon_ui/scale.hpp>
#include <quillon_ui/system/frame.hpp>
#include <quillon_ui/system/semantics_tree.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace quillon_demo;
using quillon_ui::system::Rect;
using quillon_ui::system::SemanticsNode;

struct WindowSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float ui_scale = 1.0f;
};

// The order matters. TextFit takes entries 0 to 2 by index, and the hint test takes 0 and 3, the
// smallest window and the default one. Append new sizes at the end or adjust those indices.
const WindowSize FIT_SIZES[] = {{640, 360, 1.0f}, {960, 540, 1.5f}, {960, 540, 1.25f}, {960, 540, 1.0f}};

// Half a pixel of rounding.
bool lies_inside(const Rect& inner, const Rect& outer) {
    // The slack applies to each edge separately: on a screen 640 wide, a right edge at 640.4
    // passes and one at 640.6 fails.
    constexpr float SLACK = 0.5f;
    return inner.x >= outer.x - SLACK && inner.y >= outer.y - SLACK &&
           inner.x + inner.width <= outer.x + outer.width + SLACK &&
           inner.y + inner.height <= outer.y + outer.height + SLACK;
}

std::string rect_text(const Rect& r) { return fmt::format("({}, {}, {} x {})", r.x, r.y, r.width, r.height); }

// A scene's page presented at a window size.
struct SizedPage {
    quillon_demo::testing::PresentedDemo presented;

    explicit SizedPage(scenes::Scene scene) : presented(scene) {}

    // Replaces the whole WindowState resource, so its other fields go back to their defaults, but
    // edits UiScale in place. The same page can be resized repeatedly; tab and locale are not
    // touched here.
    void resize(const WindowSize& size) {
        auto& world = presented.demo.world();
        world.insert_resource(quillon::runtime::WindowState{.width = size.width, .height = size.height});
        world.resource_mut<quillon_ui::scale::UiScale>().value = size.ui_scale;
        presented.frames(12);  // the stage bar's slide-in is over
    }
    quillon_ui::system::UiSystem& ui() { return presented.game_ui().ui; }
    // Finds a root of the semantics tree by its key, or returns null. The pointer leads into the
    // tree, so callers look the window up again after running frames instead of keeping it.
    const SemanticsNode* window(std::string_view name) {
        for (const SemanticsNode& root : ui().semantics_tree->roots) {
            if (root.key == name) return &root;
        }
        return nullptr;
    }
};

// Why each actionable node of `window` that is out of reach is: none inside the screen,
// nor inside a scroll area inside the screen (a scroll area does not scroll sideways).
void collect_out_of_reach(const SemanticsNode& window, const Rect& screen, std::map<std::string, std::string>& out) {
    // Only direct children are visited, so the check relies on the window listing its nodes flat,
    // with the nodes of scroll areas among them.
    for (const SemanticsNode& node : window.children) {
        if (!node.actionable || !node.bounds) continue;
        const Rect& b = *node.bounds;
        if (lies_inside(b, screen)) continue;
        if (node.scroll_view && lies_inside(*node.scroll_view, screen)) {
            const Rect& v = *node.scroll_view;
            // Puts the view's own y and height in place of the node's, so only the sideways fit is
            // tested. With a view at x 0, 600 wide, a node at x 10 and 100 wide passes even far
            // below the view, since scrolling can bring it in; at x 560 it ends at 660 and is
            // reported.
            if (lies_inside(Rect{b.x, v.y, b.width, v.height}, v)) continue;
        }
        // emplace keeps the first entry for a key, so a node out of reach at many scroll positions
        // or on several tabs gives one failure, with the place where it was first met.
        out.emplace(node.key, fmt::format("{} at {}{}", node.label.value_or(""), rect_text(b),
                                          node.scroll_view ? " in a scroll area at " + rect_text(*node.scroll_view)
                                                           : std::string()));
    }
}

// Every scroll position of the window's scroll areas, half a viewport apart, with what is
// out of reach at each.
void check_every_scroll_position(SizedPage& page, std::string_view window_name, const Rect& screen,
                                 std::map<std::string, std::string>& out, std::set<std::string>& seen) {
    // An ASSERT inside this lambda leaves the lambda only, which is why it returns nothing; the
    // walk then goes on to the next position. The window is fetched afresh on each call because
    // frames run between calls.
    const auto look = [&] {
        const SemanticsNode* window = page.window(window_name);
        ASSERT_NE(window, nullptr) << window_name;
        collect_out_of_reach(*window, screen, out);
        for (const SemanticsNode& node : window->children) {
            if (node.actionable) seen.insert(node.key);
        }
    };
    // Covers the starting position, and is the only look at a page without scroll areas.
    look();
    // Scroll areas are measured in units, the screen and node bounds in pixels; this factor
    // converts the viewports before they are compared.
    const float ppu = page.ui().pixels_per_unit;
    // A copy, because the loop below runs frames while iterating, and those work on the live UI
    // state. The heights used are therefore the ones from before scrolling.
    const auto areas = page.ui().scroll_areas;
    for (const auto& [key, area] : areas) {
        // The slash keeps out areas of another window whose name merely begins the same. Areas
        // with virtual rows are not walked.
        if (!key.starts_with(std::string(window_name) + "/") || area.virtual_rows) continue;
        const Rect view{area.viewport.x * ppu, area.viewport.y * ppu, area.viewport.width * ppu,
                        area.viewport.height * ppu};
        // The area itself must be on the screen, otherwise being inside it would not make a node
        // reachable.
        if (!lies_inside(view, screen)) out.emplace(key, "scroll area at " + rect_text(view));
        // The largest useful offset. It is zero or less when the content fits its viewport, and
        // then the loop below does not run.
        const float end = area.content_height - area.viewport.height;
        // Runs half a viewport past the end so that the last step, clamped by min, lands exactly
        // on it. A viewport of 200 over content of 450 gives end 250 and offsets 100, 200 and 250;
        // the next, 400, fails the test against 350.
        for (float offset = area.viewport.height / 2.0f; offset < end + area.viewport.height / 2.0f;
             offset += area.viewport.height / 2.0f) {
            page.ui().scroll_offsets[key] = std::min(offset, end);
            page.presented.frames(1);
            look();
        }
        // Drops the forced offset and presents a frame, so the next area or tab is not measured
        // with this one still scrolled.
        page.ui().scroll_offsets.erase(key);
        page.presented.frames(1);
    }
}

// One page to test. Node names leave out the window, which the test puts in front as
// "window/name".
struct FitCase {
    scenes::Scene scene;
    // The gallery's tabs; none for the other pages.
    std::vector<std::string> tabs;
    // Nodes that must have been seen (and checked) at every size.
    std::vector<std::string> nodes;
};

class PageFit : public ::testing::TestWithParam<FitCase> {};

// One page lives through all the sizes in turn, while the findings start empty at each size and
// gather over all its tabs.
TEST_P(PageFit, EveryActionableNodeIsInTheWindowOrInAScrollAreaThatIs) {
    const FitCase& c = GetParam();
    SizedPage page(c.scene);
    ASSERT_TRUE(page.presented.demo.app);
    const std::string window(scenes::scene_window(c.scene));
    for (const WindowSize& size : FIT_SIZES) {
        SCOPED_TRACE(fmt::format("{} x {} at {}", size.width, size.height, size.ui_scale));
        page.resize(size);
        ASSERT_FALSE(page.presented.game_ui().disabled);
        const Rect screen{0.0f, 0.0f, static_cast<float>(size.width), static_cast<float>(size.height)};
        std::map<std::string, std::string> out_of_reach;
        std::set<std::string> seen;
        // A page without tabs gets one empty name, so the loop body still runs once and the model
        // is left alone.
        const std::vector<std::string> tabs = c.tabs.empty() ? std::vector<std::string>{""} : c.tabs;
        for (const std::string& tab : tabs) {
            if (!tab.empty()) {
                // The tab is switched through the UI model, and the frames after it let the page
                // rebuild before anything is measured.
                quillon_ui::model::model_set_text(page.presented.game_ui().model, "gallery.tab", tab);
                page.presented.frames(2);
            }
            check_every_scroll_position(page, window, screen, out_of_reach, seen);
        }
        // Reported only after the whole walk and without stopping the test, so one run lists every
        // node at every size.
        for (const auto& [key, why] : out_of_reach) ADD_FAILURE() << key << ": " << why;
        // Guards against an empty pass: a page that showed no nodes would have nothing out of
        // reach. A node counts if any tab or scroll position showed it.
        for (const std::string& node : c.nodes) EXPECT_TRUE(seen.contains(window + "/" + node)) << node;
    }
}

// The scene name becomes the test's suffix, so it must be a valid GoogleTest name and each scene
// may appear only once in the list.
INSTANTIATE_TEST_SUITE_P(
    Pages, PageFit,
    ::testing::Values(
        FitCase{scenes::Scene::Sprites, {}, {"bar.camera_in", "bar.stats_toggle", "bar.scenes.scene_mesh3d"}},
        FitCase{
            scenes::Scene::Ui,
            {"controls", "choosers", "data", "layout", "media"},
            {"bar.stats_toggle", "noop", "commands.4", "scale", "lang.1", "people.head.0", "accordion.head.2", "busy"}},
        FitCase{scenes::Scene::Audio, {}, {"stop", "master"}},
        FitCase{scenes::Scene::Saves, {}, {"quick", "keep", "pick", "load_picked"}},
        FitCase{scenes::Scene::Mesh3d, {}, {"bar.wireframe", "bar.reset", "bar.scenes.scene_mesh3d"}}),
    [](const auto& info) { return std::string(scenes::scene_name(info.param.scene)); });

// Every text of every page fits its box, in English and German, at the sizes the README
// promises: 640 x 360, and 960 x 540 at UI scale 125 % and 150 % (the compact layout).
class TextFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(TextFit, EveryTextFitsItsBoxInEveryLanguage) {
    const FitCase& c = GetParam();
    SizedPage page(c.scene);
    ASSERT_TRUE(page.presented.demo.app);
    for (const std::string_view locale : {"en", "de"}) {
        // The frames take the localisation out of the world and put it back: no reference lasts.
        auto& localization = page.presented.demo.world().resource_mut<quillon_localization::Localization>();
        // Set before the resize, whose frames then lay the page out in the new language.
        ASSERT_TRUE(localization.set_locale(locale).has_value()) << locale;
        for (const WindowSize& size : {FIT_SIZES[0], FIT_SIZES[1], FIT_SIZES[2]}) {
            SCOPED_TRACE(fmt::format("{}: {} x {} at {}", locale, size.width, size.height, size.ui_scale));
            page.resize(size);
            const std::vector<std::string> tabs = c.tabs.empty() ? std::vector<std::string>{""} : c.tabs;
            for (const std::string& tab : tabs) {
                if (!tab.empty()) {
                    quillon_ui::model::model_set_text(page.presented.game_ui().model, "gallery.tab", tab);
                    page.presented.frames(2);
                }
                // Asks the UI system for texts larger than their room at the current scroll
                // position; no scroll areas are walked here.
                for (const auto& overflow : quillon_ui::system::text_overflows(page.ui())) {
                    const bool past = overflow.cause == quillon_ui::system::TextOverflow::Cause::PastItsPanel;
                    ADD_FAILURE() << tab << " " << overflow.node << " \"" << overflow.text
                                  << "\": " << (past ? "runs past its panel, " : "wider than its box, ")
                                  << overflow.needed << " units in " << overflow.room;
                }
            }
        }
    }
}

// The node lists stay empty because TextFit does not read them.
INSTANTIATE_TEST_SUITE_P(
    Pages, TextFit,
    ::testing::Values(FitCase{scenes::Scene::Sprites, {}, {}},
                      FitCase{scenes::Scene::Ui, {"controls", "choosers", "data", "layout", "media"}, {}},
                      FitCase{scenes::Scene::Audio, {}, {}}, FitCase{scenes::Scene::Saves, {}, {}},
                      FitCase{scenes::Scene::Mesh3d, {}, {}}),
    [](const auto& info) { return std::string(scenes::scene_name(info.param.scene)); });

// The agent reaches the nodes of scroll areas outside their view: the tree lists them,
// marked, and focusing or activating one scrolls it into view.
TEST(ScrolledOut, TheAgentReachesNodesOutsideTheViewOfTheirScrollArea) {
    struct Case {
        scenes::Scene scene;
        std::string tab;
        WindowSize size;
        std::vector<std::string> nodes;
    };
    // The windows are small on purpose: at least one listed node per case must start out of view,
    // which any_out checks at the end.
    const Case cases[] = {
        {scenes::Scene::Ui, "choosers", {640, 360, 1.0f}, {"scale", "theme", "color", "lang.1"}},
        {scenes::Scene::Saves, "", {960, 540, 1.5f}, {"keep", "pick", "load_picked"}},
    };
    for (const Case& c : cases) {
        SizedPage page(c.scene);
        ASSERT_TRUE(page.presented.demo.app);
        auto& world = page.presented.demo.world();
        page.resize(c.size);
        if (!c.tab.empty()) {
            quillon_ui::model::model_set_text(page.presented.game_ui().model, "gallery.tab", c.tab);
            page.presented.frames(2);
        }
        const std::string window(scenes::scene_window(c.scene));
        // Looks the node up in the current tree on every call, and gives null if the window or the
        // node is missing.
        const auto node = [&](const std::string& name) -> const SemanticsNode* {
            const SemanticsNode* root = page.window(window);
            if (root == nullptr) return nullptr;
            for (const SemanticsNode& child : root->children) {
                if (child.key == window + "/" + name) return &child;
            }
            return nullptr;
        };
        bool any_out = false;
        for (const std::string& name : c.nodes) {
            SCOPED_TRACE(window + "/" + name);
            // Focusing the previous node may have scrolled its area, so each node starts again
            // from no offsets and no focus.
            page.ui().scroll_offsets.clear();
            page.ui().focused_node.reset();
            page.presented.frames(2);
            const SemanticsNode* before = node(name);
            ASSERT_NE(before, nullptr);
            const auto tree = world.resource<quillon::agent::UiAccess>().semantics(world);
            ASSERT_TRUE(tree.has_value());
            const std::vector<std::string> lines = quillon::agent::ui_tree_lines(*tree);
            // The closing bracket makes the match exact: "lang.1]" does not find a line for
            // "lang.10]".
            const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
                return l.find("[" + window + "/" + name + "]") != std::string::npos;
            });
            ASSERT_NE(line, lines.end());
            // Checks both directions: a node out of view carries the mark, and a node in view must
            // not.
            EXPECT_EQ(line->ends_with(" out-of-view"), before->scrolled_out) << *line;
            any_out = any_out || before->scrolled_out;
            // Focus is requested by the bare node name, while the tree reports the focused node by
            // its full key, window included.
            ASSERT_TRUE(quillon::agent::focus_ui_node(world, name).has_value());
            page.presented.frames(2);
            const SemanticsNode* after = node(name);
            ASSERT_NE(after, nullptr);
            EXPECT_FALSE(after->scrolled_out);
            EXPECT_EQ(page.ui().semantics_tree->focused, std::optional<std::string>(window + "/" + name));
        }
        EXPECT_TRUE(any_out) << "the case shows no node scrolled out of view";
    }
}

TEST(TopBar, EverySceneHintWrapsInsideTheWindow) {
    SizedPage page(scenes::Scene::Sprites);
    ASSERT_TRUE(page.presented.demo.app);
    // One page is led through the scenes here, so the hint is also measured after switching from
    // another scene, not just on a fresh start.
    for (const WindowSize& size : {FIT_SIZES[0], FIT_SIZES[3]}) {
        page.resize(size);
        for (const scenes::Scene scene : scenes::USER_ORDER) {
            SCOPED_TRACE(fmt::format("{} at {} x {}", scenes::scene_name(scene), size.width, size.height));
            scenes::queue_scene(page.presented.demo.world(), scene);
            page.presented.frames(2);
            const std::string window(scenes::scene_window(scene));
            const SemanticsNode* root = page.window(window);
            ASSERT_NE(root, nullptr);
            const auto hint =
                std::find_if(root->children.begin(), root->children.end(),
                             [&](const SemanticsNode& node) { return node.key == window + "/bar.scene_hint"; });
            ASSERT_NE(hint, root->children.end());
            ASSERT_TRUE(hint->bounds);
            const Rect screen{0.0f, 0.0f, static_cast<float>(size.width), static_cast<float>(size.height)};
            EXPECT_TRUE(lies_inside(*hint->bounds, screen)) << rect_text(*hint->bounds);
        }
    }
}

TEST(TopBar, StandsInOnePlaceOnEveryScene) {
    // The same rectangles as on a 2D scene's stage bar, on every page.
    const std::vector<std::string> nodes = {"bar.scene_label", "bar.stats_toggle", "bar.scenes.scene_sprites",
                                            "bar.scenes.scene_mesh3d", "bar.scene_hint"};
    std::map<std::string, Rect> stage;
    // Sprites must come first: it fills the stage map that the other scenes are compared with.
    for (const scenes::Scene scene : {scenes::Scene::Sprites, scenes::Scene::Ui, scenes::Scene::Audio,
                                      scenes::Scene::Saves, scenes::Scene::Mesh3d}) {
        SCOPED_TRACE(scenes::scene_name(scene));
        SizedPage page(scene);
        ASSERT_TRUE(page.presented.demo.app);
        page.resize({960, 540, 1.0f});
        const std::string window(scenes::scene_window(scene));
        const SemanticsNode* root = page.window(window);
        ASSERT_NE(root, nullptr);
        ASSERT_TRUE(root->bounds);
        EXPECT_EQ(root->bounds->x, 0.0f);
        EXPECT_EQ(root->bounds->y, 0.0f);
        EXPECT_EQ(root->bounds->width, 960.0f);
        for (const SemanticsNode& node : root->children) {
            // Cuts off the window name and the slash, so that the same bar node has the same key
            // on every scene. This needs each child key to start with that prefix.
            const std::string key = node.key.substr(window.size() + 1);
            if (std::find(nodes.begin(), nodes.end(), key) == nodes.end() || !node.bounds) continue;
            if (scene == scenes::Scene::Sprites) {
                stage.emplace(key, *node.bounds);
            } else {
                ASSERT_TRUE(stage.contains(key)) << key;
                const Rect& there = stage.at(key);
                // The label and the hint start in the same place; their texts differ.
                EXPECT_EQ(node.bounds->x, there.x) << key;
                EXPECT_EQ(node.bounds->y, there.y) << key;
                // Leaves the stats toggle and the two scene buttons, whose size must match as well
                // as their position. The comparison is exact, with no half pixel of slack.
                if (key.starts_with("bar.s") && key != "bar.scene_label" && key != "bar.scene_hint") {
                    EXPECT_EQ(*node.bounds, there) << key;
                }
            }
        }
        // Shows that the stage bar supplied a rectangle for each listed node, so a misspelt or
        // vanished name cannot slip through uncompared.
        EXPECT_EQ(stage.size(), nodes.size());
    }
}

}  // namespace
