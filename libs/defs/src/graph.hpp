#pragma once
// Reference graphs: named, directed graphs over definitions whose edges must never close a
// loop: formulas that use themselves through other formulas (the graph "formulas", declared
// by `FormulaDef` in the registry) and definitions listed among their own descendants (the
// built-in graph "children"). The database build fills one `ReferenceGraphs` while it
// builds the records and searches it once; the graphs are not part of the database.

#include "quillon_defs/database_records.hpp"
#include "quillon_defs/refs.hpp"
#include "quillon_defs/registry.hpp"

#include <quillon_base/expected.hpp>

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_defs::graph {

using database::Diagnostic;

/// The name of the built-in graph of children lists.
inline constexpr std::string_view CHILDREN_GRAPH = "children";

/// One edge of a database graph: where the reference is written (a diagnostic with an empty
/// message carrying mod, file, path, line and column) and the referenced definition.
struct GraphEdge {
    Diagnostic location;
    DefId target;
    friend bool operator==(const GraphEdge&, const GraphEdge&) = default;
};

/// Source definition to its outgoing edges, in the order added.
using Adjacency = std::map<DefId, std::vector<GraphEdge>>;

/// Graph name (byte order) to its adjacency map. A graph, and a source inside it, exist
/// only once a first edge has been added.
using ReferenceGraphs = std::map<std::string, Adjacency, std::less<>>;

/// Appends `edge` to `source`'s list in `graph`, creating both when absent.
void add_edge(ReferenceGraphs& graphs, std::string_view graph, DefId source, GraphEdge edge);

/// Runs every extractor of `registered` (in graph-name order) on `value`, the built value of
/// `entry` of definition `source`. A reference found in `context.ids` adds an edge located
/// at the entry's location extended by the reference's path and moved with
/// `ComponentEntry::locate`; one that is not adds "unknown def '{}'" at that place to
/// `diagnostics` and no edge.
void add_component_edges(ReferenceGraphs& graphs, DefId source, const database::ComponentEntry& entry,
                         const registry::RegisteredComponent& registered, quillon_ecs::BoxedComponent& value,
                         const RefContext& context, std::vector<Diagnostic>& diagnostics);

/// The first cycle of any graph, searched in graph-name order, from every source in
/// ascending order, depth first without recursion: "reference cycle in graph '{}': {}"
/// (the graph's name and the ids of the cycle joined by " -> ", the first id repeated at
/// the end), at the location of the edge that closes the cycle. `defs` names the nodes.
std::optional<Diagnostic> find_reference_cycle(const ReferenceGraphs& graphs,
                                               std::span<const database::DefRecord> defs);

}  // namespace quillon_defs::graph
