// Building the definition database from the mods' definition and patch folders.
#include "quillon_defs/database.hpp"

#include "database_inheritance.hpp"
#include "graph.hpp"
#include "patch.hpp"
#include "quillon_defs/def_file.hpp"

#include <quillon_base/panic.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace quillon_defs::database {
namespace {

using Diagnostics = std::vector<Diagnostic>;
using Failure = quillon::Unexpected<Diagnostics>;

Failure fail(Diagnostics diagnostics) { return quillon::unexpected(std::move(diagnostics)); }
Failure fail(Diagnostic diagnostic) { return fail(Diagnostics{std::move(diagnostic)}); }

// Tries the namespace out in a made-up id, so "core" is tested as "core:namespace" and follows the
// same rule as real ids.
bool valid_namespace(std::string_view mod) { return is_def_id(fmt::format("{}:namespace", mod)); }

// The ".ron" files of a listing, in byte order of their paths.
std::vector<std::string> ron_files(std::vector<std::string> paths) {
    // The match is case sensitive. Sorting removes any dependence on the listing's own order,
    // which matters because the first of two duplicate definitions is kept and patches build on
    // each other.
    std::erase_if(paths, [](const std::string& path) { return !path.ends_with(".ron"); });
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Reads one definition file into `loaded`; every problem pushes one diagnostic and the file
// then contributes nothing.
void load_def_file(const quillon_vfs::AssetSource& source, const std::string& mod, const std::string& path,
                   LoadedDefs& loaded, Diagnostics& diagnostics) {
    const SourceLocation file_location = SourceLocation::synthetic(mod, path);
    // The read is limited in size, and a failure is reported against the file as a whole because
    // no text exists to point into.
    const auto text = source.read_to_string_limited(path, def_file::MAX_DEF_FILE_BYTES);
    if (!text) {
        diagnostics.emplace_back(file_location, text.error().to_string());
        return;
    }
    const auto parsed = def_file::parse_def_file(*text);
    if (!parsed) {
        diagnostics.push_back(Diagnostic::from_ron_error(file_location, parsed.error(), parsed.error().path));
        return;
    }

    // From here on, problems with the id point at its line and column. The parser hands over the
    // id as raw text, so it is still to be read as a string.
    const SourceLocation id_location = def_file::line_column_of(file_location, *text, parsed->id.offset, "id");
    auto id = patch::parse_ron_at<std::string>(parsed->id.text, id_location);
    if (!id) {
        diagnostics.push_back(std::move(id).error());
        return;
    }
    // The form is checked before the prefix is cut off, since the cut relies on a colon being
    // there. For the mod "core", "core:orc" passes and "other:orc" is refused.
    if (!is_def_id(*id) || std::string_view(*id).substr(0, id->find(':')) != mod) {
        diagnostics.emplace_back(id_location, fmt::format("def id '{}' must use the '{}:name' namespace", *id, mod));
        return;
    }
    // The earlier definition stays in place, and the message names its file so that both can be
    // found.
    if (const auto first = loaded.find(*id); first != loaded.end()) {
        diagnostics.emplace_back(
            id_location, fmt::format("duplicate def '{}', first declared in {}", *id, first->second.location.file));
        return;
    }

    // This location stands even when no parent is written; a written parent replaces it with its
    // exact position.
    SourceLocation parent_location = file_location.with_path("parent");
    std::optional<std::string> parent;
    if (parsed->parent) {
        parent_location = def_file::line_column_of(file_location, *text, parsed->parent->offset, "parent");
        auto read = patch::parse_ron_at<std::string>(parsed->parent->text, parent_location);
        if (!read) {
            diagnostics.push_back(std::move(read).error());
            return;
        }
        if (!is_def_id(*read)) {
            diagnostics.emplace_back(parent_location, "parent must use 'mod:name' form");
            return;
        }
        parent = std::move(read).value();
    }

    LoadedDef def;
    // The id is copied here because the original is moved into the map key at the end.
    def.id = *id;
    def.parent_location = std::move(parent_location);
    def.location = id_location;
    def.parent = std::move(parent);
    // The list is kept unread: its ids can only be looked up once every definition has been loaded
    // and numbered.
    if (parsed->children) def.children = def_file::kept_entry(*parsed->children, file_location, *text, "children");
    def.components = def_file::build_component_entries(parsed->components, file_location, *text);
    def.abstract = parsed->abstract;
    loaded.emplace(std::move(id).value(), std::move(def));
}

// Reads every definition folder; all problems are collected.
LoadedDefs load_def_folders(const quillon_vfs::AssetSource& source, std::span<const ModFolder> folders,
                            Diagnostics& diagnostics) {
    LoadedDefs loaded;
    for (const ModFolder& folder : folders) {
        const SourceLocation location = SourceLocation::synthetic(folder.mod, folder.folder);
        // A bad folder is reported and skipped, so problems in the remaining folders still come
        // out in the same run.
        if (!valid_namespace(folder.mod)) {
            diagnostics.emplace_back(location, "invalid mod namespace");
            continue;
        }
        auto listed = source.list(folder.folder);
        // A missing folder is an error here, unlike in the patch stage, which skips it.
        if (!listed) {
            diagnostics.emplace_back(location, listed.error().to_string());
            continue;
        }
        for (const std::string& path : ron_files(std::move(listed).value())) {
            load_def_file(source, folder.mod, path, loaded, diagnostics);
        }
    }
    return loaded;
}

// Applies every patch document; the first problem ends the stage.
quillon::Expected<std::vector<PatchConflict>, Diagnostic> apply_patch_folders(const quillon_vfs::AssetSource& source,
                                                                              std::span<const ModFolder> folders,
                                                                              LoadedDefs& loaded) {
    // Both live across all folders, so what one document touched is still known when the next one
    // is applied.
    patch::PatchTouches touches;
    std::vector<PatchConflict> conflicts;
    for (const ModFolder& folder : folders) {
        const SourceLocation location = SourceLocation::synthetic(folder.mod, folder.folder);
        if (!valid_namespace(folder.mod))
            return quillon::unexpected(Diagnostic(location, "invalid patch mod namespace"));
        auto listed = source.list(folder.folder);
        if (!listed) {
            // A mod may have no patch folder at all; other listing errors end the stage.
            if (listed.error().kind == quillon_vfs::IoErrorKind::NotFound) continue;
            return quillon::unexpected(Diagnostic(location, listed.error().to_string()));
        }
        for (const std::string& path : ron_files(std::move(listed).value())) {
            // Documents change the loaded definitions in place, in folder order and then path
            // order, so a later one works on the result of the earlier ones.
            auto applied = patch::apply_patch_document(source, folder.mod, path, loaded, touches, conflicts);
            if (!applied) return quillon::unexpected(std::move(applied).error());
        }
    }
    return conflicts;
}

// The children of one definition: the ids found in the index, with their edges; unknown
// ids and a list that does not read are reported.
std::vector<std::string> resolve_children(const ComponentEntry& entry, DefId source, const RefContext& index,
                                          graph::ReferenceGraphs& graphs, Diagnostics& diagnostics) {
    quillon_ron::Reader reader(entry.text);
    std::vector<std::string> listed;
    quillon_ron::read_value(reader, listed);
    // A failure while reading the list is picked up here rather than after read_value.
    auto read = reader.finish(std::move(listed));
    if (!read) {
        diagnostics.push_back(Diagnostic::from_ron_error(entry.location, read.error(), ""));
        return {};
    }
    std::vector<std::string> children;
    for (std::string& child : *read) {
        const auto found = index.ids.find(child);
        // An unknown child is reported and left out, and the loop goes on so that all unknown
        // children are named together.
        if (found == index.ids.end()) {
            diagnostics.push_back(
                entry.locate(Diagnostic(entry.location, fmt::format("unknown child def '{}'", child))));
            continue;
        }
        // The edge's message is empty, as only the place of the child list matters. The edge needs
        // the number found in the index, not the child's text.
        graph::add_edge(graphs, graph::CHILDREN_GRAPH, source,
                        graph::GraphEdge{entry.locate(Diagnostic(entry.location, {})), found->second});
        children.push_back(std::move(child));
    }
    return children;
}

}  // namespace

// Runs in stages that each depend on the one before: load, patch, number the ids, expand
// inheritance, note component types, build the records, look for cycles. A stage that fails ends
// the build before the next begins. Loading, expansion and the record pass gather all their
// problems, while patching and the cycle search report one.
quillon::Expected<DefDatabase, Diagnostics> build_def_database(const quillon_vfs::AssetSource& source,
                                                               std::span<const ModFolder> def_folders,
                                                               std::span<const ModFolder> patch_folders,
                                                               registry::ComponentRegistry registry) {
    Diagnostics diagnostics;
    LoadedDefs loaded = load_def_folders(source, def_folders, diagnostics);
    if (!diagnostics.empty()) return fail(std::move(diagnostics));

    // Patches go in before inheritance is expanded, so a change to a parent can reach the
    // definitions that inherit from it.
    auto conflicts = apply_patch_folders(source, patch_folders, loaded);
    if (!conflicts) return fail(std::move(conflicts).error());

    DefDatabase database;
    database.conflicts = std::move(conflicts).value();
    RefContext& index = database.index;
    // The ids are numbered 0, 1, 2 and so on in the order of the loaded map. The record pass walks
    // the same map, so the number is also the position in the list of records; nothing may add or
    // remove definitions in between.
    for (const auto& [id, def] : loaded) index.ids.emplace_hint(index.ids.end(), id, DefId{index.ids.size()});
    index.type_names = registry.type_names();

    // The definitions' own components are not needed once they are expanded.
    ExpandedMap expanded;
    // All calls share the expanded map, which ends up holding the components of each definition
    // that succeeded.
    for (const auto& entry : loaded) {
        if (auto done = expand_inheritance_taking(entry.first, loaded, expanded); !done) {
            diagnostics.push_back(std::move(done).error());
        }
    }
    if (!diagnostics.empty()) return fail(std::move(diagnostics));

    // This must be complete before any component is built, because a component may refer to a
    // definition that comes later in the order. Names without a registration are skipped here and
    // fail in the record pass.
    for (const auto& [id, components] : expanded) {
        auto& types = index.def_types[index.ids.at(id)];
        for (const auto& [name, entry] : components) {
            if (const registry::RegisteredComponent* registered = registry.find(name))
                types.insert(registered->type_id);
        }
    }

    // Record pass: every component of every definition is built once, abstract ones included.
    graph::ReferenceGraphs graphs;
    database.defs.reserve(loaded.size());
    for (auto& [id, def] : loaded) {
        // The list's size before the push is this record's position, which matches the number
        // given in the index.
        const DefId def_id{database.defs.size()};
        // Taking the whole node out lets the components be moved into the record instead of
        // copied.
        auto effective = expanded.extract(id);
        if (effective.empty()) quillon::panic("expanded every definition");
        for (const auto& [name, entry] : effective.mapped()) {
            // The value is built to prove that the entry works and to find its references; the
            // record keeps the entries, not the value. A failure skips this component only, so the
            // others are still checked.
            auto built = registry::lookup_registered_component(registry, name, entry, index);
            if (!built) {
                diagnostics.push_back(std::move(built).error());
                continue;
            }
            const registry::RegisteredComponent* registered = registry.find(name);
            // The lookup just succeeded for this name, so a missing registration would mean that
            // the registry contradicts itself.
            if (registered == nullptr) quillon::panic("built component '{}' is registered", name);
            quillon_ecs::BoxedComponent value = std::move(built).value().into_any();
            graph::add_component_edges(graphs, def_id, entry, *registered, value, index, diagnostics);
        }
        DefRecord record;
        if (def.children) {
            record.children_location = def.children->location;
            // Child edges join the same graphs as the component edges, so one search at the end
            // covers both.
            record.children = resolve_children(*def.children, def_id, index, graphs, diagnostics);
        }
        record.id = id;
        record.location = std::move(def.location);
        record.def_id = def_id;
        // The components are moved only after the loop above has finished reading them.
        record.components = std::move(effective.mapped());
        record.abstract = def.abstract;
        database.defs.push_back(std::move(record));
    }
    // The search for cycles runs only on complete graphs, since a component that failed to build
    // has added no edges.
    if (!diagnostics.empty()) return fail(std::move(diagnostics));

    if (auto cycle = graph::find_reference_cycle(graphs, database.defs)) return fail(std::move(*cycle));
    // The registry is handed over last, because the passes above still look components up in it.
    database.registry = std::move(registry);
    return database;
}

}  // namespace quillon_defs::database
