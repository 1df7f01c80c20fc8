// Folding events into one input state: held and delta sources, edges, focus, contexts and
// consumption, touches, text, and the per-update data.
#include "quillon_input/state/input_state.hpp"

#include "map_builder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace quillon_input::state {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// ActionState, not in the test's anonymous one. Flags are written only when set: a default state
// prints as "{x 0, y 0, value 0}".
inline void PrintTo(const ActionState& s, std::ostream* os) {
    *os << "{x " << s.x << ", y " << s.y << ", value " << s.value << (s.pressed ? ", pressed" : "")
        << (s.just_pressed ? ", just_pressed" : "") << (s.just_released ? ", just_released" : "") << "}";
}
}  // namespace quillon_input::state

namespace {

using namespace quillon_input::mapping;
using namespace quillon_input::state;
using quillon_input::testing::action_id;
using quillon_input::testing::MapBuilder;

// One state over one map, folded update by update.
struct Fold {
    // The plan is built from the member map, not from the parameter, which has been moved from by
    // then. Members are initialised in declaration order, so map must stay declared before plan.
    explicit Fold(ActionMap map_) : map(std::move(map_)), plan(map) {}

    // Runs one update with the given events. State, plan and stack live on between calls, so a
    // test scripts a sequence by calling this repeatedly, and may change the stack or the state in
    // between. A call without events still runs a full update, which is how the tests let edges
    // and deltas expire.
    Fold& update(std::vector<InputEvent> events = {}) {
        queue = std::move(events);
        update_input_state(state, plan, stack, queue);
        // Every update has to drain the queue, even one whose events are ignored for lack of
        // focus. Events left behind would otherwise be folded again later.
        EXPECT_TRUE(queue.empty());
        return *this;
    }
    // Looks an action up by its plain number, so that tests can write fold[1] for the action
    // declared as 1.
    ActionState operator[](std::uint64_t id) const { return action_state(state, action_id(id)); }

    ActionMap map;
    EvaluationPlan plan;
    // Contexts are listed from the lowest to the topmost, and the flag marks a modal one. The
    // default is a single non-modal "gameplay", the context of the actions declared here without a
    // context name.
    std::vector<SceneInputContext> stack{{"gameplay", false}};
    InputState state;
    EventQueue queue;
};

// The flag in a KeyInput tells a press (true) from a release (false).
KeyInput press(Key key) { return {key, true}; }
KeyInput release(Key key) { return {key, false}; }

// Builds an expected state whose value repeats x. With x 0 and y -1 the value is therefore 0, even
// where the action counts as pressed.
ActionState state_of(float x, bool pressed, bool just_pressed, bool just_released, float y = 0.0f) {
    return ActionState{x, y, x, pressed, just_pressed, just_released};
}

// Action 7 is declared first but action 2 comes first in the table, so entries are ordered by id
// and not by declaration. Action 2 belongs to "menu", which is not on the stack, and still gets an
// entry.
TEST(InputState, TheFirstUpdateGivesEveryActionAnEntry) {
    Fold fold(MapBuilder().action(7, ActionKind::Axis).action(2, ActionKind::Button, "menu").build());
    // Building the plan does not touch the state; the entries appear with the first update.
    EXPECT_TRUE(fold.state.action_states.empty());
    fold.update();
    ASSERT_EQ(fold.state.action_states.size(), 2u);
    EXPECT_EQ(fold.state.action_states.entry(0).first, action_id(2));
    EXPECT_EQ(fold.state.action_states.entry(1).first, action_id(7));
    EXPECT_EQ(fold[7], ActionState{});
}

// All rows run on one Fold, so each starts from what the row before left held. A release and a
// press in one update end held with both edges set, while a press and a release end at 0, also
// with both edges. The last row presses a key without a binding and must change nothing.
TEST(InputState, KeyEdgesOverScriptedUpdates) {
    Fold fold(MapBuilder().action(1, ActionKind::Button).bind(1, Key::Space).build());
    struct Step {
        std::vector<InputEvent> events;
        ActionState expected;
    } const script[] = {
        {{press(Key::Space)}, state_of(1, true, true, false)},
        {{}, state_of(1, true, false, false)},                                      // held: no new edge
        {{release(Key::Space), press(Key::Space)}, state_of(1, true, true, true)},  // both edges in one update
        {{release(Key::Space)}, state_of(0, false, false, true)},
        {{press(Key::Space), release(Key::Space)}, state_of(0, false, true, true)},
        {{}, state_of(0, false, false, false)},
        {{press(Key::KeyA)}, state_of(0, false, false, false)},
    };
    int step = 0;
    for (const Step& s : script) {
        fold.update(s.events);
        EXPECT_EQ(fold[1], s.expected) << "update " << step++;
    }
}

// The threshold itself does not count as pressed: a scale of 0.5 gives exactly 0.5 and stays
// unpressed, 0.6 is pressed. The value keeps the scaled amount in both cases and is not rounded to
// 0 or 1.
TEST(InputState, ButtonActionsArePressedAboveOneHalf) {
    for (const auto& [scale, pressed] : {std::pair{0.5f, false}, std::pair{0.6f, true}}) {
        Fold fold(MapBuilder().action(1, ActionKind::Button).bind(1, Key::Space, scale).build());
        fold.update({press(Key::Space)});
        EXPECT_EQ(fold[1].pressed, pressed) << scale;
        EXPECT_FLOAT_EQ(fold[1].value, scale);
    }
}

TEST(InputState, BindingsOfOneActionAddUpBeforeTheClamp) {
    Fold opposed(MapBuilder().action(1, ActionKind::Axis).bind(1, Key::KeyD, 1.0f).bind(1, Key::KeyA, -1.0f).build());
    opposed.update({press(Key::KeyD), press(Key::KeyA)});  // pressed at the first event, released at the second
    // The sum goes 0, 1, 0 as the two events land. Both edges appear only because the action is
    // evaluated after each event; a single evaluation at the end would see 1 - 1 = 0 and no edge
    // at all.
    EXPECT_EQ(opposed[1], state_of(0, false, true, true));
    opposed.update();
    // Both keys are still held, but the sum stays at 0, so the edges expire and nothing new is
    // reported.
    EXPECT_EQ(opposed[1], state_of(0, false, false, false));

    Fold doubled(MapBuilder().action(1, ActionKind::Axis).bind(1, Key::KeyD, 1.0f).bind(1, Key::KeyW, 1.0f).build());
    doubled.update({press(Key::KeyD), press(Key::KeyW)});
    // The two bindings add up to 2, which an Axis action limits to 1.
    EXPECT_EQ(doubled[1].value, 1.0f);

    // The KeyD binding keeps its default channel, while KeyS is sent to the Y channel, so the two
    // keys feed separate components of one action.
    Fold planar(MapBuilder()
                    .action(2, ActionKind::Axis2D)
                    .bind(2, Key::KeyD, 0.5f)
                    .bind(2, Key::KeyS, -1.0f, [](Binding& b) { b.channel = BindingChannel::Y; })
                    .build());
    planar.update({press(Key::KeyS)});
    // KeyS adds -1 to y only. The action is pressed although x and value are 0, so the pressed
    // test has to take y into account as well.
    EXPECT_EQ(planar[2], state_of(0, true, true, false, -1.0f));
}

TEST(InputState, PointerMotionAndItsDeltaBindings) {
    Fold fold(MapBuilder()
                  .action(1, ActionKind::Delta)
                  .bind(1, PointerDeltaX{}, 2.0f)
                  .bind(1, PointerDeltaY{}, 1.0f, [](Binding&) {})
                  .build());
    // The first move only sets the position; a move after the pointer left likewise.
    fold.update({PointerMoved{10, 10}, PointerLeft{}, PointerMoved{20, 20}});
    // Neither move has a position to be measured from: the first is the first ever, and
    // PointerLeft drops the position before the second. Measuring from the old (10, 10) would give
    // a false jump of (10, 10).
    EXPECT_EQ(fold.state.pointer_delta, (Vec2{0, 0}));
    EXPECT_EQ(fold[1], ActionState{});
    EXPECT_EQ(fold.state.pointer, (Vec2{20, 20}));

    // This move gets an update of its own, so that the next one is measured from (10, 10) alone:
    // (15, 7) - (10, 10) = (5, -3).
    fold.update({PointerMoved{10, 10}});
    fold.update({PointerMoved{15, 7}});
    EXPECT_EQ(fold.state.pointer_delta, (Vec2{5, -3}));
    EXPECT_EQ(fold[1].value, 10.0f + -3.0f);  // 2 * 5 from x, then -3 from y, on the same channel
    // The action's delta is stored per component after scaling: 2 * 5 - 3 = 7 on x, and nothing on
    // y, because no binding feeds that channel.
    EXPECT_EQ(*fold.state.action_deltas.find(action_id(1)), (Vec2{7, 0}));
    // The position recorded with the press is the one after the move that caused it, not the one
    // before.
    EXPECT_EQ(*fold.state.press_positions.find(action_id(1)), (Vec2{15, 7}));

    fold.update();  // no motion: the delta falls back to 0 and the action is released
    EXPECT_EQ(fold[1], state_of(0, false, false, true));
    EXPECT_EQ(fold.state.pointer_delta, (Vec2{0, 0}));
    EXPECT_TRUE(fold.state.action_deltas.contains(action_id(1)));  // the binding was evaluated
    // The pointer did not move in this update, so the release is recorded at the place where it
    // rests.
    EXPECT_EQ(*fold.state.release_positions.find(action_id(1)), (Vec2{15, 7}));
}

// Both actions read the same wheel motion of 3. The Axis is limited to 1, while the Delta keeps
// the full 3.
TEST(InputState, WheelMotionIsClampedForAxesButNotForDeltas) {
    Fold fold(MapBuilder()
                  .action(1, ActionKind::Axis)
                  .action(2, ActionKind::Delta)
                  .bind(1, MouseWheelY{})
                  .bind(2, MouseWheelY{})
                  .build());
    fold.update({WheelScrolled{0, 3}});
    EXPECT_EQ(fold[1].value, 1.0f);
    EXPECT_EQ(fold[2].value, 3.0f);
    // The state holds the raw motion, untouched by the limit of the Axis action.
    EXPECT_EQ(fold.state.wheel_delta, (Vec2{0, 3}));

    // The 3 of the previous update is not carried over: the sum starts at 0, rises to 2 and
    // returns to 0. Both actions thus end at 0 with a press and a release edge in one update.
    fold.update({WheelScrolled{0, 2}, WheelScrolled{0, -2}});  // motion that cancels out releases
    EXPECT_EQ(fold[2], state_of(0, false, true, true));
    EXPECT_EQ(fold[1], state_of(0, false, true, true));
}

TEST(InputState, ANotANumberComponentBecomesTheNegativeLimit) {
    // The largest float serves as scale, so that a motion of 1e6 overflows to an infinity of
    // either sign.
    const float max = std::numeric_limits<float>::max();
    Fold fold(
        MapBuilder().action(1, ActionKind::Delta).bind(1, PanGestureX{}, max).bind(1, PanGestureX{}, -max).build());
    fold.update({PanGestureInput{1e6f, 0}});  // +inf and -inf add up to not-a-number
    // A not-a-number would fail every ordered comparison later on and does not even equal itself,
    // so the fold has to replace it with a finite value.
    EXPECT_EQ(fold[1].value, -max);
    // The replaced value is far from 0, so the action counts as pressed.
    EXPECT_TRUE(fold[1].pressed);
}

TEST(InputState, FocusLossReleasesEverythingButKeepsGamepadEntries) {
    Fold fold(MapBuilder()
                  .action(1, ActionKind::Button)
                  .action(2, ActionKind::Axis)
                  .bind(1, Key::Space)
                  .bind(2, GamepadAxisSource{GamepadAxis::LeftZ, GamepadSelector::any(), 0.0f})
                  .build());
    // Puts one input of each sort into the state, so that the focus loss has something to clear
    // everywhere. The events alone create the entry of pad 3; no GamepadConnected is sent.
    fold.update({press(Key::Space), MouseButtonInput{true, MouseButton::left()}, PointerMoved{1, 1},
                 GamepadAxisInput{GamepadAxis::LeftZ, 3, 0.5f}, GamepadButtonInput{GamepadButton::Start, true, 3},
                 TouchInput{TouchPhase::Started, 9, 1, 1}});
    // No release events arrive for the held inputs. The loss of focus alone has to let go of them,
    // and it does so with a proper release edge on both actions.
    fold.update({FocusChanged{false}});
    EXPECT_EQ(fold[1], state_of(0, false, false, true));
    EXPECT_EQ(fold[2], state_of(0, false, false, true));
    EXPECT_FALSE(fold.state.has_focus);
    EXPECT_TRUE(fold.state.keys_held.empty());
    EXPECT_TRUE(fold.state.mouse_buttons_held.empty());
    EXPECT_FALSE(fold.state.pointer.has_value());
    EXPECT_TRUE(fold.state.touch_points.empty());
    // The pad stays listed, because it is still connected; only its held buttons and axis values
    // go.
    ASSERT_TRUE(fold.state.gamepads.contains(3));
    EXPECT_TRUE(fold.state.gamepads.at(3).buttons.empty());
    EXPECT_TRUE(fold.state.gamepads.at(3).axes.empty());

    // Unfocused: input changes nothing, but gamepads still arrive and leave.
    fold.update({press(Key::Space), TextEntered{U'a'}, GamepadConnected{5}, GamepadDisconnected{3},
                 GamepadButtonInput{GamepadButton::South, true, 5}});
    EXPECT_TRUE(fold.state.keys_held.empty());
    EXPECT_EQ(fold.state.text, "");
    // Pad 5 has arrived and pad 3 has left, which leaves one entry.
    EXPECT_EQ(fold.state.gamepads.size(), 1u);
    // The button press of pad 5 comes after its arrival but is dropped, since the state has no
    // focus.
    EXPECT_TRUE(fold.state.gamepads.at(5).buttons.empty());

    // Focus returns at its place in the queue, so the press right behind it counts already. It
    // gives a fresh edge because the press made while unfocused was never stored.
    fold.update({FocusChanged{true}, press(Key::Space)});
    EXPECT_EQ(fold[1], state_of(1, true, true, false));
}

TEST(InputState, ModalContextsHideTheOnesBelow) {
    // The bindings of "menu" and "global" do not consume Escape. When a lower action stays silent
    // beneath them, the modal flag is therefore the only reason.
    const ActionMap map = MapBuilder()
                              .action(1, ActionKind::Button)
                              .action(2, ActionKind::Button, "menu")
                              .action(3, ActionKind::Button, "global")
                              .bind(1, Key::Escape)
                              .bind(2, Key::Escape, 1.0f, [](Binding& b) { b.consume = false; })
                              .bind(3, Key::Escape, 1.0f, [](Binding& b) { b.consume = false; })
                              .build();
    const struct {
        // A modal context hides those listed before it but not those after it: with "menu" modal
        // in the middle, "gameplay" is silent and "global" above still fires.
        std::vector<SceneInputContext> stack;
        bool gameplay, menu, global;
    } cases[] = {
        {{{"gameplay", false}, {"menu", true}}, false, true, false},
        {{{"gameplay", false}, {"global", false}}, true, false, true},
        {{{"gameplay", false}, {"menu", true}, {"global", false}}, false, true, true},
        {{{"menu", true}, {"gameplay", true}}, true, false, false},  // the topmost modal context wins
        {{}, false, false, false},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh state and its own copy of the map, so that no key or edge
        // carries over from the case before.
        Fold fold(map);
        fold.stack = c.stack;
        fold.update({press(Key::Escape)});
        EXPECT_EQ(fold[1].pressed, c.gameplay) << c.stack.size();
        EXPECT_EQ(fold[2].pressed, c.menu) << c.stack.size();
        EXPECT_EQ(fold[3].pressed, c.global) << c.stack.size();
    }
}

// The key stays held and no event arrives, yet the action is let go with a release edge. An update
// thus evaluates the actions against the current stack even when its queue is empty.
TEST(InputState, AnEmptyStackReleasesEveryAction) {
    Fold fold(MapBuilder().action(1, ActionKind::Button).bind(1, Key::Space).build());
    fold.update({press(Key::Space)});
    fold.stack.clear();
    fold.update();
    EXPECT_EQ(fold[1], state_of(0, false, false, true));
}

// When a consuming binding fires, the input it used counts as not active for the contexts below.
// Each row sends events that would fire the lower binding on their own, so low_fires shows whether
// the upper one withheld them.
TEST(InputState, ConsumingBindingsWithholdTheirInputsFromLowerContexts) {
    const GamepadSelector any = GamepadSelector::any();
    // Context "top" above "low"; each case binds one input in each and holds some inputs.
    struct Case {
        const char* what;
        // A gamepad source on any pad and one on a given pad overlap in both directions, so each
        // blocks the other. Sources on pads 4 and 5 do not overlap: consuming South of pad 4
        // leaves South of pad 5 free.
        InputSource top_source;
        bool top_consumes;
        InputSource low_source;
        // A consumed key is withheld as a modifier too: KeyQ with Escape stays silent once "top"
        // has used Escape, although KeyQ itself is free.
        std::vector<Key> low_modifiers;
        std::vector<InputEvent> events;
        // In the axis row 0.9 lies beyond both dead zones, 0.1 and 0.5, so the lower action would
        // fire if the axis were not consumed. In the "other delta" row only the Y motion is
        // consumed and X goes through.
        bool low_fires;
    } const cases[] = {
        {"same key", Key::Escape, true, Key::Escape, {}, {press(Key::Escape)}, false},
        {"key as a modifier",
         Key::Escape,
         true,
         Key::KeyQ,
         {Key::Escape},
         {press(Key::Escape), press(Key::KeyQ)},
         false},
        {"no consume", Key::Escape, false, Key::Escape, {}, {press(Key::Escape)}, true},
        {"top not firing", Key::Escape, true, Key::KeyQ, {}, {press(Key::KeyQ)}, true},
        {"pad any blocks an id",
         GamepadButtonSource{GamepadButton::South, any},
         true,
         GamepadButtonSource{GamepadButton::South, GamepadSelector::pad(0)},
         {},
         {GamepadButtonInput{GamepadButton::South, true, 0}},
         false},
        {"pad id blocks any",
         GamepadButtonSource{GamepadButton::South, GamepadSelector::pad(4)},
         true,
         GamepadButtonSource{GamepadButton::South, any},
         {},
         {GamepadButtonInput{GamepadButton::South, true, 4}},
         false},
        {"pad ids apart",
         GamepadButtonSource{GamepadButton::South, GamepadSelector::pad(4)},
         true,
         GamepadButtonSource{GamepadButton::South, GamepadSelector::pad(5)},
         {},
         {GamepadButtonInput{GamepadButton::South, true, 4}, GamepadButtonInput{GamepadButton::South, true, 5}},
         true},
        {"axis",
         GamepadAxisSource{GamepadAxis::LeftZ, any, 0.1f},
         true,
         GamepadAxisSource{GamepadAxis::LeftZ, GamepadSelector::pad(2), 0.5f},
         {},
         {GamepadAxisInput{GamepadAxis::LeftZ, 2, 0.9f}},
         false},
        {"wheel", MouseWheelY{}, true, MouseWheelY{}, {}, {WheelScrolled{0, 1}}, false},
        {"other delta", MouseWheelY{}, true, MouseWheelX{}, {}, {WheelScrolled{1, 1}}, true},
        {"mouse button",
         MouseButton::other(5),
         true,
         MouseButton::other(5),
         {},
         {MouseButtonInput{true, MouseButton::other(5)}},
         false},
    };
    for (const Case& c : cases) {
        Fold fold(MapBuilder()
                      .action(1, ActionKind::Axis, "low")
                      .action(2, ActionKind::Axis, "top")
                      .bind(2, c.top_source, 1.0f, [&](Binding& b) { b.consume = c.top_consumes; })
                      .bind(1, c.low_source, 1.0f, [&](Binding& b) { b.modifiers = c.low_modifiers; })
                      .build());
        // The last entry is the topmost, so "top" is evaluated before "low" and can withhold
        // inputs from it.
        fold.stack = {{"low", false}, {"top", false}};
        fold.update(c.events);
        EXPECT_EQ(fold[1].pressed, c.low_fires) << c.what;
    }
}

// Two actions of one context share KeyE and both fire, whatever the order of their bindings. The
// lower context sees the key as used: its left mouse button is free, but the modifier is missing.
TEST(InputState, ConsumptionNeverAffectsTheSameContext) {
    Fold fold(MapBuilder()
                  .action(1, ActionKind::Button)
                  .action(2, ActionKind::Button)
                  .action(3, ActionKind::Button, "below")
                  .bind(1, Key::KeyE)
                  .bind(2, Key::KeyE)
                  .bind(3, MouseButton::left(), 1.0f, [](Binding& b) { b.modifiers = {Key::KeyE}; })
                  .build());
    fold.stack = {{"below", false}, {"gameplay", false}};
    fold.update({press(Key::KeyE), MouseButtonInput{true, MouseButton::left()}});
    EXPECT_TRUE(fold[1].pressed);
    EXPECT_TRUE(fold[2].pressed);
    EXPECT_FALSE(fold[3].pressed);  // its modifier was consumed above
}

// A binding with modifiers and mouse buttons needs all of them held together with its source.
TEST(InputState, ModifiersAndMouseButtonsMustBeHeld) {
    Fold fold(MapBuilder()
                  .action(1, ActionKind::Button)
                  .bind(1, Key::KeyS, 1.0f,
                        [](Binding& b) {
                            b.modifiers = {Key::ControlLeft};
                            b.mouse_buttons = {MouseButton::right()};
                        })
                  .build());
    // The key and its modifier are held, but the right mouse button is not, so the binding stays
    // silent.
    fold.update({press(Key::KeyS), press(Key::ControlLeft)});
    EXPECT_FALSE(fold[1].pressed);
    fold.update({MouseButtonInput{true, MouseButton::right()}, press(Key::AltLeft)});  // extra keys do not matter
    // KeyS went down in the earlier update. The binding goes by what is held now, so the input
    // that completes the combination may come last.
    EXPECT_TRUE(fold[1].pressed);
    // Letting go of the modifier ends the action, though KeyS and the right button are still held.
    fold.update({release(Key::ControlLeft)});
    EXPECT_FALSE(fold[1].pressed);
}

// Capture silences bindings whose source is a key. The mouse binding still fires, and its
// ShiftLeft modifier still counts, since modifiers are read from the held keys regardless of the
// capture.
TEST(InputState, ACapturedKeyboardSkipsKeySourcesOnly) {
    Fold fold(MapBuilder()
                  .action(1, ActionKind::Button)
                  .action(2, ActionKind::Button)
                  .bind(1, Key::Space)
                  .bind(2, MouseButton::left(), 1.0f, [](Binding& b) { b.modifiers = {Key::ShiftLeft}; })
                  .build());
    // The test sets the flag on the state itself; no event switches it.
    fold.state.keyboard_captured = true;
    fold.update({press(Key::Space), press(Key::ShiftLeft), MouseButtonInput{true, MouseButton::left()}});
    EXPECT_FALSE(fold[1].pressed);
    EXPECT_TRUE(fold[2].pressed);
    EXPECT_TRUE(key_held(fold.state, Key::Space));  // the state itself still tracks the key
}

// Claims work per key and per button, unlike the capture of the whole keyboard: Space and South
// are withheld while KeyW and North, pressed in the same update, go through.
TEST(InputState, KeysAndButtonsTheUiClaimsSkipTheirBindingsOnly) {
    Fold fold(MapBuilder()
                  .action(1, ActionKind::Button)
                  .action(2, ActionKind::Button)
                  .action(3, ActionKind::Button)
                  .action(4, ActionKind::Button)
                  .bind(1, Key::Space)
                  .bind(2, Key::KeyW)
                  .bind(3, GamepadButtonSource{GamepadButton::South, GamepadSelector::any()})
                  .bind(4, GamepadButtonSource{GamepadButton::North, GamepadSelector::any()})
                  .build());
    fold.state.ui_keys.insert(Key::Space);
    fold.state.ui_buttons.insert(GamepadButton::South);
    fold.update({press(Key::Space), press(Key::KeyW), GamepadButtonInput{GamepadButton::South, true, 1},
                 GamepadButtonInput{GamepadButton::North, true, 1}});
    EXPECT_FALSE(fold[1].pressed);
    EXPECT_TRUE(fold[2].pressed);
    EXPECT_FALSE(fold[3].pressed);
    EXPECT_TRUE(fold[4].pressed);
    // Given back, the held key counts again.
    fold.state.ui_keys.clear();
    fold.update({});
    // No new key event arrives. Space was tracked as held all along, so the end of the claim lifts
    // the action from 0 to 1 and that gives the press edge.
    EXPECT_TRUE(fold[1].just_pressed);
}

TEST(InputState, GamepadSourcesReadTheChosenPads) {
    const GamepadSelector any = GamepadSelector::any();
    Fold fold(MapBuilder()
                  .action(1, ActionKind::Axis)
                  .action(2, ActionKind::Axis)
                  .action(3, ActionKind::Button)
                  .action(4, ActionKind::Button)
                  .bind(1, GamepadAxisSource{GamepadAxis::LeftStickX, any, 0.15f})
                  .bind(2, GamepadAxisSource{GamepadAxis::LeftStickX, GamepadSelector::pad(9), 0.0f})
                  .bind(3, GamepadButtonSource{GamepadButton::North, any})
                  .bind(4, GamepadButtonSource{GamepadButton::North, GamepadSelector::pad(2)})
                  .build());
    // No GamepadConnected is sent for pads 1 and 2; their first input is enough to make them
    // readable.
    fold.update({GamepadAxisInput{GamepadAxis::LeftStickX, 1, -0.8f},
                 GamepadAxisInput{GamepadAxis::LeftStickX, 2, 0.6f},
                 GamepadButtonInput{GamepadButton::North, true, 1}});
    // With any pad allowed, the value of the largest magnitude wins and keeps its sign: -0.8 of
    // pad 1 beats 0.6 of pad 2. The dead zone is then taken off and the rest stretched back to the
    // full range: 0.65 / 0.85, about 0.76, here negative.
    EXPECT_FLOAT_EQ(fold[1].value, -(0.8f - 0.15f) / 0.85f);
    EXPECT_EQ(fold[2].value, 0.0f);  // pad 9 is absent
    EXPECT_TRUE(fold[3].pressed);
    // North was pressed on pad 1, and this binding listens to pad 2 only.
    EXPECT_FALSE(fold[4].pressed);
    // pad_axis gives the raw value without a dead zone, and 0 for an axis that never moved or a
    // pad that is not there.
    EXPECT_EQ(pad_axis(fold.state, 2, GamepadAxis::LeftStickX), 0.6f);
    EXPECT_EQ(pad_axis(fold.state, 2, GamepadAxis::RightZ), 0.0f);
    EXPECT_EQ(pad_axis(fold.state, 7, GamepadAxis::LeftStickX), 0.0f);

    fold.update({GamepadAxisInput{GamepadAxis::LeftStickX, 1, 0.5f},
                 GamepadAxisInput{GamepadAxis::LeftStickX, 2, -0.5f},
                 GamepadButtonInput{GamepadButton::North, true, 2}});
    EXPECT_FLOAT_EQ(fold[1].value, (0.5f - 0.15f) / 0.85f);  // equal magnitudes: the lower pad number
    EXPECT_TRUE(fold[4].pressed);

    // A pad that leaves and returns under the same number within one update starts empty: the held
    // North button and the stick value must not survive the gap.
    fold.update({GamepadDisconnected{2}, GamepadConnected{2}});
    EXPECT_FALSE(fold[4].pressed);
    EXPECT_EQ(pad_axis(fold.state, 2, GamepadAxis::LeftStickX), 0.0f);
}

TEST(InputState, TextIsBoundedPerUpdate) {
    Fold fold(MapBuilder().build());
    // These 4095 one-byte characters bring the text just short of its bound.
    std::vector<InputEvent> events(4095, TextEntered{U'x'});
    events.push_back(TextEntered{U'\U0001F600'});
    events.push_back(TextEntered{U'y'});
    fold.update(events);
    // The emoji takes four bytes in UTF-8 and is still accepted whole, 4095 + 4 = 4099, so the
    // bound may be overshot but a character is never cut in half. The y after it is dropped.
    EXPECT_EQ(fold.state.text.size(), 4099u);
    EXPECT_TRUE(fold.state.text.ends_with("x\xF0\x9F\x98\x80"));
    fold.update({TextEntered{U'\u00e9'}});
    // The text starts afresh with each update and is stored as UTF-8, here two bytes for one
    // character.
    EXPECT_EQ(fold.state.text, "\xC3\xA9");
    fold.update();
    EXPECT_EQ(fold.state.text, "");
}

TEST(InputState, TouchPointsLiveFromBeganThroughEnded) {
    Fold fold(MapBuilder().build());
    const auto phase_of = [&](std::uint64_t id) { return fold.state.touch_points.at(id).phase; };
    // Touch 3 begins and ends within the update. It stays listed as Ended at its last position, so
    // that a reader looking once per update still learns of it.
    fold.update({TouchInput{TouchPhase::Started, 1, 5, 5}, TouchInput{TouchPhase::Moved, 2, 0, 0},
                 TouchInput{TouchPhase::Started, 3, 1, 1}, TouchInput{TouchPhase::Ended, 3, 2, 2}});
    EXPECT_EQ(fold.state.touch_points.size(), 2u);  // a move of an unknown id adds nothing
    EXPECT_EQ(phase_of(1), TouchPointPhase::Began);
    EXPECT_EQ(fold.state.touch_points.at(3), (TouchPoint{2, 2, TouchPointPhase::Ended}));
    fold.update({TouchInput{TouchPhase::Moved, 1, 6, 7}});
    // Touch 3 was reported as ended in the update before and is dropped now; touch 1 goes from
    // Began to Active with its move.
    EXPECT_EQ(fold.state.touch_points.size(), 1u);
    EXPECT_EQ(fold.state.touch_points.at(1), (TouchPoint{6, 7, TouchPointPhase::Active}));
    // A cancelled touch keeps its entry until the next update, so a move behind it in the same
    // queue still finds the id.
    fold.update({TouchInput{TouchPhase::Cancelled, 1, 8, 8}, TouchInput{TouchPhase::Moved, 1, 9, 9}});
    EXPECT_EQ(fold.state.touch_points.at(1),
              (TouchPoint{9, 9, TouchPointPhase::Active}));  // moved again: back to active
    fold.update({TouchInput{TouchPhase::Ended, 1, 9, 9}});
    EXPECT_EQ(phase_of(1), TouchPointPhase::Ended);
    // The ended touch was visible for exactly one update.
    fold.update();
    EXPECT_TRUE(fold.state.touch_points.empty());
}

TEST(InputState, PressesShorterThanAnUpdateKeepTheirEdges) {
    Fold fold(MapBuilder().build());
    const MouseButton left = MouseButton::left();
    // Pressed and released within one update: nothing is held, every press is kept.
    fold.update({press(Key::Enter), release(Key::Enter), MouseButtonInput{true, left}, MouseButtonInput{false, left},
                 GamepadButtonInput{GamepadButton::South, true, 2}, GamepadButtonInput{GamepadButton::South, false, 2},
                 TouchInput{TouchPhase::Started, 7, 1, 2}, TouchInput{TouchPhase::Ended, 7, 3, 4}});
    EXPECT_FALSE(fold.state.keys_held.contains(Key::Enter));
    EXPECT_TRUE(fold.state.keys_pressed.contains(Key::Enter));
    EXPECT_TRUE(fold.state.mouse_buttons_pressed.contains(left));
    EXPECT_TRUE(fold.state.mouse_buttons_released.contains(left));
    // Presses on a pad are kept per pad, next to the buttons held there.
    EXPECT_TRUE(fold.state.gamepads.at(2).pressed.contains(GamepadButton::South));
    EXPECT_EQ(fold.state.touch_points.at(7), (TouchPoint{3, 4, TouchPointPhase::Ended}));
    // The entry of touch 7 already shows the end at (3, 4). The separate list of begun touches
    // keeps where it started, at x 1.
    ASSERT_EQ(fold.state.touches_began.size(), 1u);
    EXPECT_EQ(fold.state.touches_began[0].first, 7u);
    EXPECT_EQ(fold.state.touches_began[0].second.x, 1.0f);
    // The next update forgets them; a key held since before, pressed again (a repeat), is no new press.
    fold.update({press(Key::Space)});
    EXPECT_TRUE(fold.state.keys_pressed.contains(Key::Space));
    EXPECT_FALSE(fold.state.keys_pressed.contains(Key::Enter));
    EXPECT_TRUE(fold.state.mouse_buttons_pressed.empty());
    EXPECT_TRUE(fold.state.mouse_buttons_released.empty());
    EXPECT_TRUE(fold.state.gamepads.at(2).pressed.empty());
    EXPECT_TRUE(fold.state.touches_began.empty());
    // There is no release between this press and the one before, so the key counts as repeating.
    fold.update({press(Key::Space)});
    EXPECT_FALSE(fold.state.keys_pressed.contains(Key::Space));
    // A release of a button that was not held is no release.
    fold.update({MouseButtonInput{false, left}});
    EXPECT_TRUE(fold.state.mouse_buttons_released.empty());
}

// The button goes down at (1, 1) and (3, 3) and up at (2, 2) and (4, 4). Each event is evaluated
// with the pointer where it was at that moment, and the later pair does not overwrite the first.
TEST(InputState, OnlyTheFirstPressAndReleaseOfAnUpdateAreRecorded) {
    Fold fold(MapBuilder().action(1, ActionKind::Button).bind(1, MouseButton::left()).build());
    fold.update({PointerMoved{1, 1}, MouseButtonInput{true, MouseButton::left()}, PointerMoved{2, 2},
                 MouseButtonInput{false, MouseButton::left()}, PointerMoved{3, 3},
                 MouseButtonInput{true, MouseButton::left()}, PointerMoved{4, 4},
                 MouseButtonInput{false, MouseButton::left()}});
    EXPECT_EQ(*fold.state.press_positions.find(action_id(1)), (Vec2{1, 1}));
    EXPECT_EQ(*fold.state.release_positions.find(action_id(1)), (Vec2{2, 2}));
    fold.update();
    // The positions belong to one update only and are gone in the next, even when nothing else
    // happens.
    EXPECT_TRUE(fold.state.press_positions.empty());
    EXPECT_TRUE(fold.state.release_positions.empty());
}

TEST(InputState, HeldSourcesTrackTheDeviceAsEachEventLands) {
    // A press and a release of one key with a wheel motion between them: the delta action
    // evaluated at the wheel event sees the key held.
    Fold fold(MapBuilder()
                  .action(1, ActionKind::Delta)
                  .bind(1, MouseWheelY{}, 1.0f, [](Binding& b) { b.modifiers = {Key::ControlLeft}; })
                  .build());
    fold.update({press(Key::ControlLeft), WheelScrolled{0, 2}, release(Key::ControlLeft), WheelScrolled{0, 5}});
    // Only the motion of 2 made while ControlLeft was down counts. The later 5 is not added, which
    // would give 7, and the release does not take back the 2 already gathered.
    EXPECT_EQ(fold[1].value, 2.0f);
}

}  // namespace
