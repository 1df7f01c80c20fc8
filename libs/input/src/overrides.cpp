/*
 * Parses override text and merges it into an action map as one transaction. Known entries are
 * validated while a copy of the stored overrides is filled, so a parse, version or validation
 * error returns before the map is assigned. After the merge, the bindings in force are rebuilt
 * from the defaults, and warnings about unknown names go back to the caller.
 */
#include "quillon_input/overrides.hpp"

#include <quillon_base/panic.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace quillon_input::overrides {

using mapping::ActionMap;
using mapping::Binding;

quillon::Expected<Overrides, quillon_ron::Error> read_input_overrides(std::string_view text) {
    return quillon_ron::read<Overrides>(text);
}

quillon::Expected<std::vector<std::string>, std::string> apply_input_overrides(ActionMap& map, std::string_view text) {
    auto file = read_input_overrides(text);
    if (!file) return quillon::unexpected(fmt::format("input overrides: {}", file.error().to_string()));
    if (file->version != OVERRIDES_VERSION) {
        return quillon::unexpected(std::string("input overrides: unsupported version (expected 1)"));
    }

    auto working = map.overrides;
    std::vector<std::string> warnings;
    for (auto& item : file->bindings) {
        const std::string& name = item.first;  // a plain reference: lambdas cannot capture bindings in clang 14
        StoredOverride& entry = item.second;
        const auto known = std::find_if(map.default_bindings.begin(), map.default_bindings.end(),
                                        [&](const Binding& binding) { return binding.name == name; });
        if (known == map.default_bindings.end()) {
            // Only a warning: the entry is still stored below, but yields no binding, since the
            // rebuild walks the defaults alone.
            warnings.push_back(fmt::format("unknown binding '{}'; override retained in user file", name));
        } else if (auto candidate = mapping::binding_from_override(map.default_bindings, name, entry)) {
            const auto action = map.actions.find(candidate->action);
            if (action == map.actions.end()) quillon::panic("every default binding's action is in the map");
            if (auto failure = mapping::validate_binding(*candidate, action->second.kind)) {
                return quillon::unexpected(
                    fmt::format("input overrides '{}'.{}: {}", name, failure->path, failure->message));
            }
        }
        // Moved last, because the checks above read the entry. It replaces an earlier override of
        // the same name; overrides the text doesn't mention survive.
        working.insert_or_assign(name, std::move(entry));
    }

    // Must precede the rebuild, which hands the map itself to effective_binding.
    map.overrides = std::move(working);
    std::vector<Binding> bindings;
    bindings.reserve(map.default_bindings.size());
    for (const Binding& binding : map.default_bindings) {
        // A default without a binding in force is dropped, so this list can be shorter than the
        // defaults.
        if (auto in_force = mapping::effective_binding(map, binding)) bindings.push_back(std::move(*in_force));
    }
    map.bindings = std::move(bindings);
    return warnings;
}

}  // namespace quillon_input::overrides
