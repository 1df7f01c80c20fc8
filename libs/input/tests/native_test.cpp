// The window-side input record: the two-finger measurement, the viewport transform and
// the focus step.
#include "quillon_input/native.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace quillon_input::native;
using quillon_input::state::EventQueue;
using quillon_input::state::FocusChanged;
using quillon_input::state::Input;
using quillon_input::state::Vec2;

// The result holds the midpoint and the distance: (0,0) and (3,4) give centre (1.5, 2) and the
// 3-4-5 length 5. The touch ids need not be consecutive. Any count other than two gives no
// measurement.
TEST(TwoTouchGesture, MeasuresExactlyTwoPoints) {
    EXPECT_EQ(two_touch_gesture({{7, {0, 0}}, {2, {3, 4}}}), (TwoTouchGesture{1.5, 2.0, 5.0}));
    EXPECT_EQ(two_touch_gesture({}), std::nullopt);
    EXPECT_EQ(two_touch_gesture({{1, {0, 0}}}), std::nullopt);
    EXPECT_EQ(two_touch_gesture({{1, {0, 0}}, {2, {1, 1}}, {3, {2, 2}}}), std::nullopt);
    // The points lie exactly the largest double apart, which still fits. Squaring either
    // coordinate would give infinity, so a plain root of summed squares fails here.
    const double big = std::numeric_limits<double>::max() / 2;
    const auto far = two_touch_gesture({{1, {big, 0}}, {2, {-big, 0}}});
    ASSERT_TRUE(far.has_value());
    EXPECT_EQ(far->distance, 2 * big);  // no intermediate overflow
}

TEST(Viewport, MapsWindowPositionsOntoTheSurface) {
    const Viewport viewport{100, 20, 2};
    // The offset comes off before the division by the scale: (300 - 100) / 2 = 100 and (220 - 20)
    // / 2 = 100.
    EXPECT_EQ(viewport.to_surface(300, 220), (Vec2{100, 100}));
    EXPECT_EQ(Viewport{}.to_surface(3, 4), (Vec2{3, 4}));
}

TEST(WindowFocusChanged, LosingFocusForgetsTouchesAndTellsTheInput) {
    NativeInput native;
    native.touches = {{1, {2, 3}}};
    Input input;
    window_focus_changed(native, false, input);
    EXPECT_FALSE(native.focused);
    EXPECT_TRUE(native.touches.empty());
    window_focus_changed(native, true, input);
    EXPECT_TRUE(native.focused);
    // Both queues receive each focus change, in call order.
    EXPECT_EQ(input.fixed_events(), (EventQueue{FocusChanged{false}, FocusChanged{true}}));
    EXPECT_EQ(input.frame_events(), input.fixed_events());
}

}  // namespace
