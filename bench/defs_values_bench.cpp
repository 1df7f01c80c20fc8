// Definition values on their hot paths: evaluating a formula that samples a curve and
// follows another formula, sampling a long curve, drawing from a weighted table, and
// reading and validating a formula's text through its factory.
#include "quillon_defs/data.hpp"
#include "quillon_defs/evaluation.hpp"
#include "quillon_defs/expression.hpp"
#include "quillon_defs/values/curve.hpp"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cstdint>
#include <string>

namespace {

using namespace quillon_defs;
namespace ex = quillon_defs::expression;

// A formula of about 100 nodes: a sum of clamped products of variables, one curve lookup
// and one reference to a small formula.
data::ResolvedData make_data() {
    data::ResolvedData data;
    std::vector<values::CurvePoint> points;
    for (int i = 0; i < 64; ++i) points.push_back({double(i), double(i * i)});
    data.curves.emplace(DefId{0}, values::CurveDef::create(std::move(points)).value());
    data.formulas.emplace(DefId{1}, ex::FormulaDef{ex::Multiply{{ex::Variable{"level"}, ex::Constant{1.5}}}});
    std::vector<ex::Expression> terms;
    for (int i = 0; i < 20; ++i) {
        ex::Expression product = ex::Multiply{{ex::Variable{"x"}, ex::Constant{double(i)}}};
        terms.push_back(
            ex::Clamp{std::move(product), ex::Expression(ex::Constant{0}), ex::Expression(ex::Constant{1000})});
    }
    terms.push_back(ex::Curve{DefRef{DefId{0}, "b:curve"}, ex::Expression(ex::Variable{"x"})});
    terms.push_back(ex::Formula{DefRef{DefId{1}, "b:level"}});
    data.formulas.emplace(DefId{2}, ex::FormulaDef{ex::Add{std::move(terms)}});
    return data;
}

void BM_EvaluateFormula(benchmark::State& state) {
    const data::ResolvedData data = make_data();
    const evaluation::Variables variables{{"x", 12.25}, {"level", 7}};
    for (auto _ : state) benchmark::DoNotOptimize(evaluation::evaluate_formula(data, DefId{2}, variables));
}
BENCHMARK(BM_EvaluateFormula);

void BM_SampleCurve(benchmark::State& state) {
    std::vector<values::CurvePoint> points;
    for (std::int64_t i = 0; i < state.range(0); ++i) points.push_back({double(i), double(i % 7)});
    const values::CurveDef curve = values::CurveDef::create(std::move(points)).value();
    double input = 0.0;
    const double step = double(state.range(0)) / 1013.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(curve.sample(input));
        input += step;
        if (input > double(state.range(0))) input = 0.0;
    }
}
BENCHMARK(BM_SampleCurve)->Arg(8)->Arg(4096);

// A fixed stream of 64-bit values (xorshift), standing in for the simulation generator.
struct Stream {
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    std::uint64_t next_u64() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
};

void BM_WeightedPick(benchmark::State& state) {
    data::WeightedTable table;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        table.entries.push_back({DefRef{DefId{std::uint64_t(i)}, fmt::format("b:row{}", i)}, std::uint64_t(i % 5 + 1)});
    }
    const data::WeightedSampler sampler = data::WeightedSampler::from_table(std::move(table)).value();
    Stream stream;
    for (auto _ : state) benchmark::DoNotOptimize(&sampler.pick(stream));
}
BENCHMARK(BM_WeightedPick)->Arg(4)->Arg(1000);

void BM_BuildFormulaText(benchmark::State& state) {
    std::string text = "(expression: Add([";
    for (int i = 0; i < 50; ++i)
        text += fmt::format("Clamp(value: Variable(\"v{}\"), min: Constant(0), max: Constant({})), ", i, i);
    text += "]))";
    const database::ComponentEntry entry{
        text, diagnostic::SourceLocation::synthetic("b", "bench.ron"), std::nullopt, {}};
    const RefContext context;
    for (auto _ : state) benchmark::DoNotOptimize(registry::DefFactory<ex::FormulaDef>::build(entry, context));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_BuildFormulaText);

}  // namespace
