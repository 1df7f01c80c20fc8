#pragma once
// Inheritance: a definition's effective components are those of its parent (themselves
// effective, up the whole chain), with the definition's own components replacing those of
// the same name and the names that patches removed from it taken away. Only components
// are inherited; ids, locations, the abstract flag and children are each definition's own.
// Values are never merged field by field: an own component replaces the inherited one whole.

#include "quillon_defs/database_records.hpp"

#include <quillon_base/expected.hpp>

#include <map>
#include <string>
#include <string_view>

namespace quillon_defs::database {

/// Definition id to its effective components.
using ExpandedMap = std::map<std::string, ComponentMap, std::less<>>;

/// Adds to `expanded` the effective components of `id` (a key of `loaded`) and of every
/// definition on its parent chain that is not there yet; entries already there are used
/// as they are and never changed. Fails, storing nothing, with "inheritance cycle: {}" (the
/// chain of ids joined by " -> ", starting with `id` and ending with the repeated id) at the
/// repeated definition's location, or "unknown parent '{}'" at the location of the
/// definition whose parent is missing.
quillon::Expected<void, Diagnostic> expand_inheritance(std::string_view id, const LoadedDefs& loaded,
                                                       ExpandedMap& expanded);

/// `expand_inheritance` for a caller that needs the definitions' own components no more once
/// they are expanded (the database build, after its patch stage): each definition that is
/// added to `expanded` gives its own components up to it instead of copying them, leaving
/// its `components` empty. The result in `expanded` is the same.
quillon::Expected<void, Diagnostic> expand_inheritance_taking(std::string_view id, LoadedDefs& loaded,
                                                              ExpandedMap& expanded);

}  // namespace quillon_defs::database
