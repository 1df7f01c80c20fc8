// Scripted frames of keyboard navigation: first focus, pointer focus, scope changes and
// focus memory, focus requests and their diagnostics, slider, tab bar and tree steps,
// virtual rows beyond the laid-out range, the focus kept in its scroll area, and activation of buttons and column heads.
#include "system/input/focus.hpp"

#include "input_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_ui::system;
using namespace quillon_ui::system::input;
using layout::LayoutNode;
using layout::LayoutWidget;
using quillon_ui::model::model_set;
using quillon_ui::model::UiModel;
using quillon_ui::model::UiValue;
using C = NavCommand;
using E = UiEvent;

using quillon_ui::system::input::testing::make_node;

// A 500 by 500 window at the origin holding `nodes`.
OpenWindow focus_window(std::string name, std::vector<LayoutNode> nodes) {
    // Position is left at its default and no node is checked against the 500 by 500 size.
    OpenWindow w;
    w.name = std::move(name);
    w.layout.width = 500;
    w.layout.height = 500;
    w.layout.nodes = std::move(nodes);
    return w;
}

struct Focus : ::testing::Test {
    // Carries the focus from one `frame` call to the next: focused node, hovered node, focus
    // memory and pending request all live here.
    UiSystem system;
    UiModel model;
    UiEvents events;
    // The laid-out windows, bottom to top. Tests push and pop here to change what is on top;
    // `system.open_windows` is a separate list of names and does not follow by itself.
    std::vector<OpenWindow> windows;

    Focus() {
        // A column: label, three buttons (the last disabled) and a slider.
        windows.push_back(focus_window(
            "menu", {make_node("0", LayoutWidget::Container{}, {0, 0, 200, 200}),
                     make_node("title", LayoutWidget::Text{}, {0, 0, 100, 20}),
                     make_node("play", LayoutWidget::Button{.action = "game:play"}, {0, 30, 100, 20}),
                     make_node("opts", LayoutWidget::Button{.action = "ui:open:options"}, {0, 60, 100, 20}),
                     make_node("off", LayoutWidget::Button{.enabled = false}, {0, 90, 100, 20}),
                     make_node("vol", LayoutWidget::Slider{.fraction = 1, .min = 0, .max = 1, .value_path = "vol"},
                               {0, 120, 100, 20})}));
        // All three windows get a definition, which lets a test open "options" by command or name
        // "help" in a request while it is closed.
        for (const char* name : {"menu", "options", "help"}) {
            system.window_defs[name] = {};
            system.open_windows.emplace_back(name);
        }
        // Keeps only "menu" open; the definitions of the other two stay.
        system.open_windows.resize(1);
    }

    // Runs one frame. The commands are applied in order within it, so a later one starts from the
    // focus an earlier one left. `hovered` is this frame's node, while `system.hovered_node` still
    // holds the previous frame's during the call; the difference between the two is how entering
    // and leaving a node show.
    void frame(std::vector<C> commands, std::optional<std::string> hovered = std::nullopt) {
        UiKeyboardInput input;
        input.commands = std::move(commands);
        navigate_focus(system, windows, input, hovered, model, events);
        system.hovered_node = hovered;  // what the input step does at its end
    }
};

TEST_F(Focus, FirstCommandFocusesAnEndWithoutActivating) {
    struct Case {
        C command;
        const char* expected;
    };
    // The first focusable node is "play", as the container and the label before it take no focus;
    // the last is the slider. Next and Previous both enter at the last one.
    const Case cases[] = {{C::Down, "menu/play"},  {C::Right, "menu/play"},   {C::Activate, "menu/play"},
                          {C::First, "menu/play"}, {C::Up, "menu/vol"},       {C::Left, "menu/vol"},
                          {C::Next, "menu/vol"},   {C::Previous, "menu/vol"}, {C::Last, "menu/vol"}};
    for (const Case& c : cases) {
        // Without the reset the second command would already move from a focused node instead of
        // making the first focus.
        system.focused_node.reset();
        frame({c.command});
        EXPECT_EQ(system.focused_node, c.expected) << static_cast<int>(c.command);
    }
    // Checked once for all nine commands: Activate did not press "play", and Left, landing on the
    // slider, did not step it.
    EXPECT_TRUE(events.empty());
}

TEST_F(Focus, MovesSkipDisabledNodesAndNeverWrap) {
    frame({C::Down});
    // From "play" the first Down reaches "opts" and the second passes over "off" to the slider.
    frame({C::Down, C::Down});
    EXPECT_EQ(system.focused_node, "menu/vol");  // the disabled button is not focusable
    frame({C::Down});
    EXPECT_EQ(system.focused_node, "menu/vol");
    // Two steps lead back to "play"; the third finds nothing above and leaves the focus there.
    frame({C::Up, C::Up, C::Up});
    EXPECT_EQ(system.focused_node, "menu/play");
}

TEST_F(Focus, PointerFocusAndLeaving) {
    frame({}, "menu/opts");
    EXPECT_EQ(system.focused_node, "menu/opts");
    frame({});  // the pointer left the node it focused
    EXPECT_FALSE(system.focused_node);
    frame({}, "menu/opts");
    // The hovered node is the same as in the frame before, so the pointer has not entered anything
    // and the key decides.
    frame({C::Up}, "menu/opts");  // resting on the node does not take the focus back
    EXPECT_EQ(system.focused_node, "menu/play");
    // The pointer leaves "opts", but the focus has moved on to "play" by key, so leaving takes
    // nothing away.
    frame({});
    EXPECT_EQ(system.focused_node, "menu/play");
}

TEST_F(Focus, ActivateRunsButtonsAndWindowCommands) {
    // In one frame Down gives the first focus to "play" and Activate then presses it, which shows
    // that activation needs a focus from before the command, not from before the frame.
    frame({C::Down, C::Activate});
    EXPECT_EQ(events, (UiEvents{{E::Action{"menu", "game:play"}}}));
    // Down moves on to "opts", whose action "ui:open:options" is carried out on the system and
    // sends no event, so the count stays at 1.
    frame({C::Down, C::Activate});
    EXPECT_EQ(events.size(), 1u);  // the window command opened the window instead
    EXPECT_EQ(system.open_windows, (std::vector<std::string>{"menu", "options"}));
}

TEST_F(Focus, SliderSteps) {
    // Step 0: a twentieth of the range; at max, Right sends nothing once the model holds it.
    system.focused_node = "menu/vol";
    // The range is 0 to 1, so a twentieth is 0.05, and one step down from the laid-out fraction of
    // 1 gives 0.95.
    frame({C::Left});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FLOAT_EQ(static_cast<float>(events[0].as<E::NumberSet>()->value), 0.95f);
    // Stands for the application storing a value. One step right of 1 is clamped back to 1, which
    // equals the held value, so there is nothing to send.
    model_set(model, "vol", UiValue::number(1));
    frame({C::Right});
    EXPECT_EQ(events.size(), 1u);
    // A slider uses up Left and Right even at its end; the focus does not move on.
    EXPECT_EQ(system.focused_node, "menu/vol");
}

TEST_F(Focus, ScopeFollowsTheTopWindowAndRemembers) {
    frame({C::Down, C::Down});
    ASSERT_EQ(system.focused_node, "menu/opts");
    // Only the laid-out list changes, which is enough to move the scope to "options".
    windows.push_back(focus_window("options", {make_node("ok", LayoutWidget::Button{}, {0, 0, 50, 20})}));
    frame({});
    // A scope entered for the first time starts without a focus, rather than on its first node;
    // the next Down makes it.
    EXPECT_FALSE(system.focused_node);
    frame({C::Down});
    EXPECT_EQ(system.focused_node, "options/ok");
    // With "options" gone the scope falls back to "menu", and its remembered node gets the focus
    // again without a command.
    windows.pop_back();
    frame({});
    EXPECT_EQ(system.focused_node, "menu/opts");
    // The memory is kept per window and stores the bare node key, without the window part of the
    // address.
    EXPECT_EQ(system.focus_memory.at("options"), "ok");
    // A window with nothing focusable never holds the scope.
    windows.push_back(focus_window("help", {make_node("t", LayoutWidget::Text{}, {0, 0, 50, 20})}));
    frame({});
    // "help" is on top but holds a label only, so the scope stays with "menu" and its focus is not
    // lost.
    EXPECT_EQ(system.focused_node, "menu/opts");
}

TEST_F(Focus, FocusRequests) {
    windows.push_back(focus_window("options", {make_node("ok", LayoutWidget::Button{}, {0, 0, 50, 20})}));
    // Requests tell open from closed windows, so the name list has to include "options"; "help" is
    // left out on purpose to serve as the closed one.
    system.open_windows.emplace_back("options");
    struct Case {
        const char* request;
        bool soft;
        std::optional<std::string> focused;
        bool pending;
        const char* diagnostic;
    };
    // A request ends in one of three ways. It is met, it is dropped (with a diagnostic if the
    // window is covered or the node does not exist, silently if the address has no slash), or it
    // stays pending. Only a closed window or a soft request for a node that does not exist yet
    // waits.
    const Case cases[] = {
        {"options/ok", false, "options/ok", false, nullptr},
        {"menu/play", false, std::nullopt, false, "focus request 'menu/play': window 'menu' is covered"},
        {"options/gone", false, std::nullopt, false, "focus request 'options/gone': node 'gone' does not exist"},
        {"options/gone", true, std::nullopt, true, nullptr},
        {"help/x", false, std::nullopt, true, nullptr},  // not open: waits
        {"no-slash", false, std::nullopt, false, nullptr},
    };
    for (const Case& c : cases) {
        // Each case starts unfocused with an empty diagnostic set, and assigning the request
        // overwrites one the previous case left pending.
        system.focused_node.reset();
        system.ui_diagnostics.clear();
        system.focus_request = c.request;
        system.focus_request_soft = c.soft;
        frame({});
        EXPECT_EQ(system.focused_node, c.focused) << c.request;
        EXPECT_EQ(system.focus_request.has_value(), c.pending) << c.request;
        EXPECT_EQ(system.ui_diagnostics, c.diagnostic ? TextSet{c.diagnostic} : TextSet{}) << c.request;
    }
    // A soft request yields once something is focused.
    system.focused_node = "options/ok";
    // The same soft request that stayed pending in the table, now with "ok" focused.
    system.focus_request = "options/gone";
    system.focus_request_soft = true;
    frame({});
    EXPECT_FALSE(system.focus_request);
    // A disabled node, and an enabled text input, which keys never reach but requests do.
    windows.back().layout.nodes.push_back(make_node("off", LayoutWidget::Button{.enabled = false}, {0, 30, 50, 20}));
    windows.back().layout.nodes.push_back(
        make_node("name", LayoutWidget::TextInput{.max_chars = 8, .value_path = "name"}, {0, 60, 50, 20}));
    system.focus_request = "options/off";
    system.focus_request_soft = false;
    frame({});
    // The set was last cleared in the final round of the loop, so equality also shows that the
    // soft request which yielded left no message.
    EXPECT_EQ(system.ui_diagnostics, (TextSet{"focus request 'options/off': node 'off' is hidden or disabled"}));
    model_set(model, "name", UiValue::text("Ada"));
    system.focus_request = "options/name";
    // The request is handled before the commands: it opens the edit first, so the Up of the same
    // frame finds a field being edited.
    frame({C::Up});
    EXPECT_EQ(system.focused_node, "options/name");
    ASSERT_TRUE(system.text_edit);
    EXPECT_EQ(system.text_edit->text, "Ada");
    // Editing starts from the model's text with the caret behind its last character: 3 for "Ada".
    EXPECT_EQ(system.text_edit->caret, 3u);  // and the Up went to the field, not the focus
    // The field being edited keeps the focus in the frames after, though it is not focusable.
    frame({});
    EXPECT_EQ(system.focused_node, "options/name");
    // Ends the edit by hand. A text input can hold the focus only while it is edited, so the next
    // frame drops it.
    system.text_edit.reset();
    frame({});
    EXPECT_FALSE(system.focused_node);
}

TEST_F(Focus, TabBarSelectsAndFocusesAtOnce) {
    windows[0].layout.nodes = {
        make_node("t.0", LayoutWidget::Tab{.value_path = "tab", .tab_id = "a"}, {0, 0, 40, 20}),
        make_node("t.1", LayoutWidget::Tab{.value_path = "tab", .tab_id = "b"}, {50, 0, 40, 20}),
        make_node("t.2", LayoutWidget::Tab{.value_path = "tab", .tab_id = "c"}, {100, 0, 40, 20}),
        make_node("go", LayoutWidget::Button{}, {0, 40, 40, 20})};
    system.focused_node = "menu/t.2";
    // On the last tab Right has no further tab: it neither wraps to "a" nor leaves the bar for
    // "go".
    frame({C::Right});
    EXPECT_TRUE(events.empty());
    frame({C::First});
    EXPECT_EQ(events, (UiEvents{{E::TabSelected{"menu", "tab", "a"}}}));
    // The selection and the focus move in the same frame, with no Activate needed.
    EXPECT_EQ(system.focused_node, "menu/t.0");
    frame({C::Down});  // across the bar: the general rule
    EXPECT_EQ(system.focused_node, "menu/go");
}

TEST_F(Focus, TreeRowsCollapseThenGoToTheParent) {
    // Builds one row whose expansion is bound to "open." plus its index, so the path in an event
    // tells which row was toggled: row 1 sends "open.1".
    const auto row = [](std::string key, std::uint64_t index, std::uint64_t depth, bool children, bool expanded,
                        float y) {
        return make_node(std::move(key),
                         LayoutWidget::TreeRow{.has_children = children,
                                               .expanded = expanded,
                                               .index = index,
                                               .depth = depth,
                                               .expanded_path = "open." + std::to_string(index),
                                               .tree = "tree"},
                         {0, y, 100, 20});
    };
    // A chain of three: r0 at depth 0 holds r1 at depth 1, which holds the leaf r2. The parent and
    // first child below follow from these depths and the row order.
    windows[0].layout.nodes = {row("r0", 0, 0, true, true, 0), row("r1", 1, 1, true, true, 20),
                               row("r2", 2, 2, false, false, 40)};
    system.focused_node = "menu/r1";
    // On an expanded row Left only asks for the collapse; the focus stays on r1.
    frame({C::Left});
    EXPECT_EQ(events, (UiEvents{{E::Toggled{false, "menu", "open.1"}}}));
    // The event changes nothing in the nodes, so the test enters the collapsed state itself, as a
    // new layout would.
    windows[0].layout.nodes[1].widget.as<LayoutWidget::TreeRow>()->expanded = false;
    frame({C::Left});
    EXPECT_EQ(system.focused_node, "menu/r0");
    frame({C::Right});  // expanded: to its first child
    EXPECT_EQ(system.focused_node, "menu/r1");
    // r1 is still marked as collapsed with children, so Right asks to expand it instead of moving.
    frame({C::Right});
    EXPECT_EQ(events.back(), (UiEvent{E::Toggled{true, "menu", "open.1"}}));
}

TEST_F(Focus, VirtualRowsBeyondTheLaidOutRange) {
    // The key is the container's key plus the row index, and the position follows the index too:
    // row 3 lies at y = 60.
    const auto table_row = [](std::uint64_t index) {
        return make_node("body." + std::to_string(index),
                         LayoutWidget::TableRow{.index = index, .container = "body", .selected_path = "sel"},
                         {0, 20.0f * static_cast<float>(index), 100, 20});
    };
    // Of ten rows only 2 and 3 get a node: `last` = 4 is exclusive. The keys of the others can
    // still be focused.
    windows[0].layout.nodes = {
        make_node("body", LayoutWidget::Scroll{.virtual_rows = VirtualRows{.count = 10, .first = 2, .last = 4}},
                  {0, 0, 100, 100}),
        table_row(2), table_row(3)};
    system.focused_node = "menu/body.3";
    // Row 4 has no node, yet it exists by the count of 10. The focus takes its key, and the scroll
    // request asks the container to bring it into view.
    frame({C::Down});
    EXPECT_EQ(system.focused_node, "menu/body.4");
    EXPECT_EQ(system.scroll_requests.at("menu/body"), "body.4");
    frame({C::Down});  // still not laid out: moves along the container's rows
    EXPECT_EQ(system.focused_node, "menu/body.5");
    system.focused_node = "menu/body.2";
    // The same at the upper end: row 1 lies before `first`.
    frame({C::Up});
    EXPECT_EQ(system.focused_node, "menu/body.1");
    system.focused_node = "menu/body.2";
    frame({C::Activate});
    EXPECT_EQ(events, (UiEvents{{E::IndexSelected{2, "menu", "sel"}}}));
    EXPECT_EQ(system.scroll_requests.at("menu/body"), "body.2");  // kept in view
}

TEST_F(Focus, KeysAndRequestsKeepTheFocusedNodeInItsScrollArea) {
    // A scroll area 60 high over three buttons, inside another that also holds a fourth;
    // a fifth outside both.
    windows[0].layout.nodes = {make_node("outer", LayoutWidget::Scroll{.end = 6}, {0, 0, 100, 200}),
                               make_node("inner", LayoutWidget::Scroll{.end = 5}, {0, 0, 100, 60}),
                               make_node("a", LayoutWidget::Button{.action = "a"}, {0, 0, 100, 20}),
                               make_node("b", LayoutWidget::Button{.action = "b"}, {0, 40, 100, 20}),
                               make_node("c", LayoutWidget::Button{.action = "c"}, {0, 80, 100, 20}),
                               make_node("d", LayoutWidget::Button{.action = "d"}, {0, 120, 100, 20}),
                               make_node("e", LayoutWidget::Button{.action = "e"}, {0, 300, 100, 20})};
    // `end` is an exclusive node index: "inner" (5) covers nodes 2 to 4, the buttons a to c, and
    // "outer" (6) reaches to d at index 5. Button c lies at y 80 to 100, below the inner area's
    // 60.
    system.focused_node = "menu/b";
    frame({C::Down});
    EXPECT_EQ(system.focused_node, "menu/c");
    // Only the innermost scroll area around the node gets a request; "outer" holds c as well and
    // gets none.
    EXPECT_EQ(system.scroll_requests, (std::map<std::string, std::string, std::less<>>{{"menu/inner", "c"}}));
    // The pointer moving the focus scrolls nothing; a focus request does.
    system.scroll_requests.clear();
    frame({}, "menu/d");
    EXPECT_TRUE(system.scroll_requests.empty());
    system.focus_request = "menu/a";
    frame({});
    // Button a already lies inside the visible 60 units, but the request is recorded all the same.
    EXPECT_EQ(system.scroll_requests, (std::map<std::string, std::string, std::less<>>{{"menu/inner", "a"}}));
    system.scroll_requests.clear();
    system.focused_node = "menu/d";
    // Button e lies outside both areas, so the focus moves without any scroll request.
    frame({C::Down});
    EXPECT_EQ(system.focused_node, "menu/e");
    EXPECT_TRUE(system.scroll_requests.empty());
}

TEST_F(Focus, SplitterStepsEightUnitsWithinItsBounds) {
    // A row splitter 208 long with a handle 8 wide: avail 200, positions 20..=150.
    windows[0].layout.nodes = {make_node("h",
                                         LayoutWidget::SplitterHandle{.direction = quillon_ui::def::Direction::Row,
                                                                      .min_first = 20,
                                                                      .min_second = 50,
                                                                      .value_path = "split",
                                                                      .parent_length = 208},
                                         {100, 0, 8, 100})};
    system.focused_node = "menu/h";
    struct Case {
        double held;
        C command;
        std::optional<double> sent;
    };
    // Steps of 8 are cut at the bounds: 145 + 8 = 153 becomes 150, 24 - 8 = 16 becomes 20. At 150
    // Right changes nothing and sends nothing. Up runs across a row splitter and is no step at
    // all.
    const Case cases[] = {{100, C::Right, 108},          {100, C::Left, 92}, {145, C::Right, 150},
                          {150, C::Right, std::nullopt}, {24, C::Left, 20},  {100, C::Up, std::nullopt}};
    for (const Case& c : cases) {
        events.clear();
        // The step starts from the position in the model; the handle's own rectangle stays at x =
        // 100 in every case.
        model_set(model, "split", UiValue::number(c.held));
        frame({c.command});
        if (c.sent) {
            EXPECT_EQ(events, (UiEvents{{E::NumberSet{*c.sent, "menu", "split"}}})) << c.held;
        } else {
            EXPECT_TRUE(events.empty()) << c.held;
        }
        system.focused_node = "menu/h";  // Up moves the focus by the general rule
    }
}

TEST_F(Focus, ColumnSortAlternates) {
    windows[0].layout.nodes = {
        make_node("h.0", LayoutWidget::TableHeaderCell{.sortable = true, .items_path = "rows", .column_id = "name"},
                  {0, 0, 50, 20}),
        make_node("h.1", LayoutWidget::TableHeaderCell{.sortable = true, .items_path = "rows", .column_id = "size"},
                  {50, 0, 50, 20})};
    system.focused_node = "menu/h.0";
    // All in one frame, with no new layout or model value in between: the first Activate asks for
    // ascending, the second for descending. After Right the "size" column starts at ascending
    // again, not at the next turn of "name".
    frame({C::Activate, C::Activate, C::Right, C::Activate});
    EXPECT_EQ(events, (UiEvents{{E::SortRequested{true, "menu", "rows", "name"}},
                                {E::SortRequested{false, "menu", "rows", "name"}},
                                {E::SortRequested{true, "menu", "rows", "size"}}}));
}

}  // namespace
