#pragma once
// Resolving the definition data that code uses directly rather than as components of
// spawned entities: every curve, formula and weighted table of a built database, each
// built through its factory, checked again, with its references resolved, keyed by
// `DefId`. Formulas must never use themselves through a chain of formula references.

#include "quillon_defs/data.hpp"
#include "quillon_defs/database.hpp"

#include <quillon_base/expected.hpp>

namespace quillon_defs::data {

/// The curves, formulas and tables of `database` (read only; each call builds a new,
/// independent result). Records are visited in `DefId` order and their components in name
/// order; the first problem is the result, placed on the failing definition's component:
/// the factories' diagnostics, the curve checks, `validate_expression` failures, unknown
/// table entries at "table.entries[{}].value", the weight checks at "table." and the
/// check's path, and "reference cycle in graph 'formulas': {}" at the reference that
/// closes the cycle.
quillon::Expected<ResolvedData, database::Diagnostic> resolve_def_data(const database::DefDatabase& database);

}  // namespace quillon_defs::data
