// Drag gestures: the resize grip and move, min sizes, slider and splitter drags, tab
// reordering by the centres passed, and the held numeric button's repeat timing.
#include "system/drag.hpp"

#include "input/input_fixture.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace quillon_ui::system;
using namespace quillon_ui::system::drag;
using namespace quillon_ui::system::input::testing;
using input::UiPointer;
using layout::LayoutWidget;
using quillon_ui::model::model_set;
using quillon_ui::model::UiModel;
using quillon_ui::model::UiValue;
using E = UiEvent;

/// A pointer at (x, y), its button held unless told otherwise.
UiPointer drag_pointer(float x, float y, bool button = true) {
    return {.present = true, .x = x, .y = y, .button = button};
}

// The system carries a gesture from one call to the next, in fields such as window_drag and
// drag_target. Every test gets fresh objects, so no gesture leaks into the next one.
struct Drags : ::testing::Test {
    UiSystem system;
    UiModel model;
    UiEvents events;
};

TEST_F(Drags, GripResizesAndTheRestMoves) {
    system.window_defs["w"].def = {.movable = true, .resizable = true, .min_size = {80, 40}};
    // A starting offset other than zero shows that a later move adds to it and does not replace
    // it.
    system.window_geometry["w"].dx = 5;
    // The window's right edge is at 300 and its bottom edge at 200. The grip is measured from that
    // corner.
    const input::OpenWindow window = make_window("w", {100, 100, 200, 100}, {});
    start_window_drag(system, window, drag_pointer(287, 187));  // 13 units from both edges
    ASSERT_TRUE(system.window_drag);
    EXPECT_TRUE(system.window_drag->resizing);
    update_window_drag(system, drag_pointer(100, 300), true);
    // The pointer went 187 left and 113 down. The width would be 200 - 187 = 13 and is held at the
    // minimum of 80, while the height grows to 213.
    EXPECT_EQ(system.window_geometry["w"].size, (std::array<float, 2>{80, 213}));
    update_window_drag(system, drag_pointer(100, 300, false), false);
    EXPECT_FALSE(system.window_drag);

    start_window_drag(system, window, drag_pointer(285, 185));  // 15 units away: a move
    ASSERT_TRUE(system.window_drag);
    EXPECT_FALSE(system.window_drag->resizing);
    update_window_drag(system, drag_pointer(-500, 185), true);
    // The pointer went from 285 to -500, which is -785, added to the offset of 5 the window
    // already had.
    EXPECT_EQ(system.window_geometry["w"].dx, 5 - 785);

    // Outside the grip a press can only mean a move, so with moving turned off no drag starts.
    system.window_defs["w"].def.movable = false;
    start_window_drag(system, window, drag_pointer(285, 185));
    EXPECT_FALSE(system.window_drag);
}

// Pressing chooses the target, and later calls turn the pointer's x into a value. At 40 of 100
// units the range 0 to 10 gives 4, which is 1.6 steps of 2.5 and rounds to two steps, or 5.
TEST_F(Drags, SliderSnapsToItsStepAndSendsOnlyChanges) {
    const std::vector<input::OpenWindow> windows{make_window(
        "w", {0, 0, 200, 100},
        {make_node("s", LayoutWidget::Slider{.min = 0, .max = 10, .step = 2.5f, .value_path = "v"}, {0, 0, 100, 20})})};
    press_drag_targets(system, windows, "w/s", drag_pointer(40, 5));
    EXPECT_EQ(system.drag_target, "w/s");
    drag_value(system, windows, drag_pointer(40, 5), model, events);  // 4 snaps to 5
    // The test stores 5 itself, as applying the first event would. The next position, 4.5, also
    // snaps to 5 and so has nothing new to send.
    model_set(model, "v", UiValue::number(5));
    drag_value(system, windows, drag_pointer(45, 5), model, events);   // still 5
    drag_value(system, windows, drag_pointer(500, 5), model, events);  // past the end: 10
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (E{E::NumberSet{5.0, "w", "v"}}));
    EXPECT_EQ(events[1], (E{E::NumberSet{10.0, "w", "v"}}));
    // The button is up here, so this call ends the drag and clears the target.
    drag_value(system, windows, drag_pointer(0, 5, false), model, events);
    EXPECT_FALSE(system.drag_target);
}

TEST_F(Drags, SplitterStaysInsideItsRoom) {
    // A row splitter over x 0..300 with a 10-unit handle: 290 units of room.
    LayoutWidget::SplitterHandle handle{.direction = quillon_ui::def::Direction::Row,
                                        .fraction = true,
                                        .min_first = 20,
                                        .min_second = 30,
                                        .value_path = "split",
                                        .parent_start = 0,
                                        .parent_length = 300};
    std::vector<input::OpenWindow> windows{
        make_window("w", {0, 0, 300, 100}, {make_node("h", handle, {100, 0, 10, 100})})};
    // The target is set by hand, without a press.
    system.drag_target = "w/h";
    // The centre of the handle follows the pointer, so 150 puts the start of the handle at 145. At
    // -50 the first pane is held at its minimum of 20, and at 400 the second pane keeps its 30,
    // which leaves 290 - 30 = 260. Each is sent as a share of the 290.
    for (float x : {-50.0f, 150.0f, 400.0f}) drag_value(system, windows, drag_pointer(x, 5), model, events);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_NEAR(events[0].as<E::NumberSet>()->value, 20.0 / 290.0, 1e-6);
    EXPECT_NEAR(events[1].as<E::NumberSet>()->value, 145.0 / 290.0, 1e-6);
    EXPECT_NEAR(events[2].as<E::NumberSet>()->value, 260.0 / 290.0, 1e-6);
    // More minimum than room: the first pane keeps its minimum.
    events.clear();
    // With fraction off the event carries plain units, so the 500 below is a length and not a
    // share.
    handle.fraction = false;
    handle.min_first = 500;
    // The window has its own copy of the handle, so the edited one must be put back for the change
    // to count.
    windows[0].layout.nodes[0].widget.data = handle;
    drag_value(system, windows, drag_pointer(0, 5), model, events);
    EXPECT_EQ(events.at(0).as<E::NumberSet>()->value, 500.0);
}

// The tab centres are at 25, 75 and 125. Dropping "a" at 130 passes those of "b" and "c", so its
// new index is 2. The tab of the other group is centred at 325 and is not reached.
TEST_F(Drags, TabDroppedPastTwoCentresMovesTwoPlaces) {
    const auto tab = [](const char* id) {
        return LayoutWidget::Tab{.value_path = "tab", .order_path = "order", .tab_id = id};
    };
    const std::vector<input::OpenWindow> windows{make_window(
        "w", {0, 0, 400, 100},
        {make_node("t.tab.0", tab("a"), {0, 0, 50, 20}), make_node("t.tab.1", tab("b"), {50, 0, 50, 20}),
         make_node("t.tab.2", tab("c"), {100, 0, 50, 20}), make_node("u.tab.0", tab("x"), {300, 0, 50, 20})})};
    press_drag_targets(system, windows, "w/t.tab.0", drag_pointer(10, 5));
    ASSERT_TRUE(system.press_origin);
    // Set by hand here. A successful drop must clear it, as checked below.
    system.pressed_node = "w/t.tab.0";
    ASSERT_TRUE(drop_reordered_tab(system, windows, *system.press_origin, drag_pointer(130, 5), events));
    EXPECT_EQ(events.at(0), (E{E::ItemMoved{2, "w", "order", "a"}}));
    EXPECT_FALSE(system.pressed_node);
    // The node pressed may have disappeared before the release. The drop is then refused and no
    // item moves.
    EXPECT_FALSE(drop_reordered_tab(system, windows, {"w/gone", 0, 0}, drag_pointer(130, 5), events));
}

// A press sends one step at once and starts the repeat state. Holding then adds steps after a
// delay, and they depend on the time passed rather than on the number of frames.
TEST_F(Drags, HeldPlusButtonRepeatsAfterTheDelay) {
    const std::vector<input::OpenWindow> windows{
        make_window("w", {0, 0, 400, 100},
                    {make_node("n", LayoutWidget::NumericField{.min = 0, .max = 100, .step = 1, .value_path = "n"},
                               {0, 0, 100, 20})})};
    const auto& node = windows[0].layout.nodes[0];
    // The field is 100 wide with a button at each end: 95 hits the plus, 3 hits the minus, and 50
    // is the text between them.
    ASSERT_TRUE(press_numeric_button(system, "w", node, drag_pointer(95, 5), false, model, events));
    EXPECT_FALSE(press_numeric_button(system, "w", node, drag_pointer(50, 5), false, model, events));  // the text area
    system.pressed_node = "w/n";
    // 36 frames of 1/60 s make 0.6 s. That covers the repeats near 0.45 s and 0.53 s and ends
    // before another would be due about 0.08 s later.
    for (int frame = 0; frame < 36; ++frame) repeat_numeric(system, windows, true, 1.0f / 60.0f, false, model, events);
    EXPECT_EQ(events.size(), 3u);  // the press, then about 0.45 s and 0.53 s
    EXPECT_EQ(numeric_hover(windows, "w/n", drag_pointer(3, 5)), (NumericButtonHover{"w/n", false}));
    EXPECT_EQ(numeric_hover(windows, "w/n", drag_pointer(50, 5)), std::nullopt);
    // A frame of endless length does not hang; the button coming up ends the repeat.
    repeat_numeric(system, windows, true, std::numeric_limits<float>::infinity(), false, model, events);
    repeat_numeric(system, windows, true, 1e9f, false, model, events);
    // The two huge frames together add no more than the cap for a single frame. Without a cap, 1e9
    // seconds at this rate would queue billions of events.
    EXPECT_EQ(events.size(), 3u + MAX_REPEATS_PER_FRAME);
    repeat_numeric(system, windows, false, 1.0f, false, model, events);
    EXPECT_FALSE(system.repeat_state);
}

}  // namespace
