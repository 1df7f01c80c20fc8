/*
 * Keeps the table from component names to factories, type identities and graph extractors, and
 * uses it to build boxed values from the component entries of defs. A component has to be added
 * before its graphs, because add_graph finds the entry by type. lookup_registered_component
 * selects a factory by name alone, whereas resolve_def_component_of also compares types before and
 * after the build. The last two functions turn text and reference errors into diagnostics placed
 * by the entry.
 */
#include "quillon_defs/registry.hpp"

#include <quillon_ecs/world.hpp>

#include <fmt/format.h>

namespace quillon_defs::registry {

// Callable on an rvalue only, because the box is moved into the world and the object is spent
// afterwards.
void BuiltComponent::insert(quillon_ecs::World& world, quillon_ecs::Entity entity) && {
    world.insert_boxed(entity, std::move(value_));
}

// Returns a pointer into entries_, which the registry keeps owning, or null for an unknown name.
const RegisteredComponent* ComponentRegistry::find(std::string_view name) const {
    const auto found = entries_.find(name);
    return found == entries_.end() ? nullptr : &found->second;
}

const GraphMap& ComponentRegistry::graphs_of(std::string_view name) const {
    const RegisteredComponent* entry = find(name);
    // Panics instead of returning an error, so callers must know that the name is registered.
    if (entry == nullptr) quillon::panic("graphs asked of unregistered component '{}'", name);
    return entry->graphs;
}

// Turns the table round. Nothing is lost for entries made by add, which refuses a second name for
// the same type.
std::map<TypeIdentity, std::string, TypeIdentityLess> ComponentRegistry::type_names() const {
    std::map<TypeIdentity, std::string, TypeIdentityLess> names;
    for (const auto& [name, entry] : entries_) names.emplace(entry.type_id, name);
    return names;
}

quillon::Expected<void, std::string> ComponentRegistry::add(std::string_view name, ComponentFactory factory,
                                                            TypeIdentity type, std::string_view type_path) {
    if (name.empty() || entries_.contains(name)) {
        return quillon::unexpected(fmt::format("component name '{}' is empty or already registered", name));
    }
    // The map is keyed by name, so finding a repeated type takes a full scan. One name per type is
    // also what lets add_graph stop at the first match.
    for (const auto& [registered, entry] : entries_) {
        if (entry.type_id == type)
            return quillon::unexpected(fmt::format("component type '{}' is already registered", type_path));
    }
    entries_.emplace(std::string(name), RegisteredComponent{std::move(factory), type, std::string(type_path), {}});
    return {};
}

quillon::Expected<void, std::string> ComponentRegistry::add_graph(TypeIdentity type, std::string_view type_path,
                                                                  std::string_view graph, GraphExtractor extractor) {
    for (auto& [name, entry] : entries_) {
        if (entry.type_id != type) continue;
        // Graph names need to be unique within one component only; two components may use the same
        // one.
        if (graph.empty() || entry.graphs.contains(graph)) {
            return quillon::unexpected(
                fmt::format("graph '{}' is empty or already registered for this component", graph));
        }
        entry.graphs.emplace(std::string(graph), std::move(extractor));
        return {};
    }
    // Reached when no entry has this type, meaning that add has not been called for it.
    return quillon::unexpected(fmt::format("register '{}' before declaring its graph", type_path));
}

FactoryResult lookup_registered_component(const ComponentRegistry& registry, std::string_view name,
                                          const ComponentEntry& entry, const RefContext& context) {
    const RegisteredComponent* registered = registry.find(name);
    if (registered == nullptr) {
        return quillon::unexpected(Diagnostic(entry.location, fmt::format("unregistered component '{}'", name)));
    }
    return registered->factory(entry, context);
}

quillon::Expected<std::optional<quillon_ecs::BoxedComponent>, Diagnostic> resolve_def_component_of(
    const ComponentRegistry& registry, std::span<const DefRecord> defs, const RefContext& context, DefId id,
    std::string_view name, TypeIdentity type, std::string_view type_path) {
    // An index has no source text to point at, so this error gets a synthetic location instead of
    // an entry's.
    if (id.index >= defs.size()) {
        return quillon::unexpected(
            Diagnostic(diagnostic::SourceLocation::synthetic(diagnostic::RUNTIME_MOD, diagnostic::COMPONENT_FILE),
                       std::string(DEF_ID_OUT_OF_RANGE)));
    }
    const DefRecord& record = defs[static_cast<std::size_t>(id.index)];
    const auto found = record.components.find(name);
    // A def without the component is a success holding an empty optional, which callers must tell
    // apart from an error.
    if (found == record.components.end()) return std::optional<quillon_ecs::BoxedComponent>();
    const ComponentEntry& entry = found->second;
    const RegisteredComponent* registered = registry.find(name);
    if (registered == nullptr) {
        return quillon::unexpected(Diagnostic(entry.location, fmt::format("unregistered component '{}'", name)));
    }
    // Tested before the factory runs, so a name that belongs to another type is reported without
    // building anything.
    if (registered->type_id != type) {
        return quillon::unexpected(
            Diagnostic(entry.location, fmt::format("component '{}' is not registered as '{}'", name, type_path)));
    }
    FactoryResult built = registered->factory(entry, context);
    if (!built) return quillon::unexpected(std::move(built).error());
    quillon_ecs::BoxedComponent value = std::move(*built).into_any();
    // type_id is what the registration claimed, while the box knows what the factory really made;
    // the two must agree before the value is handed out as the requested type.
    if (value.type() != type) {
        return quillon::unexpected(Diagnostic(entry.location, "component factory returned a mismatched type"));
    }
    return std::optional<quillon_ecs::BoxedComponent>(std::move(value));
}

Diagnostic report_ron_error(const ComponentEntry& entry, const quillon_ron::Error& error) {
    return entry.locate(Diagnostic::from_ron_error(entry.location, error, error.path));
}

Diagnostic report_ref_error(const ComponentEntry& entry, const RefError& error) {
    // The error's own path replaces the one in the entry's location, and locate then works from
    // that path.
    return entry.locate(Diagnostic(entry.location.with_path(error.path), error.to_string()));
}

}  // namespace quillon_defs::registry
