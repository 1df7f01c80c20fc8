/*
 * Works out a definition's effective components by walking parent ids upward until it meets an
 * already expanded ancestor or a definition without a parent, then folding the collected chain
 * back down into one running map. Both error returns happen during the upward walk, before the
 * first write to `expanded`. The two public functions share this template, and the constness of
 * `loaded` alone decides between copying and moving.
 */
#include "database_inheritance.hpp"

#include <quillon_base/panic.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <set>
#include <type_traits>
#include <vector>

namespace quillon_defs::database {
namespace {

template <typename Defs>
auto& loaded_def(Defs& loaded, std::string_view id) {
    const auto found = loaded.find(id);
    if (found == loaded.end()) quillon::panic("expanded id '{}' is a loaded definition", id);
    return found->second;
}

// `Defs` is `const LoadedDefs` (own components are copied) or `LoadedDefs` (they are moved).
template <typename Defs>
quillon::Expected<void, Diagnostic> expand(std::string_view id, Defs& loaded, ExpandedMap& expanded) {
    // These views point at the caller's `id` and at parent strings inside `loaded`, so emptying a
    // definition's components leaves them valid.
    std::vector<std::string_view> chain;
    std::set<std::string_view> visited;
    std::string_view current = id;
    ComponentMap base;
    while (true) {
        if (const auto known = expanded.find(current); known != expanded.end()) {
            // An empty chain means `id` itself was expanded earlier, so there is nothing to fold
            // or add.
            if (!chain.empty()) base = known->second;
            break;
        }
        const LoadedDef& def = loaded_def(loaded, current);
        // For a -> b -> a, the second arrival at a appends it again before reporting.
        if (visited.contains(current)) {
            chain.push_back(current);
            return quillon::unexpected(
                Diagnostic(def.location, fmt::format("inheritance cycle: {}", fmt::join(chain, " -> "))));
        }
        visited.insert(current);
        chain.push_back(current);
        if (!def.parent) break;
        if (!loaded.contains(*def.parent)) {
            return quillon::unexpected(Diagnostic(def.location, fmt::format("unknown parent '{}'", *def.parent)));
        }
        current = *def.parent;
    }

    // From the topmost definition not yet expanded down to the given one.
    for (std::size_t i = chain.size(); i-- > 0;) {
        auto& def = loaded_def(loaded, chain[i]);
        if constexpr (std::is_const_v<Defs>) {
            for (const auto& [name, entry] : def.components) base.insert_or_assign(name, entry);
        } else {
            for (auto& [name, entry] : def.components) base.insert_or_assign(name, std::move(entry));
            def.components.clear();
        }
        // Removal comes after the own components, so it also drops an own entry of that name.
        for (const std::string& removed : def.removed_components) base.erase(removed);
        // Index 0 is `id`, folded last, so `base` can be given away; ancestors store a copy
        // because their descendants still build on it.
        if (i == 0) {
            expanded.emplace(std::string(chain[i]), std::move(base));
        } else {
            expanded.emplace(std::string(chain[i]), base);
        }
    }
    return {};
}

}  // namespace

quillon::Expected<void, Diagnostic> expand_inheritance(std::string_view id, const LoadedDefs& loaded,
                                                       ExpandedMap& expanded) {
    return expand(id, loaded, expanded);
}

quillon::Expected<void, Diagnostic> expand_inheritance_taking(std::string_view id, LoadedDefs& loaded,
                                                              ExpandedMap& expanded) {
    return expand(id, loaded, expanded);
}

}  // namespace quillon_defs::database
