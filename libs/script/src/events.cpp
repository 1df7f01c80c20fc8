/*
 * Defines which fields an event's payload must carry and tests payloads against that. A definition
 * is read from component text through the two schemas and the factory at the end. At dispatch time
 * the caller looks a definition up by key and gives it to check_payload, which answers with an
 * error text, or with nothing when the payload fits.
 */
#include "quillon_script/events.hpp"

#include <quillon_base/panic.hpp>
#include <quillon_ron/schema.hpp>

#include <fmt/format.h>

namespace quillon_script::events {

std::string_view payload_type_name(PayloadType type) {
    switch (type) {
        case PayloadType::Int: return "Int";
        case PayloadType::Float: return "Float";
        case PayloadType::Bool: return "Bool";
        case PayloadType::Text: return "Text";
        case PayloadType::Array: return "Array";
        case PayloadType::Map: return "Map";
        case PayloadType::Any: return "Any";
    }
    // The switch has no default, so only a value outside the enumerators gets here.
    quillon::panic("unknown payload type {}", static_cast<int>(type));
}

const EventDef* find_event_def(const EventDefTable& table, std::string_view key) {
    auto it = table.find(key);
    return it == table.end() ? nullptr : &it->second;
}

namespace {

// Looks through a shared value to what it holds. No conversion is tried, and Any accepts whatever
// is there.
bool fits(PayloadType type, const quillon_rhai::Value& shared) {
    const quillon_rhai::Value& value = shared.flatten_ref();
    switch (type) {
        case PayloadType::Int: return value.is_int();
        case PayloadType::Float: return value.is_float();
        case PayloadType::Bool: return value.is_bool();
        case PayloadType::Text: return value.is_string();
        case PayloadType::Array: return value.is_array();
        case PayloadType::Map: return value.is_map();
        case PayloadType::Any: return true;
    }
    return false;
}

}  // namespace

// The first problem found is returned. Declared fields are tested before unknown ones, so a
// misspelt field is reported as missing under its right name. A definition without fields accepts
// only an empty payload.
std::optional<std::string> check_payload(const EventDef& def, const quillon_rhai::Map& payload) {
    for (const auto& [name, type] : def.payload) {
        const quillon_rhai::Value* value = payload.find(std::string_view(name));
        if (value == nullptr) return fmt::format("payload is missing '{}'", name);
        if (!fits(type, *value)) return fmt::format("payload '{}' must be {}", name, payload_type_name(type));
    }
    // Sorted entries make the reported field the same each time when several are unknown.
    for (const quillon_rhai::Map::Entry* entry : payload.sorted()) {
        if (!def.payload.contains(entry->key.view())) {
            return fmt::format("payload has the unknown field '{}'", entry->key.view());
        }
    }
    return std::nullopt;
}

constexpr auto ron_schema(quillon_ron::Tag<PayloadType>) {
    using namespace quillon_ron;
    return enumeration<PayloadType>("PayloadType", unit<PayloadType::Int>("Int"), unit<PayloadType::Float>("Float"),
                                    unit<PayloadType::Bool>("Bool"), unit<PayloadType::Text>("Text"),
                                    unit<PayloadType::Array>("Array"), unit<PayloadType::Map>("Map"),
                                    unit<PayloadType::Any>("Any"));
}

constexpr auto ron_schema(quillon_ron::Tag<EventDef>) {
    using namespace quillon_ron;
    // The payload may be left out of the text.
    return record<EventDef>("EventDef", field<&EventDef::payload>("payload", with_default));
}

}  // namespace quillon_script::events

namespace quillon_defs::registry {

FactoryResult DefFactory<quillon_script::events::EventDef>::build(const ComponentEntry& entry, const RefContext&) {
    auto def = read_component_text<quillon_script::events::EventDef>(entry);
    if (!def) return quillon::unexpected(std::move(def).error());
    return BuiltComponent(std::move(*def));
}

}  // namespace quillon_defs::registry
