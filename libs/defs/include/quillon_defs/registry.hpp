#pragma once
// The component registry: what each component name of a definition means. An entry gives
// a registered name its component type, the factory that turns the component's RON text
// into a value of that type, and the reference graphs the type takes part in. Plugins
// register their types while they build; the definition database then builds, checks and
// spawns components only through the registry.
//
// A type becomes registrable by declaring its type path (quillon_ecs/type_path.hpp) and
// specialising `DefFactory`:
//
//     template <>
//     struct quillon_defs::registry::DefFactory<CurveDef> {
//         static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
//     };
//
// and is registered with `register_def_type<CurveDef>(registry, "CurveDef")`.

#include "quillon_defs/database_records.hpp"
#include "quillon_defs/diagnostic.hpp"
#include "quillon_defs/refs.hpp"

#include <quillon_base/error.hpp>
#include <quillon_base/expected.hpp>
#include <quillon_base/panic.hpp>
#include <quillon_ecs/component.hpp>
#include <quillon_ecs/entity.hpp>
#include <quillon_ecs/type_path.hpp>
#include <quillon_ecs/world.hpp>  // a boxed value needs the world's insert of its type
#include <quillon_ron/schema.hpp>

#include <concepts>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillon_defs::registry {

using database::ComponentEntry;
using database::DefRecord;
using diagnostic::Diagnostic;

/// An owned, type-erased component value made by a factory.
class BuiltComponent {
public:
    /// Boxes a component value.
    template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, BuiltComponent>) explicit BuiltComponent(T&& value)
        : value_(std::forward<T>(value)) {}

    BuiltComponent(BuiltComponent&&) noexcept = default;
    BuiltComponent& operator=(BuiltComponent&&) noexcept = default;

    /// Inserts the value into `entity` as a component of its type (consumes the value).
    void insert(quillon_ecs::World& world, quillon_ecs::Entity entity) &&;
    /// The value as a type-erased box whose type can be asked and taken back out.
    quillon_ecs::BoxedComponent into_any() && { return std::move(value_); }
    /// The identity of the boxed type.
    TypeIdentity type() const { return value_.type(); }

private:
    quillon_ecs::BoxedComponent value_;
};

/// What a factory returns: the built component or the one diagnostic of its failure.
using FactoryResult = quillon::Expected<BuiltComponent, Diagnostic>;

/// Builds a component from a definition's component entry, resolving its references
/// through the database's `RefContext`. No other effect; may run any number of times.
using ComponentFactory = std::function<FactoryResult(const ComponentEntry&, const RefContext&)>;

/// One reference from a component value to another definition.
struct GraphEdge {
    /// The key of the referenced definition, as written.
    std::string target;
    /// The field path of the reference inside the component value.
    std::string path;
    friend bool operator==(const GraphEdge&, const GraphEdge&) = default;
};

/// Lists the edges of one graph in a built value (as returned by `into_any`). A value of
/// another type than the graph's is a broken invariant ("registered component type").
using GraphExtractor = std::function<std::vector<GraphEdge>(quillon_ecs::BoxedComponent&)>;

/// The graphs of one registered type by name, iterated in name order.
using GraphMap = std::map<std::string, GraphExtractor, std::less<>>;

/// One registered component type.
struct RegisteredComponent {
    ComponentFactory factory;
    TypeIdentity type_id;
    /// The type's full path (`quillon_defs::values::CurveDef`), used in messages.
    std::string type_path;
    GraphMap graphs;
};

/// Specialise for every registrable type T with
/// `static FactoryResult build(const ComponentEntry&, const RefContext&)`.
template <typename T>
struct DefFactory;

/// A type that can be registered: it declares its type path and has a factory.
template <typename T>
concept DefComponent = quillon_ecs::HasTypePath<T> && requires(const ComponentEntry& entry, const RefContext& context) {
    { DefFactory<T>::build(entry, context) } -> std::same_as<FactoryResult>;
};

/// The registered component types by name. No name is empty, and no two entries share a
/// name or a type.
class ComponentRegistry {
public:
    using Entries = std::map<std::string, RegisteredComponent, std::less<>>;

    /// Every entry, in name order.
    const Entries& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    /// The entry registered under `name`, or null.
    const RegisteredComponent* find(std::string_view name) const;
    /// The graphs of the component registered under `name`; an unregistered name is a
    /// broken invariant.
    const GraphMap& graphs_of(std::string_view name) const;
    /// The registered name of every registered type (the `type_names` of a `RefContext`).
    std::map<TypeIdentity, std::string, TypeIdentityLess> type_names() const;

    /// Adds `name` for a type (the untyped core of `register_def_type`): fails with
    /// "component name '{}' is empty or already registered" or "component type '{}' is
    /// already registered"; a failure changes nothing.
    quillon::Expected<void, std::string> add(std::string_view name, ComponentFactory factory, TypeIdentity type,
                                             std::string_view type_path);
    /// Attaches `extractor` as graph `graph` of the entry of `type` (the untyped core of
    /// `declare_graph`): fails with "register '{}' before declaring its graph" or "graph '{}'
    /// is empty or already registered for this component"; a failure changes nothing.
    quillon::Expected<void, std::string> add_graph(TypeIdentity type, std::string_view type_path,
                                                   std::string_view graph, GraphExtractor extractor);

private:
    Entries entries_;
};

/// A registration failure as an error object, for build steps that return one (a plugin's
/// build). Display: the message; debug: `RegistryError("message")`.
class RegistryError final : public quillon::Error {
public:
    explicit RegistryError(std::string message) : message_(std::move(message)) {}
    const std::string& message() const { return message_; }
    std::string display() const override { return message_; }
    std::string debug() const override { return "RegistryError(" + quillon::debug_quoted(message_) + ")"; }

private:
    std::string message_;
};

/// Registers T under `name` with T's factory and no graphs (messages under `add`).
template <DefComponent T>
quillon::Expected<void, std::string> register_def_type(ComponentRegistry& registry, std::string_view name) {
    return registry.add(name, &DefFactory<T>::build, quillon_ecs::type_id<T>(), quillon_ecs::type_path<T>());
}

/// Declares graph `graph` on the entry registered for T; `extractor` is called with the
/// typed value and returns its edges in a fixed order (messages under `add_graph`).
template <quillon_ecs::HasTypePath T, typename Extractor>
requires std::is_invocable_r_v < std::vector<GraphEdge>, Extractor,
const T& > quillon::Expected<void, std::string> declare_graph(ComponentRegistry& registry, std::string_view graph,
                                                              Extractor extractor) {
    GraphExtractor erased = [extractor = std::move(extractor)](quillon_ecs::BoxedComponent& value) {
        const T* typed = value.get<T>();
        if (typed == nullptr) quillon::panic("registered component type");
        return extractor(*typed);
    };
    return registry.add_graph(quillon_ecs::type_id<T>(), quillon_ecs::type_path<T>(), graph, std::move(erased));
}

/// Builds one component of a definition: runs the factory registered under `name` on
/// `entry`; an unknown name gives "unregistered component '{}'" at the entry's location.
FactoryResult lookup_registered_component(const ComponentRegistry& registry, std::string_view name,
                                          const ComponentEntry& entry, const RefContext& context);

/// The untyped core of `resolve_def_component`: the built value as a box of `type`.
quillon::Expected<std::optional<quillon_ecs::BoxedComponent>, Diagnostic> resolve_def_component_of(
    const ComponentRegistry& registry, std::span<const DefRecord> defs, const RefContext& context, DefId id,
    std::string_view name, TypeIdentity type, std::string_view type_path);

/// Reads the component `name` of definition `id` as a T, built anew by its factory:
/// nothing when the definition has no such component; "DefId index is out of range" at
/// "<runtime>", "<component>" for an index not below `defs.size()`; "unregistered
/// component '{}'", "component '{}' is not registered as '{}'", the factory's diagnostic or
/// "component factory returned a mismatched type" at the entry's location.
template <quillon_ecs::HasTypePath T>
quillon::Expected<std::optional<T>, Diagnostic> resolve_def_component(const ComponentRegistry& registry,
                                                                      std::span<const DefRecord> defs,
                                                                      const RefContext& context, DefId id,
                                                                      std::string_view name) {
    auto boxed = resolve_def_component_of(registry, defs, context, id, name, quillon_ecs::type_id<T>(),
                                          quillon_ecs::type_path<T>());
    if (!boxed) return quillon::unexpected(std::move(boxed).error());
    if (!boxed->has_value()) return std::optional<T>();
    return (*boxed)->template take<T>();
}

// ---- reporting the failures of a component value -------------------------------------------

/// A RON reading error of the entry's text as its diagnostic: converted at the entry's
/// location with the reader's path, then moved with `ComponentEntry::locate`.
Diagnostic report_ron_error(const ComponentEntry& entry, const quillon_ron::Error& error);
/// A value check or reference failure as its diagnostic: at the entry's location extended
/// by the error's path, with the error's display text, moved with `ComponentEntry::locate`.
Diagnostic report_ref_error(const ComponentEntry& entry, const RefError& error);

/// Reads the entry's whole text as a T (its schema or reader; nesting limit 128, only
/// whitespace and comments after the value); a failure becomes `report_ron_error`.
template <typename T>
quillon::Expected<T, Diagnostic> read_component_text(const ComponentEntry& entry) {
    auto value = quillon_ron::read<T>(entry.text);
    if (!value) return quillon::unexpected(report_ron_error(entry, value.error()));
    return std::move(value).value();
}

}  // namespace quillon_defs::registry
