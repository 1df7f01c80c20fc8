/*
 * Wraps plain values and operands into expression nodes, so that a test can write a formula as
 * nested calls such as `add({constant(1), variable("x")})`. Each builder takes its operands by
 * value, moves them into one node and returns it as the common `Expression` type that the next
 * call accepts. Nothing is checked or simplified on the way. The registration helper is
 * independent of the builders and fills a registry that the caller owns.
 */
#pragma once
// Helpers of the value tests: short builders of expression trees and the registration of
// the value component types ("CurveDef", "FormulaDef" with its graph, "WeightedTableDef").

#include "def_fixture.hpp"
#include "quillon_defs/data.hpp"
#include "quillon_defs/expression.hpp"
#include "quillon_defs/values/curve.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quillon_defs::testing {

namespace ex = quillon_defs::expression;

inline ex::Expression constant(double v) { return ex::Constant{v}; }
inline ex::Expression variable(std::string name) { return ex::Variable{std::move(name)}; }
inline ex::Expression add(std::vector<ex::Expression> operands) { return ex::Add{std::move(operands)}; }
inline ex::Expression multiply(std::vector<ex::Expression> operands) { return ex::Multiply{std::move(operands)}; }
inline ex::Expression min_of(std::vector<ex::Expression> operands) { return ex::Min{std::move(operands)}; }
inline ex::Expression max_of(std::vector<ex::Expression> operands) { return ex::Max{std::move(operands)}; }
inline ex::Expression subtract(ex::Expression l, ex::Expression r) { return ex::Subtract{std::move(l), std::move(r)}; }
inline ex::Expression divide(ex::Expression l, ex::Expression r) { return ex::Divide{std::move(l), std::move(r)}; }
// The bounds are stored as given, and `lo` is not compared with `hi` here.
inline ex::Expression clamp(ex::Expression v, ex::Expression lo, ex::Expression hi) {
    return ex::Clamp{std::move(v), std::move(lo), std::move(hi)};
}
/// References carry a resolved id when one is given.
inline DefRef ref(std::string key, std::optional<DefId> resolved = std::nullopt) {
    // The members are initialised in the opposite order to the parameters: the id first, then the
    // key.
    return DefRef{resolved, std::move(key)};
}
inline ex::Expression curve(DefRef target, ex::Expression input) {
    return ex::Curve{std::move(target), std::move(input)};
}
inline ex::Expression formula(DefRef target) { return ex::Formula{std::move(target)}; }
inline ex::Expression script(std::string name, std::vector<ex::Expression> args) {
    return ex::ScriptFn{std::move(name), std::move(args)};
}

/// Registers the value component types the way the definitions plugin does.
inline void register_value_types(registry::ComponentRegistry& registry) {
    // A failed ASSERT returns from this helper only, leaving the later types unregistered while
    // the calling test runs on. It also requires the helper to return void.
    ASSERT_TRUE(registry::register_def_type<values::CurveDef>(registry, "CurveDef").has_value());
    ASSERT_TRUE(registry::register_def_type<ex::FormulaDef>(registry, "FormulaDef").has_value());
    // Only FormulaDef gets a graph, with `formula_graph_edges` supplying its edges.
    ASSERT_TRUE(registry::declare_graph<ex::FormulaDef>(registry, "formulas", ex::formula_graph_edges).has_value());
    ASSERT_TRUE(registry::register_def_type<data::WeightedTableDef>(registry, "WeightedTableDef").has_value());
}

}  // namespace quillon_defs::testing
