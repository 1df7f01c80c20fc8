// The small modules that work on the running call: log, rng, time, state, events, ui.
#include "quillon_script/api.hpp"
#include "quillon_script/error.hpp"
#include "quillon_script/host.hpp"
#include "quillon_script/state_codec.hpp"

#include <quillon_base/utf8.hpp>

#include <fmt/format.h>

#include <utility>

namespace quillon_script::api {

namespace {

using quillon_rhai::Module;
using quillon_rhai::NativeCallContext;
using quillon_rhai::Value;
using Context = std::shared_ptr<SharedCallContext>;

/// Lines one call may write, and the characters kept of each.
constexpr std::size_t MAX_LOG_LINES = 64;
constexpr std::size_t MAX_LOG_CHARS = 512;
/// What each of these functions charges to the call's budget besides the interpreter's
/// count, so that it costs about as much per operation as the interpreter's cheapest
/// function calls (bench_script, BM_ApiFunction); `state::set` adds one per byte of the
/// state's text.
constexpr std::uint64_t CALL_OPERATIONS = 8;

// The first `count` characters (Unicode scalar values) of `text`.
std::string_view first_chars(std::string_view text, std::size_t count) {
    // The offset moves by whole characters, so the cut never splits a multi-byte sequence: two
    // characters of "héy" are three bytes. A text shorter than the count is returned whole.
    std::size_t offset = 0;
    for (std::size_t i = 0; i < count && offset < text.size(); ++i) quillon::next_utf8(text, &offset);
    return text.substr(0, offset);
}

// The call check, after charging the function's work.
CallLock charged_call(SharedCallContext& context, NativeCallContext& native) {
    // Charging comes before locking, so a call that is over its budget fails without touching the
    // mutex.
    charge_budget(context, native, CALL_OPERATIONS);
    return lock_call(context);
}

// The call check of a module that formula scripts may not use, after the charge.
CallLock open_call(SharedCallContext& context, NativeCallContext& native, std::string_view module) {
    // A formula script that is turned away here has already paid for the attempt.
    CallLock call = charged_call(context, native);
    require_not_formula(*call, module);
    return call;
}

// The shift keeps the top 53 bits, as many as a double holds exactly, and the factor 2^-53 scales
// them into [0, 1). The largest draw is (2^53 - 1) / 2^53, so 1.0 is never returned.
double draw_f64(quillon_core::rng::SimulationRng& rng) { return static_cast<double>(rng.next_u64() >> 11) * 0x1.0p-53; }

// Uses charged_call rather than open_call, so formula scripts may write log lines as well.
std::shared_ptr<Module> log_module(const Context& context) {
    auto functions = std::make_shared<Module>("log");
    const auto line = [context](std::uint8_t level) {
        return [context, level](NativeCallContext& native, std::string_view message) {
            CallLock call = charged_call(*context, native);
            if (call->log_lines.size() >= MAX_LOG_LINES) {
                // Lines past the limit are counted instead of stored and raise no error, so a
                // talkative script keeps running.
                ++call->log_lines_cut;
                return;
            }
            call->log_lines.push_back(LogLine{level, std::string(first_chars(message, MAX_LOG_CHARS))});
        };
    };
    functions->set_fn("info", line(0));
    functions->set_fn("warn", line(1));
    return functions;
}

// The functions here draw from the call's own generator, one next_u64 per successful call. An
// added or dropped draw shifts the results of those that follow in the same call.
std::shared_ptr<Module> rng_module(const Context& context) {
    auto functions = std::make_shared<Module>("rng");
    functions->set_fn("next_f64", [context](NativeCallContext& native) {
        CallLock call = open_call(*context, native, "rng");
        return draw_f64(call->rng);
    });
    functions->set_fn("chance", [context](NativeCallContext& native, double p) {
        CallLock call = open_call(*context, native, "rng");
        // The draw lies in [0, 1), so p = 0 or less is never true and p = 1 or more is true each
        // time. The generator advances in both cases.
        return draw_f64(call->rng) < p;
    });
    functions->set_fn("range", [context](NativeCallContext& native, std::int64_t lo, std::int64_t hi) {
        if (lo >= hi) raise("rng::range: empty range");
        CallLock call = open_call(*context, native, "rng");
        // Subtracting as unsigned avoids signed overflow when the bounds lie far apart. For lo =
        // -5 and hi = 5 the span is 10, and the result runs from -5 to 4; hi itself is excluded.
        // The check above keeps the span from being zero, which the remainder needs.
        const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) + call->rng.next_u64() % span);
    });
    functions->set_fn("choose", [context](NativeCallContext& native, const quillon_rhai::Array& items) {
        // Must come before the draw, since a remainder by a size of zero is undefined.
        if (items.empty()) raise("rng::choose: empty array");
        CallLock call = open_call(*context, native, "rng");
        return items[static_cast<std::size_t>(call->rng.next_u64() % items.size())];
    });
    return functions;
}

std::shared_ptr<Module> time_module(const Context& context) {
    auto functions = std::make_shared<Module>("time");
    functions->set_fn("tick", [context](NativeCallContext& native) {
        // The temporary CallLock lives to the end of the full expression, so the field is read and
        // converted while the mutex is still held.
        return static_cast<std::int64_t>(charged_call(*context, native)->tick);
    });
    functions->set_fn("seconds", [context](NativeCallContext& native) {
        return static_cast<std::int64_t>(charged_call(*context, native)->seconds);
    });
    functions->set_fn("day", [context](NativeCallContext& native) {
        // Whole days, counted from zero: 90000 seconds give day 1.
        return static_cast<std::int64_t>(charged_call(*context, native)->seconds / 86'400);
    });
    functions->set_fn("hour", [context](NativeCallContext& native) {
        // Hour of the day from 0 to 23: 90000 seconds are 25 whole hours, which gives 1.
        return static_cast<std::int64_t>(charged_call(*context, native)->seconds / 3'600 % 24);
    });
    return functions;
}

std::shared_ptr<Module> state_module(const Context& context) {
    auto functions = std::make_shared<Module>("state");
    functions->set_fn("get", [context](NativeCallContext& native) {
        CallLock call = open_call(*context, native, "state");
        // A call without state gets a default-constructed Value instead of an error.
        return call->state ? *call->state : Value();
    });
    functions->set_fn("set", [context](NativeCallContext& native, const Value& value) {
        CallLock call = open_call(*context, native, "state");
        std::uint64_t written = 0;
        auto refused = state_codec::check_state_value(value, call->max_state_bytes, &written);
        // Charged before the refusal is raised, so checking a value that is then refused still
        // costs its bytes. If the charge itself passes the budget, that error comes first. In both
        // cases the old state and state_changed stay as they were.
        charge_budget(*context, native, written);
        if (refused) raise(std::move(*refused));
        call->state = value;
        call->state_changed = true;
    });
    return functions;
}

std::shared_ptr<Module> events_module(const Context& context) {
    auto functions = std::make_shared<Module>("events");
    functions->set_fn("emit",
                      [context](NativeCallContext& native, std::string_view key, const quillon_rhai::Map& payload) {
                          // The definition is copied out under event_defs_lock, which is released
                          // before the payload check and before open_call takes the call's lock.
                          // The two locks are therefore never held together here.
                          std::optional<events::EventDef> def;
                          {
                              const std::lock_guard<std::mutex> lock(context->event_defs_lock);
                              if (const events::EventDef* found = events::find_event_def(*context->event_defs, key))
                                  def = *found;
                          }
                          if (!def) raise(fmt::format("unknown event '{}'", key));
                          // The key and payload are checked before the formula and permission
                          // checks, so a script without the permission still hears about an
                          // unknown event first.
                          if (auto problem = events::check_payload(*def, payload))
                              raise(fmt::format("event '{}': {}", key, *problem));
                          CallLock call = open_call(*context, native, "events");
                          require_permission(*call, Permission::EventsEmit);
                          if (call->events.size() >= call->max_events) raise("too many events emitted by one call");
                          // Comes on top of the flat CALL_OPERATIONS charge. It runs before the
                          // push, so an event that would break the budget is not recorded.
                          charge_budget(*context, native, call->operations_per_event);
                          call->events.push_back(EmittedEvent{std::string(key), payload});
                      });
    return functions;
}

std::shared_ptr<Module> ui_module(const Context& context) {
    auto functions = std::make_shared<Module>("ui");
    const auto request = [context](host::ScriptUiRequestKind kind) {
        return [context, kind](NativeCallContext& native, std::string_view name) {
            CallLock call = open_call(*context, native, "ui");
            require_permission(*call, Permission::Ui);
            // The script's name and the position are taken now, while the call is running, because
            // the queued change holds no access to the call.
            host::ScriptUiRequest asked{kind, std::string(name), call->script, native.position()};
            // Nothing touches the world here; the request waits in the call's queue and counts
            // towards max_world_changes. The closure moves its request out when it runs, so a
            // queued change is good for one run.
            queue_world_change(*call, WorldChange([request = std::move(asked)](quillon_ecs::World& world) mutable {
                // In a world without the ScriptUi resource the request is dropped silently.
                if (auto* requests = world.get_resource_mut<host::ScriptUi>()) {
                    requests->requests.push_back(std::move(request));
                }
            }));
        };
    };
    functions->set_fn("open", request(host::ScriptUiRequestKind::Open));
    functions->set_fn("close", request(host::ScriptUiRequestKind::Close));
    functions->set_fn("toggle", request(host::ScriptUiRequestKind::Toggle));
    return functions;
}

}  // namespace

// The lambdas in these modules hold copies of the shared pointer, so the context lives at least as
// long as the functions registered here.
void register_call_modules(quillon_rhai::Engine& engine, std::shared_ptr<SharedCallContext> context) {
    engine.register_static_module("log", log_module(context));
    engine.register_static_module("rng", rng_module(context));
    engine.register_static_module("time", time_module(context));
    engine.register_static_module("events", events_module(context));
    engine.register_static_module("state", state_module(context));
    engine.register_static_module("ui", ui_module(context));
}

}  // namespace quillon_script::api
