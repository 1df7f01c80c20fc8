// Virtual sticks driven by touches and the pointer: dead zone, quantize and snap, release
// and spring-back, floating bases, one source at a time, and sticks that vanish.
#include "system/input/sticks.hpp"

#include "input_fixture.hpp"

#include <gtest/gtest.h>

#include <numbers>

namespace {

using namespace quillon_ui::system;
using namespace quillon_ui::system::input;
using namespace quillon_ui::system::input::testing;
using layout::LayoutWidget;
using Stick = LayoutWidget::VirtualStick;

// A stick of radius 50 centred at (100, 100).
struct Sticks : ::testing::Test {
    UiSystem system;
    std::vector<OpenWindow> windows;
    UiFrameOutput output;

    // Overwrites the caller's radius and value path, so a test passes just the behaviour it is
    // about. The node rect spans 50 to 150 on both axes, which puts the centre at (100, 100).
    // Window "pad" and node "s" form the state key "pad/s" used below.
    void with_stick(Stick stick) {
        stick.radius = 50;
        stick.value_path = "move";
        windows = {make_window("pad", {0, 0, 300, 300}, {make_node("s", stick, {50, 50, 100, 100})})};
        system.window_defs["pad"] = {};
    }
    // Runs one frame holding a single touch point. Events pile up in the shared output from call
    // to call, so a test can read a whole gesture at the end.
    void touch(std::uint64_t id, float x, float y, std::uint8_t phase, float dt = 0.016f) {
        const UiTouchPoint point{id, x, y, phase};
        touch_sticks(system, windows, 0, std::span(&point, 1), true, dt, output);
    }
    // Reads the collected events in order without clearing them. Any event other than a pair for
    // "pad" and "move" fails the test.
    std::vector<std::array<float, 2>> pairs() const {
        std::vector<std::array<float, 2>> sent;
        for (const UiEvent& event : output.events) {
            const auto* pair = event.as<UiEvent::PairSet>();
            EXPECT_NE(pair, nullptr);
            if (pair) {
                EXPECT_EQ(pair->window, "pad");
                EXPECT_EQ(pair->path, "move");
                sent.push_back({pair->x, pair->y});
            }
        }
        return sent;
    }
};

TEST_F(Sticks, DeadZoneScalesTheMagnitude) {
    with_stick({.deadzone = 0.2f});
    touch(1, 110, 100, TOUCH_BEGAN);  // 0.2 of the radius: inside the dead zone
    EXPECT_TRUE(output.events.empty());
    // 30 of 50 units is 0.6. The part past the dead zone is stretched back to the full range: (0.6
    // - 0.2) / (1 - 0.2) = 0.5.
    touch(1, 130, 100, TOUCH_MOVED);
    touch(1, 150, 100, TOUCH_MOVED);
    touch(1, 400, 100, TOUCH_MOVED);  // beyond the radius: still (1, 0)
    const auto sent = pairs();
    // Four touches give two events, because a value equal to the last one sent is not repeated:
    // the start inside the dead zone is still zero, and the last move is clamped to the same (1,
    // 0).
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NEAR(sent[0][0], 0.5f, 1e-6f);
    EXPECT_NEAR(sent[0][1], 0.0f, 1e-6f);
    EXPECT_NEAR(sent[1][0], 1.0f, 1e-6f);
    EXPECT_TRUE(output.pointer_over_ui);
}

TEST_F(Sticks, QuantizeAndSnap) {
    // The snap is an angle in radians, here a quarter turn, so 30 degrees lies nearer to 0 than to
    // 90. The magnitude 0.6 is 1.2 steps of 0.5 and rounds to one step.
    with_stick({.quantize = 0.5f, .snap = std::numbers::pi_v<float> / 2});
    // 30 units at 30 degrees: magnitude 0.6 becomes 0.5, the angle snaps to 0.
    touch(1, 100 + 30 * std::cos(0.5236f), 100 + 30 * std::sin(0.5236f), TOUCH_BEGAN);
    const auto sent = pairs();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NEAR(sent[0][0], 0.5f, 1e-6f);
    EXPECT_NEAR(sent[0][1], 0.0f, 1e-6f);
}

TEST_F(Sticks, ReleaseSendsZeroOnceAndTheKnobSpringsHome) {
    with_stick({.spring = 10.0f});
    touch(7, 100, 140, TOUCH_BEGAN);
    touch(7, 100, 140, TOUCH_ENDED);
    // The touch has already let go, so this second release must not add another zero.
    release_stick(system, "pad/s", output.events);
    const auto sent = pairs();
    ASSERT_EQ(sent.size(), 2u);
    // 40 units down over a radius of 50; y grows downwards and is sent without a sign change.
    EXPECT_NEAR(sent[0][1], 0.8f, 1e-6f);
    EXPECT_EQ(sent[1], (std::array<float, 2>{0, 0}));
    // The ending frame already sprang once: 40 × e^(−0.16).
    EXPECT_NEAR(system.stick_states.at("pad/s").offset[1], 40.0f * std::exp(-0.16f), 1e-3f);
    // Touch 99 never began, so these frames only let time pass. After 0.976 s in all, pure decay
    // would leave 40 × e^(−9.76), about 0.002 units; the exact zero expected next means a tiny
    // offset is set to home.
    for (int i = 0; i < 60; ++i) touch(99, 0, 0, TOUCH_MOVED);
    EXPECT_EQ(system.stick_states.at("pad/s").offset, (std::array<float, 2>{0, 0}));
    // A fresh output, so the flag tells of this frame alone, with no touches and the stick at
    // rest.
    UiFrameOutput idle;
    touch_sticks(system, windows, 0, {}, true, 0.016f, idle);
    EXPECT_FALSE(idle.pointer_over_ui);
}

TEST_F(Sticks, FloatingBaseIsTheGrabPointUntilTheKnobIsHome) {
    with_stick({.floating = true});
    system.animations_off = true;
    touch(1, 80, 120, TOUCH_BEGAN);
    EXPECT_TRUE(output.events.empty());  // the grab point is the centre: (0, 0)
    EXPECT_EQ(system.stick_states.at("pad/s").centre, (std::array<float, 2>{80, 120}));
    // 20 units right of the grab point gives (0.4, 0). Measured from the node's centre it would
    // also have a y part.
    touch(1, 100, 120, TOUCH_MOVED);
    touch(1, 100, 120, TOUCH_ENDED);  // animations off: home at once
    EXPECT_EQ(system.stick_states.at("pad/s").centre, (std::array<float, 2>{100, 100}));
    // One pair for the move and one zero for the release.
    EXPECT_EQ(pairs().size(), 2u);
}

TEST_F(Sticks, OneSourceAtATimeAndThePointerDrivesMouseSticks) {
    with_stick({.mouse = true});
    // A grab at the exact centre holds the stick while its value stays (0, 0), so neither this
    // touch nor its end sends anything.
    touch(1, 100, 100, TOUCH_BEGAN);
    touch(2, 120, 100, TOUCH_BEGAN);  // held by touch 1
    touch(2, 150, 100, TOUCH_MOVED);
    EXPECT_TRUE(output.events.empty());
    touch(1, 100, 100, TOUCH_ENDED);
    UiPointer pointer{.present = true, .x = 100, .y = 75, .button = true};
    // The two flags mark the press frame and the release frame; both are false while the button is
    // held. 25 units above the centre gives y = -25 / 50 = -0.5.
    pointer_sticks(system, windows, pointer, true, false, "pad/s", output.events);
    pointer.x = 125;
    pointer_sticks(system, windows, pointer, false, false, "pad/s", output.events);
    pointer_sticks(system, windows, pointer, false, true, "pad/s", output.events);
    const auto sent = pairs();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_NEAR(sent[0][1], -0.5f, 1e-6f);
    EXPECT_NEAR(sent[1][0], 0.5f, 1e-6f);
    EXPECT_EQ(sent[2], (std::array<float, 2>{0, 0}));
}

TEST_F(Sticks, VanishedOrDisabledSticksAreLetGoAndForgotten) {
    with_stick({});
    touch(1, 140, 100, TOUCH_BEGAN);
    // Changed in place while touch 1 still holds the stick, so the next frame has to end the hold
    // itself.
    windows[0].layout.nodes[0].widget.as<Stick>()->enabled = false;
    touch(1, 140, 100, TOUCH_MOVED);
    EXPECT_TRUE(system.stick_states.empty());
    const auto sent = pairs();
    // The grab sent (0.8, 0). Losing the stick sends the closing zero, so the bound value is not
    // left deflected.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], (std::array<float, 2>{0, 0}));
    // Touches that begin with windows not taking input start nothing but count as over the UI.
    windows[0].layout.nodes[0].widget.as<Stick>()->enabled = true;
    UiFrameOutput other;
    const UiTouchPoint point{3, 140, 100, TOUCH_BEGAN};
    touch_sticks(system, windows, 0, std::span(&point, 1), false, 0.016f, other);
    EXPECT_TRUE(system.stick_states.empty());
    EXPECT_TRUE(other.pointer_over_ui);
}

}  // namespace
