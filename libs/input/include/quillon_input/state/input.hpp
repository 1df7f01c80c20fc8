#pragma once
// `Input`: the resource where raw device input becomes game input. Producers push raw
// events; every event goes to two queues, one per input state. The input plugin folds the
// frame queue once per frame (`update_frame`, in `FrameStart`) and the fixed queue before
// every fixed step (`update_fixed`, in `FixedStart`), so each state sees every press edge
// exactly once at its own pace. Game logic reads `fixed`; the UI, the camera and debug
// tools read `frame`.
//
//     input.push_event(KeyInput{Key::Space, true});
//     input.update_fixed();
//     if (input.action_state(jump).just_pressed) ...

#include "quillon_input/mapping/action_map.hpp"
#include "quillon_input/state/event.hpp"
#include "quillon_input/state/input_state.hpp"

#include <quillon_base/expected.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace quillon_input::state {

class Input {
public:
    static constexpr std::string_view type_path = "quillon_input::state::Input";

    /// An input of no actions, bindings or contexts.
    Input();
    /// An input over `map`: the context stack is [gameplay] when the map declares the
    /// context "gameplay", else empty; both states are empty and focused; no events wait.
    explicit Input(mapping::ActionMap map);

    Input(Input&&) noexcept;
    Input& operator=(Input&&) noexcept;
    ~Input();

    /// The map in force.
    const mapping::ActionMap& map() const { return map_; }
    /// The active input contexts, bottom first.
    const std::vector<SceneInputContext>& context_stack() const { return context_stack_; }
    /// The keys and gamepad buttons that bindings of the active contexts read as their
    /// source; the UI takes a navigation key from nothing only when no binding reads it.
    const KeySet& bound_keys() const { return bound_keys_; }
    const GamepadButtonSet& bound_buttons() const { return bound_buttons_; }
    /// The events waiting for the next frame update.
    const EventQueue& frame_events() const { return frame_events_; }
    /// The events waiting for the next fixed-step update.
    const EventQueue& fixed_events() const { return fixed_events_; }

    /// Checks `event` (`checked_event`; a refused event is dropped without a message) and
    /// queues it for both states. A focus loss first drops every queued event that is not a
    /// gamepad arrival or departure.
    void push_event(InputEvent event);

    /// Replaces the context stack by `contexts` (bottom first). Every name must be a context
    /// of the map and occur once: "unknown or duplicate input context '{}'" names the first
    /// that does not, and the stack stays as it was. The empty list empties the stack.
    quillon::Expected<void, std::string> set_contexts(std::vector<SceneInputContext> contexts);

    /// Folds the frame queue into `frame`.
    void update_frame();
    /// Folds the fixed queue into `fixed`.
    void update_fixed();

    /// The action's state in `fixed`, or the all-zero state.
    ActionState action_state(ActionId action) const { return state::action_state(fixed, action); }

    /// The state folded once per frame.
    InputState frame;
    /// The state folded before every fixed step.
    InputState fixed;

private:
    friend quillon::Expected<void, std::string> reload_input_bindings(Input& input, mapping::ActionMap map);

    mapping::ActionMap map_;
    EvaluationPlan plan_;
    std::vector<SceneInputContext> context_stack_;
    KeySet bound_keys_;
    GamepadButtonSet bound_buttons_;
    EventQueue frame_events_;
    EventQueue fixed_events_;
};

/// Swaps in a newly compiled map after a reload, keeping the context stack, both states and
/// both queues. Refused, with the new map dropped, when its action ids differ from the
/// current ones ("the set of actions changed; bindings were not reloaded") or a context on
/// the stack is no longer declared ("input context '{}' is gone; bindings were not
/// reloaded", the lowest such context); the action check comes first.
quillon::Expected<void, std::string> reload_input_bindings(Input& input, mapping::ActionMap map);

}  // namespace quillon_input::state
