/*
 * Builds, moves and prints source positions for error messages. A location's path grows segment by
 * segment through `with_path`, and a diagnostic flattens a location together with a message, from
 * which `location` can rebuild it. Positions from the RON reader count from the start of the
 * parsed piece and are shifted to where that piece stands in its file.
 */
#include "quillon_defs/diagnostic.hpp"

namespace quillon_defs::diagnostic {

SourceLocation SourceLocation::synthetic(std::string_view mod, std::string_view file) {
    return SourceLocation{std::string(mod), std::string(file), {}, 1, 1};
}

// Returns an extended copy. From "a", segment "b" gives "a.b" and "[2]" gives "a[2]"; an empty
// segment or "." adds nothing.
SourceLocation SourceLocation::with_path(std::string_view segment) const {
    SourceLocation out = *this;
    if (segment.empty() || segment == ".") return out;
    if (out.path.empty()) {
        out.path = segment;
    } else if (segment.front() == '[') {
        out.path += segment;
    } else {
        out.path += '.';
        out.path += segment;
    }
    return out;
}

Diagnostic::Diagnostic(const SourceLocation& location, std::string message_)
    : mod(location.mod),
      file(location.file),
      path(location.path),
      line(location.line),
      column(location.column),
      message(std::move(message_)) {}

Diagnostic Diagnostic::from_ron_error(const SourceLocation& location, const quillon_ron::Error& error,
                                      std::string_view path) {
    SourceLocation place = location.with_path(path);
    if (const std::string_view missing = error.missing_field(); !missing.empty()) place = place.with_path(missing);
    const std::uint64_t line = error.position.line;
    const std::uint64_t column = error.position.column;
    place.line = location.line + line - 1;
    // Only the piece's first line shares a line with earlier text. For a piece at 10:5, error 1:4
    // becomes 10:8, but 3:4 becomes 12:4.
    place.column = line == 1 ? location.column + column - 1 : column;
    return Diagnostic(place, error.message());
}

SourceLocation Diagnostic::location() const { return SourceLocation{mod, file, path, line, column}; }

std::string Diagnostic::to_string() const {
    if (path.empty()) return fmt::format("[mod {}] {}:{}:{}: {}", mod, file, line, column, message);
    return fmt::format("[mod {}] {}:{}:{} ({}): {}", mod, file, line, column, path, message);
}

// Matches whole segments only: "a.b" is a prefix of "a.b", "a.b.c" and "a.b[0]", but not of
// "a.bc".
bool path_starts_with(std::string_view prefix, std::string_view path) {
    if (path.size() < prefix.size() || path.substr(0, prefix.size()) != prefix) return false;
    if (path.size() == prefix.size()) return true;
    const char next = path[prefix.size()];
    return next == '.' || next == '[';
}

std::string DiagnosticError::debug() const {
    const Diagnostic& d = diagnostic_;
    return fmt::format("Diagnostic {{ mod: {}, file: {}, path: {}, line: {}, column: {}, message: {} }}",
                       quillon::debug_quoted(d.mod), quillon::debug_quoted(d.file), quillon::debug_quoted(d.path),
                       d.line, d.column, quillon::debug_quoted(d.message));
}

}  // namespace quillon_defs::diagnostic

namespace quillon_defs {

std::string FieldError::to_string() const {
    if (path.empty()) return message;
    return fmt::format("{}: {}", path, message);
}

}  // namespace quillon_defs
