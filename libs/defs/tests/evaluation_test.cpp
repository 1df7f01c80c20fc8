// Formula evaluation over resolved data: results, exact failures and the limits of a call.
#include "quillon_defs/evaluation.hpp"

#include "value_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace quillon_defs::testing;
using quillon_defs::DefId;
using quillon_defs::FieldError;
using quillon_defs::data::ResolvedData;
using quillon_defs::evaluation::evaluate_expression;
using quillon_defs::evaluation::evaluate_formula;
using quillon_defs::evaluation::Variables;
using quillon_defs::expression::Expression;
using quillon_defs::expression::FormulaDef;
using quillon_defs::values::CurveDef;

// Ids 0 and 1 are keys of the data built below, while 7 is never inserted: a reference that
// carries GONE_ID counts as resolved but leads to nothing, which is a reported failure and not a
// panic.
constexpr DefId CURVE_ID{0};
constexpr DefId HELPER_ID{1};
constexpr DefId GONE_ID{7};

// The curve rises from 10 at x = 0 to 20 at x = 1, so an input of 0.25 gives 12.5. The helper
// reads `x` from the variables of the call that uses it: with x = 2 it yields 6.
ResolvedData make_data() {
    ResolvedData data;
    data.curves.emplace(CURVE_ID, CurveDef::create({{0, 10}, {1, 20}}).value());
    data.formulas.emplace(HELPER_ID, FormulaDef{multiply({variable("x"), constant(3)})});
    return data;
}

// The message alone decides which half counts, so an expected failure must have a non-empty
// message; its `value` of 0 is not compared.
struct Outcome {
    double value = 0;
    FieldError error;  // empty message: `value` is expected
};

Outcome value(double v) { return {v, {}}; }
Outcome fails(std::string path, std::string message) { return {0, {std::move(path), std::move(message)}}; }

TEST(EvaluateExpression, ResultsAndFailures) {
    const ResolvedData data = make_data();
    // `huge` is finite and overflows only once it is multiplied by 10, whereas `bad` is infinite
    // already and fails on being read. `X` has another value than `x`, so a lookup that ignored
    // case would show.
    const Variables variables{{"x", 2.0}, {"huge", 1e308}, {"bad", INF}, {"X", -1.0}};
    struct Case {
        const char* what;
        Expression expression;
        Outcome expected;
    };
    // A missing variable, curve, formula or script is reported under its own name, while an
    // overflowing subtract or divide says `expression`. 1 / 1e-320 would be about 1e320, beyond
    // the largest double of about 1.8e308. The curve and script cases named "first" hold two
    // faults and fix which one is reported; the clamp one shows that max is evaluated even when
    // the value already lies below min.
    const Case cases[] = {
        {"constant", constant(2.5), value(2.5)},
        {"variable", variable("x"), value(2)},
        {"variable names are case-sensitive", variable("X"), value(-1)},
        {"missing variable", variable("y"), fails("y", "missing variable")},
        {"non-finite variable", variable("bad"), fails("bad", "non-finite arithmetic result")},
        {"add", add({constant(1), variable("x"), constant(0.5)}), value(3.5)},
        {"add overflow", add({constant(1e308), constant(1e308)}), fails("Add", "non-finite arithmetic result")},
        {"multiply", multiply({variable("x"), constant(-4)}), value(-8)},
        {"multiply overflow", multiply({variable("huge"), constant(10)}),
         fails("Multiply", "non-finite arithmetic result")},
        {"subtract", subtract(constant(1), variable("x")), value(-1)},
        {"subtract overflow", subtract(constant(1e308), constant(-1e308)),
         fails("expression", "non-finite arithmetic result")},
        {"divide", divide(constant(1), constant(4)), value(0.25)},
        {"divide by zero", divide(constant(1), constant(0)), fails("Divide", "division by zero")},
        {"divide by negative zero", divide(constant(1), constant(-0.0)), fails("Divide", "division by zero")},
        {"divide overflow", divide(constant(1), constant(1e-320)), fails("expression", "non-finite arithmetic result")},
        {"min takes the last of equals", min_of({constant(2), constant(1), constant(1)}), value(1)},
        {"max", max_of({constant(-3), variable("x"), constant(1)}), value(2)},
        {"clamp at equal bounds", clamp(constant(5), constant(2), constant(2)), value(2)},
        {"clamp below", clamp(constant(-5), constant(2), constant(3)), value(2)},
        {"clamp inside", clamp(constant(2.5), constant(2), constant(3)), value(2.5)},
        {"clamp bounds crossed", clamp(constant(2.5), constant(3), constant(2)), fails("Clamp", "min exceeds max")},
        {"clamp max failure first", clamp(constant(0), constant(3), variable("nope")),
         fails("nope", "missing variable")},
        {"curve", curve(ref("t:curve", CURVE_ID), constant(0.25)), value(12.5)},
        {"curve clamps", curve(ref("t:curve", CURVE_ID), subtract(constant(0), variable("huge"))), value(10)},
        {"curve not loaded", curve(ref("t:gone", GONE_ID), constant(0)), fails("t:gone", "curve not loaded")},
        {"curve input first", curve(ref("t:gone", GONE_ID), variable("nope")), fails("nope", "missing variable")},
        {"formula", add({formula(ref("t:helper", HELPER_ID)), constant(1)}), value(7)},
        {"formula not loaded", formula(ref("t:gone", GONE_ID)), fails("t:gone", "formula not loaded")},
        {"script", script("bonus", {constant(1)}), fails("bonus", "script 'bonus' is not available here")},
        {"script arguments first", script("bonus", {variable("nope")}), fails("nope", "missing variable")},
        {"empty min", min_of({}), fails("Min", "expression operand list is empty")},
    };
    for (const Case& c : cases) {
        // Each case starts at zero nodes, so none depends on the size of those before it.
        std::uint32_t nodes = 0;
        const auto result = evaluate_expression(data, c.expression, variables, 0, nodes);
        if (c.expected.error.message.empty()) {
            ASSERT_TRUE(result.has_value()) << c.what << ": " << result.error().to_string();
            // Exact comparison works because the expected numbers, such as 12.5, 0.25 and 3.5,
            // have exact binary forms.
            EXPECT_EQ(*result, c.expected.value) << c.what;
        } else {
            ASSERT_FALSE(result.has_value()) << c.what;
            EXPECT_EQ(result.error(), c.expected.error) << c.what;
        }
    }
}

TEST(EvaluateExpression, SignedZerosOfMinAndMax) {
    const ResolvedData data;
    std::uint32_t nodes = 0;
    // 0.0 and -0.0 compare equal, so `==` cannot tell which operand was kept, but the sign bit
    // can. The last of equal operands wins: -0.0 here, +0.0 for the min below.
    const double max = evaluate_expression(data, max_of({constant(0.0), constant(-0.0)}), {}, 0, nodes).value();
    EXPECT_TRUE(max == 0.0 && std::signbit(max));
    const double min = evaluate_expression(data, min_of({constant(-0.0), constant(0.0)}), {}, 0, nodes).value();
    EXPECT_TRUE(min == 0.0 && !std::signbit(min));
}

TEST(EvaluateExpression, AnUnresolvedReferenceIsABrokenInvariant) {
    const ResolvedData data = make_data();
    std::uint32_t nodes = 0;
    // A reference without an id was never resolved, and evaluation throws for it. An id that is
    // merely absent from the data comes back as a FieldError instead.
    EXPECT_THROW((void)evaluate_expression(data, formula(ref("t:helper")), {}, 0, nodes), quillon::Panic);
    EXPECT_THROW((void)evaluate_expression(data, curve(ref("t:curve"), constant(0)), {}, 0, nodes), quillon::Panic);
}

TEST(EvaluateFormula, LooksTheFormulaUp) {
    const ResolvedData data = make_data();
    // The helper gives 1.5 * 3 = 4.5. An unknown id at the entry is reported at the path
    // `formula`, since no reference text exists to name it.
    EXPECT_EQ(evaluate_formula(data, HELPER_ID, {{"x", 1.5}}).value(), 4.5);
    EXPECT_EQ(evaluate_formula(data, GONE_ID, {}).error(), FieldError("formula", "unknown formula id"));
}

// Formulas 0 .. links-1 each refer to the next; formula `links` is a constant.
ResolvedData formula_chain(std::uint64_t links) {
    ResolvedData data;
    for (std::uint64_t i = 0; i < links; ++i) {
        // For links = 2 this makes 0 -> 1 and 1 -> 2, and the insert after the loop puts 42 under
        // id 2, so no reference is left open.
        data.formulas.emplace(DefId{i}, FormulaDef{formula(ref(fmt::format("t:f{}", i + 1), DefId{i + 1}))});
    }
    data.formulas.emplace(DefId{links}, FormulaDef{constant(42)});
    return data;
}

TEST(EvaluateFormula, DepthLimitAcrossReferencedFormulas) {
    // The constant at the end of the chain has the depth of the number of links.
    EXPECT_EQ(evaluate_formula(formula_chain(63), DefId{0}, {}).value(), 42);
    // One more link puts the constant at depth 64, the first depth refused. Depth therefore runs
    // on through references and does not restart at 0 in each formula.
    EXPECT_EQ(evaluate_formula(formula_chain(64), DefId{0}, {}).error(),
              FieldError("expression", "evaluation exceeds depth or node limit"));
}

TEST(EvaluateFormula, NodeLimitCountsReferencedFormulas) {
    ResolvedData data;
    // 3000 nodes (an Add, 2998 constants, a reference) and 2000 nodes (an Add, 1999 constants).
    std::vector<Expression> operands(2998, constant(0.5));
    operands.push_back(formula(ref("t:b", DefId{1})));
    data.formulas.emplace(DefId{0}, FormulaDef{add(std::move(operands))});
    data.formulas.emplace(DefId{1}, FormulaDef{add(std::vector<Expression>(1999, constant(1)))});

    // Filled by hand so that the reference to t:b validates: its name needs an id, and that id
    // needs FormulaDef among its component types.
    quillon_defs::RefContext context;
    context.ids = {{"t:a", DefId{0}}, {"t:b", DefId{1}}};
    context.def_types[DefId{1}].insert(quillon_ecs::type_id<FormulaDef>());
    for (auto& [id, def] : data.formulas) {
        // Reset for each formula because validation judges each one alone: 3000 and 2000 nodes
        // both stay below the 4096 allowed for a single expression.
        std::uint32_t nodes = 0;
        EXPECT_TRUE(
            quillon_defs::expression::validate_expression(def.expression, context, "expression", 0, nodes).has_value());
    }
    EXPECT_EQ(evaluate_formula(data, DefId{1}, {}).value(), 1999);
    // Evaluating formula 0 goes on into formula 1 with the same count: 3000 + 2000 = 5000 nodes,
    // too many although each formula passed validation.
    EXPECT_EQ(evaluate_formula(data, DefId{0}, {}).error(),
              FieldError("expression", "evaluation exceeds depth or node limit"));
}

TEST(EvaluateFormula, ACycleEndsAtTheDepthLimit) {
    ResolvedData data;
    // Each round visits an Add, a constant and a reference and goes two levels deeper, so depth 64
    // is reached after 32 rounds and about 96 nodes, long before the node limit matters.
    data.formulas.emplace(DefId{0}, FormulaDef{add({constant(1), formula(ref("t:self", DefId{0}))})});
    EXPECT_EQ(evaluate_formula(data, DefId{0}, {}).error(),
              FieldError("expression", "evaluation exceeds depth or node limit"));
}

}  // namespace
