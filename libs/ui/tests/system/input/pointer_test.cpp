// Scripted frames of the input step over small windows: hover, press, release and click,
// modal blocking, toasts and popups, raising, decorative windows, row double clicks, tree
// chevrons, tab drops, the wheel on numeric fields and virtual lists, what the UI holds of
// the pointer and the keyboard (the focus that takes the keys and its end on Escape), and an open overlay
// taking everything.
#include "quillon_ui/system/input/pointer.hpp"

#include "input_fixture.hpp"

#include "quillon_ui/system/popups.hpp"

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

// Plays scripted frames through handle_ui_input and checks both the events returned and the state
// left in the system. That state carries over from frame to frame, so a press or release is a
// change of the button level between two calls, and the order of calls is part of each test.
// Events are only reported: the tests do not apply them to the model, which keeps its value until
// a test sets it. The last name in open_windows is the topmost window.
struct Pointer : ::testing::Test {
    UiSystem system;
    UiModel model;
    // The layouts passed to each frame. Raising and closing are checked in system.open_windows,
    // not in the order or size of this vector.
    std::vector<OpenWindow> windows;
    // Input for the next frame only; frame() clears it afterwards.
    UiKeyboardInput keys;
    // Seconds that pass per frame, which decides whether two clicks are close enough to pair.
    float dt = 0.1f;

    Pointer() {
        // "back" (0..300) holds a button and a toggle; "front" (200..400) a button over it.
        windows.push_back(make_window(
            "back", {0, 0, 300, 200},
            {make_node("play", LayoutWidget::Button{.action = "game:play"}, {10, 10, 100, 20}),
             make_node("sound", LayoutWidget::Toggle{.value = true, .value_path = "sound"}, {10, 40, 100, 20}),
             make_node("tip", LayoutWidget::Text{}, {10, 70, 100, 20})}));
        windows.push_back(
            make_window("front", {200, 0, 200, 200},
                        {make_node("quit", LayoutWidget::Button{.action = "game:quit"}, {210, 10, 100, 20})}));
        // Opens the windows in layout order, so "front" starts on top where the two overlap, from
        // x 200 to 300.
        for (const OpenWindow& w : windows) {
            system.window_defs[w.name] = {};
            system.open_windows.push_back(w.name);
        }
    }

    // Runs one frame with the pointer at the given place. The button argument is its level, not an
    // edge: passing true twice in a row is a press and then a hold.
    UiFrameOutput frame(float x, float y, bool button, float wheel = 0.0f, const OverlayRecord* overlay = nullptr) {
        const UiPointer pointer{.present = true, .x = x, .y = y, .wheel = wheel, .button = button};
        UiFrameOutput out = handle_ui_input({.system = system,
                                             .windows = windows,
                                             .overlay = overlay,
                                             .pointer = pointer,
                                             .dt = dt,
                                             .keyboard = keys,
                                             .touches = {},
                                             .model = model});
        // Keys last one frame. Left in place, an Escape or an activation would be repeated by the
        // next call.
        keys = {};
        return out;
    }
    // Takes two frames, and so 2 * dt seconds. The button must be up beforehand, or the first
    // frame is a hold and not a press. Events of the press come before those of the release.
    UiEvents click(float x, float y) {
        UiEvents all = frame(x, y, true).events;
        for (UiEvent& e : frame(x, y, false).events) all.push_back(std::move(e));
        return all;
    }
};

TEST_F(Pointer, ClickIsAPressAndReleaseOnTheSameNode) {
    UiFrameOutput hover = frame(20, 15, false);
    EXPECT_EQ(system.hovered_node, "back/play");
    EXPECT_TRUE(hover.pointer_over_ui);
    // A press only arms the node and captures the pointer; the action waits for the release.
    const UiFrameOutput press = frame(20, 15, true);
    EXPECT_TRUE(press.events.empty());
    EXPECT_EQ(system.pressed_node, "back/play");
    EXPECT_TRUE(system.pointer_captured);
    // Moving 10 units inside the button and releasing is still a click.
    const UiFrameOutput release = frame(30, 15, false);
    ASSERT_EQ(release.events.size(), 1u);
    EXPECT_EQ(release.events[0], (E{E::Action{"back", "game:play"}}));
    EXPECT_FALSE(system.pressed_node);
    EXPECT_FALSE(system.pointer_captured);
    EXPECT_EQ(system.previous_hovered_node, "back/play");
    // Pressing on one node and releasing on another clicks nothing.
    frame(20, 15, true);
    EXPECT_TRUE(frame(20, 45, false).events.empty());
    // The toggle is laid out with value true, so the event carries the opposite, false.
    EXPECT_EQ(click(20, 45), (UiEvents{E{E::Toggled{false, "back", "sound"}}}));
}

TEST_F(Pointer, PressRaisesTheWindowUnderThePointer) {
    // The point lies in both windows. The upper one takes the press and is already on top, so the
    // order stays.
    frame(250, 150, true);
    EXPECT_EQ(system.open_windows, (std::vector<std::string>{"back", "front"}));
    frame(250, 150, false);
    // At x 50 only "back" is under the pointer, and the press moves it to the end of the list.
    frame(50, 150, true);
    EXPECT_EQ(system.open_windows, (std::vector<std::string>{"front", "back"}));
    EXPECT_TRUE(system.pointer_captured);  // over a window, no node
    // The pointer has left both windows, but the capture taken by the press lasts while the button
    // is down.
    const UiFrameOutput held = frame(900, 900, true);
    EXPECT_TRUE(held.pointer_over_ui);  // still held by the UI
    const UiFrameOutput up = frame(900, 900, false);
    EXPECT_TRUE(up.pointer_over_ui);  // the capture before the release counts
    EXPECT_FALSE(frame(900, 900, false).pointer_over_ui);
}

TEST_F(Pointer, ModalWindowsBlockTheWindowsBelow) {
    system.window_defs["front"].def.modal = true;
    // The pointer is over the play button and outside the modal window, yet the click must neither
    // act nor raise "back".
    EXPECT_TRUE(click(20, 15).empty());
    EXPECT_EQ(system.open_windows, (std::vector<std::string>{"back", "front"}));
    EXPECT_EQ(click(220, 15), (UiEvents{E{E::Action{"front", "game:quit"}}}));
    // A hidden modal window blocks nothing.
    system.window_defs["front"].def.root = quillon_ui::def::NodeDef(quillon_ui::def::Panel{.visible = "shown"});
    model_set(model, "shown", UiValue::boolean(false));
    EXPECT_EQ(click(20, 15), (UiEvents{E{E::Action{"back", "game:play"}}}));
}

TEST_F(Pointer, DecorativeWindowsLetThePointerThrough) {
    system.window_defs["front"].def.decorative = true;
    windows[1].layout.nodes.clear();
    frame(250, 50, false);
    EXPECT_FALSE(system.hovered_node);
    // Moves the decorative window over the play button, so the hover has to pass through it to
    // reach the node below.
    windows[1].layout.x = 0;
    frame(20, 15, false);
    EXPECT_EQ(system.hovered_node, "back/play");
}

TEST_F(Pointer, PressOnAToastDismissesItAndNothingElse) {
    system.window_defs["core:ui_toast"] = {};
    ASSERT_TRUE(push_toast(system, ""));
    ASSERT_TRUE(push_toast(system, ""));
    // Set by hand because no toast is laid out here. Only the second toast gets a place, so the
    // survivor must be sequence 0: the toast under the pointer goes, not the oldest.
    system.toasts[1].last_rect = Rect{0, 0, 50, 50};  // over the play button
    system.focused_node = "front/quit";
    const UiFrameOutput press = frame(20, 15, true);
    EXPECT_TRUE(press.pointer_over_ui);
    ASSERT_EQ(system.toasts.size(), 1u);
    EXPECT_EQ(system.toasts[0].sequence, 0u);
    EXPECT_FALSE(system.pressed_node);
    EXPECT_EQ(system.open_windows, (std::vector<std::string>{"back", "front"}));
    // An ordinary press on the play button would have moved the focus and raised "back"; the toast
    // takes the press before either happens.
    EXPECT_EQ(system.focused_node, "front/quit");
    EXPECT_TRUE(frame(20, 15, false).events.empty());
}

TEST_F(Pointer, PressOutsideEveryPopupClosesThem) {
    // An entry here is what makes "front" a popup; it stays listed in open_windows as well, and
    // closing must remove both.
    system.popup_positions["front"] = {200, 0};
    frame(250, 150, true);  // inside the popup
    frame(250, 150, false);
    EXPECT_EQ(system.open_windows.size(), 2u);
    frame(50, 150, true);
    EXPECT_EQ(system.open_windows, (std::vector<std::string>{"back"}));
    EXPECT_TRUE(system.popup_positions.empty());
}

TEST_F(Pointer, ClickInAPopupClosesIt) {
    system.popup_positions["front"] = {200, 0};
    // The action is still reported under the popup's name although the same click closes it.
    EXPECT_EQ(click(220, 15), (UiEvents{E{E::Action{"front", "game:quit"}}}));
    EXPECT_EQ(system.open_windows, (std::vector<std::string>{"back"}));
}

TEST_F(Pointer, RowClicksWithinHalfASecondActivate) {
    windows[0].layout.nodes.push_back(
        make_node("row", LayoutWidget::TableRow{.index = 4, .selected_path = "sel"}, {10, 100, 100, 20}));
    dt = 0.1f;
    // With dt at 0.1 each click takes 0.2 seconds. The second click pairs with the first and
    // activates; the third only selects, because a finished pair is used up and the count starts
    // again.
    UiEvents events = click(20, 105);
    for (UiEvent& e : click(20, 105)) events.push_back(e);
    for (UiEvent& e : click(20, 105)) events.push_back(e);
    const UiEvents expected{E{E::IndexSelected{4, "back", "sel"}}, E{E::IndexSelected{4, "back", "sel"}},
                            E{E::IndexActivated{4, "back", "sel"}}, E{E::IndexSelected{4, "back", "sel"}}};
    EXPECT_EQ(events, expected);
    // One frame now exceeds half a second, so this click comes too late to pair with the third one
    // above.
    dt = 0.6f;
    EXPECT_EQ(click(20, 105).size(), 1u);
}

TEST_F(Pointer, TreeChevronTogglesAndTheRowSelects) {
    windows[0].layout.nodes.push_back(make_node(
        "t.0",
        LayoutWidget::TreeRow{.has_children = true, .index = 0, .selected_path = "sel", .expanded_path = "open.0"},
        {10, 100, 200, 20}));
    // Lies on top of the row's left end, from x 10 to 30, and comes later in the node list. A
    // click there must reach the chevron alone, without selecting the row.
    windows[0].layout.nodes.push_back(make_node(
        "t.0.chevron", LayoutWidget::TreeChevron{.expanded = true, .has_children = true, .expanded_path = "open.0"},
        {10, 100, 20, 20}));
    EXPECT_EQ(click(15, 105), (UiEvents{E{E::Toggled{false, "back", "open.0"}}}));
    EXPECT_EQ(click(100, 105), (UiEvents{E{E::IndexSelected{0, "back", "sel"}}}));
}

TEST_F(Pointer, TabsDraggedAreDroppedAndShortMovesClick) {
    // The two paths tell the outcomes apart: a selection is reported under "tab", a move under
    // "order".
    const auto tab = [](const char* id) {
        return LayoutWidget::Tab{.value_path = "tab", .order_path = "order", .tab_id = id};
    };
    windows[0].layout.nodes = {make_node("t.tab.0", tab("a"), {0, 0, 50, 20}),
                               make_node("t.tab.1", tab("b"), {50, 0, 50, 20}),
                               make_node("t.tab.2", tab("c"), {100, 0, 50, 20})};
    frame(10, 5, true);
    // A move of 4 units still counts as a click on the tab.
    EXPECT_EQ(frame(14, 5, false).events, (UiEvents{E{E::TabSelected{"back", "tab", "a"}}}));
    frame(10, 5, true);
    // Released at x 130, over the third tab, which spans 100 to 150. The event gives the target
    // index 2 and the id of the dragged tab. No frame with the button held is needed in between.
    EXPECT_EQ(frame(130, 5, false).events, (UiEvents{E{E::ItemMoved{2, "back", "order", "a"}}}));
}

TEST_F(Pointer, WheelStepsNumericFieldsAndScrollsLists) {
    windows[0].layout.nodes = {
        make_node("n", LayoutWidget::NumericField{.min = 0, .max = 100, .step = 1, .value_path = "n"}, {0, 0, 100, 20}),
        make_node("list", LayoutWidget::List{.rows = 4, .items = "items"}, {0, 50, 100, 80})};
    model_set(model, "n", UiValue::number(50));
    model_set(model, "items", UiValue::list(std::vector<std::string>(10, "x")));
    // Each of these frames starts from 50, as the model is not updated. A wheel of 0.4 still makes
    // one whole step, and -2.6 rounds to three steps down, 47.
    EXPECT_EQ(frame(50, 10, false, 0.4f).events, (UiEvents{E{E::NumberSet{51, "back", "n"}}}));
    EXPECT_EQ(frame(50, 10, false, -2.6f).events, (UiEvents{E{E::NumberSet{47, "back", "n"}}}));
    // Shift makes a step ten times as large: 50 + 10 * 1 = 60.
    keys.shift = true;
    EXPECT_EQ(frame(50, 10, false, 1.0f).events, (UiEvents{E{E::NumberSet{60, "back", "n"}}}));
    // Ten items in four rows leave 10 - 4 = 6 as the last first row, where the scroll stops. One
    // wheel unit is one row, and a positive wheel goes back towards the start: 6 - 2 = 4.
    frame(50, 60, false, -100.0f);
    EXPECT_EQ(system.list_scroll.at("back/list"), 6u);
    frame(50, 60, false, 2.0f);
    EXPECT_EQ(system.list_scroll.at("back/list"), 4u);
    // A wheel value too large for any integer type must still end at the limits of the list, not
    // at a wrapped index.
    frame(50, 60, false, 1e30f);
    EXPECT_EQ(system.list_scroll.at("back/list"), 0u);
    frame(50, 60, false, -1e30f);
    EXPECT_EQ(system.list_scroll.at("back/list"), 6u);
}

TEST_F(Pointer, EscapeDismissesOnlyWhenNothingIsEdited) {
    system.window_defs["front"].def.close_on_escape = true;
    windows[0].layout.nodes.push_back(
        make_node("name", LayoutWidget::TextInput{.max_chars = 10, .value_path = "name"}, {10, 100, 100, 20}));
    // Pressing the field starts the edit, and the text input stays on after the release.
    frame(20, 105, true);
    const UiFrameOutput editing = frame(20, 105, false);
    EXPECT_TRUE(editing.text_input);
    keys.edit_keys = {EditKey::Escape};
    EXPECT_FALSE(frame(20, 105, false).text_input);  // Escape leaves the field
    EXPECT_EQ(system.open_windows.size(), 2u);
    // The key has to be set again since the last frame cleared it. With no edit left to end, this
    // Escape closes "front", the topmost window.
    keys.edit_keys = {EditKey::Escape};
    frame(20, 105, false);
    EXPECT_EQ(system.open_windows, (std::vector<std::string>{"back"}));
}

TEST_F(Pointer, TheFocusTakesTheKeysUntilEscapeWithNothingToCloseDropsIt) {
    // The pointer is away: an activation key on the focused button presses it, and the UI
    // reports that the focus takes the keys (they are not the game's meanwhile).
    system.ui_requests = {{UiRequest::Focus{"front/quit"}}};
    EXPECT_TRUE(frame(900, 900, false).keyboard_focus);
    keys.commands = {NavCommand::Activate};
    const UiFrameOutput pressed = frame(900, 900, false);
    EXPECT_EQ(pressed.events, (UiEvents{E{E::Action{"front", "game:quit"}}}));
    EXPECT_TRUE(pressed.keyboard_focus);
    // With nothing to close, Escape gives the keys back.
    keys.edit_keys = {EditKey::Escape};
    EXPECT_FALSE(frame(900, 900, false).keyboard_focus);
    EXPECT_FALSE(system.focused_node);
    // Neither window has close_on_escape set, so Escape drops the focus and leaves both open.
    EXPECT_EQ(system.open_windows.size(), 2u);
    // The pointer resting on a node gives it the focus and the keys too, until Escape.
    EXPECT_TRUE(frame(220, 15, false).keyboard_focus);
    EXPECT_EQ(system.focused_node, "front/quit");
    keys.edit_keys = {EditKey::Escape};
    EXPECT_FALSE(frame(220, 15, false).keyboard_focus);
    // No key this time: a pointer that merely stays on the node must not bring the focus back.
    EXPECT_FALSE(frame(220, 15, false).keyboard_focus);
}

TEST_F(Pointer, TheEnterThatSubmitsAFieldActivatesNothing) {
    windows[0].layout.nodes.push_back(
        make_node("name", LayoutWidget::TextInput{.max_chars = 10, .value_path = "name"}, {10, 100, 100, 20}));
    system.ui_requests = {{UiRequest::Focus{"back/play"}}};
    frame(900, 900, false);
    system.ui_requests = {{UiRequest::Focus{"back/name"}}};
    frame(900, 900, false);
    ASSERT_TRUE(system.text_edit);
    // One press of Enter arrives as both an edit key and an activation command. The field must use
    // up both, and the text typed in the same frame goes in first, so the submitted value is "x".
    keys.typed = "x";
    keys.edit_keys = {EditKey::Enter};
    keys.commands = {NavCommand::Activate};
    const UiFrameOutput out = frame(900, 900, false);
    EXPECT_EQ(out.events, (UiEvents{E{E::TextEdited{"back", "name", "x"}}, E{E::TextSubmitted{"back", "name", "x"}}}));
    EXPECT_FALSE(system.text_edit);
    // Nor does it move the focus to the first node, as an activation with no focus would.
    EXPECT_FALSE(system.focused_node);
}

TEST_F(Pointer, QueuedRequestsRunAfterNavigation) {
    // The pointer is far away, so the action comes from the request alone, and running it must not
    // count as the pointer being over the UI.
    system.ui_requests = {{UiRequest::Activate{"front/quit"}}};
    const UiFrameOutput out = frame(900, 900, false);
    EXPECT_EQ(out.events, (UiEvents{E{E::Action{"front", "game:quit"}}}));
    EXPECT_TRUE(system.ui_requests.empty());
    EXPECT_FALSE(out.pointer_over_ui);
}

TEST_F(Pointer, AnOpenOverlayTakesEverything) {
    // The record is the overlay's layout for the frame, while system.overlay below is its lasting
    // state. They belong together: the state's key is the record's window, a slash and its key.
    OverlayRecord record{.key = "pick", .window = "back", .panel = {240, 140, 50, 50}};
    record.content = SelectOverlay{};
    system.overlay = OverlayState{"back/pick", "choice", SelectOverlayState{}};
    system.hovered_node = "back/play";
    // Names a node under the overlay, so it is taken off the queue without effect.
    system.ui_requests = {{UiRequest::Activate{"back/play"}}};
    const UiFrameOutput out = frame(250, 150, false, 0.0f, &record);
    EXPECT_TRUE(out.events.empty());
    EXPECT_TRUE(out.pointer_over_ui);
    EXPECT_FALSE(system.hovered_node);
    EXPECT_TRUE(system.ui_requests.empty());
    // A press outside the panel closes it; nothing below is reached in that frame.
    frame(20, 15, true, 0.0f, &record);
    EXPECT_FALSE(system.overlay);
    EXPECT_FALSE(system.pressed_node);
    // The button level is recorded even though the overlay took the press. Otherwise the next
    // frame with the button still held would look like a new press on the play button.
    EXPECT_TRUE(system.button_was_down);
}

}  // namespace
