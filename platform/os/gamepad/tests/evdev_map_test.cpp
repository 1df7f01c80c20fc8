// From a device's capabilities and raw events to the library's vocabulary.
#include "evdev_map.hpp"

#include <linux/input-event-codes.h>

#include <gtest/gtest.h>

namespace {

using namespace quillon_gamepad;

// A pad without keys for its second triggers or its d-pad, so both must come from axes. The ranges
// mix signed and zero-based ones, with and without a flat, and `KEY_A` and `ABS_MISC` are there as
// codes that have no gamepad name.
DeviceInfo pad_with_triggers_as_axes() {
    DeviceInfo info;
    info.name = "test pad";
    info.keys = {BTN_SOUTH, BTN_EAST,   BTN_C,     BTN_NORTH, BTN_WEST, BTN_TL,
                 BTN_TR,    BTN_SELECT, BTN_START, BTN_MODE,  KEY_A};
    info.axes = {
        {ABS_X, {-32768, 32767, 4096}}, {ABS_Y, {-32768, 32767, 4096}}, {ABS_RX, {0, 255, 0}},   {ABS_Z, {0, 1023, 0}},
        {ABS_RZ, {0, 1023, 64}},        {ABS_HAT0X, {-1, 1, 0}},        {ABS_HAT0Y, {-1, 1, 0}}, {ABS_MISC, {0, 10, 0}},
    };
    return info;
}

TEST(EvdevMap, GamepadsAreToldByTheirButtons) {
    DeviceInfo keyboard;
    keyboard.keys = {KEY_A, KEY_SPACE};
    EXPECT_FALSE(is_gamepad(keyboard));
    EXPECT_TRUE(is_gamepad(pad_with_triggers_as_axes()));
    DeviceInfo joystick;
    joystick.keys = {BTN_TRIGGER, BTN_THUMB};
    EXPECT_FALSE(is_gamepad(joystick));
    // The same buttons were refused a moment ago; adding a stick axis alone turns the answer.
    joystick.axes = {{ABS_X, {0, 1023, 0}}};
    EXPECT_TRUE(is_gamepad(joystick));
}

// The last two cases are real key codes outside the gamepad layout: a joystick's trigger and a
// keyboard key both give `Unknown`.
TEST(EvdevMap, ButtonsMapByName) {
    const std::pair<std::uint16_t, Button> cases[] = {
        {BTN_SOUTH, Button::South},       {BTN_C, Button::C},
        {BTN_NORTH, Button::North},       {BTN_TL, Button::LeftTrigger},
        {BTN_TL2, Button::LeftTrigger2},  {BTN_TR, Button::RightTrigger},
        {BTN_THUMBR, Button::RightThumb}, {BTN_DPAD_LEFT, Button::DPadLeft},
        {BTN_TRIGGER, Button::Unknown},   {KEY_A, Button::Unknown},
    };
    for (const auto& [code, button] : cases) EXPECT_EQ(button_of_key(code), button) << code;
}

// A signed range keeps raw 0 at exactly 0, although the middle of -32768 to 32767 is -0.5, and
// 16384 is divided by the maximum. The zero-based stick `ABS_RX` spreads over -1 to 1, while the
// trigger `ABS_Z` runs from 0 to 1 and a reading of 2000 beyond its maximum stops at 1. The kernel
// counts downwards as positive, hence the flipped signs for `ABS_Y` and `ABS_HAT0Y`.
TEST(EvdevMap, AxesNormaliseWithUpAndRightPositive) {
    const DeviceMapping mapping(pad_with_triggers_as_axes());
    const struct {
        std::uint16_t code;
        std::int32_t value;
        float expected;
    } cases[] = {
        {ABS_X, 0, 0.0f},      {ABS_X, 32767, 1.0f},  {ABS_X, -32768, -1.0f}, {ABS_X, 16384, 16384.0f / 32767},
        {ABS_Y, 32767, -1.0f}, {ABS_Y, -32768, 1.0f}, {ABS_RX, 255, 1.0f},    {ABS_RX, 0, -1.0f},
        {ABS_Z, 0, 0.0f},      {ABS_Z, 1023, 1.0f},   {ABS_Z, 2000, 1.0f},    {ABS_HAT0X, -1, -1.0f},
        {ABS_HAT0Y, -1, 1.0f}, {ABS_HAT0Y, 1, -1.0f}, {ABS_HAT0X, 0, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(mapping.normalise(c.code, c.value), c.expected) << c.code << " " << c.value;
    EXPECT_EQ(mapping.axis_of(ABS_RX), Axis::RightStickX);
    EXPECT_EQ(mapping.axis_of(ABS_Z), Axis::LeftZ);
    EXPECT_EQ(mapping.axis_of(ABS_HAT0Y), Axis::DPadY);
    EXPECT_EQ(mapping.axis_of(ABS_MISC), Axis::Unknown);
}

TEST(EvdevMap, TheLayoutComesFromTheCapabilities) {
    const PadLayout layout = DeviceMapping(pad_with_triggers_as_axes()).layout();
    EXPECT_TRUE(layout.is_digital(Button::C));
    EXPECT_FALSE(layout.is_digital(Button::LeftTrigger2));
    EXPECT_FALSE(layout.has_dpad_buttons());
    // A stick's flat is measured against half its range, 65535 / 2 = 32767.5, because it lies
    // around the centre; a trigger's is measured against the full range of 1023.
    EXPECT_NEAR(*layout.thresholds[index_of(Axis::LeftStickX)], 4096.0 / 32767.5, 1e-6);
    EXPECT_NEAR(*layout.thresholds[index_of(Axis::RightZ)], 64.0 / 1023.0, 1e-6);
    EXPECT_EQ(layout.thresholds[index_of(Axis::RightStickX)], std::nullopt);  // no flat reported
    EXPECT_EQ(layout.thresholds[index_of(Axis::DPadX)], std::nullopt);
    EXPECT_EQ(layout.analog_source[index_of(Button::LeftTrigger2)], Axis::LeftZ);
    EXPECT_EQ(layout.analog_source[index_of(Button::RightTrigger2)], Axis::RightZ);

    // With a key for the left trigger, the button no longer follows the axis, which would
    // otherwise report it twice. A single d-pad key is enough for the d-pad to count as buttons.
    DeviceInfo digital = pad_with_triggers_as_axes();
    digital.keys.insert({BTN_TL2, BTN_DPAD_UP});
    const PadLayout with_keys = DeviceMapping(digital).layout();
    EXPECT_EQ(with_keys.analog_source[index_of(Button::LeftTrigger2)], std::nullopt);
    EXPECT_TRUE(with_keys.has_dpad_buttons());
}

// The brake takes the left trigger's place as there is no `ABS_Z`. The gas axis does not, since
// `ABS_RZ` already fills the right one and two codes would drive the same axis.
TEST(EvdevMap, PedalAxesStandInForMissingTriggers) {
    DeviceInfo info;
    info.keys = {BTN_SOUTH};
    info.axes = {{ABS_BRAKE, {0, 1023, 0}}, {ABS_GAS, {0, 1023, 0}}, {ABS_RZ, {0, 255, 0}}};
    const DeviceMapping mapping(info);
    EXPECT_EQ(mapping.axis_of(ABS_BRAKE), Axis::LeftZ);
    EXPECT_EQ(mapping.axis_of(ABS_GAS), Axis::Unknown);  // the pad has a right trigger axis of its own
}

// A press or release comes with its value, but the kernel's repeat, value 2, gives a single event
// because the button's value stays at 1. An unnamed key is still reported, as `Unknown`, while an
// event of another type gives nothing.
TEST(EvdevMap, RawEventsTranslate) {
    const DeviceMapping mapping(pad_with_triggers_as_axes());
    // Copied into a vector so that a whole result can be compared, order included, with one
    // expectation.
    const auto list = [](const Filtered& f) { return std::vector<EventKind>(f.begin(), f.end()); };
    EXPECT_EQ(list(mapping.translate(EV_KEY, BTN_C, 1)),
              (std::vector<EventKind>{ButtonPressed{Button::C}, ButtonChanged{Button::C, 1.0f}}));
    EXPECT_EQ(list(mapping.translate(EV_KEY, BTN_C, 0)),
              (std::vector<EventKind>{ButtonReleased{Button::C}, ButtonChanged{Button::C, 0.0f}}));
    EXPECT_EQ(list(mapping.translate(EV_KEY, BTN_C, 2)), (std::vector<EventKind>{ButtonRepeated{Button::C}}));
    EXPECT_EQ(list(mapping.translate(EV_KEY, KEY_A, 1)),
              (std::vector<EventKind>{ButtonPressed{Button::Unknown}, ButtonChanged{Button::Unknown, 1.0f}}));
    EXPECT_EQ(list(mapping.translate(EV_ABS, ABS_Y, -32768)),
              (std::vector<EventKind>{AxisChanged{Axis::LeftStickY, 1.0f}}));
    EXPECT_TRUE(mapping.translate(EV_MSC, MSC_SCAN, 7).empty());
}

}  // namespace
