#pragma once
// Formula evaluation: the number a validated formula yields for a set of named variables.
// `Curve` and `Formula` nodes follow the ids that validation stored in their references
// into the resolved definition data. Evaluation only reads; one call is bounded by depth
// 64 and 4096 nodes across every formula it follows, and every number it returns is
// finite. The first failure is returned as a `FieldError` whose path is a fixed label
// ("expression", "Add", "Divide", ...) or a name (a variable, a script, a written id).

#include "quillon_defs/data.hpp"
#include "quillon_defs/diagnostic.hpp"
#include "quillon_defs/expression.hpp"
#include "quillon_defs/refs.hpp"

#include <quillon_base/expected.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace quillon_defs::evaluation {

/// Variables by name (byte-wise, case-sensitive).
using Variables = std::map<std::string, double, std::less<>>;

/// Evaluates the formula `id` of `data` with `variables`, from depth 0 with a new node
/// counter; an id with no formula fails with "formula" / "unknown formula id".
quillon::Expected<double, FieldError> evaluate_formula(const data::ResolvedData& data, DefId id,
                                                       const Variables& variables);

/// Evaluates `node` at `depth`, counting every visited node (referenced formulas
/// included) in `nodes`. A reference without a resolved id is a broken invariant
/// ("validated reference").
quillon::Expected<double, FieldError> evaluate_expression(const data::ResolvedData& data,
                                                          const expression::Expression& node,
                                                          const Variables& variables, std::uint32_t depth,
                                                          std::uint32_t& nodes);

}  // namespace quillon_defs::evaluation
