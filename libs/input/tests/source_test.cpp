// Binding sources: the RON forms with their defaults and errors, the source classes, source
// matching and the dead zone.
#include "quillon_input/mapping/source.hpp"

#include <quillon_ron/schema.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace quillon_input::mapping;

std::string ron_error(std::string_view text) {
    // A text that reads gives "<read>", which equals no expected error, so a form accepted by
    // mistake fails the comparison and shows why.
    auto value = quillon_ron::read<InputSource>(text);
    return value ? "<read>" : value.error().to_string();
}

TEST(InputSource, RonFormsReadWithDefaults) {
    // A gamepad source may leave out `pad`, which becomes Any, and an axis may leave out
    // `dead_zone`, which becomes 0.15. Fields may come in either order, with a trailing comma.
    // Reading does not check the range of the dead zone: 1.0 is accepted here, though applying a
    // user bindings file demands a value in [0,1).
    const std::pair<std::string_view, InputSource> cases[] = {
        {"Key(Space)", Key::Space},
        {"Key(KeyW)", Key::KeyW},
        {"MouseButton(Left)", MouseButton::left()},
        {"MouseButton(Other(8))", MouseButton::other(8)},
        {"GamepadButton(button: South)", GamepadButtonSource{GamepadButton::South, GamepadSelector::any()}},
        {"GamepadButton(pad: Id(1), button: Start,)",
         GamepadButtonSource{GamepadButton::Start, GamepadSelector::pad(1)}},
        {"GamepadAxis(axis: LeftStickY)", GamepadAxisSource{GamepadAxis::LeftStickY, GamepadSelector::any(), 0.15f}},
        {"GamepadAxis(axis: RightZ, pad: Any, dead_zone: 0.05)",
         GamepadAxisSource{GamepadAxis::RightZ, GamepadSelector::any(), 0.05f}},
        {"GamepadAxis(axis: LeftStickX, dead_zone: 1.0)",
         GamepadAxisSource{GamepadAxis::LeftStickX, GamepadSelector::any(), 1.0f}},
        {"MouseWheelX", MouseWheelX{}},
        {"MouseWheelY", MouseWheelY{}},
        {"PointerDeltaX", PointerDeltaX{}},
        {"PointerDeltaY", PointerDeltaY{}},
        {"PanGestureX", PanGestureX{}},
        {"PanGestureY", PanGestureY{}},
        {"/* c */ PinchGesture // end", PinchGesture{}},
    };
    for (const auto& [text, expected] : cases) {
        auto source = quillon_ron::read<InputSource>(text);
        // The streamed message is evaluated only when the assertion fails, so the error is asked
        // for only when there is one. Stopping here also keeps the next line from reading an
        // absent value.
        ASSERT_TRUE(source.has_value()) << text << ": " << source.error().to_string();
        EXPECT_EQ(*source, expected) << text;
    }
    // The default dead zone is the 32-bit float nearest to 0.15.
    EXPECT_EQ(std::get<GamepadAxisSource>(*quillon_ron::read<InputSource>("GamepadAxis(axis: LeftZ)")).dead_zone,
              0.15f);
}

TEST(InputSource, RonErrorsNameTheFieldOrTheEnumeration) {
    // The column shows where reading stopped. An absent field is reported at the closing
    // parenthesis, column 23 of `GamepadButton(pad: Any)`; an unknown or repeated field at its own
    // name; trailing text at its first character. Two choices are worded "either ... or", longer
    // lists "one of ...".
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"GamepadButton(pad: Any)", "1:23: Unexpected missing field named `button` in `GamepadButton`"},
        {"GamepadButton(button: South, pad: Id(2), pad: Any)",
         "1:42: Unexpected duplicate field named `pad` in `GamepadButton`"},
        {"GamepadAxis(axis: LeftStickX, deadzone: 0.2)",
         "1:31: Unexpected field named `deadzone` in `GamepadAxis`, expected one of `axis`, `pad`, or `dead_zone` "
         "instead"},
        {"GamepadButton(button: South, axis: LeftZ)",
         "1:30: Unexpected field named `axis` in `GamepadButton`, expected either `button` or `pad` instead"},
        {"MouseWheel",
         "1:1: Unexpected variant named `MouseWheel` in enum `InputSource`, expected one of `Key`, `MouseButton`, "
         "`GamepadButton`, `GamepadAxis`, `MouseWheelX`, `MouseWheelY`, `PointerDeltaX`, `PointerDeltaY`, "
         "`PanGestureX`, `PanGestureY`, or `PinchGesture` instead"},
        {"GamepadButton(button: South, pad: any)",
         "1:35: Unexpected variant named `any` in enum `GamepadSelector`, expected either `Any` or `Id` instead"},
        {"Key(Space) Key(Tab)", "1:12: Non-whitespace trailing characters"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(ron_error(text), expected) << text;
    // Case counts at both levels: `key` fails as a source variant, `space` as a key name inside a
    // valid variant. Only the middle of the message is searched for, which leaves out the position
    // and the list of names.
    EXPECT_TRUE(ron_error("key(Space)").find("Unexpected variant named `key` in enum `InputSource`") !=
                std::string::npos);
    EXPECT_TRUE(ron_error("Key(space)").find("Unexpected variant named `space` in enum `Key`") != std::string::npos);
}

TEST(InputSource, ClassesFollowTheVariant) {
    EXPECT_EQ(source_class(Key::Space), SourceClass::Digital);
    EXPECT_EQ(source_class(MouseButton::other(3)), SourceClass::Digital);
    EXPECT_EQ(source_class(GamepadButtonSource{}), SourceClass::Digital);
    EXPECT_EQ(source_class(GamepadAxisSource{}), SourceClass::AnalogAxis);
    // The wheel, pointer and gesture sources are all deltas, not analog axes. Only digital sources
    // suit a button action, so MouseWheelY and PinchGesture are refused there when a bindings file
    // is applied.
    for (const InputSource delta :
         {InputSource(MouseWheelX{}), InputSource(MouseWheelY{}), InputSource(PointerDeltaX{}),
          InputSource(PointerDeltaY{}), InputSource(PanGestureX{}), InputSource(PanGestureY{}),
          InputSource(PinchGesture{})}) {
        EXPECT_EQ(source_class(delta), SourceClass::Delta) << source_variant_name(delta);
    }
}

// Matching is looser than equality. `Any` matches every pad number, and the dead zone is ignored,
// so LeftZ on pad 3 matches itself with 0.1 and 0.5. It is also not transitive: pad 1 matches Any
// and Any matches pad 2, but pad 1 does not match pad 2, so matching sources can't be treated as
// one group.
TEST(InputSource, MatchingComparesInputsAndSelectors) {
    const GamepadSelector any = GamepadSelector::any();
    struct Case {
        InputSource a, b;
        bool match;
    } const cases[] = {
        {Key::KeyE, Key::KeyE, true},
        {Key::KeyE, Key::KeyQ, false},
        {MouseButton::other(4), MouseButton::other(4), true},
        {MouseButton::other(4), MouseButton::other(5), false},
        {MouseButton::left(), Key::KeyA, false},
        {GamepadButtonSource{GamepadButton::South, any},
         GamepadButtonSource{GamepadButton::South, GamepadSelector::pad(2)}, true},
        {GamepadButtonSource{GamepadButton::South, GamepadSelector::pad(1)},
         GamepadButtonSource{GamepadButton::South, GamepadSelector::pad(2)}, false},
        {GamepadButtonSource{GamepadButton::South, any}, GamepadButtonSource{GamepadButton::East, any}, false},
        {GamepadAxisSource{GamepadAxis::LeftZ, GamepadSelector::pad(3), 0.1f},
         GamepadAxisSource{GamepadAxis::LeftZ, GamepadSelector::pad(3), 0.5f}, true},
        {GamepadAxisSource{GamepadAxis::LeftZ, any, 0.1f}, GamepadAxisSource{GamepadAxis::RightZ, any, 0.1f}, false},
        {MouseWheelY{}, MouseWheelY{}, true},
        {MouseWheelY{}, MouseWheelX{}, false},
        {PinchGesture{}, PinchGesture{}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sources_match(c.a, c.b), c.match) << source_variant_name(c.a) << " / " << source_variant_name(c.b);
        // The result must not depend on the order of the arguments, so each pair is tried both
        // ways, which puts `Any` on either side.
        EXPECT_EQ(sources_match(c.b, c.a), c.match);
    }
}

// Outside the dead zone the result is (|raw| - dead zone) / (1 - dead zone) with the sign of
// `raw`. For 0.75 and 0.5 that is 0.25 / 0.5 = 0.5. The output therefore starts from 0 at the edge
// instead of jumping, and still reaches 1 at full deflection. The edge itself counts as inside,
// and a dead zone of 0 leaves the value as it is.
TEST(InputSource, DeadZoneRescalesFromItsEdge) {
    const struct {
        float raw, dead_zone, expected;
    } cases[] = {
        {0.25f, 0.5f, 0.0f},  {0.5f, 0.5f, 0.0f},  {0.75f, 0.5f, 0.5f},   {-1.0f, 0.5f, -1.0f},
        {0.15f, 0.15f, 0.0f}, {1.0f, 0.15f, 1.0f}, {-0.15f, 0.15f, 0.0f}, {0.3f, 0.0f, 0.3f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(apply_dead_zone(c.raw, c.dead_zone), c.expected) << c.raw << " " << c.dead_zone;
    // The expected value, about -0.765, is itself rounded, so this comparison allows a few units
    // in the last place.
    EXPECT_FLOAT_EQ(apply_dead_zone(-0.8f, 0.15f), -(0.8f - 0.15f) / 0.85f);
}

}  // namespace
