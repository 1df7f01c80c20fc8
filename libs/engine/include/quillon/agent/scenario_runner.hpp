#pragma once
// The scenario runner: the last part of every agent frame. A step is started when it
// becomes current; a step that is done at once lets the next one start in the same frame,
// so a run of such steps executes in one frame, in order. A step that waits is examined
// at once and then once per frame until it is done or fails; the frame's scenario work
// ends at the first step still waiting. Each finished step is announced with the event
// "step_done" `"index":N`.
//
// Per frame, before any step: the first frame records the simulation tick as the start;
// an empty step list fails with "scenario has no steps"; with a `timeout_ticks` above 0,
// more than that many simulation ticks since the start fail with "scenario timeout ({}
// sim ticks)". A failing step ends the run with "step {index}: {message}"; passing the
// last step ends it with "scenario '{name}' passed ({count} steps)". Every end goes
// through `finish_scenario`, which asks the program to exit.

#include "quillon/agent/resources.hpp"
#include "quillon/agent/scenario.hpp"

#include <quillon_ecs/fwd.hpp>

#include <string>
#include <string_view>
#include <variant>

namespace quillon::agent {

/// The result of starting or examining a step.
struct StepResult {
    struct Done {
        friend bool operator==(const Done&, const Done&) = default;
    };
    struct Pending {
        PendingWait wait;
        friend bool operator==(const Pending&, const Pending&) = default;
    };
    struct Failed {
        std::string message;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    using Variant = std::variant<Done, Pending, Failed>;

    template <typename T>
    requires std::is_constructible_v<Variant, T&&> StepResult(
        T&& result)  // NOLINT: implicit on purpose, results are written as their variant
        : value(std::forward<T>(result)) {}

    Variant value;
    friend bool operator==(const StepResult&, const StepResult&) = default;
};

/// Replaces any current run, without reporting it, by a run of `scenario` from its first
/// step; it starts in the next agent frame.
void start_scenario(AgentBridge& bridge, Scenario scenario);

/// Performs `step`'s action at once: done, failed with its text, or waiting.
StepResult start_scenario_step(quillon_ecs::World& world, const ScenarioStep& step);

/// Examines `wait` once: done, failed with its text, or still pending.
StepResult poll_pending_wait(quillon_ecs::World& world, const PendingWait& wait);

/// Whether an inspected value text matches an expected one: when both read completely as
/// decimal floats, their difference is below 1e-9 (so NaN and infinities never match);
/// otherwise both, trimmed of Unicode white space, are equal byte for byte.
bool values_equal(std::string_view actual, std::string_view expected);

/// The scenario part of the agent frame: advances the run in `AgentBridge`, if any.
void advance_scenario(quillon_ecs::World& world);

/// Ends `run` with `outcome`: the event "scenario" (`"name"`, `"state"` "passed" or
/// "failed", `"index"`, `"detail"`), the plain line "scenario '{}' failed: {}" or the
/// passed message on the bridge's stream whatever its mode, the verdict stored in
/// `AgentBridge::outcome`, the exit request, then `on_finished` with the verdict.
void finish_scenario(quillon_ecs::World& world, const ScenarioRun& run, ScenarioOutcome outcome);

}  // namespace quillon::agent
