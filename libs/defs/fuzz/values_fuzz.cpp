// Reads arbitrary bytes as every definition value form and evaluates what builds; none may
// crash, hang or overflow the stack, every failure must be one diagnostic, and every number
// evaluation returns must be finite.
#include "quillon_defs/data.hpp"
#include "quillon_defs/evaluation.hpp"
#include "quillon_defs/expression.hpp"
#include "quillon_defs/values/curve.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace quillon_defs;

// Definitions the texts may refer to: a curve, a formula and a plain one.
RefContext make_context() {
    RefContext context;
    context.ids = {{"f:curve", DefId{0}}, {"f:formula", DefId{1}}, {"f:plain", DefId{2}}};
    context.def_types[DefId{0}].insert(quillon_ecs::type_id<values::CurveDef>());
    context.def_types[DefId{1}].insert(quillon_ecs::type_id<expression::FormulaDef>());
    context.def_types[DefId{2}];
    return context;
}

data::ResolvedData make_data() {
    data::ResolvedData data;
    data.curves.emplace(DefId{0}, values::CurveDef::create({{0, 0}, {1, 10}, {4, -3}}).value());
    data.formulas.emplace(DefId{1}, expression::FormulaDef{expression::Variable{"x"}});
    return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    static const RefContext context = make_context();
    static data::ResolvedData data = make_data();
    const database::ComponentEntry entry{std::string(reinterpret_cast<const char*>(bytes), size),
                                         diagnostic::SourceLocation::synthetic("fuzz", "input.ron"),
                                         std::nullopt,
                                         {}};

    auto formula = registry::DefFactory<expression::FormulaDef>::build(entry, context);
    if (formula) {
        expression::FormulaDef def = std::move(*formula).into_any().take<expression::FormulaDef>().value();
        (void)expression::formula_graph_edges(def);
        // Evaluate it as formula 3, which may refer to formula 1 and the curve.
        data.formulas.insert_or_assign(DefId{3}, std::move(def));
        const auto value = evaluation::evaluate_formula(data, DefId{3}, {{"x", 0.5}, {"y", -2.0}});
        if (value && !std::isfinite(*value)) std::abort();
        data.formulas.erase(DefId{3});
    }
    if (auto curve = registry::DefFactory<values::CurveDef>::build(entry, context)) {
        const values::CurveDef built = std::move(*curve).into_any().take<values::CurveDef>().value();
        for (const double x : {-1.0, 0.0, 0.5, 1e300}) {
            const auto y = built.sample(x);
            if (y && !std::isfinite(*y)) std::abort();
        }
    }
    if (auto table = registry::DefFactory<data::WeightedTableDef>::build(entry, context)) {
        auto def = std::move(*table).into_any().take<data::WeightedTableDef>().value();
        auto sampler = data::WeightedSampler::from_table(std::move(def.table));
        if (!sampler) std::abort();  // the factory checked the weights already
        struct Counter {
            std::uint64_t n = 0;
            std::uint64_t next_u64() { return n++ * 0x9E3779B97F4A7C15u; }
        } generator;
        for (int i = 0; i < 4; ++i) (void)sampler->pick(generator);
    }
    return 0;
}
