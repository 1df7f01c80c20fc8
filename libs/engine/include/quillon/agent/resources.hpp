#pragma once
// The agent's two resources. `AgentBridge` is where the agent meets the outside: the line
// channel of the standard-input reader, the scenario being run and its verdict, and the
// stream the agent writes to. `AgentJobs` is the work that agent commands and scenario
// steps start in one frame and the agent frame finishes in a later one: delayed input
// events, screenshots and the step job. The agent plugin inserts both, empty.

#include "quillon/agent/line_channel.hpp"
#include "quillon/agent/scenario.hpp"

#include <quillon_input/state/event.hpp>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace quillon::agent {

/// An input event waiting for its frame.
struct DelayedInput {
    /// The `FrameTime` frame counter from which on it is delivered.
    std::uint64_t due_frame = 0;
    quillon_input::state::InputEvent event;
};

/// A screenshot waiting for a captured frame.
struct ScreenshotJob {
    /// The file to write, as given.
    std::string path;
    /// The capture number (the first is 1).
    std::uint64_t id = 0;
    /// The frame counter when it was queued.
    std::uint64_t requested_frame = 0;
    friend bool operator==(const ScreenshotJob&, const ScreenshotJob&) = default;
};

/// How the latest screenshot job ended.
struct ScreenshotOutcome {
    std::uint64_t id = 0;
    bool ok = false;
    /// The path written on success, the message on failure.
    std::string text;
    friend bool operator==(const ScreenshotOutcome&, const ScreenshotOutcome&) = default;
};

/// A running step of N game ticks.
struct StepJob {
    /// The game tick at which it ends.
    std::uint64_t target_tick = 0;
    /// Whether the clock was paused when it began (it is paused again at the end).
    bool was_paused = false;
    friend bool operator==(const StepJob&, const StepJob&) = default;
};

/// The agent's pending work (a resource).
struct AgentJobs {
    static constexpr std::string_view type_path = "quillon::agent::AgentJobs";

    /// Input events for later frames, in the order they were scheduled.
    std::deque<DelayedInput> delayed_inputs;
    /// Screenshot jobs, oldest first; one captured frame serves the front job.
    std::deque<ScreenshotJob> screenshots;
    /// The last capture number handed out; 0 before the first.
    std::uint64_t next_screenshot_id = 0;
    /// The latest finished screenshot; whoever reads it takes it out.
    std::optional<ScreenshotOutcome> screenshot_outcome;
    /// The running step job, at most one.
    std::optional<StepJob> step;
};

/// What the current scenario step waits for.
struct PendingWait {
    /// A UI node labelled `label`; failed once the simulation tick reaches `deadline`.
    struct UiNode {
        std::string label;
        std::optional<std::uint64_t> deadline;
        friend bool operator==(const UiNode&, const UiNode&) = default;
    };
    /// The simulation tick `target`.
    struct SimTick {
        std::uint64_t target = 0;
        friend bool operator==(const SimTick&, const SimTick&) = default;
    };
    /// The game tick `target`.
    struct GameTick {
        std::uint64_t target = 0;
        friend bool operator==(const GameTick&, const GameTick&) = default;
    };
    /// The frame counter `target`.
    struct Frame {
        std::uint64_t target = 0;
        friend bool operator==(const Frame&, const Frame&) = default;
    };
    /// The outcome of screenshot `id`.
    struct Screenshot {
        std::uint64_t id = 0;
        friend bool operator==(const Screenshot&, const Screenshot&) = default;
    };
    /// The end of the step job.
    struct StepJob {
        friend bool operator==(const StepJob&, const StepJob&) = default;
    };
    using Variant = std::variant<UiNode, SimTick, GameTick, Frame, Screenshot, StepJob>;

    template <typename T>
    requires std::is_constructible_v<Variant, T&&> PendingWait(
        T&& wait)  // NOLINT: implicit on purpose, waits are written as their variant
        : value(std::forward<T>(wait)) {}

    Variant value;
    friend bool operator==(const PendingWait&, const PendingWait&) = default;
};

/// A scenario being run.
struct ScenarioRun {
    Scenario scenario;
    /// The simulation tick of the first frame that advanced the run.
    std::optional<std::uint64_t> started_at;
    /// The wait of the current step, once it started and until it ends.
    std::optional<PendingWait> pending;
    /// The current step, counted from 0.
    std::uint64_t index = 0;
};

/// The verdict of a finished scenario.
struct ScenarioOutcome {
    bool passed = false;
    /// "scenario '{}' passed ({} steps)", or the failure ("step {}: {}", "scenario has no
    /// steps", "scenario timeout ({} sim ticks)").
    std::string message;
    friend bool operator==(const ScenarioOutcome&, const ScenarioOutcome&) = default;
};

/// Where the agent meets the outside (a resource).
struct AgentBridge {
    static constexpr std::string_view type_path = "quillon::agent::AgentBridge";

    /// The receiving end of the standard-input reader's channel, while the reader's
    /// sending end lives; cleared by the agent frame when the channel closes.
    std::optional<LineReceiver> lines;
    /// The scenario being run (`start_scenario`).
    std::optional<ScenarioRun> run;
    /// The verdict of the last finished scenario.
    std::optional<ScenarioOutcome> outcome;
    /// Called once when a scenario ends, after its event, its verdict line and the exit
    /// request; the game records the verdict for its exit status here.
    std::function<void(const ScenarioOutcome&)> on_finished;
    /// Standard-input mode: set when the standard-input reader is started; JSON lines are
    /// written only while it is set.
    bool stdin_mode = false;
    /// The stream the agent writes its lines to: standard output, unless a tool or a test
    /// points it elsewhere.
    std::FILE* out = stdout;
    /// A failed write has been logged (the next failures are not).
    bool write_failed = false;
};

}  // namespace quillon::agent
