/*
 * Plays a scenario against a world, some steps per call of `advance_scenario`. Starting a step
 * gives Done, Failed or a Pending wait; finished steps follow one another within a call, while an
 * unmet wait is stored in the run and polled again on the next call. The run lives in the
 * `AgentBridge` resource between calls and is held locally during one, so a step may itself start
 * a scenario. A failed step, a timeout or the end of the steps goes to `finish_scenario`, which
 * reports the verdict, requests the exit and then calls the callback.
 */
#include "quillon/agent/scenario_runner.hpp"

#include "agent/frame.hpp"
#include "agent/input_injection.hpp"
#include "agent/jobs.hpp"
#include "agent/output.hpp"
#include "quillon/agent/ui_access.hpp"

#include <quillon_base/log.hpp>
#include <quillon_core/app.hpp>
#include <quillon_core/game_clock.hpp>
#include <quillon_core/time.hpp>
#include <quillon_debug/console.hpp>
#include <quillon_debug/console/parse.hpp>
#include <quillon_debug/inspect.hpp>
#include <quillon_input/mapping/vocabulary.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <charconv>
#include <cmath>
#include <vector>

namespace quillon::agent {

using quillon_core::game_clock::ClockMode;
using quillon_core::game_clock::ClockRequest;
using quillon_core::game_clock::GameTime;
using quillon_input::mapping::MouseButton;
using quillon_input::mapping::parse_mouse_button;
using quillon_input::state::KeyInput;
using quillon_input::state::MouseButtonInput;
using quillon_input::state::PointerMoved;
using quillon_input::state::WheelScrolled;

namespace {

constexpr double VALUE_TOLERANCE = 1e-9;

std::uint64_t sim_tick(const quillon_ecs::World& world) {
    return world.resource<quillon_core::time::SimulationTime>().tick;
}
std::uint64_t frame_counter(const quillon_ecs::World& world) {
    return world.resource<quillon_core::time::FrameTime>().frame;
}
// Stops at the maximum, so that a huge wait stays a huge wait. With `a` two below the maximum and
// `b` = 5 a plain sum would wrap to 2, a target already passed, and the wait would end at once.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

StepResult from(quillon::Expected<void, std::string> done) {
    if (!done) return StepResult::Failed{std::move(done).error()};
    return StepResult::Done{};
}

/// A decimal float read completely (an optional sign, then what `from_chars` reads).
std::optional<double> read_number(std::string_view text) {
    // `from_chars` takes a minus sign but no plus sign, so one plus is cut off here. "+-3" and
    // "++3" keep theirs and are then refused.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing characters ("3 ticks") and values out of range ("1e999") make the text no number at
    // all; `values_equal` then compares it as text.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

/// Starts one step; one overload per kind.
struct StepStarter {
    quillon_ecs::World& world;

    StepResult operator()(const step::WaitTicks& s) const {
        // Waits hold an absolute target, not a remaining count: 5 ticks from tick 100 wait for
        // tick 105, however often the wait is polled. Zero ticks are met by the first poll, in the
        // same call.
        return StepResult::Pending{PendingWait::SimTick{saturating_add(sim_tick(world), s.ticks)}};
    }
    StepResult operator()(const step::WaitGameTicks& s) const {
        const GameTime* time = world.get_resource<GameTime>();
        // The game clock is an optional resource, unlike simulation time; without it the wait
        // could not end, so the step fails.
        if (time == nullptr) return StepResult::Failed{std::string(NO_GAME_CLOCK)};
        return StepResult::Pending{PendingWait::GameTick{saturating_add(time->tick, s.ticks)}};
    }
    StepResult operator()(const step::WaitFrames& s) const {
        return StepResult::Pending{PendingWait::Frame{saturating_add(frame_counter(world), s.frames)}};
    }
    StepResult operator()(const step::WaitUi& s) const {
        if (find_ui_node(world, s.name)) return StepResult::Done{};
        std::optional<std::uint64_t> deadline;
        // A timeout of 0 leaves the deadline empty, and only the scenario's own timeout can then
        // end the wait.
        if (s.timeout_ticks > 0) deadline = saturating_add(sim_tick(world), s.timeout_ticks);
        return StepResult::Pending{PendingWait::UiNode{s.name, deadline}};
    }
    StepResult operator()(const step::Console& s) const {
        const auto outcome = quillon_debug::console::run_console_line(world, s.line);
        // Only a reply marked as not ok fails the step; a line that gives no outcome counts as
        // done.
        if (!outcome || outcome->reply.ok) return StepResult::Done{};
        const auto& lines = outcome->reply.lines;
        return StepResult::Failed{
            fmt::format("console '{}': {}", s.line, lines.empty() ? std::string("error") : lines.front().text)};
    }
    // Shared by the three key steps. `Key` presses now and queues the release through
    // `schedule_input`; `KeyDown` queues none, so the scenario has to send its own `KeyUp`. An
    // unknown name fails before any input is injected.
    StepResult key(std::string_view name, bool pressed, bool release_next_frame) const {
        auto key = resolve_key_name(name);
        if (!key) return StepResult::Failed{std::move(key).error()};
        inject_input(world, KeyInput{.key = *key, .pressed = pressed});
        if (release_next_frame) schedule_input(world, KeyInput{.key = *key, .pressed = false});
        return StepResult::Done{};
    }
    StepResult operator()(const step::Key& s) const { return key(s.key, true, true); }
    StepResult operator()(const step::KeyDown& s) const { return key(s.key, true, false); }
    StepResult operator()(const step::KeyUp& s) const { return key(s.key, false, false); }
    // The mouse counterpart of `key`, with the same split between an immediate press and a
    // scheduled release.
    StepResult button(std::string_view name, bool pressed, bool release_next_frame) const {
        const std::optional<MouseButton> button = parse_mouse_button(name);
        if (!button) return StepResult::Failed{fmt::format("unknown mouse button '{}'", name)};
        inject_input(world, MouseButtonInput{.pressed = pressed, .button = *button});
        if (release_next_frame) schedule_input(world, MouseButtonInput{.pressed = false, .button = *button});
        return StepResult::Done{};
    }
    StepResult operator()(const step::Button& s) const { return button(s.button, true, true); }
    StepResult operator()(const step::ButtonDown& s) const { return button(s.button, true, false); }
    StepResult operator()(const step::ButtonUp& s) const { return button(s.button, false, false); }
    StepResult operator()(const step::Move& s) const {
        inject_input(world, PointerMoved{static_cast<float>(s.x), static_cast<float>(s.y)});
        return StepResult::Done{};
    }
    StepResult operator()(const step::Click& s) const {
        const std::string_view name = s.button ? std::string_view(*s.button) : std::string_view("left");
        // The name is checked before the pointer moves, so a click with a bad button name leaves
        // the input untouched.
        const std::optional<MouseButton> button = parse_mouse_button(name);
        if (!button) return StepResult::Failed{fmt::format("unknown mouse button '{}'", name)};
        // The move goes in before the press, so that the press belongs to the new position and not
        // to where the pointer was.
        inject_input(world, PointerMoved{static_cast<float>(s.x), static_cast<float>(s.y)});
        inject_input(world, MouseButtonInput{.pressed = true, .button = *button});
        schedule_input(world, MouseButtonInput{.pressed = false, .button = *button});
        return StepResult::Done{};
    }
    StepResult operator()(const step::Wheel& s) const {
        inject_input(world, WheelScrolled{s.x, s.y});
        return StepResult::Done{};
    }
    StepResult operator()(const step::Text& s) const {
        inject_text(world, s.text);
        return StepResult::Done{};
    }
    StepResult operator()(const step::Activate& s) const { return from(activate_ui_node(world, s.name)); }
    StepResult operator()(const step::Dismiss&) const { return from(send_ui_request(world, UiRequest::Dismiss{})); }
    StepResult operator()(const step::Pause&) const { return from(submit_clock_request(world, ClockRequest::Pause{})); }
    StepResult operator()(const step::Resume&) const {
        return from(submit_clock_request(world, ClockRequest::Resume{}));
    }
    StepResult operator()(const step::Speed& s) const {
        return from(submit_clock_request(world, ClockRequest::SetMultiplier{s.multiplier}));
    }
    StepResult operator()(const step::Mode& s) const {
        // The match is exact: "strategic" keeps this default, "tactical" replaces it, and other
        // text, the empty one included, fails without a clock request.
        ClockMode mode = ClockMode::Strategic;
        if (s.mode == "tactical") {
            mode = ClockMode::Tactical;
        } else if (s.mode != "strategic") {
            return StepResult::Failed{fmt::format("unknown clock mode '{}'", s.mode)};
        }
        return from(submit_clock_request(world, ClockRequest::SetMode{mode}));
    }
    StepResult operator()(const step::StepTicks& s) const {
        if (auto started = start_step_job(world, s.ticks); !started) return StepResult::Failed{started.error()};
        // Carries no target: the poller looks at the `step` job in `AgentJobs` instead.
        return StepResult::Pending{PendingWait::StepJob{}};
    }
    StepResult operator()(const step::Screenshot& s) const {
        auto id = queue_screenshot(world, s.path);
        if (!id) return StepResult::Failed{std::move(id).error()};
        // The id ties the wait to this request, because the poller reads one outcome slot that
        // other screenshots use too.
        return StepResult::Pending{PendingWait::Screenshot{*id}};
    }
    StepResult operator()(const step::ExpectResource& s) const {
        using quillon_debug::inspect::InspectRegistry;
        const InspectRegistry* registry = world.get_resource<InspectRegistry>();
        if (registry == nullptr) return StepResult::Failed{"no inspector registry in this world"};
        const auto* entry = InspectRegistry::find(registry->resources, s.name);
        // An unregistered name and a registered resource whose `read` gives nothing are treated
        // alike, and both end in the message below.
        const auto fields = entry != nullptr ? entry->read(world) : std::nullopt;
        if (!fields) return StepResult::Failed{fmt::format("no resource '{}'", s.name)};
        // The first field of that name decides; its value is compared by `values_equal`, so "1.0"
        // satisfies an expected "1".
        for (const auto& field : *fields) {
            if (field.name != s.field) continue;
            if (values_equal(field.value, s.eq)) return StepResult::Done{};
            return StepResult::Failed{fmt::format("{}.{} is '{}', expected '{}'", s.name, s.field, field.value, s.eq)};
        }
        // Reached only if no field had the name; the message lists the names that exist, to help
        // correct the scenario.
        std::vector<std::string_view> names;
        for (const auto& field : *fields) names.push_back(field.name);
        return StepResult::Failed{
            fmt::format("resource '{}' has no field '{}'; fields: {}", s.name, s.field, fmt::join(names, ", "))};
    }
    StepResult operator()(const step::ExpectUi& s) const {
        const bool found = find_ui_node(world, s.name).has_value();
        // Serves both directions: with `exists` false the step passes when the node is absent and
        // fails with "is present" when it is found.
        if (found == s.exists) return StepResult::Done{};
        return StepResult::Failed{fmt::format("UI node '{}' is {}present", s.name, s.exists ? "not " : "")};
    }
};

/// Examines one wait; one overload per kind.
struct WaitPoller {
    quillon_ecs::World& world;
    const PendingWait& wait;

    // Hands back a copy of the same wait, target and deadline unchanged, for `advance_scenario` to
    // store again.
    StepResult pending() const { return StepResult::Pending{wait}; }
    StepResult operator()(const PendingWait::SimTick& w) const {
        // At or past the target, since the counter may have moved by more than one between two
        // polls.
        return sim_tick(world) >= w.target ? StepResult::Done{} : pending();
    }
    StepResult operator()(const PendingWait::Frame& w) const {
        return frame_counter(world) >= w.target ? StepResult::Done{} : pending();
    }
    StepResult operator()(const PendingWait::GameTick& w) const {
        const GameTime* time = world.get_resource<GameTime>();
        // The clock can be gone by now even though it existed when the wait started.
        if (time == nullptr) return StepResult::Failed{std::string(NO_GAME_CLOCK)};
        return time->tick >= w.target ? StepResult::Done{} : pending();
    }
    StepResult operator()(const PendingWait::UiNode& w) const {
        if (find_ui_node(world, w.label)) return StepResult::Done{};
        // The node is looked for first, so one that appears on the deadline tick itself still
        // passes.
        if (w.deadline && sim_tick(world) >= *w.deadline) {
            return StepResult::Failed{fmt::format("UI node '{}' did not appear", w.label)};
        }
        return pending();
    }
    StepResult operator()(const PendingWait::Screenshot& w) const {
        auto& slot = world.resource_mut<AgentJobs>().screenshot_outcome;
        // The slot is emptied by each poll. Moving from an optional leaves it engaged, hence the
        // separate `reset`; without it the next poll would see a hollow outcome.
        std::optional<ScreenshotOutcome> outcome = std::move(slot);
        slot.reset();
        // An outcome of another request (a console `screenshot`, say) is dropped.
        if (!outcome || outcome->id != w.id) return pending();
        if (outcome->ok) return StepResult::Done{};
        return StepResult::Failed{std::move(outcome->text)};
    }
    StepResult operator()(const PendingWait::StepJob&) const {
        // An empty `step` means that the job has ended.
        return world.resource<AgentJobs>().step ? pending() : StepResult::Done{};
    }
};

}  // namespace

// Replaces a run already in the bridge without reporting an outcome for it. `started_at` stays
// empty until the first `advance_scenario`, so the time before that call does not count towards
// the timeout.
void start_scenario(AgentBridge& bridge, Scenario scenario) {
    bridge.run = ScenarioRun{.scenario = std::move(scenario), .started_at = {}, .pending = {}, .index = 0};
}

StepResult start_scenario_step(quillon_ecs::World& world, const ScenarioStep& step) {
    return std::visit(StepStarter{world}, step);
}

StepResult poll_pending_wait(quillon_ecs::World& world, const PendingWait& wait) {
    return std::visit(WaitPoller{world, wait}, wait.value);
}

// Numbers are compared by value only if both sides read as numbers: "2.50" equals "+2.5".
// Otherwise the trimmed texts must be identical, so "true" does not equal "1".
bool values_equal(std::string_view actual, std::string_view expected) {
    const std::optional<double> a = read_number(actual);
    const std::optional<double> b = read_number(expected);
    if (a && b) return std::fabs(*a - *b) < VALUE_TOLERANCE;
    return quillon_debug::console::trim_white_space(actual) == quillon_debug::console::trim_white_space(expected);
}

// Expects a run already taken out of the bridge, as `advance_scenario` does. The callback comes
// last, when the event, the exit request and the stored outcome are in place, and may therefore
// start new work on the bridge.
void finish_scenario(quillon_ecs::World& world, const ScenarioRun& run, ScenarioOutcome outcome) {
    emit_agent_event(world, "scenario",
                     fmt::format(R"("name":{},"state":"{}","index":{},"detail":{})", json_quote(run.scenario.name),
                                 outcome.passed ? "passed" : "failed", run.index, json_quote(outcome.message)));
    // A passing message already names the scenario; a failing one gets the name here.
    const std::string plain =
        outcome.passed ? outcome.message : fmt::format("scenario '{}' failed: {}", run.scenario.name, outcome.message);
    // Standard output carries JSON lines only while the agent reads standard input; there the
    // "scenario" event holds the verdict, and its plain line goes to the log.
    if (world.resource<AgentBridge>().stdin_mode) {
        quillon::log::info("quillon::agent", "{}", plain);
    } else {
        write_bridge_line(world, plain);
    }
    // Requested after a pass as well as after a failure.
    world.resource_mut<quillon_core::app::ExitRequested>().value = true;
    AgentBridge& bridge = world.resource_mut<AgentBridge>();
    bridge.outcome = outcome;
    // A copy, so that a callback that replaces itself does not run while it is destroyed.
    if (auto callback = bridge.on_finished) callback(outcome);
}

void advance_scenario(quillon_ecs::World& world) {
    AgentBridge* bridge = world.get_resource_mut<AgentBridge>();
    if (bridge == nullptr || !bridge->run) return;
    // Taken out while steps run: the empty slot is how the end of this function notices that a
    // step started another scenario. The `reset` is needed because a moved-from optional still
    // counts as filled.
    ScenarioRun run = std::move(*bridge->run);
    bridge->run.reset();

    const std::uint64_t now = sim_tick(world);
    if (!run.started_at) run.started_at = now;
    const std::vector<ScenarioStep>& steps = run.scenario.steps;
    // Without this check the loop below would report an empty scenario as passed.
    if (steps.empty()) return finish_scenario(world, run, {.passed = false, .message = "scenario has no steps"});
    // The guard avoids an unsigned wrap, which would look like an enormous elapsed time should the
    // tick ever be lower than at the start.
    const std::uint64_t elapsed = now > *run.started_at ? now - *run.started_at : 0;
    // Strictly more than the limit: started at tick 100 with a timeout of 10, the run still goes
    // on at 110 and fails at 111. It is checked once per call and before the steps, so a wait that
    // would be met in this very call no longer helps. 0 means no limit.
    if (run.scenario.timeout_ticks > 0 && elapsed > run.scenario.timeout_ticks) {
        return finish_scenario(
            world, run,
            {.passed = false, .message = fmt::format("scenario timeout ({} sim ticks)", run.scenario.timeout_ticks)});
    }

    // One pass either starts the step at `index` or polls its wait. The loop leaves only at an
    // unmet wait, a failure or the end, so a row of immediate steps completes in one call.
    for (;;) {
        if (run.index >= steps.size()) {
            const std::string message = fmt::format("scenario '{}' passed ({} steps)", run.scenario.name, steps.size());
            return finish_scenario(world, run, {.passed = true, .message = message});
        }
        StepResult result = StepResult::Done{};
        if (run.pending) {
            // Moved to a local because the poller keeps a reference to it while `run.pending` is
            // already cleared for the next result.
            const PendingWait wait = std::move(*run.pending);
            run.pending.reset();
            result = poll_pending_wait(world, wait);
        } else {
            result = start_scenario_step(world, steps[run.index]);
            // A wait that just started is examined in the same frame.
            if (auto* pending = std::get_if<StepResult::Pending>(&result.value)) {
                // The next pass takes the poll branch, so a Pending result further down can only
                // come from a poll.
                run.pending = std::move(pending->wait);
                continue;
            }
        }
        if (std::holds_alternative<StepResult::Done>(result.value)) {
            // Sent before the index moves on, so it carries the zero-based index of the step just
            // done.
            emit_agent_event(world, "step_done", fmt::format(R"("index":{})", run.index));
            ++run.index;
            continue;
        }
        if (auto* pending = std::get_if<StepResult::Pending>(&result.value)) {
            // Kept for the next call; `index` still points at the same step.
            run.pending = std::move(pending->wait);
            break;
        }
        // Done and Pending are handled above, so Failed is the one alternative left for
        // `std::get`.
        const std::string& message = std::get<StepResult::Failed>(result.value).message;
        return finish_scenario(world, run,
                               {.passed = false, .message = fmt::format("step {}: {}", run.index, message)});
    }
    // A step may have started another scenario meanwhile; that one wins.
    if (AgentBridge* after = world.get_resource_mut<AgentBridge>(); after != nullptr && !after->run) {
        // The slot is still empty, so the run goes back with its index, start tick and wait, and
        // the next call resumes there.
        after->run = std::move(run);
    }
}

}  // namespace quillon::agent
