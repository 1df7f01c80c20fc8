#pragma once
// The compiled input map: every action of the definitions with its kind and context, and
// every binding in definition order, checked against its action's kind. The input state
// evaluates `bindings` every update; the user's overrides rebuild `bindings` from
// `default_bindings` by binding name; a reload compares the action ids.
//
//     auto map = compile_input_map(db);              // or the first diagnostic's text
//     for (const BindingConflict& c : revalidate_bindings(*map)) log::warn(...);
//     ActionId jump = *map->action_id("core:jump");

#include "quillon_input/mapping/definitions.hpp"
#include "quillon_input/mapping/source.hpp"
#include "quillon_input/mapping/vocabulary.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_defs/diagnostic.hpp>
#include <quillon_defs/refs.hpp>
#include <quillon_ron/schema.hpp>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_defs::database {
class DefDatabase;
}

namespace quillon_input::mapping {

/// An action: the `DefId` of the definition that carries its `ActionDef`. Meaningful only
/// for the database the map was compiled from.
using ActionId = quillon_defs::DefId;

/// What the map knows of one action.
struct ActionInfo {
    /// The name of the context the action belongs to.
    std::string context;
    ActionKind kind = ActionKind::Button;
    friend bool operator==(const ActionInfo&, const ActionInfo&) = default;
};

/// One compiled binding, named after the definition that carries its `BindingDef`.
struct Binding {
    /// The `mod:name` key of the binding's definition; unique within a map.
    std::string name;
    /// The action the binding drives.
    ActionId action;
    InputSource source;
    float scale = 1.0f;
    std::vector<Key> modifiers;
    std::vector<MouseButton> mouse_buttons;
    BindingChannel channel = BindingChannel::X;
    bool consume = true;
    friend bool operator==(const Binding&, const Binding&) = default;
};

/// A user override of one binding: every field but the action, each with a fixed default
/// when left out (never the value the binding's definition had).
struct StoredOverride {
    /// The new source; none takes the binding out of the bindings in force.
    std::optional<InputSource> source;
    float scale = 1.0f;
    std::vector<Key> modifiers;
    std::vector<MouseButton> mouse_buttons;
    BindingChannel channel = BindingChannel::X;
    bool consume = true;
    friend bool operator==(const StoredOverride&, const StoredOverride&) = default;
};

/// The compiled action map. Maps and sets keyed by strings order them by bytes.
struct ActionMap {
    /// The bindings in force: `default_bindings` with the overrides applied.
    std::vector<Binding> bindings;
    /// The bindings as compiled, in ascending DefId order of their definitions.
    std::vector<Binding> default_bindings;
    /// Every concrete action.
    std::map<ActionId, ActionInfo> actions;
    /// The context names the actions declare.
    std::set<std::string, std::less<>> contexts;
    /// The overrides most recently applied, entries for unknown bindings included.
    std::map<std::string, StoredOverride, std::less<>> overrides;
    /// The `mod:name` key of each action's definition.
    std::map<std::string, ActionId, std::less<>> action_ids;

    /// The id of the action whose definition key is `key`, or nothing.
    std::optional<ActionId> action_id(std::string_view key) const;

    friend bool operator==(const ActionMap&, const ActionMap&) = default;
};

/// Two bindings in force that listen to the same input in the same context.
struct BindingConflict {
    /// The name of the earlier binding in `bindings`.
    std::string first;
    /// The name of the later one.
    std::string second;
    /// The context both bindings' actions belong to.
    std::string context;
    friend bool operator==(const BindingConflict&, const BindingConflict&) = default;
};

/// The context-name message, at the `ActionDef`'s field `context`.
inline constexpr std::string_view CONTEXT_NAME_MESSAGE =
    "expected a nonempty context name using ASCII letters, digits, _ . : -";
/// The message of a binding whose action is not a concrete `ActionDef`, at `action`.
inline constexpr std::string_view CONCRETE_ACTION_MESSAGE = "binding must reference a concrete ActionDef";

/// True when `name` is non-empty and every character is an ASCII letter, digit, `_`, `.`, `:` or `-`.
bool is_valid_context_name(std::string_view name);

/// Compiles the map from a built database: the actions of every concrete definition in
/// DefId order, then its bindings, each checked with `validate_binding`. Stops at the first
/// failure and returns the display text of its diagnostic (a component that fails to
/// build, a malformed context name, a binding of no concrete action, a failed check).
quillon::Expected<ActionMap, std::string> compile_input_map(const quillon_defs::database::DefDatabase& db);

/// Checks one binding against its action's kind, in this order: "scale", "source",
/// "channel", "source.dead_zone", "modifiers", "mouse_buttons"; the first failure's field
/// path and message, or nothing when the binding is acceptable.
std::optional<quillon_defs::FieldError> validate_binding(const Binding& binding, ActionKind kind);

/// Every pair of bindings in force (earlier first, pairs in ascending order) whose actions
/// share a context, whose sources match and whose modifier and mouse-button lists hold the
/// same sets. Changes nothing. A binding whose action is not in the map is a broken invariant.
std::vector<BindingConflict> revalidate_bindings(const ActionMap& map);

/// The binding in force for one default binding: unchanged without an override of its
/// name, else `binding_from_override` (nothing when the override unbinds it).
std::optional<Binding> effective_binding(const ActionMap& map, const Binding& default_binding);

/// The binding an override makes of the first default binding named `name`: its name and
/// action, everything else from the override. Nothing when no binding has the name or the
/// override has no source.
std::optional<Binding> binding_from_override(std::span<const Binding> default_bindings, std::string_view name,
                                             const StoredOverride& entry);

constexpr auto ron_schema(quillon_ron::Tag<StoredOverride>) {
    using namespace quillon_ron;
    return record<StoredOverride>("StoredOverride", field<&StoredOverride::source>("source", with_default),
                                  field<&StoredOverride::scale>("scale", with_default),
                                  field<&StoredOverride::modifiers>("modifiers", with_default),
                                  field<&StoredOverride::mouse_buttons>("mouse_buttons", with_default),
                                  field<&StoredOverride::channel>("channel", with_default),
                                  field<&StoredOverride::consume>("consume", with_default));
}

}  // namespace quillon_input::mapping
