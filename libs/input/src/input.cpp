/*
 * Owns the action map, its evaluation plan and the context stack, and feeds events to two
 * independent input states. Each accepted event enters both a frame queue and a fixed queue, and
 * each update drains only its own. Whenever the map or the stack changes, the sets of bound keys
 * and buttons must be computed again from the plan.
 */
#include "quillon_input/state/input.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace quillon_input::state {

namespace {

// Starts with the default context, not modal, or with an empty stack when the map does not declare
// it.
std::vector<SceneInputContext> initial_stack(const mapping::ActionMap& map) {
    if (!map.contexts.contains(mapping::DEFAULT_CONTEXT)) return {};
    return {SceneInputContext{std::string(mapping::DEFAULT_CONTEXT), false}};
}

bool is_gamepad_arrival_or_departure(const InputEvent& event) {
    return std::holds_alternative<GamepadConnected>(event) || std::holds_alternative<GamepadDisconnected>(event);
}

}  // namespace

Input::Input() : Input(mapping::ActionMap{}) {}

// The map parameter is already moved from when the plan is built, so the later members read map_,
// which must be declared before them.
Input::Input(mapping::ActionMap map) : map_(std::move(map)), plan_(map_), context_stack_(initial_stack(map_)) {
    plan_.bound_sources(context_stack_, bound_keys_, bound_buttons_);
}

Input::Input(Input&&) noexcept = default;
Input& Input::operator=(Input&&) noexcept = default;
Input::~Input() = default;

void Input::push_event(InputEvent event) {
    std::optional<InputEvent> checked = checked_event(std::move(event));
    if (!checked) return;
    if (const auto* focus = std::get_if<FocusChanged>(&*checked); focus != nullptr && !focus->focused) {
        for (EventQueue* queue : {&frame_events_, &fixed_events_}) {
            // Input still waiting when focus is lost is thrown away, but pad arrivals and
            // departures stay. A queue of key press and pad connect becomes pad connect, focus
            // lost.
            std::erase_if(*queue, [](const InputEvent& queued) { return !is_gamepad_arrival_or_departure(queued); });
        }
    }
    queue_event(frame_events_, *checked);
    queue_event(fixed_events_, *checked);
}

// Checks the whole list before touching the stack, so an error leaves the old contexts in force.
// The last entry is the top of the stack.
quillon::Expected<void, std::string> Input::set_contexts(std::vector<SceneInputContext> contexts) {
    for (std::size_t i = 0; i < contexts.size(); ++i) {
        const std::string& name = contexts[i].name;
        const bool repeated = std::any_of(contexts.begin(), contexts.begin() + static_cast<std::ptrdiff_t>(i),
                                          [&](const SceneInputContext& earlier) { return earlier.name == name; });
        if (!map_.contexts.contains(name) || repeated) {
            return quillon::unexpected(fmt::format("unknown or duplicate input context '{}'", name));
        }
    }
    context_stack_ = std::move(contexts);
    plan_.bound_sources(context_stack_, bound_keys_, bound_buttons_);
    return {};
}

void Input::update_frame() { update_input_state(frame, plan_, context_stack_, frame_events_); }

void Input::update_fixed() { update_input_state(fixed, plan_, context_stack_, fixed_events_); }

quillon::Expected<void, std::string> reload_input_bindings(Input& input, mapping::ActionMap map) {
    const auto& current = input.map_.actions;
    // The sizes are compared first because this form of std::equal trusts the second range to be
    // long enough. Only ids are compared, so an action may change its kind or context.
    const bool same_actions = map.actions.size() == current.size() &&
                              std::equal(map.actions.begin(), map.actions.end(), current.begin(),
                                         [](const auto& a, const auto& b) { return a.first == b.first; });
    if (!same_actions)
        return quillon::unexpected(std::string("the set of actions changed; bindings were not reloaded"));
    for (const SceneInputContext& context : input.context_stack_) {
        if (!map.contexts.contains(context.name)) {
            return quillon::unexpected(
                fmt::format("input context '{}' is gone; bindings were not reloaded", context.name));
        }
    }
    // Built from the new map before that map is moved away, and only after both checks, so a
    // refused reload changes nothing. The frame and fixed states are left alone and keep their
    // held input.
    EvaluationPlan plan(map);
    input.map_ = std::move(map);
    input.plan_ = std::move(plan);
    input.plan_.bound_sources(input.context_stack_, input.bound_keys_, input.bound_buttons_);
    return {};
}

}  // namespace quillon_input::state
