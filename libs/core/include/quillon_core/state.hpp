#pragma once
// A state machine over a small copyable enumeration (the demo's current scene).
//
// `State<S>` holds the current value, `NextState<S>` an optional requested one. Once per
// frame, before `FrameStart`, the application applies a pending request: it runs the
// exit schedule of the old value, despawns the entities scoped to it, triggers
// `StateTransitionEvent<S>`, then runs the transition schedule and the enter schedule of
// the new value. The schedules live in the world's `Schedules` under the labels
// `OnExit{old}`, `OnTransition{old, new}` and `OnEnter{new}`:
//
//     app.init_state(Scene::Menu);
//     app.add_systems(OnEnter{Scene::City}, system("spawn_city", spawn_city));
//     world.resource_mut<NextState<Scene>>().set(Scene::City);   // applied next frame
//
// S needs equality, hashing and a declared type path (quillon_ecs::TypePath); a fmt
// formatter, when it has one, names its values in the labels' printed forms.

#include "quillon_core/app.hpp"

#include <quillon_ecs/query.hpp>
#include <quillon_ecs/world.hpp>

#include <quillon_base/format.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace quillon_core::state {

/// The current value of the state machine over S (a resource).
template <typename S>
struct State {
    static std::string type_path() { return "quillon_core::state::State<" + quillon_ecs::type_path<S>() + ">"; }
    S value;
};

/// The value requested for the next frame, if any (a resource).
template <typename S>
struct NextState {
    static std::string type_path() { return "quillon_core::state::NextState<" + quillon_ecs::type_path<S>() + ">"; }
    std::optional<S> value;

    /// Requests `next`; a later request in the same frame replaces it.
    void set(S next) { value = next; }
};

/// Marks an entity that is despawned when the machine leaves `value` (a component).
template <typename S>
struct StateScoped {
    static std::string type_path() { return "quillon_core::state::StateScoped<" + quillon_ecs::type_path<S>() + ">"; }
    S value;
};

/// Triggered on the world when the machine goes from `from` to `to`.
template <typename S>
struct StateTransitionEvent {
    S from;
    S to;
    friend bool operator==(const StateTransitionEvent&, const StateTransitionEvent&) = default;
};

/// The label of the schedule run when the machine enters `value`.
template <typename S>
struct OnEnter {
    S value;
    friend bool operator==(const OnEnter&, const OnEnter&) = default;
};

/// The label of the schedule run when the machine leaves `value`.
template <typename S>
struct OnExit {
    S value;
    friend bool operator==(const OnExit&, const OnExit&) = default;
};

/// The label of the schedule run when the machine goes from `from` to `to`.
template <typename S>
struct OnTransition {
    S from;
    S to;
    friend bool operator==(const OnTransition&, const OnTransition&) = default;
};

namespace detail {
template <typename S>
std::string value_text(const S& value) {
    if constexpr (fmt::is_formattable<S>::value) {
        return fmt::format("{}", value);
    } else if constexpr (std::is_enum_v<S>) {
        return fmt::format("{}", static_cast<std::int64_t>(value));
    } else {
        return "?";
    }
}
template <typename S>
std::string label_name(const OnEnter<S>& label) {
    return "OnEnter(" + value_text(label.value) + ")";
}
template <typename S>
std::string label_name(const OnExit<S>& label) {
    return "OnExit(" + value_text(label.value) + ")";
}
template <typename S>
std::string label_name(const OnTransition<S>& label) {
    return "OnTransition { from: " + value_text(label.from) + ", to: " + value_text(label.to) + " }";
}
struct LabelFormatter : fmt::formatter<std::string_view> {
    template <typename Label, typename Context>
    auto format(const Label& label, Context& context) const {
        return fmt::formatter<std::string_view>::format(label_name(label), context);
    }
};
}  // namespace detail

}  // namespace quillon_core::state

template <typename S>
struct std::hash<quillon_core::state::OnEnter<S>> {
    std::size_t operator()(const quillon_core::state::OnEnter<S>& label) const { return std::hash<S>{}(label.value); }
};
template <typename S>
struct std::hash<quillon_core::state::OnExit<S>> {
    std::size_t operator()(const quillon_core::state::OnExit<S>& label) const { return std::hash<S>{}(label.value); }
};
template <typename S>
struct std::hash<quillon_core::state::OnTransition<S>> {
    std::size_t operator()(const quillon_core::state::OnTransition<S>& label) const {
        return std::hash<S>{}(label.from) * 31 + std::hash<S>{}(label.to);
    }
};

/// "OnEnter(Menu)", "OnExit(Menu)", "OnTransition { from: Menu, to: City }".
template <typename S>
struct fmt::formatter<quillon_core::state::OnEnter<S>> : quillon_core::state::detail::LabelFormatter {};
template <typename S>
struct fmt::formatter<quillon_core::state::OnExit<S>> : quillon_core::state::detail::LabelFormatter {};
template <typename S>
struct fmt::formatter<quillon_core::state::OnTransition<S>> : quillon_core::state::detail::LabelFormatter {};

namespace quillon_core::state {

/// The transition function of S: applies a pending `NextState<S>` (see the header comment).
/// With no `State<S>` yet it inserts the requested value and runs only its enter schedule.
template <typename S>
void apply_state_transition(quillon_ecs::World& world) {
    const NextState<S>* pending = world.get_resource<NextState<S>>();
    if (pending == nullptr || !pending->value) return;
    const S to = *pending->value;
    world.resource_mut<NextState<S>>().value.reset();

    if (!world.contains_resource<State<S>>()) {
        world.insert_resource(State<S>{to});
        world.run_schedule(OnEnter<S>{to});
        return;
    }
    const S from = world.resource<State<S>>().value;
    world.resource_mut<State<S>>().value = to;

    world.run_schedule(OnExit<S>{from});
    std::vector<quillon_ecs::Entity> scoped;
    quillon_ecs::QueryState<quillon_ecs::Entity, const StateScoped<S>> query;
    query.for_each(world, [&](quillon_ecs::Entity entity, const StateScoped<S>& scope) {
        if (scope.value == from) scoped.push_back(entity);
    });
    for (quillon_ecs::Entity entity : scoped) world.despawn(entity);  // warns for one already gone
    world.trigger(StateTransitionEvent<S>{from, to});
    world.run_schedule(OnTransition<S>{from, to});
    world.run_schedule(OnEnter<S>{to});
}

}  // namespace quillon_core::state

template <typename S>
void quillon_core::app::App::init_state(S initial) {
    world_.insert_resource(state::State<S>{initial});
    world_.insert_resource(state::NextState<S>{});
    add_state_transition(&state::apply_state_transition<S>);
}
