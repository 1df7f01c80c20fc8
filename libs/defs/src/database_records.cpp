/*
 * Chooses the source position that a component's diagnostic reports. `diagnostic_at` has to set
 * the path before calling `locate`, which picks the position by that path.
 */
#include "quillon_defs/database_records.hpp"

namespace quillon_defs::database {

Diagnostic ComponentEntry::locate(Diagnostic diagnostic) const {
    if (!override_location) return diagnostic;
    // Every recorded span is visited once in key order; the longest accepted key wins.
    const SourceLocation* best = &*override_location;
    std::size_t best_length = 0;
    for (const auto& [key, place] : spans) {
        if (!diagnostic::path_starts_with(key, diagnostic.path)) continue;
        // The pointer test means no key has matched yet, so even an empty key can win. For path
        // a.b.c, key a.b beats a.
        if (best == &*override_location || key.size() > best_length) {
            best = &place;
            best_length = key.size();
        }
    }
    diagnostic.mod = best->mod;
    diagnostic.file = best->file;
    diagnostic.line = best->line;
    diagnostic.column = best->column;
    return diagnostic;
}

Diagnostic DefRecord::diagnostic_at(std::string_view component, std::string_view path, std::string message) const {
    const auto entry = components.find(component);
    if (entry == components.end()) return Diagnostic(location, std::move(message));
    return entry->second.locate(Diagnostic(entry->second.location.with_path(path), std::move(message)));
}

}  // namespace quillon_defs::database
