// The input resource: its two queues and states at their own pace, context switching and
// the reload of bindings.
#include "quillon_input/state/input.hpp"

#include "map_builder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace quillon_input::mapping;
using namespace quillon_input::state;
using quillon_input::testing::action_id;
using quillon_input::testing::MapBuilder;

// Actions 1 "gameplay" (Button on Space), 2 "menu" (Button on Escape), 3 "camera" (Axis on KeyD).
ActionMap three_contexts() {
    // An action declared without a context name belongs to "gameplay". Each action has a key of
    // its own, so a test can drive one without touching the others.
    return MapBuilder()
        .action(1, ActionKind::Button)
        .action(2, ActionKind::Button, "menu")
        .action(3, ActionKind::Axis, "camera")
        .bind(1, Key::Space)
        .bind(2, Key::Escape)
        .bind(3, Key::KeyD)
        .build();
}

// The starting stack depends on the map: a non-modal "gameplay" if the map has that context,
// otherwise nothing.
TEST(Input, StartsWithTheGameplayContextWhenTheMapDeclaresIt) {
    const Input input(three_contexts());
    EXPECT_EQ(input.context_stack(), (std::vector<SceneInputContext>{{"gameplay", false}}));
    EXPECT_TRUE(input.frame.has_focus && input.fixed.has_focus);
    EXPECT_FALSE(input.frame.keyboard_captured || input.fixed.keyboard_captured);
    EXPECT_TRUE(input.frame_events().empty() && input.fixed_events().empty());

    // This map knows only "menu", so the stack starts empty and even a bound key has no effect.
    Input without(MapBuilder().action(1, ActionKind::Button, "menu").bind(1, Key::Space).build());
    EXPECT_TRUE(without.context_stack().empty());
    without.push_event(KeyInput{Key::Space, true});
    without.update_fixed();
    EXPECT_EQ(without.action_state(action_id(1)), ActionState{});  // nothing is active until contexts are set
    EXPECT_TRUE(Input().context_stack().empty());
    EXPECT_TRUE(Input().map().actions.empty());
}

// The bound keys and buttons cover the contexts that can currently fire, not the whole map, so
// they must be worked out again whenever the stack or the map changes.
TEST(Input, TheBoundSourcesFollowTheActiveContexts) {
    Input input(MapBuilder()
                    .action(1, ActionKind::Button)
                    .action(2, ActionKind::Button, "menu")
                    .action(3, ActionKind::Button, "menu")
                    .bind(1, Key::Space)
                    .bind(2, Key::Enter)
                    .bind(3, GamepadButtonSource{GamepadButton::South, GamepadSelector::any()})
                    .build());
    EXPECT_TRUE(input.bound_keys().contains(Key::Space));
    EXPECT_FALSE(input.bound_keys().contains(Key::Enter));
    // South is bound only in "menu", which is not on the stack yet.
    EXPECT_TRUE(input.bound_buttons().empty());
    ASSERT_TRUE(input.set_contexts({{"gameplay", false}, {"menu", true}}).has_value());
    EXPECT_FALSE(input.bound_keys().contains(Key::Space));  // below a modal context
    EXPECT_TRUE(input.bound_keys().contains(Key::Enter));
    EXPECT_TRUE(input.bound_buttons().contains(GamepadButton::South));
    // A reload keeps the stack and reads the new bindings.
    ASSERT_TRUE(reload_input_bindings(input, MapBuilder()
                                                 .action(1, ActionKind::Button)
                                                 .action(2, ActionKind::Button, "menu")
                                                 .action(3, ActionKind::Button, "menu")
                                                 .bind(2, Key::KeyE)
                                                 .build())
                    .has_value());
    // Enter is gone and KeyE has taken its place without a new call to set_contexts. Action 3 lost
    // its binding, so no button is left.
    EXPECT_FALSE(input.bound_keys().contains(Key::Enter));
    EXPECT_TRUE(input.bound_keys().contains(Key::KeyE));
    EXPECT_TRUE(input.bound_buttons().empty());
}

TEST(Input, EveryEventGoesToBothQueuesChecked) {
    Input input(three_contexts());
    // Moves that follow each other directly are merged into the latest, so (1, 1) never shows up
    // in the queues.
    input.push_event(PointerMoved{1, 1});
    input.push_event(PointerMoved{2, 2});
    input.push_event(PointerMoved{1e13f, 0});  // refused: nothing changes
    input.push_event(KeyInput{Key::Space, true});
    // This move is not merged with (2, 2), because a key press lies between them. Merging across
    // it would change where the pointer was when the key went down.
    input.push_event(PointerMoved{3, 3});
    // A pinch out of range is limited to 1000 and kept, unlike the pointer move above, which is
    // refused outright.
    input.push_event(PinchGestureInput{5000});
    const EventQueue expected{PointerMoved{2, 2}, KeyInput{Key::Space, true}, PointerMoved{3, 3},
                              PinchGestureInput{1000}};
    EXPECT_EQ(input.frame_events(), expected);
    EXPECT_EQ(input.fixed_events(), expected);
}

// A queued key press or text must not take effect once focus is lost, but pads that came or went
// meanwhile still have to be known.
TEST(Input, AFocusLossDropsQueuedInputButNotGamepadArrivals) {
    Input input(three_contexts());
    input.push_event(KeyInput{Key::Space, true});
    input.update_fixed();  // the fixed state holds Space; the frame queue still has the press
    input.push_event(GamepadConnected{2});
    input.push_event(TextEntered{U'a'});
    input.push_event(GamepadDisconnected{1});
    input.push_event(FocusChanged{false});
    // The gamepad events keep their order, and the focus change stands behind them.
    const EventQueue expected{GamepadConnected{2}, GamepadDisconnected{1}, FocusChanged{false}};
    EXPECT_EQ(input.frame_events(), expected);
    EXPECT_EQ(input.fixed_events(), expected);

    input.update_fixed();
    // The fixed state had already folded the press, so the focus loss gives it a release edge.
    EXPECT_EQ(input.action_state(action_id(1)), (ActionState{0, 0, 0, false, false, true}));
    input.update_frame();
    EXPECT_EQ(action_state(input.frame, action_id(1)), ActionState{});  // the press never arrived
    EXPECT_TRUE(input.frame.gamepads.contains(2));
}

// Names have to be declared by the map and may appear once. "gameplay" need not be among them, an
// empty stack is accepted, and upper and lower case count as different.
TEST(Input, SetContextsAcceptsDeclaredDistinctNames) {
    const struct {
        std::vector<SceneInputContext> contexts;
        std::string error;
    } cases[] = {
        {{{"gameplay", false}, {"menu", true}}, ""},
        {{{"camera", true}, {"menu", true}}, ""},
        {{}, ""},
        {{{"gameplay", false}, {"gameplay", true}}, "unknown or duplicate input context 'gameplay'"},
        {{{"menu", false}, {"nope", false}, {"menu", false}}, "unknown or duplicate input context 'nope'"},
        {{{"Menu", false}}, "unknown or duplicate input context 'Menu'"},
    };
    for (const auto& c : cases) {
        Input input(three_contexts());
        auto set = input.set_contexts(c.contexts);
        EXPECT_EQ(set ? "" : set.error(), c.error);
        const std::vector<SceneInputContext> initial{{"gameplay", false}};
        // A refused call changes nothing: the stack is still the one the input started with, not a
        // part of the new list.
        EXPECT_EQ(input.context_stack(), c.error.empty() ? c.contexts : initial);
    }
}

TEST(Input, OnlyTheActiveContextsAreEvaluatedUntilTheStackChanges) {
    Input input(three_contexts());
    ASSERT_TRUE(input.set_contexts({{"gameplay", false}, {"menu", true}}));
    input.push_event(KeyInput{Key::Space, true});
    input.push_event(KeyInput{Key::Escape, true});
    // Both keys are tracked as held, but the modal "menu" hides action 1.
    input.update_fixed();
    EXPECT_FALSE(input.action_state(action_id(1)).pressed);
    EXPECT_TRUE(input.action_state(action_id(2)).pressed);
    // No key event is pushed from here on. The new stack alone presses action 1, whose Space is
    // still held, and releases action 2, whose context is gone.
    ASSERT_TRUE(input.set_contexts({{"gameplay", false}, {"camera", false}}));
    input.update_fixed();
    EXPECT_TRUE(input.action_state(action_id(1)).just_pressed);
    EXPECT_TRUE(input.action_state(action_id(2)).just_released);
    ASSERT_TRUE(input.set_contexts({}));
    input.update_fixed();
    EXPECT_TRUE(input.action_state(action_id(1)).just_released);
}

// Scripted frames: a press pushed between frames, then frames with 0, 1 or 3 fixed steps.
TEST(Input, FrameAndFixedStatesSeeEachEdgeOnceAtTheirOwnPace) {
    // The press is pushed once, before the first frame. The fixed list has one entry per step: 3
    // steps and then 1 + 1 make five, 0 steps and then 1 + 1 make two. The edge has to appear in
    // the first step that runs, and in no other.
    const struct {
        int steps_in_first_frame;
        std::vector<bool> fixed_edges;  // just_pressed after each fixed step, over two frames of one step after
    } cases[] = {{1, {true, false, false}}, {3, {true, false, false, false, false}}, {0, {true, false}}};
    for (const auto& c : cases) {
        Input input(three_contexts());
        input.push_event(KeyInput{Key::Space, true});
        std::vector<bool> frame_edges;
        std::vector<bool> fixed_edges;
        for (int frame = 0; frame < 3; ++frame) {
            // The frame update takes the press from its own queue only. The fixed queue keeps its
            // copy, whichever side runs first.
            input.update_frame();
            frame_edges.push_back(action_state(input.frame, action_id(1)).just_pressed);
            const int steps = frame == 0 ? c.steps_in_first_frame : 1;
            if (frame == 0 && steps == 0) {
                // A frame without fixed steps must not lose the press: it stays queued and the
                // fixed state is still untouched.
                EXPECT_EQ(input.fixed_events().size(), 1u);  // waits for the next step
                EXPECT_EQ(input.action_state(action_id(1)), ActionState{});
            }
            for (int step = 0; step < steps; ++step) {
                input.update_fixed();
                fixed_edges.push_back(input.action_state(action_id(1)).just_pressed);
            }
        }
        // The frame side sees the edge in the first frame, however many fixed steps run.
        EXPECT_EQ(frame_edges, (std::vector<bool>{true, false, false})) << c.steps_in_first_frame;
        EXPECT_EQ(fixed_edges, c.fixed_edges) << c.steps_in_first_frame;
        EXPECT_TRUE(input.action_state(action_id(1)).pressed);
        EXPECT_TRUE(action_state(input.frame, action_id(1)).pressed);
    }
}

// A reload swaps bindings, scales and kinds as long as the action ids stay the same. Held keys,
// queued events and the stack carry over, so play goes on without a break.
TEST(ReloadInputBindings, KeepsStatesAndStackWhenTheActionsAreTheSame) {
    Input input(three_contexts());
    ASSERT_TRUE(input.set_contexts({{"gameplay", false}, {"camera", false}}));
    input.push_event(KeyInput{Key::Space, true});
    input.update_fixed();
    // Queued before the reload and folded after it, so this press is read through the new
    // bindings.
    input.push_event(KeyInput{Key::KeyJ, true});

    // Same ids; bindings, scales and an action kind changed.
    ActionMap next = MapBuilder()
                         .action(1, ActionKind::Axis)
                         .action(2, ActionKind::Button, "menu")
                         .action(3, ActionKind::Axis, "camera")
                         .bind(1, Key::KeyJ, -0.5f)
                         .build();
    ASSERT_TRUE(reload_input_bindings(input, next));
    EXPECT_EQ(input.map(), next);
    EXPECT_EQ(input.context_stack(), (std::vector<SceneInputContext>{{"gameplay", false}, {"camera", false}}));
    EXPECT_TRUE(input.action_state(action_id(1)).pressed);  // kept until the next update
    // The KeyJ press is still waiting; a reload does not empty the queues.
    EXPECT_EQ(input.fixed_events().size(), 1u);
    input.update_fixed();
    // KeyJ now gives 1 * -0.5. Space is still held but no longer bound to action 1, so it adds
    // nothing.
    EXPECT_EQ(input.action_state(action_id(1)).value, -0.5f);
    // The held keys belong to the device and not to the bindings, so Space stays tracked without
    // one.
    EXPECT_TRUE(key_held(input.fixed, Key::Space));
}

TEST(ReloadInputBindings, RefusesAChangedActionSetOrAVanishedContext) {
    const std::string actions_changed = "the set of actions changed; bindings were not reloaded";
    // Builds a map from ids and context names alone. It has no bindings, because the checks tested
    // here look only at the actions and their contexts.
    const auto map_of = [](std::vector<std::pair<std::uint64_t, std::string>> actions) {
        MapBuilder builder;
        for (auto& [id, context] : actions) builder.action(id, ActionKind::Button, context);
        return builder.build();
    };
    const struct {
        const char* what;
        // A context may vanish from the map as long as it is not on the stack. If several stacked
        // ones are gone, the lowest is named: 'menu' before 'camera'.
        std::vector<SceneInputContext> stack;
        ActionMap next;
        // The set of actions is checked before the contexts, so with both faults at once the
        // message is about the actions.
        std::string error;
    } cases[] = {
        {"one more action",
         {{"gameplay", false}},
         map_of({{1, "gameplay"}, {2, "menu"}, {3, "camera"}, {4, "gameplay"}}),
         actions_changed},
        {"one action less", {{"gameplay", false}}, map_of({{1, "gameplay"}, {2, "menu"}}), actions_changed},
        {"another id", {{"gameplay", false}}, map_of({{1, "gameplay"}, {2, "menu"}, {5, "camera"}}), actions_changed},
        {"menu gone while stacked",
         {{"gameplay", false}, {"menu", true}},
         map_of({{1, "gameplay"}, {2, "camera"}, {3, "camera"}}),
         "input context 'menu' is gone; bindings were not reloaded"},
        {"menu gone, not stacked", {{"gameplay", false}}, map_of({{1, "gameplay"}, {2, "camera"}, {3, "camera"}}), ""},
        {"the lowest missing context",
         {{"menu", false}, {"camera", false}},
         map_of({{1, "gameplay"}, {2, "gameplay"}, {3, "gameplay"}}),
         "input context 'menu' is gone; bindings were not reloaded"},
        {"both faults", {{"menu", false}}, map_of({{1, "gameplay"}, {2, "gameplay"}}), actions_changed},
    };
    for (const auto& c : cases) {
        Input input(three_contexts());
        ASSERT_TRUE(input.set_contexts(c.stack)) << c.what;
        // A copy taken before the call, to show that a refused reload leaves the old map in place.
        const ActionMap before = input.map();
        auto reloaded = reload_input_bindings(input, c.next);
        EXPECT_EQ(reloaded ? "" : reloaded.error(), c.error) << c.what;
        // The reload is all or nothing: on success the new map is in use, on an error the earlier
        // one, and the stack is the same either way.
        EXPECT_EQ(input.map(), c.error.empty() ? c.next : before) << c.what;
        EXPECT_EQ(input.context_stack(), c.stack) << c.what;
    }
}

}  // namespace
