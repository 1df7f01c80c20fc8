// Window events into the game's input: keys with their text, pointer and wheel, buttons,
// touches with their two-finger gestures, and focus.
#include "window_input.hpp"

#include <quillon_base/math.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace in = quillon_input::state;
namespace w = quillon_window;
using quillon::runtime::engine_key;
using quillon::runtime::forward_window_input;
using quillon_input::mapping::Key;
using quillon_input::mapping::MouseButton;
using quillon_input::native::NativeInput;
using quillon_input::native::Viewport;

// The arguments do not follow the field order of KeyboardInput: text comes before repeat and
// synthetic here, but last in the struct. This lets most cases name only code, state and text.
// Each key built here has a code; the unidentified key in the table is written out by hand with
// std::nullopt.
w::KeyboardInput key(w::KeyCode code, bool pressed, std::string text = "", bool repeat = false,
                     bool synthetic = false) {
    return w::KeyboardInput{{code, 0}, pressed, repeat, synthetic, std::move(text)};
}

// One row of the table: the events are sent in order to a fresh input, and expected is the entire
// queue afterwards, so a surplus event fails a row as surely as a missing one.
struct Case {
    const char* name;
    std::vector<w::WindowEvent> events;
    in::EventQueue expected;
    // Without a viewport, window coordinates reach the game unscaled. With Viewport{20, 30, 3} the
    // offset is subtracted first and the scale divided out after: (980 - 20) / 3 = 320 and (570 -
    // 30) / 3 = 180.
    std::optional<Viewport> viewport = std::nullopt;
};

TEST(WindowInput, EventsBecomeRawInputInOrder) {
    // The pinch is the natural logarithm of the change in finger distance. Touches at x = 0 and
    // 100 become 0 and 200, so the ratio is 2 and the pinch log 2, while the midpoint goes from 50
    // to 100 and gives the pan of 50. The queues are compared with plain equality, so the expected
    // value comes from the engine's own float log.
    const float ln2 = quillon::math::log(2.0f);
    // Some rows pin rules that their names do not mention. Two cursor moves in a row leave one
    // PointerMoved with the later position. The viewport changes positions but not wheel amounts.
    // Fingers that start on the same spot have distance 0, so no ratio exists and only the pan
    // remains: the midpoint moves from 5 to 7, a pan of 2.
    const Case cases[] = {
        {"text comes before its key",
         {key(w::KeyCode::KeyA, true, "a"), key(w::KeyCode::KeyA, false)},
         {in::TextEntered{U'a'}, in::KeyInput{Key::KeyA, true}, in::KeyInput{Key::KeyA, false}}},
        {"one character per scalar",
         {key(w::KeyCode::KeyE, true, "é日")},
         {in::TextEntered{U'é'}, in::TextEntered{U'日'}, in::KeyInput{Key::KeyE, true}}},
        {"a repeat types again but is no key event",
         {key(w::KeyCode::KeyA, true, "a", true), key(w::KeyCode::KeyA, true, "a", true)},
         {in::TextEntered{U'a'}, in::TextEntered{U'a'}}},
        {"Backspace and Delete type their control characters, repeats too; Enter types nothing",
         {key(w::KeyCode::Backspace, true), key(w::KeyCode::Backspace, true, "", true), key(w::KeyCode::Delete, true),
          key(w::KeyCode::Enter, true), key(w::KeyCode::Backspace, false)},
         {in::TextEntered{U'\b'}, in::KeyInput{Key::Backspace, true}, in::TextEntered{U'\b'}, in::TextEntered{U'\x7f'},
          in::KeyInput{Key::Delete, true}, in::KeyInput{Key::Enter, true}, in::KeyInput{Key::Backspace, false}}},
        {"a synthetic key is nothing",
         {key(w::KeyCode::ShiftLeft, true, "", false, true), key(w::KeyCode::KeyQ, true, "q", false, true)},
         {}},
        {"keys past the portable set and unidentified keys push no key",
         {key(w::KeyCode::Lang1, true), key(w::KeyCode::MediaStop, false),
          w::KeyboardInput{{std::nullopt, 300}, true, false, false, "x"}},
         {in::TextEntered{U'x'}}},
        {"the release's text is not typed",
         {key(w::KeyCode::F3, true), key(w::KeyCode::F3, false, "z")},
         {in::KeyInput{Key::F3, true}, in::KeyInput{Key::F3, false}}},
        {"pointer, wheel and buttons",
         {w::CursorMoved{10.5, 20.25}, w::MouseWheel{0.0f, 3.0f}, w::MouseInput{{w::MouseButton::Kind::Left, 0}, true},
          w::MouseInput{{w::MouseButton::Kind::Back, 0}, false}, w::MouseInput{{w::MouseButton::Kind::Other, 9}, true},
          w::CursorLeft{}},
         {in::PointerMoved{10.5f, 20.25f}, in::WheelScrolled{0.0f, 3.0f},
          in::MouseButtonInput{true, MouseButton::left()}, in::MouseButtonInput{false, MouseButton::back()},
          in::MouseButtonInput{true, MouseButton::other(9)}, in::PointerLeft{}}},
        {"the pixel frame's mapping",  // 320x180 in 1000x600: scale 3, offsets (20, 30)
         {w::CursorMoved{20, 30}, w::CursorMoved{980, 570}, w::MouseWheel{1, 0}},
         {in::PointerMoved{320.0f, 180.0f}, in::WheelScrolled{1, 0}},
         Viewport{20, 30, 3}},
        {"two touches pan and pinch when one moves",
         {w::Touch{w::TouchPhase::Started, 1, 0, 0}, w::Touch{w::TouchPhase::Started, 2, 100, 0},
          w::Touch{w::TouchPhase::Moved, 2, 200, 0}},
         {in::TouchInput{in::TouchPhase::Started, 1, 0, 0}, in::TouchInput{in::TouchPhase::Started, 2, 100, 0},
          in::TouchInput{in::TouchPhase::Moved, 2, 200, 0}, in::PanGestureInput{50, 0}, in::PinchGestureInput{ln2}}},
        {"one touch makes no gesture, nor do three",
         {w::Touch{w::TouchPhase::Started, 1, 0, 0}, w::Touch{w::TouchPhase::Moved, 1, 5, 5},
          w::Touch{w::TouchPhase::Started, 2, 10, 0}, w::Touch{w::TouchPhase::Started, 3, 20, 0},
          w::Touch{w::TouchPhase::Moved, 3, 30, 0}, w::Touch{w::TouchPhase::Ended, 3, 30, 0}},
         {in::TouchInput{in::TouchPhase::Started, 1, 0, 0}, in::TouchInput{in::TouchPhase::Moved, 1, 5, 5},
          in::TouchInput{in::TouchPhase::Started, 2, 10, 0}, in::TouchInput{in::TouchPhase::Started, 3, 20, 0},
          in::TouchInput{in::TouchPhase::Moved, 3, 30, 0}, in::TouchInput{in::TouchPhase::Ended, 3, 30, 0}}},
        {"two touches on one spot pan without a pinch",
         {w::Touch{w::TouchPhase::Started, 1, 5, 5}, w::Touch{w::TouchPhase::Started, 2, 5, 5},
          w::Touch{w::TouchPhase::Moved, 2, 9, 5}},
         {in::TouchInput{in::TouchPhase::Started, 1, 5, 5}, in::TouchInput{in::TouchPhase::Started, 2, 5, 5},
          in::TouchInput{in::TouchPhase::Moved, 2, 9, 5}, in::PanGestureInput{2, 0}}},
        {"touches are mapped in double precision",
         {w::Touch{w::TouchPhase::Started, 4, 26, 36}},
         {in::TouchInput{in::TouchPhase::Started, 4, 2, 2}},
         Viewport{20, 30, 3}},
        {"a huge or infinite touch is dropped",
         {w::Touch{w::TouchPhase::Started, 1, 2e12, 0},
          w::Touch{w::TouchPhase::Started, 1, 0, std::numeric_limits<double>::infinity()},
          w::Touch{w::TouchPhase::Started, 1, std::nan(""), 0}},
         {}},
        {"events that mean no input",
         {w::CursorEntered{}, w::ImeCommit{"x"}, w::Resized{1, 2}, w::RedrawRequested{}, w::Occluded{true},
          w::ScaleFactorChanged{2.0}, w::CloseRequested{}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both objects are made anew for each case, because touches and focus are kept in
        // NativeInput between events and would leak into the next row.
        NativeInput native;
        native.viewport = c.viewport;
        in::Input input;
        for (const w::WindowEvent& e : c.events) forward_window_input(native, input, e);
        // Comparing the whole queue checks order as well as content, for example that text stands
        // before the key that typed it.
        EXPECT_EQ(input.frame_events(), c.expected);
    }
}

// The touch map holds the last known position of each finger, so these steps check that events
// without a valid start or position leave it untouched.
TEST(WindowInput, AMoveOfAnUnknownTouchLeavesTheMap) {
    NativeInput native;
    in::Input input;
    forward_window_input(native, input, w::Touch{w::TouchPhase::Started, 1, 0, 0});
    // Touch 9 never started. Its move must not add an entry, or a single finger would look like
    // two.
    forward_window_input(native, input, w::Touch{w::TouchPhase::Moved, 9, 50, 50});
    EXPECT_EQ(native.touches.size(), 1u);
    EXPECT_EQ(native.touches.at(1), (quillon_input::native::TouchPosition{0, 0}));
    // A start with an unusable position is dropped before it reaches the map, even for a known id,
    // so finger 1 keeps its earlier position.
    forward_window_input(native, input, w::Touch{w::TouchPhase::Started, 1, 2e12, 0});
    EXPECT_EQ(native.touches.at(1), (quillon_input::native::TouchPosition{0, 0}));
    // Cancelling removes the entry, so no finger that is gone stays in the map.
    forward_window_input(native, input, w::Touch{w::TouchPhase::Cancelled, 1, 0, 0});
    EXPECT_TRUE(native.touches.empty());
}

TEST(WindowInput, OnlyFocusChangesPassWhileUnfocused) {
    NativeInput native;
    in::Input input;
    // The loss of focus is itself queued, as the first entry of the expected queue below shows;
    // what follows it is held back.
    forward_window_input(native, input, w::Focused{false});
    EXPECT_FALSE(native.focused);
    // One event each of key, pointer, wheel, button and touch, all of which would give input if
    // the window had focus.
    for (const w::WindowEvent& e : std::vector<w::WindowEvent>{
             key(w::KeyCode::KeyA, true, "a"), w::CursorMoved{1, 1}, w::MouseWheel{0, 1},
             w::MouseInput{{w::MouseButton::Kind::Left, 0}, true}, w::Touch{w::TouchPhase::Started, 1, 0, 0}})
        forward_window_input(native, input, e);
    // The touch is not remembered either. An entry kept here would outlive the unfocused period,
    // although the game never saw the finger go down.
    EXPECT_TRUE(native.touches.empty());
    forward_window_input(native, input, w::Focused{true});
    forward_window_input(native, input, key(w::KeyCode::KeyB, true, "b"));
    // Nothing from the unfocused period is delivered late: the two focus changes stand side by
    // side, followed by the key pressed after them.
    EXPECT_EQ(input.frame_events(), (in::EventQueue{in::FocusChanged{false}, in::FocusChanged{true},
                                                    in::TextEntered{U'b'}, in::KeyInput{Key::KeyB, true}}));
}

// The window's key codes below KEY_COUNT are the portable ones, and those from KEY_COUNT up have
// no engine key. Adding a key to either enum has to keep this split.
TEST(WindowInput, ThePortableKeysMapByName) {
    for (std::size_t i = 0; i < quillon_input::mapping::KEY_COUNT; ++i) {
        const auto code = static_cast<w::KeyCode>(i);
        const auto engine = engine_key(code);
        // This must be an ASSERT, since the next line dereferences the optional.
        ASSERT_TRUE(engine.has_value()) << w::key_code_name(code);
        // Names are compared rather than numbers, so two enums whose orders have drifted apart are
        // caught even if each code still maps to some key.
        EXPECT_EQ(quillon_input::mapping::key_name(*engine), w::key_code_name(code));
    }
    for (std::size_t i = quillon_input::mapping::KEY_COUNT; i < w::KEY_CODE_COUNT; ++i)
        EXPECT_EQ(engine_key(static_cast<w::KeyCode>(i)), std::nullopt) << w::key_code_name(static_cast<w::KeyCode>(i));
}

}  // namespace
