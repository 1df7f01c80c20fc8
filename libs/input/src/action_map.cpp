/*
 * Turns a definition database into an ActionMap and checks the bindings in it. compile_input_map
 * gathers the actions first and the bindings second, because a binding is judged against the kind
 * of its action, and validate_binding holds those rules. revalidate_bindings looks for pairs of
 * bindings that answer to the same input in one context. Stored overrides are looked up by binding
 * name and combined with default_bindings, the copy of the compiled bindings that the compile step
 * leaves in the map.
 */
#include "quillon_input/mapping/action_map.hpp"

#include <quillon_base/panic.hpp>
#include <quillon_defs/database.hpp>

#include <algorithm>
#include <cmath>

namespace quillon_input::mapping {

namespace {

using quillon_defs::FieldError;
using quillon_defs::database::DefRecord;

// Both names serve twice: they select the component to resolve and they label it in diagnostics.
constexpr std::string_view ACTION_COMPONENT = "ActionDef";
constexpr std::string_view BINDING_COMPONENT = "BindingDef";

// Plain ASCII ranges keep the answer independent of the locale, and the bytes of a multi-byte
// UTF-8 character are refused.
bool is_context_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == ':' || c == '-';
}

// Needs only operator== on the items, at the cost of comparing each pair: four items take at most
// six comparisons.
template <typename T>
bool has_repeat(const std::vector<T>& items) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        for (std::size_t j = i + 1; j < items.size(); ++j) {
            if (items[i] == items[j]) return true;
        }
    }
    return false;
}

Binding binding_of(const DefRecord& record, BindingDef def) {
    return Binding{record.id,
                   *def.action.resolved,
                   std::move(def.source),
                   def.scale,
                   std::move(def.modifiers),
                   std::move(def.mouse_buttons),
                   def.channel,
                   def.consume};
}

// The modifier set and the sorted, repeat-free mouse buttons of a binding, for comparing
// bindings as sets.
struct HeldSets {
    KeySet keys;
    std::vector<MouseButton> buttons;
};

HeldSets held_sets_of(const Binding& binding) {
    HeldSets sets;
    for (const Key key : binding.modifiers) sets.keys.insert(key);
    sets.buttons = binding.mouse_buttons;
    // std::unique drops only neighbouring repeats, so the sort must come first: B, A, B becomes A,
    // B, B and then A, B.
    std::sort(sets.buttons.begin(), sets.buttons.end());
    sets.buttons.erase(std::unique(sets.buttons.begin(), sets.buttons.end()), sets.buttons.end());
    return sets;
}

}  // namespace

std::optional<ActionId> ActionMap::action_id(std::string_view key) const {
    const auto found = action_ids.find(key);
    if (found == action_ids.end()) return std::nullopt;
    return found->second;
}

bool is_valid_context_name(std::string_view name) {
    // The empty name needs its own test, since std::all_of is true for an empty range.
    return !name.empty() && std::all_of(name.begin(), name.end(), is_context_char);
}

// Stops at the first error and returns its text, so a caller gets either a complete map or none.
// Abstract records are skipped in both passes.
quillon::Expected<ActionMap, std::string> compile_input_map(const quillon_defs::database::DefDatabase& db) {
    ActionMap map;
    for (const DefRecord& record : db.defs) {
        if (record.abstract) continue;
        auto action = quillon_defs::database::resolve_def_component<ActionDef>(db, record.def_id, ACTION_COMPONENT);
        if (!action) return quillon::unexpected(action.error().to_string());
        if (!action->has_value()) continue;
        ActionDef& def = **action;
        if (!is_valid_context_name(def.context)) {
            return quillon::unexpected(
                record.diagnostic_at(ACTION_COMPONENT, "context", std::string(CONTEXT_NAME_MESSAGE)).to_string());
        }
        // Copies the context name, so this must stay ahead of the line that moves def.context into
        // the ActionInfo.
        map.contexts.insert(def.context);
        map.action_ids.insert_or_assign(record.id, record.def_id);
        map.actions.insert_or_assign(record.def_id, ActionInfo{std::move(def.context), def.kind});
    }
    for (const DefRecord& record : db.defs) {
        if (record.abstract) continue;
        auto built = quillon_defs::database::resolve_def_component<BindingDef>(db, record.def_id, BINDING_COMPONENT);
        if (!built) return quillon::unexpected(built.error().to_string());
        if (!built->has_value()) continue;
        BindingDef& def = **built;
        // The BindingDef factory fails when the reference does not resolve, so an empty value here
        // is a broken program rather than bad data.
        if (!def.action.resolved) quillon::panic("a built BindingDef holds a resolved action");
        const auto action = map.actions.find(*def.action.resolved);
        // A reference can resolve to a record that the first pass skipped, for example an abstract
        // one, so finding the id in the actions is a separate check.
        if (action == map.actions.end()) {
            return quillon::unexpected(
                record.diagnostic_at(BINDING_COMPONENT, "action", std::string(CONCRETE_ACTION_MESSAGE)).to_string());
        }
        Binding binding = binding_of(record, std::move(def));
        if (auto failure = validate_binding(binding, action->second.kind)) {
            return quillon::unexpected(
                record.diagnostic_at(BINDING_COMPONENT, failure->path, std::move(failure->message)).to_string());
        }
        map.bindings.push_back(std::move(binding));
    }
    // Taken once all bindings are in. binding_from_override reads the action of a binding from
    // this copy.
    map.default_bindings = map.bindings;
    return map;
}

// Returns the first broken rule with the path of the field at fault, or nullopt when the binding
// is acceptable. It looks at one binding alone; clashes between bindings are left to
// revalidate_bindings.
std::optional<FieldError> validate_binding(const Binding& binding, ActionKind kind) {
    const float scale = binding.scale;
    // A zero scale would make the binding contribute nothing. Button actions need exactly 1.0
    // because a press is a value above 0.5: a held key scaled by 0.5 gives 0.5 and would not
    // register.
    if (scale == 0.0f || !std::isfinite(scale) || (kind == ActionKind::Button && scale != 1.0f)) {
        return FieldError("scale", "scale must be finite and nonzero; button actions require 1.0");
    }
    const SourceClass source = source_class(binding.source);
    if (kind == ActionKind::Delta && source != SourceClass::Delta) {
        return FieldError("source", "delta actions require pointer, wheel or gesture sources");
    }
    if (kind == ActionKind::Button && source != SourceClass::Digital) {
        return FieldError("source", "button actions require a digital source");
    }
    if (binding.channel == BindingChannel::Y && kind != ActionKind::Axis2D) {
        return FieldError("channel", "Y channel requires an Axis2D action");
    }
    if (const auto* axis = std::get_if<GamepadAxisSource>(&binding.source)) {
        const float dead_zone = axis->dead_zone;
        // The finite test is needed for NaN, which would pass both range comparisons.
        if (!std::isfinite(dead_zone) || dead_zone < 0.0f || dead_zone >= 1.0f) {
            return FieldError("source.dead_zone", "dead_zone must be finite and in [0,1)");
        }
    }
    if (has_repeat(binding.modifiers)) return FieldError("modifiers", "duplicate modifier key");
    if (has_repeat(binding.mouse_buttons)) return FieldError("mouse_buttons", "duplicate mouse modifier button");
    return std::nullopt;
}

// Reports each clashing pair once, in binding order: three bindings that all match one another
// give the pairs 0-1, 0-2 and 1-2. Each binding must name an action of the map, otherwise this
// panics.
std::vector<BindingConflict> revalidate_bindings(const ActionMap& map) {
    const std::size_t count = map.bindings.size();
    std::vector<const std::string*> contexts(count);
    std::vector<HeldSets> held(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto action = map.actions.find(map.bindings[i].action);
        if (action == map.actions.end()) quillon::panic("every binding's action is in the map");
        contexts[i] = &action->second.context;
        held[i] = held_sets_of(map.bindings[i]);
    }
    std::vector<BindingConflict> conflicts;
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t j = i + 1; j < count; ++j) {
            if (*contexts[i] != *contexts[j]) continue;
            if (!sources_match(map.bindings[i].source, map.bindings[j].source)) continue;
            // The held sets must be equal, not merely overlap, so S alone and Ctrl+S do not
            // conflict.
            if (!(held[i].keys == held[j].keys) || held[i].buttons != held[j].buttons) continue;
            conflicts.push_back(BindingConflict{map.bindings[i].name, map.bindings[j].name, *contexts[i]});
        }
    }
    return conflicts;
}

// Without an override the given binding comes back unchanged. An empty result means that the
// override has no source, or that its name is not among the defaults.
std::optional<Binding> effective_binding(const ActionMap& map, const Binding& default_binding) {
    const auto entry = map.overrides.find(default_binding.name);
    if (entry == map.overrides.end()) return default_binding;
    return binding_from_override(map.default_bindings, default_binding.name, entry->second);
}

std::optional<Binding> binding_from_override(std::span<const Binding> default_bindings, std::string_view name,
                                             const StoredOverride& entry) {
    const auto found = std::find_if(default_bindings.begin(), default_bindings.end(),
                                    [&](const Binding& binding) { return binding.name == name; });
    if (found == default_bindings.end() || !entry.source) return std::nullopt;
    // The action comes from the default binding, so an override can change how an action is
    // triggered but not which action it is.
    return Binding{std::string(name), found->action,       *entry.source, entry.scale,
                   entry.modifiers,   entry.mouse_buttons, entry.channel, entry.consume};
}

}  // namespace quillon_input::mapping
