#pragma once
// The script host in the world: the resource `ScriptHost` holding the loaded script set,
// the resources scripts leave their traces in, and the entry points that run scripts.
//
//     auto loaded = quillon_script::scripts::load_mod_scripts(...);   // see scripts.hpp
//     quillon_script::host::install_scripting(app, std::move(*loaded));
//     // from then on: tick scripts on every game tick (system set `ScriptSet`),
//     quillon_script::host::run_hook(world, quillon_script::defs::HookTrigger::AfterLoad);
//     quillon_script::host::run_ui_action(world, "shop", "buy");
//
// Every call runs through `call_script`: the script's entry function gets one argument map,
// reaches the game only through the call context, and what it asked for (world changes,
// events, new state, the advanced generator) is applied only when the call succeeded. A
// script that fails `max_failures_in_a_row` times in a row, or `max_failures_in_window`
// times among its last `failure_window` calls, is switched off. The calls of one tick, hook
// or UI action share an operations count: each finished call, failed or not, adds its
// operations and `call_overhead_operations`. The tick runs scripts and delivers events
// while the count is under `operations_per_tick`, so that a tick's scripts use at most that
// plus one call's budget; tick scripts it leaves unrun run first on the next tick. Events
// the calls emitted are dispatched to their listeners right after, chains included. Each
// emitted event costs its script `operations_per_event`, and the queue holds at most
// `max_queued_events`: events emitted while it is full are dropped and counted, with one
// warning per tick, hook or UI action run ("scripts: the event queue is full ({} events);
// {} event(s) dropped"); events the dispatcher drops cost one warning per cause and run.
//
// Log targets: `quillon_script::host` for failed calls, switch-offs, dropped events, a full
// event queue and a spent tick budget; `quillon_script::scripts` for the scripts' own lines, "[{id}] {line}".

#include "quillon_script/call_context.hpp"
#include "quillon_script/defs.hpp"
#include "quillon_script/error.hpp"
#include "quillon_script/log_budget.hpp"
#include "quillon_script/scripts.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_core/app.hpp>
#include <quillon_core/game_clock.hpp>
#include <quillon_core/rng.hpp>
#include <quillon_ecs/fwd.hpp>
#include <quillon_rhai/value.hpp>

#include <quillon_base/format.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_script::host {

/// The log target of the host's warnings.
inline constexpr std::string_view HOST_LOG_TARGET = "quillon_script::host";

/// What a UI request asks of a window.
enum class ScriptUiRequestKind : std::uint8_t { Open, Close, Toggle };

/// One request for the game's UI: its kind and the window name the script passed, and the
/// script and the place of the call that asked, which a refusal names.
struct ScriptUiRequest {
    ScriptUiRequestKind kind = ScriptUiRequestKind::Open;
    std::string window;
    std::string script{};
    quillon_rhai::Position position{};
    friend bool operator==(const ScriptUiRequest&, const ScriptUiRequest&) = default;
};

/// "script '{id}' ({line}:{column}): {message}" for the request's script and call place.
std::string script_ui_request_error(const ScriptUiRequest& request, std::string message);

/// The UI requests of successful script calls, in arrival order; the game drains it.
struct ScriptUi {
    static constexpr std::string_view type_path = "quillon_script::host::ScriptUi";
    std::vector<ScriptUiRequest> requests;
};

/// Each script's persistent state by def id (kept also for scripts no longer loaded); the
/// only script resource that goes into saves (state_codec.hpp).
struct ScriptData {
    static constexpr std::string_view type_path = "quillon_script::host::ScriptData";
    std::map<std::string, quillon_rhai::Value, std::less<>> states;
};

/// The system set of the script systems of `GameTick`.
enum class ScriptSet : std::uint8_t { Scripts };

/// The installed host: the loaded set and the tick scripts deferred to the next tick.
struct ScriptHost {
    static constexpr std::string_view type_path = "quillon_script::host::ScriptHost";

    scripts::LoadedScripts scripts;
    /// Def ids of the tick scripts the last tick left unrun, in run order.
    std::vector<std::string> pending;
    /// What all scripts together may still write to the log.
    ScriptLogBudget log_budget;

    /// Installs a newly loaded set: it keeps this host's bridges, the old set is dropped,
    /// `pending` is emptied and `ScriptStatus` (which must exist) is emptied, so every
    /// script is on again. The host must be out of the world (see `replace_scripts` below).
    void replace_scripts(scripts::LoadedScripts next, quillon_ecs::World& world);
};

/// What a successful run leaves to be applied.
struct CallOutcome {
    quillon_core::rng::SimulationRng rng;
    /// The new state, when the script set one.
    std::optional<quillon_rhai::Value> state;
    /// The entry function's value.
    quillon_rhai::Value value;
    std::uint64_t operations = 0;
    std::vector<EmittedEvent> events;
    std::vector<WorldChange> world_changes;
};

/// What `run_script` runs a script with.
struct RunInput {
    quillon_rhai::Map arguments;
    std::optional<quillon_rhai::Value> state;
    quillon_core::rng::SimulationRng rng;
    std::uint64_t tick = 0;
    std::uint64_t seconds = 0;
};

/// Puts scripting into `app`, once: inserts `ScriptHost` (replacing one), inserts empty
/// `GameEvents`, `ScriptData`, `ScriptUi` and `ScriptStatus` where absent (present ones
/// stay), and adds `run_game_tick` in `ScriptSet` to `GameTick` on every tick.
void install_scripting(quillon_core::app::App& app, scripts::LoadedScripts scripts);

/// The exclusive tick system: the pending scripts, then the due tick scripts, each called
/// with {tick, seconds, delta} while the tick's budget lasts; then event dispatch.
void run_game_tick(quillon_ecs::World& world);
/// Calls every script of hook `hook` with {hook: name}, then dispatches events.
void run_hook(quillon_ecs::World& world, defs::HookTrigger hook);
/// Calls every script whose `UiAction` is exactly `action` with {action, window}, then
/// dispatches events.
void run_ui_action(quillon_ecs::World& world, std::string_view window, std::string_view action);

/// Calls the script at `index` with `arguments` and applies the outcome (see the top of
/// this file); `tick_operations` grows by the call's operations, whether it succeeded or
/// failed, plus `call_overhead_operations`. Its events join
/// the queue while it has room; the rest are counted in `ScriptStatus::dropped_events` and
/// in `GameEvents::dropped_while_full`, which the entry points report and clear. A switched-off
/// script returns at once. An index outside the set stops the program.
void call_script(ScriptHost& host, quillon_ecs::World& world, std::size_t index, quillon_rhai::Map arguments,
                 std::uint32_t depth, std::uint64_t& tick_operations);

/// Runs one call of the script at `index` with the world lent to it; the outcome, or the
/// call's `ScriptError`. The script's log lines are written either way; every state the
/// call set in the context is restored, also when the interpreter throws. When
/// `operations_used` is given it receives the operations the call used, also when it failed.
quillon::Expected<CallOutcome, ScriptError> run_script(ScriptHost& host, quillon_ecs::World& world, std::size_t index,
                                                       RunInput input, std::uint64_t* operations_used = nullptr);

/// Delivers queued events from the front to their listeners, in load order, until the
/// queue is empty or `tick_operations` reaches `operations_per_tick`, which is tested
/// before every listener: an event whose listeners the budget cut short goes back to the
/// front and the next run delivers it to the rest. Events too deep, without definition or
/// with a bad payload are dropped and counted, with one warning per cause for the run:
/// "event '{}' dropped: {}" for the first, followed by "; {} more event(s) dropped for the
/// same cause" when more followed.
void dispatch_game_events(ScriptHost& host, quillon_ecs::World& world, std::uint64_t& tick_operations,
                          std::uint64_t operations_per_tick);

/// True when the script's trigger is `Event` with exactly `key`.
bool event_listens_to(const scripts::LoadedScript& script, std::string_view key);

/// True when a tick cadence is due at game time `time`.
bool tick_due(const defs::TickTrigger& cadence, const quillon_core::game_clock::GameTime& time);

/// Takes the host out of the world, replaces its scripts (`ScriptHost::replace_scripts`)
/// and puts it back; a world without a host stops the program.
void replace_scripts(quillon_ecs::World& world, scripts::LoadedScripts next);

}  // namespace quillon_script::host

template <>
struct fmt::formatter<quillon_script::host::ScriptSet> : fmt::formatter<std::string_view> {
    template <typename Context>
    auto format(quillon_script::host::ScriptSet, Context& context) const {
        return fmt::formatter<std::string_view>::format("ScriptSet", context);
    }
};
