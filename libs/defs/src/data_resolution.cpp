/*
 * Turns the curve, formula and table components of a built database into ready data, stored by
 * definition id. Each component is built from its record, checked, and moved into the map for its
 * kind; components with other names are passed over. References between formulas are gathered as
 * edges along the way and searched for cycles at the end. The first problem ends the work with one
 * diagnostic.
 */
#include "quillon_defs/data_resolution.hpp"

#include "graph.hpp"

#include <quillon_base/panic.hpp>

#include <fmt/format.h>

namespace quillon_defs::data {
namespace {

using database::DefDatabase;
using database::DefRecord;
using database::Diagnostic;

constexpr std::string_view CURVE_NAME = "CurveDef";
constexpr std::string_view FORMULA_NAME = "FormulaDef";
constexpr std::string_view TABLE_NAME = "WeightedTableDef";

// Builds the component `name` of `record` as a T; it is the component being visited.
template <typename T>
quillon::Expected<T, Diagnostic> build(const DefDatabase& database, const DefRecord& record, std::string_view name) {
    // The result has two layers: an error if the component does not build, and an empty optional
    // if the definition lacks it. The name comes from the record's own component list, so the
    // empty case is treated as a broken invariant and panics.
    auto built = database::resolve_def_component<T>(database, record.def_id, name);
    if (!built) return quillon::unexpected(std::move(built).error());
    if (!built->has_value()) quillon::panic("component exists");
    return std::move(**built);
}

}  // namespace

quillon::Expected<ResolvedData, Diagnostic> resolve_def_data(const DefDatabase& database) {
    ResolvedData resolved;
    graph::ReferenceGraphs graphs;
    const auto fail = [](Diagnostic diagnostic) { return quillon::unexpected(std::move(diagnostic)); };

    for (const DefRecord& record : database.defs) {
        for (const auto& component : record.components) {
            const std::string& name = component.first;
            if (name == CURVE_NAME) {
                auto curve = build<values::CurveDef>(database, record, name);
                if (!curve) return fail(std::move(curve).error());
                // The points are copied and run through the checks again, so a failure is reported
                // at this component of this record.
                auto checked = values::CurveDef::create(curve->points());
                if (!checked) return fail(record.diagnostic_at(name, checked.error().path, checked.error().message));
                resolved.curves.emplace(record.def_id, std::move(checked).value());
            } else if (name == FORMULA_NAME) {
                auto formula = build<expression::FormulaDef>(database, record, name);
                if (!formula) return fail(std::move(formula).error());
                // The counter starts afresh for each formula, so the nodes of one do not count
                // towards another.
                std::uint32_t nodes = 0;
                auto valid =
                    expression::validate_expression(formula->expression, database.index, "expression", 0, nodes);
                if (!valid) return fail(record.diagnostic_at(name, valid.error().path, valid.error().to_string()));
                for (const registry::GraphEdge& reference :
                     expression::collect_formula_refs(formula->expression, "expression")) {
                    // The expression was validated against this same index just before, so a
                    // target that is absent here is a broken invariant rather than bad input.
                    const auto target = database.index.ids.find(reference.target);
                    if (target == database.index.ids.end()) quillon::panic("resolved formula");
                    // The diagnostic in the edge has an empty message; it carries the place where
                    // the reference was written, from this definition to its target.
                    graph::add_edge(graphs, "formulas", record.def_id,
                                    graph::GraphEdge{record.diagnostic_at(name, reference.path, {}), target->second});
                }
                // The formula is moved only now, because the references above were read from it.
                resolved.formulas.emplace(record.def_id, std::move(formula).value());
            } else if (name == TABLE_NAME) {
                auto table = build<WeightedTableDef>(database, record, name);
                if (!table) return fail(std::move(table).error());
                std::vector<WeightedEntry>& entries = table->table.entries;
                // The references are resolved while the table still owns its entries; from_table
                // moves the values out.
                for (std::size_t i = 0; i < entries.size(); ++i) {
                    auto found =
                        entries[i].value.resolve(database.index.ids, fmt::format("table.entries[{}].value", i));
                    if (!found) return fail(record.diagnostic_at(name, found.error().path, found.error().to_string()));
                }
                auto sampler = WeightedSampler::from_table(std::move(table->table));
                if (!sampler) {
                    // The sampler's paths start at "entries", so the prefix turns
                    // "entries[2].weight" into "table.entries[2].weight".
                    return fail(record.diagnostic_at(name, "table." + sampler.error().path, sampler.error().message));
                }
                resolved.tables.emplace(record.def_id, std::move(sampler).value());
            }
        }
    }
    // A cycle may be closed by the last formula visited, as when A refers to B and B back to A, so
    // the search waits until all edges are in.
    if (auto cycle = graph::find_reference_cycle(graphs, database.defs)) return fail(std::move(*cycle));
    return resolved;
}

}  // namespace quillon_defs::data
