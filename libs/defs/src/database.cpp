#include "quillon_defs/database.hpp"

namespace quillon_defs::database {

Diagnostic ComponentEntry::locate(Diagnostic diagnostic) const {
    if (!spans) return diagnostic;
    // Every recorded field is visited once in key order; the longest matching key wins.
    const SourceLocation* best = &spans->value;
    std::size_t best_length = 0;
    bool matched = false;
    for (const auto& [key, place] : spans->fields) {
        if (!diagnostic::path_starts_with(key, diagnostic.path)) continue;
        if (!matched || key.size() > best_length) {
            best = &place;
            best_length = key.size();
            matched = true;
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
