// Resolving the curves, formulas and weighted tables of a built database.
#include "quillon_defs/data_resolution.hpp"

#include "mod_tree.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillon_defs::testing;
using quillon_defs::DefId;
using quillon_defs::data::resolve_def_data;
using quillon_defs::data::WeightedTableDef;
using quillon_defs::registry::BuiltComponent;
using quillon_defs::registry::ComponentRegistry;
using quillon_defs::registry::FactoryResult;

// The test registry with the table factory replaced by one that checks nothing, as a
// database built with other factories would have it.
ComponentRegistry lax_table_registry() {
    // Copies the entries of the full test registry one by one and leaves out the table entry,
    // whose place the lax factory takes at the end.
    ComponentRegistry registry;
    const ComponentRegistry full = test_registry();
    for (const auto& [name, entry] : full.entries()) {
        // Skipping the entry leaves the name free for the add after the loop.
        if (name == "WeightedTableDef") continue;
        EXPECT_TRUE(registry.add(name, entry.factory, entry.type_id, entry.type_path).has_value());
        // Graph extractors are added in a separate call, keyed by the type id. Copying only the
        // factory would lose the reference graphs, and a build with this registry could no longer
        // search them for cycles.
        for (const auto& [graph, extractor] : entry.graphs) {
            EXPECT_TRUE(registry.add_graph(entry.type_id, entry.type_path, graph, extractor).has_value());
        }
    }
    // The reference context stays unnamed because it is not used: the factory neither looks up the
    // values of the entries nor adds up their weights.
    const auto lax = [](const quillon_defs::registry::ComponentEntry& entry,
                        const quillon_defs::RefContext&) -> FactoryResult {
        // Only the reading of the text can still fail here, so a malformed table is refused while
        // a well-formed one with bad weights or unknown definitions passes.
        auto table = quillon_defs::registry::read_component_text<WeightedTableDef>(entry);
        if (!table) return quillon::unexpected(std::move(table).error());
        return BuiltComponent(std::move(table).value());
    };
    // Type id and type path are those of WeightedTableDef itself, so only the factory differs from
    // a usual registration.
    EXPECT_TRUE(
        registry.add("WeightedTableDef", lax, quillon_ecs::type_id<WeightedTableDef>(), WeightedTableDef::type_path)
            .has_value());
    return registry;
}

// Wraps the entries in the components part of a definition. The caller supplies the id before it
// and the closing parenthesis after it.
std::string table_text(std::string_view entries) {
    return "components: {\"WeightedTableDef\": (table: (entries: [" + std::string(entries) + "]))}";
}

// One definition carries all three kinds and refers to itself from its formula and its table.
// Neither is a loop: the formula names m:all as a curve, and the only formula it uses is that of
// m:base.
TEST(DataResolution, CurvesFormulasAndTables) {
    ModTree tree;
    tree.write(
            "m/defs/all.ron",
            "(id: \"m:all\", components: {\n"
            "  \"CurveDef\": (points: [(x: 0, y: 0), (x: 10, y: 100)]),\n"
            "  \"FormulaDef\": (expression: Curve(curve: \"m:all\", input: Formula(\"m:base\"))),\n"
            "  \"WeightedTableDef\": (table: (entries: [(value: \"m:base\", weight: 2), (value: \"m:all\", weight: 0),"
            " (value: \"m:plain\", weight: 3)]))})")
        .write("m/defs/base.ron", "(id: \"m:base\", components: {\"FormulaDef\": (expression: Constant(5))})")
        .write("m/defs/plain.ron", "(id: \"m:plain\", components: {\"Size\": (value: 1)})");
    const auto db = tree.build_ok({defs_of("m")});
    const auto resolved = resolve_def_data(db);
    ASSERT_TRUE(resolved.has_value()) << resolved.error().to_string();
    // Dereferencing the lookups relies on the three ids being in the database that build_ok just
    // returned.
    const DefId all = *db.find("m:all"), base = *db.find("m:base"), plain = *db.find("m:plain");
    EXPECT_EQ(resolved->curves.size(), 1u);
    // The input 5 lies halfway between the points (0, 0) and (10, 100), which gives 50.
    EXPECT_EQ(resolved->curves.at(all).sample(5).value(), 50.0);
    // The two formulas are those of m:all and m:base; m:plain has none and gets no entry.
    EXPECT_EQ(resolved->formulas.size(), 2u);
    EXPECT_TRUE(resolved->formulas.contains(base));
    ASSERT_EQ(resolved->tables.size(), 1u);
    const auto& table = resolved->tables.at(all);
    // The running sums of the weights 2, 0 and 3 are 2, 2 and 5. A row of weight 0 repeats the sum
    // before it, so it keeps its place in the list but covers no draw.
    EXPECT_EQ(table.cumulative(), (std::vector<std::uint64_t>{2, 2, 5}));
    EXPECT_EQ(table.total(), 5u);
    ASSERT_EQ(table.values().size(), 3u);
    // The values keep the order of the entries in the text. Sorted by id, m:all would come before
    // m:base.
    EXPECT_EQ(table.values()[0].resolved, base);
    EXPECT_EQ(table.values()[1].resolved, all);
    EXPECT_EQ(table.values()[2].resolved, plain);

    // Each call builds a new, equal result.
    const auto again = resolve_def_data(db);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->curves, resolved->curves);
    EXPECT_EQ(again->formulas, resolved->formulas);
    EXPECT_EQ(again->tables, resolved->tables);

    // A database without any of the three kinds.
    ModTree empty;
    empty.write("m/defs/plain.ron", "(id: \"m:plain\", components: {\"Size\": (value: 1)})");
    const auto none = resolve_def_data(empty.build_ok({defs_of("m")}));
    ASSERT_TRUE(none.has_value());
    // Missing kinds are no error: the resolution succeeds with three empty maps.
    EXPECT_TRUE(none->curves.empty() && none->formulas.empty() && none->tables.empty());
}

// The lax factory lets these tables through the build, so build_ok succeeds and the diagnostics
// can only come from resolve_def_data, which has to check weights and references itself.
TEST(DataResolution, TablesCheckedAgain) {
    struct Case {
        std::string entries;
        std::string diagnostic;
    };
    // Each position is the start of the component value, also when the path names a later entry.
    // The text before it, from the id m:t up to the space after the component name, takes 45
    // characters, so the value starts in column 46. In the overflow case the first weight is 2^64
    // - 1, and adding 1 no longer fits in 64 bits; the path names the entry whose addition failed.
    const Case cases[] = {
        {"(value: \"m:t\", weight: 0), (value: \"m:t\", weight: 0)",
         "[mod m] m/defs/t.ron:1:46 (components.WeightedTableDef.table.entries): table needs at least one positive "
         "weight"},
        {"",
         "[mod m] m/defs/t.ron:1:46 (components.WeightedTableDef.table.entries): table needs at least one positive "
         "weight"},
        {"(value: \"m:t\", weight: 1), (value: \"m:nope\", weight: 1)",
         "[mod m] m/defs/t.ron:1:46 (components.WeightedTableDef.table.entries[1].value): unknown def 'm:nope'"},
        // The references of all entries are resolved before the weights are checked.
        {"(value: \"m:t\", weight: 0), (value: \"m:nope\", weight: 0)",
         "[mod m] m/defs/t.ron:1:46 (components.WeightedTableDef.table.entries[1].value): unknown def 'm:nope'"},
        {"(value: \"m:t\", weight: 18446744073709551615), (value: \"m:t\", weight: 1)",
         "[mod m] m/defs/t.ron:1:46 (components.WeightedTableDef.table.entries[1].weight): total weight overflow"},
    };
    for (const Case& c : cases) {
        // A new tree for each case, so that only the file of that case is built.
        ModTree tree;
        tree.write("m/defs/t.ron", "(id: \"m:t\", " + table_text(c.entries) + ")");
        const auto resolved = resolve_def_data(tree.build_ok({defs_of("m")}, {}, lax_table_registry()));
        // The assertion has to come first, because error() is read only from a failed result.
        ASSERT_FALSE(resolved.has_value()) << c.entries;
        EXPECT_EQ(resolved.error().to_string(), c.diagnostic);
    }
}

TEST(DataResolution, FormulaCycles) {
    ModTree tree;
    tree.write("m/defs/a.ron", "(id: \"m:a\", components: {\"FormulaDef\": (expression: Formula(\"m:b\"))})")
        .write("m/defs/b.ron",
               "(id: \"m:b\", components: {\"FormulaDef\":\n  (expression: Add([Constant(1), Formula(\"m:a\")]))})");
    // Without the graph declaration the build cannot see the cycle; the resolution does.
    const auto db = tree.build_ok({defs_of("m")}, {}, test_registry(false));
    const auto resolved = resolve_def_data(db);
    ASSERT_FALSE(resolved.has_value());
    EXPECT_EQ(resolved.error().to_string(),
              "[mod m] m/defs/b.ron:2:3 (components.FormulaDef.expression[1]): reference cycle in graph 'formulas': "
              "m:a -> m:b -> m:a");
    // With the declaration the build itself refuses it.
    EXPECT_EQ(tree.build_errors({defs_of("m")}).size(), 1u);

    // A chain without a loop passes.
    ModTree chain;
    // m:c uses m:d and m:d uses m:e, which ends in a constant. Following references is thus no
    // failure by itself; only coming back to a formula on the same path is.
    chain.write("m/defs/c.ron", "(id: \"m:c\", components: {\"FormulaDef\": (expression: Formula(\"m:d\"))})")
        .write("m/defs/d.ron", "(id: \"m:d\", components: {\"FormulaDef\": (expression: Formula(\"m:e\"))})")
        .write("m/defs/e.ron", "(id: \"m:e\", components: {\"FormulaDef\": (expression: Constant(2))})");
    const auto passed = resolve_def_data(chain.build_ok({defs_of("m")}, {}, test_registry(false)));
    ASSERT_TRUE(passed.has_value());
    EXPECT_EQ(passed->formulas.size(), 3u);
}

TEST(DataResolution, FactoryDiagnosticsOfAnUncheckedDatabase) {
    // A database put together by hand: its records were never built.
    TestDefs defs;
    defs.registry = test_registry();
    // A curve with a single point, which the curve factory refuses. A normal build would have
    // reported it before any resolution.
    defs.add("m:a", {{"CurveDef", "(points: [(x: 0, y: 1)])"}});
    defs.finish();
    quillon_defs::database::DefDatabase db;
    // The parts are taken over one at a time, and the registry is moved out last, after the
    // fixture's defs() and context() have been called.
    db.defs = defs.defs();
    db.index = defs.context();
    db.registry = std::move(defs.registry);
    // The records hold only component texts, so the resolution has to run the factory, and the
    // factory's own message and position come back as the result.
    const auto resolved = resolve_def_data(db);
    ASSERT_FALSE(resolved.has_value());
    EXPECT_EQ(resolved.error().to_string(),
              "[mod m] defs/things.ron:3:5 (components.CurveDef.points): curve needs at least two points");
}

}  // namespace
