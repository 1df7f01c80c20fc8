/*
 * Computes the number an expression tree stands for, given loaded curves and formulas and the
 * caller's variables. `evaluate_expression` and `Evaluator::node` call each other: the first
 * counts the node, applies the limits and resolves variables, the second handles the remaining
 * kinds and sends their children back through the first. Every child result is therefore finite or
 * an error, and the arithmetic here relies on that. The first error met ends the evaluation and is
 * passed up unchanged.
 */
#include "quillon_defs/evaluation.hpp"

#include <quillon_base/panic.hpp>

#include <fmt/format.h>

#include <cmath>

namespace quillon_defs::evaluation {
namespace {

using namespace expression;
using Result = quillon::Expected<double, FieldError>;

quillon::Unexpected<FieldError> failure(std::string_view path, std::string_view message) {
    return quillon::unexpected(FieldError(std::string(path), std::string(message)));
}

constexpr std::string_view NON_FINITE = "non-finite arithmetic result";

// Expects a reference that was already resolved; an unresolved one is a programming error and
// panics instead of returning a failure.
DefId resolved_id(const DefRef& ref) {
    if (!ref.resolved) quillon::panic("validated reference");
    return *ref.resolved;
}

// One evaluation call: the data, the variables and the shared node counter.
struct Evaluator {
    const data::ResolvedData& data;
    const Variables& variables;
    // Held by reference, so siblings, nested children and formulas reached through references all
    // add to one total.
    std::uint32_t& nodes;

    Result child(const Expression& node, std::uint32_t depth) {
        return evaluate_expression(data, node, variables, depth, nodes);
    }

    // Folds the operands from `start`; each running value must stay finite ("Add", ...).
    template <typename Op>
    Result fold(const std::vector<Expression>& operands, std::uint32_t depth, double start, std::string_view label,
                Op op) {
        // An empty list returns the start value: 0 for Add, 1 for Multiply.
        double held = start;
        for (const Expression& operand : operands) {
            const Result value = child(operand, depth + 1);
            if (!value) return value;
            held = op(held, *value);
            // Checked after each step, so the failure carries the operator's label and later
            // operands are not evaluated. Multiplying 1e308 by 10 fails here under "Multiply".
            if (!std::isfinite(held)) return failure(label, NON_FINITE);
        }
        return held;
    }

    // Min and max: the first operand starts; a later one replaces the held value when it
    // compares `better` or equal, so that of equal values the later operand wins.
    template <typename Better>
    Result extreme(const std::vector<Expression>& operands, std::uint32_t depth, std::string_view label,
                   Better better) {
        // Without a first operand there is no value to hold, and the 0.0 below would pass for a
        // real result.
        if (operands.empty()) return failure(label, "expression operand list is empty");
        double held = 0.0;
        for (std::size_t i = 0; i < operands.size(); ++i) {
            const Result value = child(operands[i], depth + 1);
            if (!value) return value;
            // Equality matters for signed zeros, which compare equal: Min of 0.0 and then -0.0
            // returns -0.0, the later one.
            if (i == 0 || better(*value, held) || *value == held) held = *value;
        }
        return held;
    }

    Result node(const Expression& expression, std::uint32_t depth) {
        return std::visit(
            [&](const auto& n) -> Result {
                using T = std::remove_cvref_t<decltype(n)>;
                if constexpr (std::is_same_v<T, Constant>) {
                    return n.value;
                } else if constexpr (std::is_same_v<T, Add>) {
                    return fold(n.operands, depth, 0.0, "Add", [](double a, double b) { return a + b; });
                } else if constexpr (std::is_same_v<T, Multiply>) {
                    return fold(n.operands, depth, 1.0, "Multiply", [](double a, double b) { return a * b; });
                } else if constexpr (std::is_same_v<T, Subtract> || std::is_same_v<T, Divide>) {
                    // Left is evaluated before right, so when both would fail, the left one's
                    // error is reported.
                    const Result left = child(*n.left, depth + 1);
                    if (!left) return left;
                    const Result right = child(*n.right, depth + 1);
                    if (!right) return right;
                    if constexpr (std::is_same_v<T, Subtract>) {
                        return *left - *right;
                    } else {
                        // This also matches -0.0. Without the test, 1 / 0 would become infinity
                        // and be reported only as a non-finite result.
                        if (*right == 0.0) return failure("Divide", "division by zero");
                        return *left / *right;
                    }
                } else if constexpr (std::is_same_v<T, Min>) {
                    return extreme(n.operands, depth, "Min", [](double a, double b) { return a < b; });
                } else if constexpr (std::is_same_v<T, Max>) {
                    return extreme(n.operands, depth, "Max", [](double a, double b) { return a > b; });
                } else if constexpr (std::is_same_v<T, Clamp>) {
                    const Result value = child(*n.value, depth + 1);
                    if (!value) return value;
                    const Result min = child(*n.min, depth + 1);
                    if (!min) return min;
                    const Result max = child(*n.max, depth + 1);
                    if (!max) return max;
                    // Crossed bounds fail instead of one of them winning: min 5 with max 2 is an
                    // error, while value 12 between 0 and 10 gives 10.
                    if (*min > *max) return failure("Clamp", "min exceeds max");
                    if (*value < *min) return *min;
                    if (*value > *max) return *max;
                    return *value;
                } else if constexpr (std::is_same_v<T, Curve>) {
                    const Result input = child(*n.input, depth + 1);
                    if (!input) return input;
                    const auto curve = data.curves.find(resolved_id(n.curve));
                    if (curve == data.curves.end()) return failure(n.curve.id, "curve not loaded");
                    // The sampled value is not checked here; `evaluate_expression` rejects a
                    // non-finite one.
                    return curve->second.sample(*input);
                } else if constexpr (std::is_same_v<T, Formula>) {
                    const auto formula = data.formulas.find(resolved_id(n.formula));
                    if (formula == data.formulas.end()) return failure(n.formula.id, "formula not loaded");
                    // The referenced formula runs one level deeper on the same counter and with
                    // the same variables. A formula that reaches itself is not recognised as a
                    // cycle; it ends when the depth or node limit is hit.
                    return child(formula->second.expression, depth + 1);
                } else if constexpr (std::is_same_v<T, ScriptFn>) {
                    // The arguments are evaluated although their values go unused, so that an
                    // error inside one is reported ahead of the unavailable script.
                    for (const Expression& arg : n.args) {
                        const Result value = child(arg, depth + 1);
                        if (!value) return value;
                    }
                    return failure(n.script, fmt::format("script '{}' is not available here", n.script));
                } else {
                    static_assert(std::is_same_v<T, Variable>);
                    return 0.0;  // handled before the visit
                }
            },
            expression.node);
    }
};

}  // namespace

quillon::Expected<double, FieldError> evaluate_formula(const data::ResolvedData& data, DefId id,
                                                       const Variables& variables) {
    const auto formula = data.formulas.find(id);
    if (formula == data.formulas.end()) return failure("formula", "unknown formula id");
    // Each top-level call starts its own count, and the formula's root sits at depth 0.
    std::uint32_t nodes = 0;
    return evaluate_expression(data, formula->second.expression, variables, 0, nodes);
}

quillon::Expected<double, FieldError> evaluate_expression(const data::ResolvedData& data,
                                                          const expression::Expression& node,
                                                          const Variables& variables, std::uint32_t depth,
                                                          std::uint32_t& nodes) {
    // Counted before the check, so exactly MAX_EXPRESSION_NODES nodes are allowed, at depths 0 to
    // MAX_EXPRESSION_DEPTH - 1. The count covers visits: a formula referenced twice is counted
    // twice.
    ++nodes;
    if (depth >= MAX_EXPRESSION_DEPTH || nodes > MAX_EXPRESSION_NODES) {
        return failure("expression", "evaluation exceeds depth or node limit");
    }
    // Variables are settled before the visit so that their failures carry the variable's name as
    // path, not the general "expression".
    if (const auto* variable = std::get_if<Variable>(&node.node)) {
        const auto found = variables.find(variable->name);
        if (found == variables.end()) return failure(variable->name, "missing variable");
        if (!std::isfinite(found->second)) return failure(variable->name, NON_FINITE);
        return found->second;
    }
    Result result = Evaluator{data, variables, nodes}.node(node, depth);
    // Catches what the operators do not check themselves, such as a non-finite constant or an
    // overflowing Subtract or Divide: 1e308 / 0.1 fails here, under "expression".
    if (result && !std::isfinite(*result)) return failure("expression", NON_FINITE);
    return result;
}

}  // namespace quillon_defs::evaluation
