// The filter chain and the d-pad filter, as functions and over recorded event sequences.
#include "quillon_gamepad/filter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace quillon_gamepad;

// A pad's filters with its state kept as a user of the library keeps it.
struct Recorder {
    // Left at its defaults it has no dead zones, no digital buttons and no analog sources; each
    // test fills in what it needs.
    PadLayout layout;
    PadState state;
    RawAxes raw;
    FilterSettings settings;

    // The chain's and the d-pad filter's output for one raw event, each output applied to the state.
    std::vector<EventKind> feed(const EventKind& event) {
        std::vector<EventKind> out;
        for (const EventKind& filtered : filter_event(event, state, layout, raw, settings)) {
            for (const EventKind& kind : filter_dpad(filtered, state, layout)) {
                // Applied before the next output is filtered, since both filters tell repeats and
                // held buttons from the state. The frame is fixed at 0 because no test here looks
                // at the stamps.
                state.update(kind, 0);
                out.push_back(kind);
            }
        }
        return out;
    }
};

void expect_events(const std::vector<EventKind>& got, const std::vector<EventKind>& expected, int step) {
    // A fatal assertion leaves only this helper, which is enough to keep the loop from indexing
    // past the shorter list.
    ASSERT_EQ(got.size(), expected.size()) << "step " << step;
    for (std::size_t i = 0; i < got.size(); ++i) {
        // The kinds must agree before the values are compared, because `std::get` throws on a
        // different alternative.
        ASSERT_EQ(got[i].index(), expected[i].index()) << "step " << step << " event " << i;
        if (const auto* axis = std::get_if<AxisChanged>(&got[i])) {
            const auto& want = std::get<AxisChanged>(expected[i]);
            EXPECT_EQ(axis->axis, want.axis) << "step " << step;
            // Rescaled values are rarely exact in binary, so the sequences can state them to about
            // five decimals.
            EXPECT_NEAR(axis->value, want.value, 1e-4) << "step " << step;
        } else if (const auto* value = std::get_if<ButtonChanged>(&got[i])) {
            const auto& want = std::get<ButtonChanged>(expected[i]);
            EXPECT_EQ(value->button, want.button) << "step " << step;
            EXPECT_NEAR(value->value, want.value, 1e-4) << "step " << step;
        } else {
            EXPECT_EQ(got[i], expected[i]) << "step " << step << " event " << i;
        }
    }
}

// One raw event and the full list of what must come out of it, in order; an empty list means the
// event is swallowed.
struct Step {
    EventKind in;
    std::vector<EventKind> out;
};

// The steps share one pad, so each expectation depends on the state left by those before it, and
// the step number in a failure tells where the sequence first went astray.
void run(Recorder& pad, const std::vector<Step>& steps) {
    int step = 0;
    for (const Step& s : steps) expect_events(pad.feed(s.in), s.out, step++);
}

// The third case is the exception: a change of 0.005 is below the minimum but ends at zero, so it
// is kept. The last one moves away from zero by 0.004 and is dropped.
TEST(GamepadFilters, SmallChangesAreDroppedExceptToZero) {
    EXPECT_TRUE(is_small_change(0.505f, 0.5f, 0.01f));
    EXPECT_FALSE(is_small_change(0.52f, 0.5f, 0.01f));
    EXPECT_FALSE(is_small_change(0.0f, 0.005f, 0.01f));
    EXPECT_TRUE(is_small_change(-0.004f, 0.0f, 0.01f));
}

TEST(GamepadFilters, DeadZonesRescaleFromTheirEdge) {
    const auto [x0, y0] = radial_dead_zone(0.1f, 0.1f, 0.2f);
    EXPECT_EQ(x0, 0.0f);
    EXPECT_EQ(y0, 0.0f);
    const auto [x1, y1] = radial_dead_zone(0.3f, 0.4f, 0.25f);  // m = 0.5: scaled by (0.25 / 0.75) / 0.5
    EXPECT_NEAR(x1, 0.2f, 1e-6);
    EXPECT_NEAR(y1, 0.26667f, 1e-5);
    const auto [x2, y2] = radial_dead_zone(0.9f, 0.9f, 0.2f);  // beyond the rim m is capped at 1: no scaling
    EXPECT_FLOAT_EQ(x2, 0.9f);
    EXPECT_FLOAT_EQ(y2, 0.9f);
    // A value right on the threshold still counts as inside, so the output starts from 0 with no
    // jump at the edge.
    EXPECT_EQ(axial_dead_zone(0.1f, 0.1f), 0.0f);
    // Just past a third of the remaining way: (0.5 - 0.25) / (1 - 0.25) = 0.3333.
    EXPECT_NEAR(axial_dead_zone(0.5f, 0.25f), 0.33333f, 1e-5);
    EXPECT_NEAR(axial_dead_zone(-1.0f, 0.25f), -1.0f, 1e-6);
}

// Which side a value falls on depends on the button's present state: 0.74 does not press a
// released button, and 0.66 does not release a pressed one.
TEST(GamepadFilters, AnalogButtonsPressAtThreeQuartersAndReleaseBelowTwoThirds) {
    const FilterSettings settings;
    EXPECT_EQ(threshold_crossing(0.74f, false, settings), std::nullopt);
    EXPECT_EQ(threshold_crossing(0.75f, false, settings), true);
    EXPECT_EQ(threshold_crossing(0.9f, true, settings), std::nullopt);
    EXPECT_EQ(threshold_crossing(0.66f, true, settings), std::nullopt);
    EXPECT_EQ(threshold_crossing(0.65f, true, settings), false);
}

// At 0.6 the output is (0.6 - 0.2) / 0.8 = 0.5. The step to 0.605 is dropped, yet it still counts
// as the X position when Y moves: the magnitude of (0.605, -0.8) is just over 1, so Y passes
// unscaled. X at 0.05 then has magnitude 0.8016 with Y and a factor of 0.938, giving 0.0469. The
// final X of 0 yields nothing, as the state was already zeroed along with Y.
TEST(GamepadFilters, ARecordedStickSequence) {
    Recorder pad;
    pad.layout.thresholds[index_of(Axis::LeftStickX)] = 0.2f;
    pad.layout.thresholds[index_of(Axis::LeftStickY)] = 0.2f;
    run(pad, {
                 {AxisChanged{Axis::LeftStickX, 0.005f}, {}},  // too small a change
                 {AxisChanged{Axis::LeftStickX, 0.1f}, {}},    // inside the dead zone
                 {AxisChanged{Axis::LeftStickX, 0.6f}, {AxisChanged{Axis::LeftStickX, 0.5f}}},
                 {AxisChanged{Axis::LeftStickX, 0.605f}, {}},
                 {AxisChanged{Axis::LeftStickY, -0.8f}, {AxisChanged{Axis::LeftStickY, -0.8f}}},  // m capped at 1
                 {AxisChanged{Axis::LeftStickX, 0.05f}, {AxisChanged{Axis::LeftStickX, 0.04690f}}},
                 // Back inside the zone: the partner is zeroed too.
                 {AxisChanged{Axis::LeftStickY, 0.0f},
                  {AxisChanged{Axis::LeftStickY, 0.0f}, AxisChanged{Axis::LeftStickX, 0.0f}}},
                 {AxisChanged{Axis::LeftStickX, 0.0f}, {}},
             });
}

// Without a threshold only the test for small changes applies: 0.055 is too close to 0.05, while
// the return to 0 passes. An `Unknown` axis skips even that test and comes out as it went in.
TEST(GamepadFilters, AxesWithoutAThresholdPassUnchanged) {
    Recorder pad;
    run(pad, {
                 {AxisChanged{Axis::RightStickX, 0.05f}, {AxisChanged{Axis::RightStickX, 0.05f}}},
                 {AxisChanged{Axis::RightStickX, 0.055f}, {}},
                 {AxisChanged{Axis::RightStickX, 0.0f}, {AxisChanged{Axis::RightStickX, 0.0f}}},
                 {AxisChanged{Axis::Unknown, 0.3f}, {AxisChanged{Axis::Unknown, 0.3f}}},
             });
}

TEST(GamepadFilters, ARecordedAnalogTriggerSequence) {
    Recorder pad;
    pad.layout.thresholds[index_of(Axis::LeftZ)] = 0.1f;
    pad.layout.analog_source[index_of(Button::LeftTrigger2)] = Axis::LeftZ;
    const Button lt2 = Button::LeftTrigger2;
    run(pad, {
                 {AxisChanged{Axis::LeftZ, 0.5f}, {AxisChanged{Axis::LeftZ, 0.44444f}, ButtonChanged{lt2, 0.44444f}}},
                 {AxisChanged{Axis::LeftZ, 0.9f},
                  {AxisChanged{Axis::LeftZ, 0.88889f}, ButtonChanged{lt2, 0.88889f}, ButtonPressed{lt2}}},
                 {AxisChanged{Axis::LeftZ, 0.7f}, {AxisChanged{Axis::LeftZ, 0.66667f}, ButtonChanged{lt2, 0.66667f}}},
                 {AxisChanged{Axis::LeftZ, 0.6f},
                  {AxisChanged{Axis::LeftZ, 0.55556f}, ButtonChanged{lt2, 0.55556f}, ButtonReleased{lt2}}},
                 {AxisChanged{Axis::LeftZ, 0.603f}, {}},
                 {AxisChanged{Axis::LeftZ, 0.0f}, {AxisChanged{Axis::LeftZ, 0.0f}, ButtonChanged{lt2, 0.0f}}},
             });
}

// Only values are compared with the state. Presses and repeats pass without a check, and so does
// `Dropped`, which belongs to no button.
TEST(GamepadFilters, DigitalButtonsPassAndRepeatedValuesAreDropped) {
    Recorder pad;
    pad.layout.digital_buttons = 1u << index_of(Button::South);
    run(pad, {
                 {ButtonPressed{Button::South}, {ButtonPressed{Button::South}}},
                 {ButtonChanged{Button::South, 1.0f}, {ButtonChanged{Button::South, 1.0f}}},
                 {ButtonChanged{Button::South, 1.0f}, {}},
                 {ButtonRepeated{Button::South}, {ButtonRepeated{Button::South}}},
                 {Dropped{}, {Dropped{}}},
             });
}

// The second identical position is caught by the last one passed in `RawAxes`, as the state never
// receives the axis itself. The two axes are independent: centring X releases left while up stays
// held until Y reverses.
TEST(GamepadFilters, DPadAxesBecomeButtonsOnPadsWithoutDPadButtons) {
    Recorder pad;
    run(pad,
        {
            {AxisChanged{Axis::DPadX, 1.0f}, {ButtonPressed{Button::DPadRight}, ButtonChanged{Button::DPadRight, 1}}},
            {AxisChanged{Axis::DPadX, 1.0f}, {}},
            {AxisChanged{Axis::DPadX, -1.0f},
             {ButtonReleased{Button::DPadRight}, ButtonChanged{Button::DPadRight, 0}, ButtonPressed{Button::DPadLeft},
              ButtonChanged{Button::DPadLeft, 1}}},
            {AxisChanged{Axis::DPadY, 1.0f}, {ButtonPressed{Button::DPadUp}, ButtonChanged{Button::DPadUp, 1}}},
            {AxisChanged{Axis::DPadX, 0.0f}, {ButtonReleased{Button::DPadLeft}, ButtonChanged{Button::DPadLeft, 0}}},
            {AxisChanged{Axis::DPadY, -1.0f},
             {ButtonReleased{Button::DPadUp}, ButtonChanged{Button::DPadUp, 0}, ButtonPressed{Button::DPadDown},
              ButtonChanged{Button::DPadDown, 1}}},
        });
    EXPECT_TRUE(pad.state.is_pressed(Button::DPadDown));
    EXPECT_FALSE(pad.state.is_pressed(Button::DPadUp));

    Recorder buttons;
    // One d-pad button, even on the other axis, marks the pad as having its own, so the X axis is
    // passed on as an axis.
    buttons.layout.digital_buttons = 1u << index_of(Button::DPadUp);
    run(buttons, {{AxisChanged{Axis::DPadX, 1.0f}, {AxisChanged{Axis::DPadX, 1.0f}}}});
}

}  // namespace
