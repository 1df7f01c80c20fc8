// The checks made before an event is queued, and the coalescing of pointer moves.
#include "quillon_input/state/event.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace quillon_input::state;
using quillon_input::mapping::Key;

TEST(InputEvent, ChecksRefuseOrClampByKind) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // An empty out means the event is refused. Non-finite numbers are refused, but finite excess
    // is treated by kind: a pointer at 1e13 is dropped, while a wheel step of 2e6 is cut to 1e6, a
    // pinch of 5000 to 1000 and an axis of -7 to -1. Touch positions of 1e30 pass unchanged. For
    // text, 0x10FFFF is the last Unicode code point, 0x110000 lies just past it and 0xD800 is a
    // surrogate.
    const struct {
        InputEvent in;
        std::optional<InputEvent> out;
    } cases[] = {
        {PointerMoved{1e12f, -1e12f}, PointerMoved{1e12f, -1e12f}},
        {PointerMoved{1e13f, 0}, std::nullopt},
        {PointerMoved{0, nan}, std::nullopt},
        {PointerMoved{-inf, 0}, std::nullopt},
        {WheelScrolled{2e6f, 1}, WheelScrolled{1e6f, 1}},
        {WheelScrolled{-3e7f, -2e6f}, WheelScrolled{-1e6f, -1e6f}},
        {WheelScrolled{inf, 0}, std::nullopt},
        {PanGestureInput{5, -9e9f}, PanGestureInput{5, -1e6f}},
        {PanGestureInput{nan, 0}, std::nullopt},
        {PinchGestureInput{5000}, PinchGestureInput{1000}},
        {PinchGestureInput{-0.25f}, PinchGestureInput{-0.25f}},
        {PinchGestureInput{inf}, std::nullopt},
        {GamepadAxisInput{GamepadAxis::LeftZ, 1, 1.5f}, GamepadAxisInput{GamepadAxis::LeftZ, 1, 1.0f}},
        {GamepadAxisInput{GamepadAxis::LeftZ, 1, -7}, GamepadAxisInput{GamepadAxis::LeftZ, 1, -1.0f}},
        {GamepadAxisInput{GamepadAxis::LeftZ, 1, nan}, std::nullopt},
        {TextEntered{U'\U0010FFFF'}, TextEntered{U'\U0010FFFF'}},
        {TextEntered{0xD800}, std::nullopt},
        {TextEntered{0x110000}, std::nullopt},
        {TouchInput{TouchPhase::Moved, 3, 1e30f, -1e30f}, TouchInput{TouchPhase::Moved, 3, 1e30f, -1e30f}},
        {KeyInput{Key::Space, true}, KeyInput{Key::Space, true}},
    };
    for (const auto& c : cases) EXPECT_EQ(checked_event(c.in), c.out) << "kind " << c.in.index();
}

TEST(InputEvent, ConsecutivePointerMovesShareOneQueuedEvent) {
    EventQueue queue;
    // Each move replaces the one at the end of the queue, so only the newest position remains.
    queue_event(queue, PointerMoved{1, 1});
    queue_event(queue, PointerMoved{2, 2});
    queue_event(queue, PointerMoved{3, 3});
    EXPECT_EQ(queue, (EventQueue{PointerMoved{3, 3}}));
    queue_event(queue, KeyInput{Key::KeyA, true});
    queue_event(queue, PointerMoved{4, 4});
    queue_event(queue, PointerLeft{});
    queue_event(queue, PointerMoved{5, 5});
    // Merging looks only at the last queued event. The key press and the leave event each separate
    // two moves, so the move to 3,3 stays ahead of the key press and the order of events is
    // preserved.
    EXPECT_EQ(queue, (EventQueue{PointerMoved{3, 3}, KeyInput{Key::KeyA, true}, PointerMoved{4, 4}, PointerLeft{},
                                 PointerMoved{5, 5}}));
}

}  // namespace
