// Input to an open overlay: closing on Escape and outside presses, select keys, rows and
// the wheel, the date picker's cursor bounds, month buttons, typed times and day picks, and
// the colour picker's keys, hex typing, drags and swatches.
#include "system/overlay/input.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_ui::system;
using namespace quillon_ui::system::overlay;
using input::EditKey;
using input::NavCommand;
using input::UiKeyboardInput;
using input::UiPointer;
using E = UiEvent;

// The tests feed keys and pointer states to the overlay input handler one frame at a time and
// check the overlay state, the events sent and whether the overlay is still open. Each open_
// helper sets up two halves that must agree: the record, with the rects the pointer is tested
// against, and system.overlay, with the state the handler changes. Since frame() works out presses
// and releases from the previous frame's button, a click takes two calls, one with the button down
// and one with it up. The held button carries over between overlays opened in the same test.
struct Overlays : ::testing::Test {
    UiSystem system;
    UiEvents events;
    OverlayRecord record{.key = "f", .window = "w", .panel = {0, 0, 200, 200}};
    bool was_down = false;

    // Pressed and released are true only in the frame where the button changes. A call without a
    // pointer counts as button up, so after a held frame it produces a release.
    void frame(UiKeyboardInput keys, UiPointer pointer = {}) {
        const bool pressed = pointer.button && !was_down;
        const bool released = !pointer.button && was_down;
        was_down = pointer.button;
        handle_overlay_input(system, record, pointer, pressed, released, keys, events);
    }
    static UiPointer at(float x, float y, bool button = false, float wheel = 0) {
        return {.present = true, .x = x, .y = y, .wheel = wheel, .button = button};
    }
    // All three rows, 'a' to 'c', get rects 20 high whatever rows_shown is; that number only sets
    // how many count as visible when the list scrolls.
    void open_select(std::uint64_t rows_shown) {
        SelectOverlay list{.visible_rows = rows_shown};
        for (int i = 0; i < 3; ++i) {
            list.rows.push_back({.value = std::string(1, static_cast<char>('a' + i)),
                                 .rect = Rect{0, 20.0f * static_cast<float>(i), 200, 20}});
        }
        record.content = list;
        system.overlay = OverlayState{"w/f", "choice", SelectOverlayState{}};
    }
    // Valid only while a select is open: std::get throws for another kind of state, and an empty
    // overlay must not be dereferenced. The same holds for date() and colour().
    SelectOverlayState& select() { return std::get<SelectOverlayState>(system.overlay->state); }
    // The four buttons start at x 0, 40, 80 and 120, each 30 wide. The single day cell is 14 May
    // 2024, and both time fields have rects even when the state has no time.
    void open_date(DateOverlayState state) {
        DateOverlay date;
        for (std::size_t i = 0; i < 4; ++i) date.buttons[i].rect = {40.0f * static_cast<float>(i), 0, 30, 20};
        date.days.push_back({.rect = {0, 40, 20, 20}, .date = {2024, 5, 14}});
        date.hour = DateOverlayPart{.rect = {0, 100, 40, 20}};
        date.minute = DateOverlayPart{.rect = {50, 100, 40, 20}};
        record.content = date;
        system.overlay = OverlayState{"w/f", "when", state};
    }
    DateOverlayState& date() { return std::get<DateOverlayState>(system.overlay->state); }
    // The pad is 100 by 100 from the origin, so a pointer position reads directly as hundredths of
    // saturation and of value from the top.
    void open_colour(ColorOverlayState state) {
        ColorOverlay colour{.pad = {0, 0, 100, 100}, .hue = {0, 110, 100, 10}, .hex_field = {0, 130, 100, 20}};
        colour.swatches.push_back({.hex = "#FF0000", .rect = {110, 0, 20, 20}, .color = 0xFF0000FFu});
        record.content = colour;
        system.overlay = OverlayState{"w/f", "tint", state};
    }
    ColorOverlayState& colour() { return std::get<ColorOverlayState>(system.overlay->state); }
};

TEST_F(Overlays, EscapeAndOutsidePressesClose) {
    // Escape closes the picker at once even with a hex text half typed; it does not merely end the
    // edit.
    open_colour({.focused = COLOR_HEX, .hex = "#12"});
    frame({.edit_keys = {EditKey::Escape}});
    EXPECT_FALSE(system.overlay);
    open_select(2);
    // The press alone closes the list, without waiting for the release.
    frame({}, at(500, 500, true));
    EXPECT_FALSE(system.overlay);
    EXPECT_TRUE(events.empty());
}

TEST_F(Overlays, SelectKeysKeepTheHighlightInView) {
    open_select(2);
    frame({.commands = {NavCommand::Down, NavCommand::Down, NavCommand::Down}});
    // The third Down stops at the last row, index 2, instead of wrapping. With two rows visible
    // the first shown becomes 2 - 2 + 1 = 1.
    EXPECT_EQ(select().highlighted, 2u);
    EXPECT_EQ(select().first, 1u);
    frame({.commands = {NavCommand::First}});
    EXPECT_EQ(select().first, 0u);
    frame({}, at(100, 250, false, -5));  // the wheel outside the panel does nothing
    // Five steps of the wheel are clamped to the furthest scroll, 3 rows - 2 visible = 1.
    frame({}, at(100, 150, false, -5));
    EXPECT_EQ(select().first, 1u);
    // Commands of one frame run in order, so Activate picks the row that Last has just
    // highlighted.
    frame({.commands = {NavCommand::Last, NavCommand::Activate}});
    EXPECT_FALSE(system.overlay);
    EXPECT_EQ(events, (UiEvents{E{E::TextSet{"w", "choice", "c"}}}));
}

TEST_F(Overlays, SelectChoosesOnlyTheRowPressedAndReleasedOn) {
    open_select(3);
    frame({}, at(10, 5, true));
    // Pressed on 'a' and released on 'b': the list closes, but no value is sent.
    frame({}, at(10, 25, false));
    EXPECT_FALSE(system.overlay);
    EXPECT_TRUE(events.empty());
    open_select(3);
    frame({}, at(10, 25, true));
    EXPECT_EQ(select().highlighted, 1u);
    frame({}, at(10, 25, false));
    EXPECT_EQ(events, (UiEvents{E{E::TextSet{"w", "choice", "b"}}}));
    // An empty list showing no rows survives keys.
    record.content = SelectOverlay{};
    system.overlay = OverlayState{"w/f", "choice", SelectOverlayState{}};
    // With no rows there is no last index to go to, so the highlight has to stay at 0 rather than
    // run below it.
    frame({.commands = {NavCommand::Down, NavCommand::Last, NavCommand::Up}});
    EXPECT_EQ(select().highlighted, 0u);
}

TEST_F(Overlays, DateCursorStaysInsideTheYears) {
    open_date({.year = 0, .month = 1, .cursor = {0, 1, 1}});
    // Both the day step and the week step would leave year 0, so the cursor stays where it is.
    frame({.commands = {NavCommand::Left, NavCommand::Up}});
    EXPECT_EQ(date().cursor, (DateValue{0, 1, 1}));
    open_date({.year = 9999, .month = 12, .cursor = {9999, 12, 31}});
    frame({.commands = {NavCommand::Right}});
    EXPECT_EQ(date().cursor, (DateValue{9999, 12, 31}));
    frame({.commands = {NavCommand::Up}});
    // Up goes back a week, from the 31st to the 24th, which is still possible at the upper bound.
    EXPECT_EQ(date().cursor, (DateValue{9999, 12, 24}));
    open_date({.year = 2024, .month = 3, .cursor = {2024, 3, 1}});
    frame({.commands = {NavCommand::Left}});
    // Stepping back from 1 March in a leap year gives 29 February, and the shown month follows the
    // cursor.
    EXPECT_EQ(date().cursor, (DateValue{2024, 2, 29}));
    EXPECT_EQ(date().month, 2u);
}

TEST_F(Overlays, DateButtonsMoveTheShownMonth) {
    open_date({.year = 2024, .month = 2, .cursor = {2024, 2, 29}});
    frame({}, at(130, 5, true));  // next year
    frame({}, at(130, 5, false));
    EXPECT_EQ(date().year, 2025);
    EXPECT_EQ(date().month, 2u);
    // 2025 has no 29 February, so the cursor's day is cut to the month's last.
    EXPECT_EQ(date().cursor, (DateValue{2025, 2, 28}));
    frame({}, at(10, 5, true));  // pressed on previous year, released on next month: nothing
    frame({}, at(90, 5, false));
    EXPECT_EQ(date().year, 2025);
    frame({}, at(90, 5, true));
    frame({}, at(90, 5, false));
    EXPECT_EQ(date().month, 3u);
    // The release forgets the pressed target, so a later release cannot match an old press.
    EXPECT_EQ(date().pressed_kind, TARGET_NONE);
}

TEST_F(Overlays, TypedTimes) {
    open_date({.year = 2024, .month = 5, .cursor = {2024, 5, 14}, .hour = 10, .minute = 30, .with_time = true});
    frame({.edit_keys = {EditKey::Tab}});
    EXPECT_EQ(date().focused, DATE_HOUR);
    // The typed text is handled before the edit keys, so Enter confirms the 7 from the same frame.
    frame({.typed = "7", .edit_keys = {EditKey::Enter}});
    EXPECT_EQ(date().hour, 7u);
    EXPECT_FALSE(date().digits);
    frame({}, at(10, 105, true));  // press on the hour field: digits again
    frame({}, at(10, 105, false));
    frame({.typed = "0"});
    frame({.typed = "9"});
    EXPECT_EQ(date().hour, 9u);
    // The second digit completes 09 and the buffer starts over. An empty text means the field is
    // still being typed into, whereas no text at all, as after Enter, means it is not.
    EXPECT_EQ(date().digits, "");
    frame({.edit_keys = {EditKey::Tab}});
    frame({.typed = "99"});
    // 99 is no valid minute: the digits stay on show, but the stored 30 is kept.
    EXPECT_EQ(date().minute, 30u);
    EXPECT_EQ(date().digits, "99");
    EXPECT_TRUE(overlay_takes_text(system));
    frame({.commands = {NavCommand::Down}});  // the minute wraps
    frame({.edit_keys = {EditKey::Backspace, EditKey::Backspace}});
    // Down took the minute from 30 to 29, and erasing digits does not alter the stored number.
    EXPECT_EQ(date().minute, 29u);
    // Focus goes round from the grid to the hour, the minute and back to the grid, where typed
    // text is no longer wanted.
    frame({.commands = {NavCommand::Next}});
    EXPECT_EQ(date().focused, DATE_GRID);
    EXPECT_FALSE(overlay_takes_text(system));
    EXPECT_TRUE(events.empty());
}

TEST_F(Overlays, DaysArePickedByClickOrActivate) {
    open_date({.year = 2024, .month = 5, .cursor = {2024, 5, 14}, .hour = 9, .minute = 5, .with_time = true});
    frame({}, at(5, 45, true));
    frame({}, at(5, 45, false));
    EXPECT_FALSE(system.overlay);
    EXPECT_EQ(events, (UiEvents{E{E::TextSet{"w", "when", "2024-05-14T09:05"}}}));
    open_date({.year = 2024, .month = 5, .cursor = {2024, 5, 14}});
    // Activate picks the cursor's date, here the 15th, although the record holds a cell for the
    // 14th alone. Without a time the value ends after the day.
    frame({.commands = {NavCommand::Right, NavCommand::Activate}});
    EXPECT_EQ(events.back(), (E{E::TextSet{"w", "when", "2024-05-15"}}));
}

TEST_F(Overlays, ColourKeysWrapClampAndAlwaysSend) {
    open_colour({.hue = 358, .saturation = 1, .value = 1, .focused = COLOR_HUE});
    frame({.commands = {NavCommand::Up}});
    // A step is 3 degrees: 358 + 3 = 361 wraps to 1, and the Down that follows gives 1 - 3 = -2,
    // which wraps to 358.
    EXPECT_NEAR(colour().hue, 1.0f, 1e-4f);
    frame({.commands = {NavCommand::Down}});
    EXPECT_NEAR(colour().hue, 358.0f, 1e-4f);
    frame({.edit_keys = {EditKey::Tab}, .shift = true});
    EXPECT_EQ(colour().focused, COLOR_PAD);
    frame({.commands = {NavCommand::Up}});  // value stays 1 and the colour still goes out
    EXPECT_EQ(colour().value, 1.0f);
    ASSERT_EQ(events.size(), 3u);
    // At hue 358 with full saturation and value, red is 255 and blue is 2/60 of 255, about 8.5,
    // written as 08.
    EXPECT_EQ(events[2], (E{E::TextSet{"w", "tint", "#FF0008"}}));
}

TEST_F(Overlays, HexTyping) {
    open_colour({.focused = COLOR_HEX});
    // Focus alone does not start an edit; Activate opens the hex text for typing.
    frame({.commands = {NavCommand::Activate}});
    frame({.typed = "#abc123z4"});
    EXPECT_EQ(colour().hex, "#ABC123");  // 'z' ignored, the eighth character too
    EXPECT_TRUE(overlay_takes_text(system));
    frame({.edit_keys = {EditKey::Enter}});
    EXPECT_FALSE(colour().hex);
    EXPECT_EQ(events, (UiEvents{E{E::TextSet{"w", "tint", "#ABC123"}}}));
    frame({}, at(10, 135, true));  // a press on the hex field edits it again
    // The button is still held here, so this frame brings neither a new press nor a release
    // alongside the typed text.
    frame({.typed = "#12", .edit_keys = {EditKey::Enter}}, at(10, 135, true));
    EXPECT_TRUE(system.ui_diagnostics.contains("color picker hex '#12' does not match the expected format"));
    // An incomplete hex text is reported and not sent, so the count stays at the one event from
    // before.
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(Overlays, DragsAndSwatches) {
    open_colour({.hue = 0, .saturation = 0, .value = 0});
    // x 50 of 100 gives saturation 0.5. Value falls from top to bottom, so y 25 gives 1 - 0.25 =
    // 0.75.
    frame({}, at(50, 25, true));  // the pad: saturation 0.5, value 0.75 at once
    EXPECT_EQ(colour().saturation, 0.5f);
    EXPECT_EQ(colour().value, 0.75f);
    frame({}, at(50, 25, true));  // no change, nothing sent
    frame({}, at(50, 25, false));
    EXPECT_EQ(events.size(), 1u);
    frame({}, at(115, 5, true));
    frame({}, at(115, 5, false));
    EXPECT_EQ(events.back(), (E{E::TextSet{"w", "tint", "#FF0000"}}));
    EXPECT_FALSE(colour().pressed_swatch);
    // Unlike a select row or a day, choosing a swatch leaves the picker open.
    EXPECT_TRUE(system.overlay);
}

}  // namespace
