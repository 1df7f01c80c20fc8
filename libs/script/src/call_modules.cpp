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
using quillon_rhai::Value;
using Context = std::shared_ptr<SharedCallContext>;

/// Lines one call may write, and the characters kept of each.
constexpr std::size_t MAX_LOG_LINES = 64;
constexpr std::size_t MAX_LOG_CHARS = 512;

// The first `count` characters (Unicode scalar values) of `text`.
std::string_view first_chars(std::string_view text, std::size_t count) {
    std::size_t offset = 0;
    for (std::size_t i = 0; i < count && offset < text.size(); ++i) quillon::next_utf8(text, &offset);
    return text.substr(0, offset);
}

// The call check of a module that formula scripts may not use.
CallLock open_call(SharedCallContext& context, std::string_view module) {
    CallLock call = lock_call(context);
    require_not_formula(*call, module);
    return call;
}

double draw_f64(quillon_core::rng::SimulationRng& rng) { return static_cast<double>(rng.next_u64() >> 11) * 0x1.0p-53; }

std::shared_ptr<Module> log_module(const Context& context) {
    auto functions = std::make_shared<Module>("log");
    const auto line = [context](std::uint8_t level) {
        return [context, level](std::string_view message) {
            CallLock call = lock_call(*context);
            if (call->log_lines.size() >= MAX_LOG_LINES) return;
            call->log_lines.push_back(LogLine{level, std::string(first_chars(message, MAX_LOG_CHARS))});
        };
    };
    functions->set_fn("info", line(0));
    functions->set_fn("warn", line(1));
    return functions;
}

std::shared_ptr<Module> rng_module(const Context& context) {
    auto functions = std::make_shared<Module>("rng");
    functions->set_fn("next_f64", [context]() {
        CallLock call = open_call(*context, "rng");
        return draw_f64(call->rng);
    });
    functions->set_fn("chance", [context](double p) {
        CallLock call = open_call(*context, "rng");
        return draw_f64(call->rng) < p;
    });
    functions->set_fn("range", [context](std::int64_t lo, std::int64_t hi) {
        if (lo >= hi) raise("rng::range: empty range");
        CallLock call = open_call(*context, "rng");
        const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) + call->rng.next_u64() % span);
    });
    functions->set_fn("choose", [context](const quillon_rhai::Array& items) {
        if (items.empty()) raise("rng::choose: empty array");
        CallLock call = open_call(*context, "rng");
        return items[static_cast<std::size_t>(call->rng.next_u64() % items.size())];
    });
    return functions;
}

std::shared_ptr<Module> time_module(const Context& context) {
    auto functions = std::make_shared<Module>("time");
    functions->set_fn("tick", [context]() { return static_cast<std::int64_t>(lock_call(*context)->tick); });
    functions->set_fn("seconds", [context]() { return static_cast<std::int64_t>(lock_call(*context)->seconds); });
    functions->set_fn("day", [context]() { return static_cast<std::int64_t>(lock_call(*context)->seconds / 86'400); });
    functions->set_fn("hour",
                      [context]() { return static_cast<std::int64_t>(lock_call(*context)->seconds / 3'600 % 24); });
    return functions;
}

std::shared_ptr<Module> state_module(const Context& context) {
    auto functions = std::make_shared<Module>("state");
    functions->set_fn("get", [context]() {
        CallLock call = open_call(*context, "state");
        return call->state ? *call->state : Value();
    });
    functions->set_fn("set", [context](const Value& value) {
        CallLock call = open_call(*context, "state");
        if (auto refused = state_codec::check_state_value(value, call->max_state_bytes)) raise(std::move(*refused));
        call->state = value;
        call->state_changed = true;
    });
    return functions;
}

std::shared_ptr<Module> events_module(const Context& context) {
    auto functions = std::make_shared<Module>("events");
    functions->set_fn("emit", [context](quillon_rhai::NativeCallContext& native, std::string_view key,
                                        const quillon_rhai::Map& payload) {
        std::optional<events::EventDef> def;
        {
            const std::lock_guard<std::mutex> lock(context->event_defs_lock);
            if (const events::EventDef* found = events::find_event_def(*context->event_defs, key)) def = *found;
        }
        if (!def) raise(fmt::format("unknown event '{}'", key));
        if (auto problem = events::check_payload(*def, payload)) raise(fmt::format("event '{}': {}", key, *problem));
        CallLock call = open_call(*context, "events");
        require_permission(*call, Permission::EventsEmit);
        if (call->events.size() >= call->max_events) raise("too many events emitted by one call");
        charge_budget(*context, native, call->operations_per_event);
        call->events.push_back(EmittedEvent{std::string(key), payload});
    });
    return functions;
}

std::shared_ptr<Module> ui_module(const Context& context) {
    auto functions = std::make_shared<Module>("ui");
    const auto request = [context](host::ScriptUiRequestKind kind) {
        return [context, kind](std::string_view name) {
            CallLock call = open_call(*context, "ui");
            require_permission(*call, Permission::Ui);
            queue_world_change(*call, WorldChange([request = host::ScriptUiRequest{kind, std::string(name)}](
                                                      quillon_ecs::World& world) mutable {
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

void register_call_modules(quillon_rhai::Engine& engine, std::shared_ptr<SharedCallContext> context) {
    engine.register_static_module("log", log_module(context));
    engine.register_static_module("rng", rng_module(context));
    engine.register_static_module("time", time_module(context));
    engine.register_static_module("events", events_module(context));
    engine.register_static_module("state", state_module(context));
    engine.register_static_module("ui", ui_module(context));
}

}  // namespace quillon_script::api
