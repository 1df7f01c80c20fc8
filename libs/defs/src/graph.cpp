/*
 * Builds named graphs of references between definitions and searches them for a cycle. Edges are
 * collected per graph and source, and the search then walks the finished maps without changing
 * them. It goes depth first with an explicit stack, so a long chain of references costs heap
 * memory rather than call depth. Nodes are indices into `defs`, and an index beyond its end
 * panics.
 */
#include "graph.hpp"

#include <quillon_base/panic.hpp>

#include <fmt/format.h>

#include <cstdint>

namespace quillon_defs::graph {
namespace {

// None is not yet reached in the current graph, Active is on the search stack, and Done has had
// its edges followed to the end without meeting a cycle.
enum class Mark : std::uint8_t { None, Active, Done };

struct Frame {
    DefId node;
    std::size_t next_edge;
};

const std::string& id_of(std::span<const database::DefRecord> defs, DefId id) {
    if (id.index >= defs.size()) quillon::panic("graph node {} is a database definition", id.index);
    return defs[static_cast<std::size_t>(id.index)].id;
}

// The cycle closed by `edge`: from the frame of its target up to the top, then the target.
Diagnostic report_cycle(std::string_view graph, const std::vector<Frame>& stack, const GraphEdge& edge,
                        std::span<const database::DefRecord> defs) {
    // The stack is the path from the start node to the edge's source. With the stack a, b, c and
    // an edge from c to b, `first` becomes 1 and the chain reads "b -> c -> b"; a only leads into
    // the cycle and is left out.
    std::size_t first = 0;
    while (first < stack.size() && stack[first].node != edge.target) ++first;
    if (first == stack.size()) quillon::panic("active target");
    std::string chain;
    for (std::size_t i = first; i < stack.size(); ++i) {
        chain += id_of(defs, stack[i].node);
        chain += " -> ";
    }
    chain += id_of(defs, edge.target);
    Diagnostic diagnostic = edge.location;
    diagnostic.message = fmt::format("reference cycle in graph '{}': {}", graph, chain);
    return diagnostic;
}

}  // namespace

void add_edge(ReferenceGraphs& graphs, std::string_view graph, DefId source, GraphEdge edge) {
    auto found = graphs.find(graph);
    if (found == graphs.end()) found = graphs.emplace(std::string(graph), Adjacency{}).first;
    found->second[source].push_back(std::move(edge));
}

void add_component_edges(ReferenceGraphs& graphs, DefId source, const database::ComponentEntry& entry,
                         const registry::RegisteredComponent& registered, quillon_ecs::BoxedComponent& value,
                         const RefContext& context, std::vector<Diagnostic>& diagnostics) {
    for (const auto& [graph, extractor] : registered.graphs) {
        for (const registry::GraphEdge& reference : extractor(value)) {
            const database::SourceLocation location = entry.location.with_path(reference.path);
            auto target = lookup_def_id(context.ids, reference.target);
            if (target) {
                add_edge(graphs, graph, source, GraphEdge{entry.locate(Diagnostic(location, {})), *target});
            } else {
                // An unresolved reference does not stop the loop, so later ones in the same
                // component are still reported.
                diagnostics.push_back(entry.locate(Diagnostic(location, target.error().to_string())));
            }
        }
    }
}

std::optional<Diagnostic> find_reference_cycle(const ReferenceGraphs& graphs,
                                               std::span<const database::DefRecord> defs) {
    std::vector<Mark> marks;
    std::vector<Frame> stack;
    for (const auto& [name, adjacency] : graphs) {
        // Marks start afresh for each graph, since a node that is Done in one may still lie on a
        // cycle in another.
        marks.assign(defs.size(), Mark::None);
        const auto mark = [&](DefId id) -> Mark& {
            if (id.index >= marks.size()) quillon::panic("graph node {} is a database definition", id.index);
            return marks[static_cast<std::size_t>(id.index)];
        };
        for (const auto& source : adjacency) {
            const DefId start = source.first;
            if (mark(start) != Mark::None) continue;
            mark(start) = Mark::Active;
            stack.push_back({start, 0});
            while (!stack.empty()) {
                // `top` refers into `stack`, so it must not be used after the push_back below,
                // which may reallocate; `next_edge` is advanced before that.
                Frame& top = stack.back();
                const auto edges = adjacency.find(top.node);
                // A node that is only ever a target has no key in the map and counts as having no
                // edges.
                const std::size_t count = edges == adjacency.end() ? 0 : edges->second.size();
                if (top.next_edge < count) {
                    const GraphEdge& edge = edges->second[top.next_edge++];
                    const Mark target = mark(edge.target);
                    if (target == Mark::Active) return report_cycle(name, stack, edge, defs);
                    if (target == Mark::None) {
                        mark(edge.target) = Mark::Active;
                        stack.push_back({edge.target, 0});
                    }
                } else {
                    mark(top.node) = Mark::Done;
                    stack.pop_back();
                }
            }
        }
    }
    return std::nullopt;
}

}  // namespace quillon_defs::graph
