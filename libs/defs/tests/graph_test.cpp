// Reference graphs: the first cycle, where it is reported, and the edges of components.
#include "graph.hpp"

#include "mod_tree.hpp"

#include <gtest/gtest.h>

// A named namespace of its own: the registry has a GraphEdge too, and other tests of a batch
// bring the registry's names into the shared unnamed namespace.
namespace graph_test {

using namespace quillon_defs::graph;
using quillon_defs::DefId;
using quillon_defs::database::DefRecord;
using quillon_defs::database::SourceLocation;
using quillon_defs::graph::GraphEdge;

// `from` and `to` are positions in the definition list and at the same time DefId values: 0 -> 1
// runs from m:a to m:b.
struct Edge {
    const char* graph;
    std::size_t from, to;
};

// Definitions m:a, m:b, ... in DefId order, and graphs whose edges are located at line =
// source, column = target (so a report names the closing edge).
struct Fixture {
    std::vector<DefRecord> defs;
    ReferenceGraphs graphs;

    Fixture(std::size_t count, const std::vector<Edge>& edges) {
        for (std::size_t i = 0; i < count; ++i) {
            DefRecord record;
            // One letter per definition, so the names stay letters only up to a count of 26; a
            // longer list has to name its records itself.
            record.id = std::string("m:") + static_cast<char>('a' + i);
            record.def_id = DefId{i};
            defs.push_back(record);
        }
        for (const Edge& e : edges) {
            const Diagnostic location(SourceLocation{"m", "m/defs/x.ron", "components.F.expression", e.from, e.to}, {});
            // Edges go in by list order and a repeated edge is added again, which the case with
            // two equal edges relies on.
            add_edge(graphs, e.graph, DefId{e.from}, GraphEdge{location, DefId{e.to}});
        }
    }

    std::optional<std::string> cycle() const {
        const auto found = find_reference_cycle(graphs, defs);
        if (!found) return std::nullopt;
        return found->to_string();
    }
};

TEST(Graph, Cycles) {
    const std::string at = "[mod m] m/defs/x.ron:";
    struct Case {
        const char* name;
        std::size_t count;
        std::vector<Edge> edges;
        std::optional<std::string> report;
    };
    // In the second case the search goes m:a, m:b, m:c and meets m:b again. m:a only leads into
    // the loop and is left out, and 2:1 is the place of m:c -> m:b, the edge that closes it. The
    // children case wins over a formulas loop at a smaller id, so the graph order counts before
    // the start. In the last case 0 -> 1 and 1 -> 0 lie in different graphs and form no cycle.
    const Case cases[] = {
        {"a formula using itself",
         1,
         {{"formulas", 0, 0}},
         at + "0:0 (components.F.expression): reference cycle in graph 'formulas': m:a -> m:a"},
        {"the chain starts at the repeated definition",
         3,
         {{"formulas", 0, 1}, {"formulas", 1, 2}, {"formulas", 2, 1}},
         at + "2:1 (components.F.expression): reference cycle in graph 'formulas': m:b -> m:c -> m:b"},
        {"a diamond has no cycle",
         4,
         {{"formulas", 0, 1}, {"formulas", 0, 2}, {"formulas", 1, 3}, {"formulas", 2, 3}},
         std::nullopt},
        {"children are searched before formulas",
         3,
         {{"formulas", 0, 0}, {"children", 1, 2}, {"children", 2, 1}},
         at + "2:1 (components.F.expression): reference cycle in graph 'children': m:b -> m:c -> m:b"},
        {"of two cycles, the one from the smallest start",
         4,
         {{"formulas", 2, 3}, {"formulas", 3, 2}, {"formulas", 1, 0}, {"formulas", 0, 1}},
         at + "1:0 (components.F.expression): reference cycle in graph 'formulas': m:a -> m:b -> m:a"},
        {"a target without edges is done at once", 2, {{"formulas", 0, 1}, {"formulas", 0, 1}}, std::nullopt},
        {"a graph is searched on its own", 2, {{"formulas", 0, 1}, {"links", 1, 0}}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(Fixture(c.count, c.edges).cycle(), c.report) << c.name;
}

TEST(Graph, DeepChainsNeedNoRecursion) {
    std::vector<Edge> edges;
    constexpr std::size_t count = 100000;
    for (std::size_t i = 0; i + 1 < count; ++i) edges.push_back({"children", i, i + 1});
    // The constructor's letter names cannot cover 100,000 definitions, so the list starts with one
    // record and is resized and named by number.
    Fixture fixture(1, {});
    fixture.defs.resize(count);
    for (std::size_t i = 0; i < count; ++i) fixture.defs[i].id = "m:n" + std::to_string(i);
    for (const Edge& e : edges) add_edge(fixture.graphs, e.graph, DefId{e.from}, GraphEdge{{}, DefId{e.to}});
    EXPECT_FALSE(find_reference_cycle(fixture.graphs, fixture.defs).has_value());
    // Up to here the chain is open, with 99,999 edges and no cycle. This edge from the last
    // definition to the first closes it into a loop through all of them.
    add_edge(fixture.graphs, "children", DefId{count - 1}, GraphEdge{{}, DefId{0}});
    const auto cycle = find_reference_cycle(fixture.graphs, fixture.defs);
    ASSERT_TRUE(cycle.has_value());
    // The message lists the whole chain, so only its end is compared and only its last 60
    // characters are printed on failure.
    EXPECT_TRUE(cycle->message.ends_with("m:n99999 -> m:n0")) << cycle->message.substr(cycle->message.size() - 60);
}

TEST(Graph, ComponentEdges) {
    using namespace quillon_defs::testing;
    TestDefs defs;
    defs.registry = test_registry();
    // m:b has no component and serves only as a target, while m:zz is not defined at all.
    defs.add("m:a", {{"Link", "Link(to: \"m:b\")"}}).add("m:b", {}).add("m:c", {{"Link", "(to: \"m:zz\")"}});
    defs.finish();

    ReferenceGraphs graphs;
    std::vector<Diagnostic> diagnostics;
    const auto* link = defs.registry.find("Link");
    for (const char* id : {"m:a", "m:c"}) {
        // Building m:c succeeds despite its unknown target, because the Link factory does not
        // resolve references; the fault comes up only when the edges are added.
        auto value = defs.build(id, "Link").value().into_any();
        add_component_edges(graphs, defs.id(id), defs.entry(id, "Link"), *link, value, defs.context(), diagnostics);
    }
    ASSERT_EQ(graphs.size(), 1u);
    const Adjacency& links = graphs.at("links");
    // m:a is the only source: the failed reference of m:c leaves no empty entry behind.
    ASSERT_EQ(links.size(), 1u);
    ASSERT_EQ(links.at(defs.id("m:a")).size(), 1u);
    const GraphEdge& edge = links.at(defs.id("m:a")).front();
    EXPECT_EQ(edge.target, defs.id("m:b"));
    EXPECT_EQ(edge.location.to_string(), "[mod m] defs/things.ron:3:5 (components.Link.to): ");
    // An unknown target adds no edge and one diagnostic at the reference.
    EXPECT_EQ(texts(diagnostics),
              std::vector<std::string>{"[mod m] defs/things.ron:3:5 (components.Link.to): unknown def 'm:zz'"});
}

}  // namespace graph_test
