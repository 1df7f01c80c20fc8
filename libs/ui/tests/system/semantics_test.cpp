// The semantic tree of scripted frames, compared as text.
#include "system/semantics.hpp"

#include "frame_fixture.hpp"

#include <gtest/gtest.h>

namespace quillon_ui::testing {
namespace {

// Windows are built from node definitions, the model and UI state are set, and a frame is run; the
// tests then read the tree that the frame left in semantics_tree. Nothing set after a frame shows
// until the next one. Comparing the whole text also proves what is absent, while searching for
// single lines leaves the rest of the tree free to change. Later tests read the node structures
// directly, where exact numbers, bounds and scroll state matter.
std::string tree_text(const FrameFixture& f) {
    return f.ui.semantics_tree ? system::semantics_text(*f.ui.semantics_tree) : std::string("(none)");
}

// None of these nodes has an id, so their keys follow their place in the panel, from 0.0 for the
// heading to 0.5 for the select. Inserting a node shifts the keys expected by the tests that use
// this window.
NodeDef options_window() {
    return sized_panel({
        NodeDef(def::Label{.text = lit("Settings"), .heading = 2}),
        NodeDef(def::Toggle{.value = "opt.sound", .text = lit("Sound"), .look = def::ToggleLook::Switch}),
        NodeDef(def::Toggle{.value = "opt.hints", .text = lit("Hints")}),
        NodeDef(def::Slider{.value = "opt.volume", .min = 0.0f, .max = 10.0f}),
        NodeDef(def::Button{.text = lit("Close"), .action = "ui:close"}),
        NodeDef(def::Select{.value = "opt.size",
                            .options = {{.id = "s", .title = lit("Small")}, {.id = "l", .title = lit("Large")}}}),
    });
}

TEST(Semantics, AWindowAsText) {
    FrameFixture f;
    f.add_window("options", options_window());
    model_set(f.model, "opt.sound", model::UiValue::boolean(true));
    model_set(f.model, "opt.hints", model::UiValue::boolean(false));
    model_set(f.model, "opt.volume", model::UiValue::number(2.5));
    // The model holds the option's id "l", while the tree gives its title "Large".
    model_set(f.model, "opt.size", model::UiValue::text("l"));
    f.frame();
    // The region takes its name from the heading, not from the window name "options", which
    // appears only in the key. The toggle's look decides between Switch and CheckBox.
    EXPECT_EQ(tree_text(f),
              "- Region \"Settings\" [options]\n"
              "  - Heading [options/0.0] text=\"Settings\" level=2\n"
              "  - Switch \"Sound\" [options/0.1] actionable checked=true\n"
              "  - CheckBox \"Hints\" [options/0.2] actionable checked=false\n"
              "  - Slider [options/0.3] value=2.5 range=0..10 actionable\n"
              "  - Button \"Close\" [options/0.4] actionable\n"
              "  - ComboBox [options/0.5] text=\"Large\" actionable expanded=false dialog=false\n");
}

TEST(Semantics, AnOpenSelectListDisablesTheWindowAndListsItsOptions) {
    FrameFixture f;
    f.add_window("options", options_window());
    model_set(f.model, "opt.size", model::UiValue::text("s"));
    // The list is opened by setting the overlay state directly; its key must match the select's
    // node key and its path the value the select is bound to.
    f.ui.overlay = system::OverlayState{.key = "options/0.5", .path = "opt.size"};
    f.frame();
    const std::string text = tree_text(f);
    // Everything in the window behind the list loses "actionable" and reads as disabled, the
    // select itself included, although that still reports itself expanded.
    EXPECT_NE(text.find("- Button \"Close\" [options/0.4] disabled\n"), std::string::npos) << text;
    EXPECT_NE(text.find("- ComboBox [options/0.5] text=\"Small\" disabled expanded=true dialog=false\n"),
              std::string::npos)
        << text;
    // The list stands at the top level beside the window, not under the combo box, and its keys
    // extend the select's key. The option whose id equals the model value is the selected one.
    EXPECT_NE(text.find("- ListBox [options/0.5.listbox]\n"
                        "  - Option [options/0.5.listbox.0] text=\"Small\" pos=1/2 actionable selected=true\n"
                        "  - Option [options/0.5.listbox.1] text=\"Large\" pos=2/2 actionable selected=false\n"),
              std::string::npos)
        << text;
}

// Nodes with an id use it in their key in place of their position, and parts made by the widget
// add a suffix, as in "tabs.tab.0" or "people.body.0".
TEST(Semantics, TabsRadioOptionsAndRowsAreNamedByTheirVisibleText) {
    FrameFixture f;
    f.add_window(
        "w", sized_panel({
                 NodeDef(def::Tabs{
                     .id = "tabs",
                     .value = "page",
                     .tabs = {def::TabDef{.id = "a", .title = lit("Basics"), .content = NodeDef(def::Panel{})},
                              def::TabDef{.id = "b", .title = lit("More"), .content = NodeDef(def::Panel{})}}}),
                 NodeDef(def::RadioGroup{
                     .id = "size",
                     .value = "size",
                     .options = {{.id = "s", .title = lit("Small")}, {.id = "l", .title = lit("Large")}}}),
                 NodeDef(def::Table{
                     .id = "people",
                     .items = "people",
                     .selected = "picked",
                     .columns = {{.id = "name", .title = lit("Name")}, {.id = "score", .title = lit("Score")}},
                     .row = {NodeDef(def::Label{.text = def::TextSource::bind("@.name")}),
                             NodeDef(def::Label{.text = def::TextSource::bind("@.score")})}}),
                 NodeDef(def::TreeView{
                     .id = "tree", .items = "tree", .selected = "node", .row = NodeDef(def::default_tree_row())}),
             }));
    model_set(f.model, "page", model::UiValue::text("a"));
    model_set(f.model, "size", model::UiValue::text("l"));
    // The number at the items path is the row count; the fields of each row lie under its index,
    // which is where "@." paths in the row template lead.
    model_set(f.model, "people", model::UiValue::number(1));
    model_set(f.model, "people.0.name", model::UiValue::text("Ada"));
    model_set(f.model, "people.0.score", model::UiValue::text("91"));
    model_set(f.model, "picked", model::UiValue::number(0));
    model_set(f.model, "tree", model::UiValue::number(1));
    model_set(f.model, "tree.0.title", model::UiValue::text("Root"));
    model_set(f.model, "node", model::UiValue::number(0));
    f.frame();
    const std::string text = tree_text(f);
    // Each line ends in its newline, so an extra attribute at the end would make the search fail.
    // The table row's name joins the texts of its cells with a comma.
    for (const std::string_view line : {
             "- Tab \"Basics\" [w/tabs.tab.0] pos=1/2 actionable selected=true\n",
             "- Tab \"More\" [w/tabs.tab.1] pos=2/2 actionable selected=false\n",
             "- RadioButton \"Small\" [w/size.0] pos=1/2 actionable checked=false\n",
             "- RadioButton \"Large\" [w/size.1] pos=2/2 actionable checked=true\n",
             "- Row \"Ada, 91\" [w/people.body.0] pos=1/1 actionable\n",
             "- TreeItem \"Root\" [w/tree.body.0] level=1 pos=1/1 actionable\n",
         }) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "in\n" << text;
    }
}

TEST(Semantics, ModalRangeDecorativeWindowsAndFocus) {
    FrameFixture f;
    // This window lies under the modal one and must vanish from the tree whole, button included;
    // "glass" is left out as well.
    f.add_window("hud", sized_panel({NodeDef(def::Button{.text = lit("Map")})}));
    f.add_window("glass", sized_panel({}), def::UiWindowDef{.decorative = true});
    f.add_window("ask", sized_panel({NodeDef(def::Button{.text = lit("Yes")})}), def::UiWindowDef{.modal = true});
    f.ui.focused_node = "ask/0.0";
    f.frame();
    // With no heading to name it, the dialog falls back to the window name. The focused node gets
    // a closing line of its own.
    EXPECT_EQ(tree_text(f),
              "- Dialog \"ask\" [ask] modal\n"
              "  - Button \"Yes\" [ask/0.0] actionable\n"
              "focused: ask/0.0\n");
}

TEST(Semantics, ProgressStepsAndNewToastsAreAnnounced) {
    FrameFixture f;
    f.add_window("load", NodeDef(def::ProgressBar{.value = "load.p"}));
    f.add_window("core:ui_toast", NodeDef(def::Label{.text = lit("Saved")}), {}, {}, false);
    // Sets the progress, runs one frame and returns a copy of what that frame announced, so each
    // call below is one step in a sequence and depends on the values before it.
    const auto announced = [&](double p) {
        model_set(f.model, "load.p", model::UiValue::number(p));
        f.frame();
        return f.ui.semantics_tree->announcements;
    };
    using Lines = std::vector<std::string>;
    // The first frame only sets the starting point and announces nothing.
    EXPECT_EQ(announced(0.38), Lines{});
    // From 0.38 to 0.41 the value passes 40%, and the step reached is read out rather than the
    // exact 41%; 0.49 reaches no further step.
    EXPECT_EQ(announced(0.41), Lines{"40%"});
    EXPECT_EQ(announced(0.49), Lines{});

    // The toast is put into the list by hand, with the instance name that its keys will start
    // with.
    f.ui.toasts.push_back(system::Toast{
        .definition = "core:ui_toast", .instance = "core:ui_toast#1", .def = f.ui.window_defs.at("core:ui_toast").def});
    // Progress stays at 0.49, so the only news in this frame is the toast's text.
    EXPECT_EQ(announced(0.49), Lines{"Saved"});
    // The toast is still in the list but was announced a frame ago, so it is not repeated.
    EXPECT_EQ(announced(0.49), Lines{});
    EXPECT_NE(tree_text(f).find("- Status [core:ui_toast#1]\n  - Text [core:ui_toast#1.text0] text=\"Saved\"\n"),
              std::string::npos)
        << tree_text(f);
}

TEST(Semantics, SliderValuesReadAsTheirDecimalsAndTextInputsAreActionable) {
    // A slider's value is worked out in 32-bit floats; it reads as the decimal the f32
    // stands for, not as its binary expansion (40, not 40.00000059604645).
    FrameFixture f;
    f.add_window("w", sized_panel({
                          NodeDef(def::Slider{.id = "a", .value = "a", .min = 0.0f, .max = 100.0f, .step = 1.0f}),
                          NodeDef(def::Slider{.id = "b", .value = "b", .min = 0.0f, .max = 2.0f, .step = 0.05f}),
                          NodeDef(def::Slider{.id = "c", .value = "c", .min = 0.0f, .max = 1.0f}),
                          NodeDef(def::TextInput{.id = "name", .value = "name"}),
                          NodeDef(def::TextInput{.id = "off", .enabled = "no", .value = "name"}),
                      }));
    model_set(f.model, "a", model::UiValue::number(40));
    model_set(f.model, "b", model::UiValue::number(0.35));
    model_set(f.model, "c", model::UiValue::number(1.0 / 3.0));
    model_set(f.model, "no", model::UiValue::boolean(false));
    f.frame();
    const std::vector<system::SemanticsNode>& nodes = f.ui.semantics_tree->roots.at(0).children;
    // Stops the test before the indexing below if a node is missing.
    ASSERT_EQ(nodes.size(), 5u);
    EXPECT_EQ(nodes[0].value->current, 40.0);
    // As a 32-bit float 0.35 is about 0.34999999404; widening that to double would not compare
    // equal to 0.35.
    EXPECT_EQ(nodes[1].value->current, 0.35);
    // One third keeps only the digits a 32-bit float needs to be told apart, so 0.33333334 is
    // expected and not the double 1.0 / 3.0.
    EXPECT_EQ(nodes[2].value->current, 0.33333334);
    EXPECT_TRUE(nodes[3].actionable);
    // A disabled input stays in the tree and merely stops being actionable.
    EXPECT_FALSE(nodes[4].actionable);
}

TEST(Semantics, NodesCarryTheirScreenRectAndTheScrollingRegionTheyLieIn) {
    // Five buttons in a scroll container 40 units high, then one below it; the UI scale
    // doubles every rect in pixels.
    std::vector<NodeDef> rows;
    for (int i = 0; i < 5; ++i) rows.push_back(NodeDef(def::Button{.text = lit("Row")}));
    // Builds the window afresh on each call; `rows` is passed without a move, so both containers
    // and both fixtures get the full five buttons.
    const auto window = [&] {
        return sized_panel({NodeDef(def::Scroll{.id = "list", .height = 40.0f, .child = sized_panel(rows)}),
                            NodeDef(def::Scroll{.id = "fits", .height = 400.0f, .child = sized_panel(rows)}),
                            NodeDef(def::Button{.id = "below", .text = lit("Below")})});
    };
    // Returns the first window's nodes by value, so they stay valid whatever later frames do to
    // the tree.
    const auto nodes = [](FrameFixture& f, float scale) {
        f.ui_scale = scale;
        f.frame();
        return f.ui.semantics_tree->roots.at(0).children;
    };
    FrameFixture one;
    one.add_window("w", window());
    // A second fixture gives the doubled scale its own first layout, with no state carried over
    // from the other.
    FrameFixture two;
    two.add_window("w", window());
    const std::vector<system::SemanticsNode> at_one = nodes(one, 1.0f);
    const std::vector<system::SemanticsNode> at_two = nodes(two, 2.0f);
    ASSERT_EQ(at_one.size(), at_two.size());
    ASSERT_GE(at_one.size(), 3u);
    std::size_t scrolling = 0;
    std::size_t hidden = 0;
    for (std::size_t i = 0; i < at_one.size(); ++i) {
        // Bounds are optional, so both must be present before they are dereferenced.
        ASSERT_TRUE(at_one[i].bounds && at_two[i].bounds) << at_one[i].key;
        const system::Rect& a = *at_one[i].bounds;
        const system::Rect& b = *at_two[i].bounds;
        EXPECT_EQ((system::Rect{a.x * 2, a.y * 2, a.width * 2, a.height * 2}), b) << at_one[i].key;
        // Rows of the "fits" container belong here too: their container has nothing to scroll, so
        // they name no scrolling region.
        if (!at_one[i].key.starts_with("w/list")) {
            EXPECT_FALSE(at_one[i].scroll_view) << at_one[i].key;
            continue;
        }
        ++scrolling;
        ASSERT_TRUE(at_one[i].scroll_view) << at_one[i].key;
        // The viewport is in pixels like the bounds: 40 units become 40 at scale 1 and 80 at scale
        // 2.
        EXPECT_EQ(at_one[i].scroll_view->height, 40.0f);
        EXPECT_EQ(at_two[i].scroll_view->height, 80.0f);
        // A row wholly below the viewport is listed, marked as scrolled out.
        const bool below = a.y >= at_one[i].scroll_view->y + at_one[i].scroll_view->height;
        // `below` is worked out at scale 1 and also expected at scale 2, since scaling moves rows
        // and viewport alike.
        EXPECT_EQ(at_one[i].scrolled_out, below) << at_one[i].key;
        EXPECT_EQ(at_two[i].scrolled_out, below) << at_one[i].key;
        if (below) ++hidden;
    }
    // Every row of the first container is there, those below its viewport scrolled out;
    // the second container's rows all fit.
    EXPECT_EQ(scrolling, 5u);
    // Hidden rows must number from one to four; the exact figure depends on the button height,
    // which the test leaves open.
    EXPECT_GT(hidden, 0u);
    EXPECT_LT(hidden, 5u);
    // Nodes keep the order of the definition, so the button after both containers comes last.
    EXPECT_EQ(at_one.back().key, "w/below");
    EXPECT_FALSE(at_one.back().scrolled_out);
}

TEST(Semantics, NodeLookupTakesTheLongestWindowName) {
    // Only the names matter to the lookup. "a" appears twice to show which of two equal names
    // wins.
    std::vector<system::input::OpenWindow> windows(3);
    windows[0].name = "a";
    windows[1].name = "a/b";
    windows[2].name = "a";
    // This could also be read as key "b/0.1" in window "a"; the longer name "a/b" wins and leaves
    // "0.1".
    const auto found = system::find_semantics_target("a/b/0.1", windows);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->window, 1u);
    EXPECT_EQ(found->key, "0.1");
    // Of equally long matches the later window is taken, index 2 rather than 0.
    EXPECT_EQ(system::find_semantics_target("a/0", windows)->window, 2u);
    EXPECT_FALSE(system::find_semantics_target("c/0", windows).has_value());
}

}  // namespace
}  // namespace quillon_ui::testing
