// Queued UI requests: focus raises the window, activation runs the node's activation,
// focus and activation start typing into a text input, value steps and sets on sliders and
// numeric fields, dismissal and its focus hand-over, dropped requests, and the overlay form
// on a select list.
#include "system/input/requests.hpp"
#include "system/input/text_entry.hpp"

#include "input_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_ui::system;
using namespace quillon_ui::system::input;
using namespace quillon_ui::system::input::testing;
using layout::LayoutWidget;
using quillon_ui::model::model_set;
using quillon_ui::model::UiModel;
using quillon_ui::model::UiValue;
using E = UiEvent;

// Calls apply_ui_requests and apply_overlay_requests directly, with no pointer or frame around
// them. A test queues requests in the system, applies them, and reads the outcome from the
// appended events and from the focus, edit, scroll and overlay state. Events do not change the
// model, so requests in one queue all start from the same values. Node keys are a window name, a
// slash and the node's own key; as window names may hold slashes too, "game" and "game/hud" are
// chosen to make keys ambiguous.
struct Requests : ::testing::Test {
    UiSystem system;
    UiModel model;
    UiEvents events;
    std::vector<OpenWindow> windows;

    Requests() {
        // Tests reach into these nodes by position: 1 is the slider and 2 the numeric field. The
        // slider's fraction 0.02 of the range 0 to 100 stands for the value 2.
        windows.push_back(make_window(
            "game/hud", {0, 0, 400, 300},
            {make_node("go", LayoutWidget::Button{.action = "go"}, {0, 0, 50, 20}),
             make_node("vol", LayoutWidget::Slider{.fraction = 0.02f, .min = 0, .max = 100, .value_path = "vol"},
                       {0, 30, 100, 20}),
             make_node("count",
                       LayoutWidget::NumericField{.min = 0, .max = 10, .step = 0.5, .decimals = 1, .value_path = "n"},
                       {0, 60, 100, 20}),
             make_node("off", LayoutWidget::Button{.enabled = false, .action = "off"}, {0, 90, 50, 20}),
             make_node("name", LayoutWidget::TextInput{.max_chars = 8, .value_path = "name"}, {0, 120, 100, 20}),
             make_node("locked", LayoutWidget::TextInput{.enabled = false, .value_path = "name"}, {0, 150, 100, 20})}));
        // Its node "hud/go" has the full key "game/hud/go", the same as "go" in the other window.
        // Opened last, this window starts on top.
        windows.push_back(make_window("game", {0, 0, 100, 100},
                                      {make_node("hud/go", LayoutWidget::Button{.action = "other"}, {0, 0, 10, 10})}));
        for (const OpenWindow& w : windows) {
            system.window_defs[w.name].def.close_on_escape = true;
            system.open_windows.push_back(w.name);
        }
    }
    // Replaces the queue, applies it and checks that it was emptied, dropped requests included.
    // Events pile up over several runs, so a test that counts them again clears them first.
    void run(std::vector<UiRequest> requests) {
        system.ui_requests = std::move(requests);
        apply_ui_requests(system, windows, model, events);
        EXPECT_TRUE(system.ui_requests.empty());
    }
};

TEST_F(Requests, FocusTakesTheLongestWindowPrefixAndRaisesIt) {
    // Both windows could own this key. The longer name "game/hud" wins, and its window moves from
    // the bottom to the top.
    run({{UiRequest::Focus{"game/hud/go"}}});
    EXPECT_EQ(system.focused_node, "game/hud/go");
    EXPECT_EQ(system.focus_scope, "game/hud");
    EXPECT_EQ(system.open_windows, (std::vector<std::string>{"game", "game/hud"}));
    EXPECT_TRUE(events.empty());
}

TEST_F(Requests, ActivateRunsTheActionAndUnknownOrDisabledNodesAreDropped) {
    // A disabled node, an unknown node and an unknown window are each skipped without an event,
    // and the valid request after them still runs.
    run({{UiRequest::Activate{"game/hud/off"}},
         {UiRequest::Activate{"game/hud/none"}},
         {UiRequest::Activate{"gone/go"}},
         {UiRequest::Activate{"game/hud/go"}}});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (E{E::Action{"game/hud", "go"}}));
}

TEST_F(Requests, ANodeScrolledOutOfViewIsFocusedOrActivatedAndScrolledIntoView) {
    // A scroll area 40 high over two buttons, the second below its view; a button cut off
    // by a clip of no scroll area stays out of reach.
    const Rect view{0, 0, 100, 40};
    // The end of 3 is an index into the node list: the scroll area holds nodes 1 and 2. "cut" at
    // index 3 has the same rectangle and clip as "deep" but lies outside the area, so scrolling
    // cannot reveal it.
    windows[0].layout.nodes = {make_node("list", LayoutWidget::Scroll{.end = 3}, view),
                               make_node("top", LayoutWidget::Button{.action = "top"}, {0, 0, 100, 20}, view),
                               make_node("deep", LayoutWidget::Button{.action = "deep"}, {0, 200, 100, 20}, view),
                               make_node("cut", LayoutWidget::Button{.action = "cut"}, {0, 200, 100, 20}, view)};
    run({{UiRequest::Focus{"game/hud/deep"}}});
    EXPECT_EQ(system.focused_node, "game/hud/deep");
    // The request is filed under the scroll area's full key, while the node to reveal is named by
    // its key within the window.
    EXPECT_EQ(system.scroll_requests, (std::map<std::string, std::string, std::less<>>{{"game/hud/list", "deep"}}));
    // Clears what the focus request left, so the checks below show that activation alone focuses
    // and scrolls.
    system.scroll_requests.clear();
    system.focused_node.reset();
    run({{UiRequest::Activate{"game/hud/deep"}}, {UiRequest::Activate{"game/hud/cut"}}});
    EXPECT_EQ(events, (UiEvents{{E::Action{"game/hud", "deep"}}}));
    // The later request for "cut" has no effect: it sends no action and does not take the focus
    // from "deep".
    EXPECT_EQ(system.focused_node, "game/hud/deep");
    EXPECT_EQ(system.scroll_requests, (std::map<std::string, std::string, std::less<>>{{"game/hud/list", "deep"}}));
}

TEST_F(Requests, FocusOrActivationOfATextInputStartsTypingIntoIt) {
    // Keys never reach a text input, but a request gives it the focus and the edit, as a
    // press does; the edited field keeps the focus.
    model_set(model, "name", UiValue::text("Ada"));
    for (const UiRequest& request :
         {UiRequest{UiRequest::Focus{"game/hud/name"}}, UiRequest{UiRequest::Activate{"game/hud/name"}}}) {
        // Each request starts without an edit or a focus, so the second cannot pass on what the
        // first left behind.
        system.text_edit.reset();
        system.focused_node.reset();
        run({request});
        EXPECT_EQ(system.focused_node, "game/hud/name");
        ASSERT_TRUE(system.text_edit.has_value());
        EXPECT_EQ(system.text_edit->key, "game/hud/name");
        EXPECT_EQ(system.text_edit->text, "Ada");
        // The caret starts behind the text taken from the model, three characters for "Ada".
        EXPECT_EQ(system.text_edit->caret, 3u);
    }
    // A numeric edit elsewhere is committed first (its window is its key up to the first
    // '/'); a disabled input takes nothing.
    system.text_edit = numeric_edit("game/hud", windows[0].layout.nodes[2], model);
    // Stands for typing that has not been committed yet. Moving to the text input must send it as
    // a number and not lose it.
    system.text_edit->text = "4";
    run({{UiRequest::Focus{"game/hud/name"}}, {UiRequest::Focus{"game/hud/locked"}}});
    // Two requests give one event: the disabled input is dropped before it can end or replace the
    // edit just begun.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (E{E::NumberSet{4.0, "game", "n"}}));
    EXPECT_EQ(system.text_edit->key, "game/hud/name");
    EXPECT_EQ(system.focused_node, "game/hud/name");
}

TEST_F(Requests, SliderStepsAndSets) {
    // Step 0 moves by a twentieth of the range: from 2, +1 gives 7 and -3 gives 0.
    windows[0].layout.nodes[1].widget.as<LayoutWidget::Slider>()->step = 0;
    run({{UiRequest::Step{"game/hud/vol", 1}},
         {UiRequest::Step{"game/hud/vol", -3}},
         {UiRequest::Set{"game/hud/vol", 250}}});
    ASSERT_EQ(events.size(), 3u);
    // The start value comes from the float 0.02f, so 2 + 100 / 20 = 7 is only approximate. The
    // next result is exact because 2 - 15 is clamped to 0, and the Set of 250 is clamped to 100.
    EXPECT_NEAR(events[0].as<E::NumberSet>()->value, 7.0, 1e-5);
    EXPECT_EQ(events[1].as<E::NumberSet>()->value, 0.0);
    EXPECT_EQ(events[2], (E{E::NumberSet{100.0, "game/hud", "vol"}}));
    // The slider's fraction still stands for 2, so it is the model's value that makes the repeated
    // Set a change to nothing.
    model_set(model, "vol", UiValue::number(100));
    events.clear();
    run({{UiRequest::Set{"game/hud/vol", 100}}});
    EXPECT_TRUE(events.empty());
}

TEST_F(Requests, NumericStepsAndSetsSnapAndSkipTheCurrentValue) {
    model_set(model, "n", UiValue::number(3.5));
    // With a step of 0.5, 3.6 snaps to 3.5, the current value, and sends nothing, while 3.8 snaps
    // to 4. The step counts from the model's 3.5 and not from that 4: 3.5 + 2 * 0.5 = 4.5.
    run({{UiRequest::Set{"game/hud/count", 3.6}},
         {UiRequest::Set{"game/hud/count", 3.8}},
         {UiRequest::Step{"game/hud/count", 2}}});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (E{E::NumberSet{4.0, "game/hud", "n"}}));
    EXPECT_EQ(events[1], (E{E::NumberSet{4.5, "game/hud", "n"}}));
    // With nothing in the model, a Set to min sends nothing.
    events.clear();
    model = UiModel{};
    // -4 is clamped to the minimum 0, which also stands in as the current value of a field without
    // one.
    run({{UiRequest::Set{"game/hud/count", -4}}});
    EXPECT_TRUE(events.empty());
}

TEST_F(Requests, ModalWindowsShieldTheWindowsBelow) {
    // Only the windows taking part in input are passed: here the upper one, where
    // "game/hud/go" names its own node "hud/go".
    system.ui_requests = {{UiRequest::Activate{"game/hud/vol"}}, {UiRequest::Activate{"game/hud/go"}}};
    // Calls the function itself since run() passes both windows. With "game/hud" left out, its
    // keys fall to "game", which has no node "hud/vol" but does have "hud/go".
    apply_ui_requests(system, std::span(windows).subspan(1), model, events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (E{E::Action{"game", "other"}}));
    EXPECT_EQ(system.focus_scope, "game");
}

TEST_F(Requests, DismissHandsTheFocusToTheWindowBelow) {
    system.focus_scope = "game";
    // The memory holds the node's key within its window; the handed-over focus joins the two into
    // "game/hud/vol".
    system.focus_memory["game/hud"] = "vol";
    run({{UiRequest::Dismiss{}}});
    EXPECT_EQ(system.open_windows, (std::vector<std::string>{"game/hud"}));
    EXPECT_EQ(system.focus_scope, "game/hud");
    EXPECT_EQ(system.focused_node, "game/hud/vol");
    // The first closes the remaining window and clears the focus. The second finds nothing open
    // and must be harmless.
    run({{UiRequest::Dismiss{}}, {UiRequest::Dismiss{}}});
    EXPECT_TRUE(system.open_windows.empty());
    EXPECT_FALSE(system.focus_scope);
    EXPECT_FALSE(system.focused_node);
}

TEST_F(Requests, OverlayFormAddressesTheSelectOptions) {
    OverlayRecord record{.key = "pick", .window = "game/hud"};
    SelectOverlay list;
    for (const char* value : {"a", "b", "c"}) list.rows.push_back({.value = value});
    record.content = list;
    system.overlay = OverlayState{"game/hud/pick", "choice", SelectOverlayState{}};
    // Focus highlights row 1, and the step of 5 stops at the last row, 2. Set has no meaning for
    // an option, and the last key belongs to another overlay, so neither changes the highlight or
    // chooses a value.
    system.ui_requests = {{UiRequest::Focus{"game/hud/pick.1"}},
                          {UiRequest::Step{"game/hud/pick.0", 5}},
                          {UiRequest::Set{"game/hud/pick.0", 1}},
                          {UiRequest::Activate{"game/hud/other.2"}}};
    apply_overlay_requests(system, record, events);
    EXPECT_EQ(std::get<SelectOverlayState>(system.overlay->state).highlighted, 2u);
    EXPECT_TRUE(events.empty());
    // An index may carry a plus sign, as row keys may. Activation sends the option's value to the
    // overlay's path and closes the list.
    system.ui_requests = {{UiRequest::Activate{"game/hud/pick.+2"}}};
    apply_overlay_requests(system, record, events);
    EXPECT_FALSE(system.overlay);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (E{E::TextSet{"game/hud", "choice", "c"}}));
    // The options as the semantic tree names them: the list's key, a dot, the index.
    events.clear();
    system.overlay = OverlayState{"game/hud/pick", "choice", SelectOverlayState{}};
    // Only the step takes effect. Index 3 is past the three rows and the bare list key names no
    // option, so the overlay has to stay open.
    system.ui_requests = {{UiRequest::Step{"game/hud/pick.listbox.0", 1}},
                          {UiRequest::Activate{"game/hud/pick.listbox.3"}},
                          {UiRequest::Activate{"game/hud/pick.listbox"}}};
    apply_overlay_requests(system, record, events);
    ASSERT_TRUE(system.overlay);
    EXPECT_EQ(std::get<SelectOverlayState>(system.overlay->state).highlighted, 1u);
    system.ui_requests = {{UiRequest::Activate{"game/hud/pick.listbox.0"}}};
    apply_overlay_requests(system, record, events);
    EXPECT_FALSE(system.overlay);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (E{E::TextSet{"game/hud", "choice", "a"}}));
    system.overlay = OverlayState{"game/hud/day", "when", DateOverlayState{}};
    // A date overlay has no option for the first request to address; the dismissal after it still
    // closes the overlay.
    system.ui_requests = {{UiRequest::Focus{"game/hud/day.1"}}, {UiRequest::Dismiss{}}};
    apply_overlay_requests(system, record, events);
    EXPECT_FALSE(system.overlay);
}

}  // namespace
