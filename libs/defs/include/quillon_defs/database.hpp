#pragma once
// The definition database: the one read-only store of every definition of every mounted
// mod, each addressed by its `mod:name` id and a `DefId` (its position in ascending byte
// order of the ids).
//
// `build_def_database` reads one definition per ".ron" file of every mod's definition
// folder, enforces the namespace rules, applies the patch documents of the patch folders,
// numbers the definitions, expands inheritance, builds every component once through its
// registered factory to validate it, resolves children lists and registered references
// into reference graphs, and rejects reference cycles. The build is all or nothing: a
// database, or the diagnostics of the first stage that failed. Within a stage that reads
// many inputs every problem is collected; the patch stage and the cycle search stop at the
// first.
//
// `DefDatabase::spawn` turns a definition into entities: one entity with the definition's
// built components, then, depth first, one entity per child, each given `ChildOf` its
// parent's entity.

#include "quillon_defs/database_records.hpp"
#include "quillon_defs/refs.hpp"
#include "quillon_defs/registry.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_ecs/entity.hpp>
#include <quillon_vfs/source.hpp>

#include <span>
#include <string>
#include <vector>

namespace quillon_ecs {
class World;
}

namespace quillon_defs::database {

/// One folder of one mod: the mod's id and the folder's path in the file source.
struct ModFolder {
    std::string mod;
    std::string folder;
};

/// The result of a successful build; read-only once returned.
class DefDatabase {
public:
    /// Every definition in ascending id order; the record at position i has `def_id` i.
    std::vector<DefRecord> defs;
    /// The id index handed to every component factory: `ids` (id to `DefId`),
    /// `def_types` (every definition's registered component types), `type_names`.
    RefContext index;
    /// The registry the build took over; its factories serve every later reader.
    registry::ComponentRegistry registry;
    /// The overrides of one mod's patches by another's, in the order they arose.
    std::vector<PatchConflict> conflicts;

    /// The record of `id`, or null when it is out of range.
    const DefRecord* record(DefId id) const;
    /// The `DefId` of `id`, or nothing.
    std::optional<DefId> find(std::string_view id) const;

    /// Spawns definition `id` and its children into `world`: the created entities, the
    /// definition's own first, then each child's whole list in children order. Fails with
    /// "DefId index is out of range" or "children cycle reaches {}" (at "<runtime>",
    /// "<spawn>"), "cannot spawn abstract def '{}'" (at the definition), the component
    /// build's diagnostic, or "unknown child def '{}'"; entities made before a failure stay.
    quillon::Expected<std::vector<quillon_ecs::Entity>, Diagnostic> spawn(DefId id, quillon_ecs::World& world) const;

    /// `spawn`, returning the definition's own entity.
    quillon::Expected<quillon_ecs::Entity, Diagnostic> spawn_root(DefId id, quillon_ecs::World& world) const;

    /// The worker of both: spawns `id` below the definitions of `ancestors` (whose
    /// spawning is in progress, outermost first).
    quillon::Expected<std::vector<quillon_ecs::Entity>, Diagnostic> spawn_recursive(
        DefId id, quillon_ecs::World& world, std::vector<DefId>& ancestors) const;
};

/// `registry::resolve_def_component<T>` over the members of `database`: the component `name`
/// of definition `id` built anew as a T, nothing when the definition lacks it, or a diagnostic.
template <quillon_ecs::HasTypePath T>
quillon::Expected<std::optional<T>, Diagnostic> resolve_def_component(const DefDatabase& database, DefId id,
                                                                      std::string_view name) {
    return registry::resolve_def_component<T>(database.registry, database.defs, database.index, id, name);
}

/// Builds the database from the definition files of `def_folders` and the patch documents
/// of `patch_folders` (both in the mods' load order) read through `source`, taking over
/// `registry`. Returns the database, or the non-empty list of diagnostics of the first
/// stage that failed (see the top of this file).
quillon::Expected<DefDatabase, std::vector<Diagnostic>> build_def_database(const quillon_vfs::AssetSource& source,
                                                                           std::span<const ModFolder> def_folders,
                                                                           std::span<const ModFolder> patch_folders,
                                                                           registry::ComponentRegistry registry);

}  // namespace quillon_defs::database
