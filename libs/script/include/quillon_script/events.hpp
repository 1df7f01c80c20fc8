#pragma once
// Game events: the definition "EventDef" that declares an event's payload fields, the
// queue `GameEvents` of events that successful script calls emitted, and the payload
// check that both `events::emit` and the dispatcher apply. An event's key is the id of
// the definition that carries its `EventDef`.
//
//     components: { "EventDef": (payload: {"amount": Int, "target": Any}) }

#include <quillon_defs/registry.hpp>
#include <quillon_rhai/value.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillon_script::events {

/// The kind of value a payload field must hold.
enum class PayloadType : std::uint8_t { Int, Float, Bool, Text, Array, Map, Any };

/// The variant name ("Int", "Float", ...).
std::string_view payload_type_name(PayloadType type);

/// One kind of game event: its payload fields by name (in byte order of the names).
struct EventDef {
    static constexpr std::string_view type_path = "quillon_script::events::EventDef";
    std::map<std::string, PayloadType, std::less<>> payload;
    friend bool operator==(const EventDef&, const EventDef&) = default;
};

/// Every loaded event definition by key.
using EventDefTable = std::map<std::string, EventDef, std::less<>>;

/// The definition stored under `key`, or null.
const EventDef* find_event_def(const EventDefTable& table, std::string_view key);

/// Nothing when `payload` fits `def`, else the first problem: for each declared field in
/// name order "payload is missing '{}'" or "payload '{}' must be {}" (name, type); then
/// for each payload field in name order "payload has the unknown field '{}'".
std::optional<std::string> check_payload(const EventDef& def, const quillon_rhai::Map& payload);

/// One queued event.
struct GameEvent {
    /// The id of the definition that carries its `EventDef`.
    std::string key;
    quillon_rhai::Map payload;
    /// Script calls behind it: an event emitted by a call of depth d has depth d + 1.
    std::uint32_t depth = 0;
    /// Where in the loaded list delivery goes on: 0 for a new event; an event whose
    /// listeners the tick's budget cut short goes back to the front of the queue with the
    /// index of the first listener still waiting.
    std::size_t next_listener = 0;
};

/// The first-in, first-out queue of events that successful calls emitted, at most
/// `ScriptLimits::max_queued_events` long.
struct GameEvents {
    static constexpr std::string_view type_path = "quillon_script::events::GameEvents";
    std::deque<GameEvent> queue;
    /// Events dropped because the queue was full since the host last warned of it.
    std::uint64_t dropped_while_full = 0;
};

}  // namespace quillon_script::events

namespace quillon_defs::registry {

/// Reads an "EventDef" component (a repeated payload field keeps its last type).
template <>
struct DefFactory<quillon_script::events::EventDef> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};

}  // namespace quillon_defs::registry
