/*
 * Runs loaded scripts against the world on game ticks, hooks and UI actions, and in answer to
 * queued events. Those three entries share run_entry, pick their scripts and pass them to
 * call_script, which uses run_script for the call, commits a successful outcome and keeps the
 * failure record. Emitted events wait in GameEvents until dispatch_game_events delivers them, and
 * their listeners may emit more. One operation count passes through an entry, so what the picked
 * scripts spend leaves less for events. install_scripting puts the resources in place that the
 * rest relies on.
 */
#include "quillon_script/host.hpp"

#include "quillon_script/api.hpp"
#include "quillon_script/events.hpp"
#include "quillon_script/index.hpp"
#include "quillon_script/status.hpp"

#include <quillon_base/clock.hpp>
#include <quillon_base/log.hpp>
#include <quillon_base/panic.hpp>
#include <quillon_core/cadence.hpp>

#include <algorithm>
#include <bit>
#include <exception>
#include <limits>
#include <utility>

namespace quillon_script::host {

namespace {

using quillon_core::game_clock::GameTime;
using quillon_core::rng::SimulationRng;
using quillon_ecs::World;
using quillon_rhai::Map;
using quillon_rhai::Value;

constexpr std::uint64_t MAX_U64 = std::numeric_limits<std::uint64_t>::max();

// Compares before adding, because an unsigned sum would wrap. With a at MAX_U64 - 2 and b at 5, a
// is above MAX_U64 - 5, so the result is MAX_U64.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > MAX_U64 - b ? MAX_U64 : a + b; }

Value int_value(std::uint64_t n) { return Value(static_cast<std::int64_t>(n)); }

// Lends the call context to one call: installs it, and on leaving takes it out (if the
// call did not) and puts the budget counters back as they were, however the call ends.
class CallScope {
public:
    // Each exchange sets the counter for this call and hands back the old value for the destructor
    // to restore.
    CallScope(SharedCallContext& context, std::uint64_t budget) : context_(context) {
        saved_budget_ = context.budget.exchange(budget, std::memory_order_relaxed);
        saved_operations_ = context.operations.exchange(0, std::memory_order_relaxed);
        saved_charged_ = context.charged.exchange(0, std::memory_order_relaxed);
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
    ~CallScope() {
        {
            // After close() the slot is already empty. The reset matters when an exception leaves
            // before that, since the context holds a pointer to the world that must not outlast
            // the call.
            const std::lock_guard<std::mutex> lock(context_.current_lock);
            context_.current.reset();
        }
        context_.budget.store(saved_budget_, std::memory_order_relaxed);
        context_.operations.store(saved_operations_, std::memory_order_relaxed);
        context_.charged.store(saved_charged_, std::memory_order_relaxed);
    }

    void open(CallContext call) {
        const std::lock_guard<std::mutex> lock(context_.current_lock);
        context_.current = std::move(call);
    }
    // Moves the context out, because the log lines, events, world changes, state and generator
    // left in it are the yield of the call. Panics unless open() came first.
    CallContext close() {
        const std::lock_guard<std::mutex> lock(context_.current_lock);
        if (!context_.current) quillon::panic("script call context vanished during the call");
        CallContext call = std::move(*context_.current);
        context_.current.reset();
        return call;
    }

private:
    SharedCallContext& context_;
    std::uint64_t saved_budget_ = 0;
    std::uint64_t saved_operations_ = 0;
    std::uint64_t saved_charged_ = 0;
};

/// Seconds of the monotonic clock, for the log's bound over time.
double log_clock_seconds() {
    return std::chrono::duration<double>(quillon::MonotonicClock::now().time_since_epoch()).count();
}

/// Writes a call's lines within the log's bounds, and the note about lines cut when due.
void write_log_lines(ScriptLogBudget& budget, const std::string& script, const CallContext& call) {
    // One clock reading serves every line, so the allowance over time cannot refill halfway
    // through. Lines the call had already cut are counted first, so a note due now covers them
    // too.
    const double now = log_clock_seconds();
    budget.cut(call.log_lines_cut);
    for (const LogLine& line : call.log_lines) {
        if (!budget.take(call.tick, now)) {
            budget.cut(1);
            continue;
        }
        if (line.level == 0) {
            quillon::log::info(api::SCRIPTS_LOG_TARGET, "[{}] {}", script, line.text);
        } else {
            quillon::log::warn(api::SCRIPTS_LOG_TARGET, "[{}] {}", script, line.text);
        }
    }
    if (const std::optional<std::string> note = budget.note(now)) {
        quillon::log::warn(api::SCRIPTS_LOG_TARGET, "{}", *note);
    }
}

}  // namespace

std::string script_ui_request_error(const ScriptUiRequest& request, std::string message) {
    return ScriptError::at(request.script, std::move(message), request.position).to_string();
}

namespace {

// One warning for all the events dropped because the queue was full since the last one.
void warn_of_a_full_queue(const ScriptHost& host, World& world) {
    auto& game_events = world.resource_mut<events::GameEvents>();
    if (game_events.dropped_while_full == 0) return;
    quillon::log::warn(HOST_LOG_TARGET, "scripts: the event queue is full ({} events); {} event(s) dropped",
                       host.scripts.limits.max_queued_events, game_events.dropped_while_full);
    game_events.dropped_while_full = 0;
}

enum class DropCause : std::uint8_t { Depth, Definition, Payload };

// The events one dispatch dropped, gathered by cause so that a burst costs one warning per
// cause: the first event's text and how many more followed it.
class DroppedEvents {
public:
    // The linear search stays short, as drops_ holds at most one entry per cause. Five payload
    // failures in one dispatch leave the first one's key and reason, with more at 4.
    void add(DropCause cause, std::string_view key, std::string reason) {
        for (Drop& drop : drops_) {
            if (drop.cause != cause) continue;
            ++drop.more;
            return;
        }
        drops_.push_back(Drop{cause, std::string(key), std::move(reason), 0});
    }

    void warn() const {
        for (const Drop& drop : drops_) {
            if (drop.more == 0) {
                quillon::log::warn(HOST_LOG_TARGET, "event '{}' dropped: {}", drop.key, drop.reason);
            } else {
                quillon::log::warn(HOST_LOG_TARGET,
                                   "event '{}' dropped: {}; {} more event(s) dropped for the same cause", drop.key,
                                   drop.reason, drop.more);
            }
        }
    }

private:
    struct Drop {
        DropCause cause;
        std::string key;
        std::string reason;
        std::uint64_t more;
    };
    std::vector<Drop> drops_;
};

// The frame of every entry point: the host is out of the world while scripts run, and
// queued events are dispatched afterwards with the same operation count.
template <typename Select>
void run_entry(World& world, Select&& select) {
    world.resource_scope<ScriptHost>([&](World& w, ScriptHost& host) {
        // Starts at zero for each entry, so a hook or UI action does not draw on the allowance of
        // the tick.
        std::uint64_t tick_operations = 0;
        select(w, host, tick_operations);
        // Dispatch comes before the queue warning, because listeners can overfill the queue as
        // well.
        dispatch_game_events(host, w, tick_operations, host.scripts.limits.operations_per_tick);
        warn_of_a_full_queue(host, w);
    });
}

}  // namespace

void ScriptHost::replace_scripts(scripts::LoadedScripts next, World& world) {
    // The bridges must be taken over before the old set is overwritten. The waiting runs are then
    // dropped, as they name scripts of that set.
    next.bridges = scripts.bridges;
    scripts = std::move(next);
    pending.clear();
    // An event half delivered goes to every listener of the new set.
    if (auto* game_events = world.get_resource_mut<events::GameEvents>()) {
        for (events::GameEvent& event : game_events->queue) event.next_listener = 0;
    }
    // A fresh status forgets past failures, so a script that was switched off is called again.
    // ScriptData is left alone, so a new script with the same def_id finds the stored state.
    world.resource_mut<status::ScriptStatus>() = status::ScriptStatus{};
}

void replace_scripts(World& world, scripts::LoadedScripts next) {
    world.resource_scope<ScriptHost>([&](World& w, ScriptHost& host) { host.replace_scripts(std::move(next), w); });
}

void install_scripting(quillon_core::app::App& app, scripts::LoadedScripts scripts) {
    World& world = app.world();
    // The host is inserted outright, while the resources below are kept if the world already has
    // them, such as script states put there earlier.
    world.insert_resource(ScriptHost{std::move(scripts), {}, {}});
    world.insert_resource_if_absent(events::GameEvents{});
    world.insert_resource_if_absent(ScriptData{});
    world.insert_resource_if_absent(ScriptUi{});
    world.insert_resource_if_absent(status::ScriptStatus{});
    app.add_game_system(
        quillon_ecs::system("quillon_script::host::run_game_tick", run_game_tick).in_set(ScriptSet::Scripts),
        quillon_core::cadence::GameCadence::EveryTick{});
}

bool tick_due(const defs::TickTrigger& cadence, const GameTime& time) {
    using namespace quillon_core;
    if (std::holds_alternative<defs::EveryTick>(cadence)) return true;
    if (const auto* every = std::get_if<defs::Every>(&cadence)) {
        // The key's hash gives each script a fixed phase, which tends to spread scripts of equal
        // period over different ticks. With 10 ticks and a hash that leaves remainder 3, the
        // script runs at ticks 3, 13 and 23. A period of 0 is never due, and testing it first
        // avoids a modulo by zero.
        return every->ticks != 0 && time.tick % every->ticks == cadence::fnv1a_64(every->key) % every->ticks;
    }
    if (std::holds_alternative<defs::Hourly>(cadence)) return cadence::crossed_boundary(time, game_clock::HOUR_SECONDS);
    return cadence::crossed_boundary(time, game_clock::DAY_SECONDS);
}

bool event_listens_to(const scripts::LoadedScript& script, std::string_view key) {
    const auto* event = std::get_if<defs::Event>(&script.def.trigger);
    return event != nullptr && event->key == key;
}

// Builds the run list first, then works through it. Scripts that had to wait go ahead of those due
// now, so a tight budget does not keep passing over the end of the list.
void run_game_tick(World& world) {
    run_entry(world, [](World& w, ScriptHost& host, std::uint64_t& tick_operations) {
        const GameTime time = w.resource<GameTime>();
        const std::uint64_t budget = host.scripts.limits.operations_per_tick;
        const std::vector<scripts::LoadedScript>& list = host.scripts.scripts;
        std::vector<bool> listed(list.size(), false);
        std::vector<std::size_t> run;
        // The exchange empties pending, which leaves it free to collect this tick's leftovers
        // below. Ids missing from the index are skipped, and the listed flags stop a waiting
        // script that is also due from running twice.
        for (const std::string& def_id : std::exchange(host.pending, {})) {
            auto it = host.scripts.index.find(def_id);
            if (it == host.scripts.index.end() || listed[it->second]) continue;
            listed[it->second] = true;
            run.push_back(it->second);
        }
        // Relies on script.index being the script's position in this list.
        for (const scripts::LoadedScript& script : list) {
            const auto* tick = std::get_if<defs::Tick>(&script.def.trigger);
            if (tick == nullptr || listed[script.index] || !tick_due(tick->cadence, time)) continue;
            listed[script.index] = true;
            run.push_back(script.index);
        }
        for (std::size_t k = 0; k < run.size(); ++k) {
            // The budget is tested between calls, so the last call may overrun it. With a budget
            // of 1000 and five scripts that each add 400, the count is 1200 after three, and the
            // other two go back into pending. They later run with the time of the tick that calls
            // them, not of the one they missed.
            if (tick_operations >= budget) {
                const std::size_t waiting = run.size() - k;
                auto& status = w.resource_mut<status::ScriptStatus>();
                status.deferred_runs = saturating_add(status.deferred_runs, waiting);
                for (std::size_t j = k; j < run.size(); ++j) host.pending.push_back(list[run[j]].def_id);
                quillon::log::warn(
                    HOST_LOG_TARGET,
                    "scripts: the operation budget of the tick ran out; {} system(s) wait for the next tick", waiting);
                break;
            }
            Map arguments;
            arguments.set("tick", int_value(time.tick));
            arguments.set("seconds", int_value(time.seconds));
            arguments.set("delta", int_value(time.last_step));
            call_script(host, w, run[k], std::move(arguments), 0, tick_operations);
        }
    });
}

// Runs the matching scripts in list order with no budget test between them, so none is deferred.
// What they spend only shortens the event dispatch that follows.
void run_hook(World& world, defs::HookTrigger hook) {
    run_entry(world, [hook](World& w, ScriptHost& host, std::uint64_t& tick_operations) {
        for (std::size_t i = 0; i < host.scripts.scripts.size(); ++i) {
            const auto* trigger = std::get_if<defs::Hook>(&host.scripts.scripts[i].def.trigger);
            if (trigger == nullptr || trigger->hook != hook) continue;
            Map arguments;
            arguments.set("hook", Value(defs::hook_name(hook)));
            call_script(host, w, i, std::move(arguments), 0, tick_operations);
        }
    });
}

// Scripts are matched by action alone; the window is passed along as an argument and does not
// filter.
void run_ui_action(World& world, std::string_view window, std::string_view action) {
    run_entry(world, [&](World& w, ScriptHost& host, std::uint64_t& tick_operations) {
        for (std::size_t i = 0; i < host.scripts.scripts.size(); ++i) {
            const auto* trigger = std::get_if<defs::UiAction>(&host.scripts.scripts[i].def.trigger);
            if (trigger == nullptr || trigger->action != action) continue;
            Map arguments;
            arguments.set("action", Value(action));
            arguments.set("window", Value(window));
            call_script(host, w, i, std::move(arguments), 0, tick_operations);
        }
    });
}

// Makes one call and returns the generator, state, events and world changes for the caller to
// commit. If operations_used is given, it is also set when the evaluation fails, and stays 0 for a
// library. An index outside the list makes at() throw.
quillon::Expected<CallOutcome, ScriptError> run_script(ScriptHost& host, World& world, std::size_t index,
                                                       RunInput input, std::uint64_t* operations_used) {
    if (operations_used != nullptr) *operations_used = 0;
    const scripts::LoadedScript& script = host.scripts.scripts.at(index);
    if (std::holds_alternative<defs::Library>(script.def.trigger)) {
        return quillon::unexpected(ScriptError::plain(script.def_id, "a library cannot be run"));
    }
    // The SaveId index has to match the world before the script starts. Scripts with neither
    // permission are spared the cost.
    if (script.permissions.contains(Permission::WorldRead) || script.permissions.contains(Permission::WorldWrite)) {
        index::update_save_id_index(world);
    }
    SharedCallContext& context = *host.scripts.context;
    const ScriptLimits& limits = host.scripts.limits;
    CallScope scope(context, script.operations);
    scope.open(CallContext{
        .rng = input.rng,
        .state = std::move(input.state),
        .permissions = script.permissions,
        .tick = input.tick,
        .seconds = input.seconds,
        .max_state_bytes = limits.max_state_bytes,
        .max_events = limits.max_events_per_call,
        .operations_per_event = limits.operations_per_event,
        .max_world_changes = limits.max_world_changes_per_call,
        .max_values = limits.max_values_per_call,
        .values_created = 0,
        .bridges = host.scripts.bridges,
        .world = &world,
        .log_lines = {},
        .log_lines_cut = 0,
        .events = {},
        .world_changes = {},
        .state_changed = false,
        .script = script.def_id,
        .formula = std::holds_alternative<defs::Formula>(script.def.trigger),
    });

    quillon_rhai::Engine& engine = *host.scripts.engine;
    std::optional<quillon::Expected<Value, quillon_rhai::EvalError>> result;
    std::exception_ptr thrown;
    // An exception is held until the context is closed and the log lines are written; otherwise
    // whatever the script logged before it would be lost.
    try {
        std::vector<Value> arguments;
        arguments.emplace_back(std::move(input.arguments));
        result = engine.call_fn(script.program, script.entry, std::move(arguments));
    } catch (...) {
        thrown = std::current_exception();
    }
    CallContext call = scope.close();
    // The count has to be read while scope is alive, since its destructor puts the earlier
    // counters back.
    context.operations.store(engine.last_run_operations(), std::memory_order_relaxed);
    const std::uint64_t operations = context.used();
    if (operations_used != nullptr) *operations_used = operations;

    write_log_lines(host.log_budget, script.def_id, call);
    if (thrown) std::rethrow_exception(thrown);
    if (!*result) {
        const quillon_rhai::EvalError& error = result->error();
        return quillon::unexpected(ScriptError::at(script.def_id, interpreter_error_message(error), error.position));
    }
    // An unchanged state is returned as an empty optional, which makes call_script leave the
    // stored one as it is.
    return CallOutcome{
        .rng = call.rng,
        .state = call.state_changed ? std::move(call.state) : std::optional<Value>(),
        .value = std::move(**result),
        .operations = operations,
        .events = std::move(call.events),
        .world_changes = std::move(call.world_changes),
    };
}

// Commits the outcome only on success: the generator, state, world changes and events of a failed
// call are not taken over. The depth is that of the event being answered, or 0 for a direct run.
// An exception from run_script passes through before any status is recorded.
void call_script(ScriptHost& host, World& world, std::size_t index, Map arguments, std::uint32_t depth,
                 std::uint64_t& tick_operations) {
    if (index >= host.scripts.scripts.size()) {
        quillon::panic("call_script: no script at index {} of {}", index, host.scripts.scripts.size());
    }
    const scripts::LoadedScript& script = host.scripts.scripts[index];
    {
        const auto& status = world.resource<status::ScriptStatus>();
        auto entry = status.scripts.find(script.def_id);
        if (entry != status.scripts.end() && entry->second.switched_off) return;
    }
    const GameTime& time = world.resource<GameTime>();
    RunInput input{.arguments = std::move(arguments),
                   .state = std::nullopt,
                   .rng = world.resource<SimulationRng>(),
                   .tick = time.tick,
                   .seconds = time.seconds};
    const auto& data = world.resource<ScriptData>();
    if (auto stored = data.states.find(script.def_id); stored != data.states.end()) input.state = stored->second;

    std::uint64_t used = 0;
    auto outcome = run_script(host, world, index, std::move(input), &used);
    const ScriptLimits& limits = host.scripts.limits;
    // Every finished call spends the run's count, a failed one too: otherwise scripts that
    // fail late would cost their whole budget on every tick for nothing.
    tick_operations = saturating_add(tick_operations, saturating_add(used, limits.call_overhead_operations));
    if (!outcome) {
        const std::string text = outcome.error().to_string();
        quillon::log::warn(HOST_LOG_TARGET, "{}", text);
        auto& entry = world.resource_mut<status::ScriptStatus>().scripts[script.def_id];
        entry.calls = saturating_add(entry.calls, 1);
        entry.failures = saturating_add(entry.failures, 1);
        if (entry.failures_in_a_row < std::numeric_limits<std::uint32_t>::max()) ++entry.failures_in_a_row;
        // The history is a row of bits with the newest call lowest and 1 for a failure.
        entry.recent_failures = (entry.recent_failures << 1) | 1;
        entry.last_error = text;
        if (entry.switched_off) return;
        const std::uint32_t window = std::min(limits.failure_window, MAX_FAILURE_WINDOW);
        // Keeps the last calls of the window; 64 is handled apart because a shift by the full
        // width is undefined. With a window of 4 and calls that failed, passed, failed and failed,
        // the bits are 1011 and in_window is 3. A window limit of 3 then switches the script off
        // after just two failures in a row.
        const std::uint64_t remembered = window >= 64 ? MAX_U64 : (std::uint64_t{1} << window) - 1;
        const auto in_window = static_cast<std::uint32_t>(std::popcount(entry.recent_failures & remembered));
        if (entry.failures_in_a_row >= limits.max_failures_in_a_row) {
            entry.switched_off = true;
            quillon::log::warn(HOST_LOG_TARGET, "script '{}' is switched off after {} failures in a row", script.def_id,
                               limits.max_failures_in_a_row);
        } else if (limits.max_failures_in_window > 0 && in_window >= limits.max_failures_in_window) {
            entry.switched_off = true;
            // For a script with few calls the text names the real number: 5 calls and a window of
            // 20 give 5.
            quillon::log::warn(HOST_LOG_TARGET, "script '{}' is switched off after {} failures in its last {} calls",
                               script.def_id, in_window, std::min<std::uint64_t>(entry.calls, window));
        }
        return;
    }
    world.resource_mut<SimulationRng>() = outcome->rng;
    if (outcome->state)
        world.resource_mut<ScriptData>().states.insert_or_assign(script.def_id, std::move(*outcome->state));
    for (WorldChange& change : outcome->world_changes) std::move(change).apply(world);
    auto& entry = world.resource_mut<status::ScriptStatus>().scripts[script.def_id];
    entry.calls = saturating_add(entry.calls, 1);
    // Success ends the streak but only shifts a 0 into the history, so failures mixed with
    // successes still add up there.
    entry.failures_in_a_row = 0;
    entry.recent_failures <<= 1;
    entry.operations_total = saturating_add(entry.operations_total, outcome->operations);
    if (outcome->operations > entry.operations_max) entry.operations_max = outcome->operations;
    auto& game_events = world.resource_mut<events::GameEvents>();
    // Events from a direct run get depth 1, those from their listeners depth 2, and so on. The cap
    // stops the depth from wrapping to 0, which would pass the depth limit again.
    const std::uint32_t event_depth = depth < std::numeric_limits<std::uint32_t>::max() ? depth + 1 : depth;
    const std::uint64_t room = host.scripts.limits.max_queued_events;
    std::uint64_t refused = 0;
    for (EmittedEvent& event : outcome->events) {
        // Once the queue is full, the rest of this call's events are refused too, so the earliest
        // are kept. The call still counts as a success.
        if (game_events.queue.size() >= room) {
            ++refused;
            continue;
        }
        game_events.queue.push_back(events::GameEvent{std::move(event.key), std::move(event.payload), event_depth});
    }
    if (refused > 0) {
        game_events.dropped_while_full = saturating_add(game_events.dropped_while_full, refused);
        auto& status = world.resource_mut<status::ScriptStatus>();
        status.dropped_events = saturating_add(status.dropped_events, refused);
    }
}

// Delivers from the front of the queue until it is empty or the budget is spent; what remains
// waits for the next entry. Events emitted by listeners join the back of the same queue and may be
// delivered in this same loop, so the depth limit is what ends a chain that feeds itself.
void dispatch_game_events(ScriptHost& host, World& world, std::uint64_t& tick_operations,
                          std::uint64_t operations_per_tick) {
    const std::uint32_t max_depth = host.scripts.limits.max_event_depth;
    DroppedEvents dropped;
    while (tick_operations < operations_per_tick) {
        auto& queue = world.resource_mut<events::GameEvents>().queue;
        if (queue.empty()) break;
        events::GameEvent event = std::move(queue.front());
        queue.pop_front();

        std::optional<std::string> reason;
        DropCause cause = DropCause::Depth;
        // The first check that fails gives the reason. With max_depth at 3, an event of depth 3
        // can be delivered and one of depth 4 is dropped. A dropped event spends no operations.
        if (event.depth > max_depth) {
            reason = fmt::format("chain deeper than {}", max_depth);
        } else if (const events::EventDef* def = events::find_event_def(*host.scripts.event_defs, event.key)) {
            reason = events::check_payload(*def, event.payload);
            cause = DropCause::Payload;
        } else {
            reason = "no EventDef";
            cause = DropCause::Definition;
        }
        if (reason) {
            dropped.add(cause, event.key, std::move(*reason));
            auto& status = world.resource_mut<status::ScriptStatus>();
            status.dropped_events = saturating_add(status.dropped_events, 1);
            continue;
        }
        const std::uint64_t tick = world.resource<GameTime>().tick;
        const std::size_t count = host.scripts.scripts.size();
        // Resumes at the listener where the last delivery stopped; min keeps the position within
        // the list.
        std::size_t i = std::min(event.next_listener, count);
        for (; i < count; ++i) {
            // Listening is tested before the budget, so an event with no listeners left is
            // finished even when the budget is spent.
            if (!event_listens_to(host.scripts.scripts[i], event.key)) continue;
            // The budget holds between listeners too: the rest of them get the event on
            // the next run, before any later event.
            if (tick_operations >= operations_per_tick) break;
            Map arguments;
            arguments.set("event", Value(std::string_view(event.key)));
            arguments.set("payload", Value(event.payload));
            arguments.set("tick", int_value(tick));
            arguments.set("depth", Value(static_cast<std::int64_t>(event.depth)));
            call_script(host, world, i, std::move(arguments), event.depth, tick_operations);
        }
        // Only the budget break leaves i below count. With listeners at 2, 5 and 9 and the budget
        // spent after 2, next_listener becomes 5, so the script at 2 does not get the event twice.
        if (i < count) {
            event.next_listener = i;
            world.resource_mut<events::GameEvents>().queue.push_front(std::move(event));
            break;
        }
    }
    dropped.warn();
}

}  // namespace quillon_script::host
