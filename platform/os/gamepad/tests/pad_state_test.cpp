// A pad's state follows the events its user applies, stamped with the frame of each change.
#include "quillon_gamepad/pad_state.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_gamepad;

TEST(PadState, FollowsButtonAndAxisEvents) {
    PadState pad;
    pad.update(ButtonPressed{Button::C}, 3);
    pad.update(ButtonChanged{Button::C, 1.0f}, 3);
    pad.update(AxisChanged{Axis::RightZ, 0.25f}, 4);
    pad.update(ButtonPressed{Button::C}, 9);  // no change: the stamp stays
    EXPECT_TRUE(pad.is_pressed(Button::C));
    EXPECT_EQ(pad.button(Button::C).changed_at, 3u);
    EXPECT_EQ(pad.button_value(Button::C), 1.0f);
    EXPECT_EQ(pad.axis(Axis::RightZ).value, 0.25f);
    EXPECT_EQ(pad.axis(Axis::RightZ).changed_at, 4u);
    pad.update(ButtonReleased{Button::C}, 5);
    EXPECT_FALSE(pad.is_pressed(Button::C));
    EXPECT_EQ(pad.button(Button::C).changed_at, 5u);
    EXPECT_EQ(pad.button_value(Button::C), 1.0f);  // the value changes with its own event
}

TEST(PadState, UnknownInputsAndOtherKindsChangeNothing) {
    PadState pad;
    for (const EventKind& event :
         {EventKind(ButtonPressed{Button::Unknown}), EventKind(AxisChanged{Axis::Unknown, 1}),
          EventKind(ButtonRepeated{Button::South}), EventKind(Connected{}), EventKind(Dropped{})}) {
        pad.update(event, 1);
    }
    EXPECT_FALSE(pad.is_pressed(Button::Unknown));
    EXPECT_FALSE(pad.is_pressed(Button::South));
    EXPECT_EQ(pad.axis_value(Axis::Unknown), 0.0f);
    EXPECT_EQ(pad.button(Button::South).changed_at, 0u);
}

}  // namespace
