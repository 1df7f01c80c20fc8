#pragma once
// Where definition faults are reported: source locations with field paths, the diagnostic
// that carries a message to such a place, the smaller `FieldError` of value checks that
// know no file, and the conversion of RON reader errors into diagnostics.
//
// Field paths name places inside a definition: field and map-key names joined with ".",
// list indices appended as "[n]" without a dot (`table.entries[2].value`); a component's
// path starts with "components." and its registered name; "." stands for the empty path.

#include <quillon_base/error.hpp>
#include <quillon_ron/error.hpp>

#include <quillon_base/format.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace quillon_defs::diagnostic {

/// Where a definition, a component or a field came from.
struct SourceLocation {
    /// The id of the mod the definition came from, or a synthetic text ("<runtime>").
    std::string mod;
    /// The file within the mod, or a synthetic text ("<spawn>").
    std::string file;
    /// The field path inside the definition; empty for the definition or file as a whole.
    std::string path;
    /// Line in the file, counted from 1.
    std::uint64_t line = 1;
    /// Column in the line (code points), counted from 1.
    std::uint64_t column = 1;

    /// A location made by code: these texts, an empty path, line 1 and column 1.
    static SourceLocation synthetic(std::string_view mod, std::string_view file);

    /// A copy whose path is extended by `segment`: an empty segment or "." changes
    /// nothing; an empty path becomes the segment; a segment starting with "[" is appended
    /// directly; any other segment after a ".". A segment of several parts is one piece.
    SourceLocation with_path(std::string_view segment) const;

    friend bool operator==(const SourceLocation&, const SourceLocation&) = default;
};

/// One fault of loading, patching, checking, building or spawning definitions, at a place.
struct Diagnostic {
    std::string mod;
    std::string file;
    std::string path;
    std::uint64_t line = 1;
    std::uint64_t column = 1;
    std::string message;

    Diagnostic() = default;
    /// A diagnostic at `location` (its five fields copied) with `message`.
    Diagnostic(const SourceLocation& location, std::string message);

    /// Converts an error of the RON reader met while reading a text that starts at
    /// `location`. `path` is the field path the reader reported ("." or empty for none);
    /// a missing field's name is appended to it. The error's line and column are shifted
    /// into the file (the column only on the text's first line); the message is the
    /// reader's text of the error kind alone.
    static Diagnostic from_ron_error(const SourceLocation& location, const quillon_ron::Error& error,
                                     std::string_view path);

    /// The location part of this diagnostic.
    SourceLocation location() const;

    /// The display text: "[mod {}] {}:{}:{}{}: {}" with mod, file, line, column, then
    /// " (path)" when the path is not empty, then the message.
    std::string to_string() const;

    friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

/// A diagnostic as a boxed error, for build steps that return one. Display: the
/// diagnostic's text; debug: `Diagnostic { mod: "…", file: "…", path: "…", line: N,
/// column: N, message: "…" }`.
class DiagnosticError final : public quillon::Error {
public:
    explicit DiagnosticError(Diagnostic diagnostic) : diagnostic_(std::move(diagnostic)) {}
    const Diagnostic& diagnostic() const { return diagnostic_; }
    std::string display() const override { return diagnostic_.to_string(); }
    std::string debug() const override;

private:
    Diagnostic diagnostic_;
};

/// Mod and file of the synthetic location of reads of a loaded definition's component.
inline constexpr std::string_view RUNTIME_MOD = "<runtime>";
inline constexpr std::string_view COMPONENT_FILE = "<component>";
inline constexpr std::string_view SPAWN_FILE = "<spawn>";

/// True when `path` equals `prefix`, or begins with it and the next character is "." or
/// "[". Bytewise.
bool path_starts_with(std::string_view prefix, std::string_view path);

}  // namespace quillon_defs::diagnostic

namespace quillon_defs {

/// The error of a value check that knows no file: a path relative to the checked value
/// (possibly empty) and a message.
struct FieldError {
    std::string path;
    std::string message;

    FieldError() = default;
    FieldError(std::string path_, std::string message_) : path(std::move(path_)), message(std::move(message_)) {}

    /// "path: message", or the message alone when the path is empty.
    std::string to_string() const;

    friend bool operator==(const FieldError&, const FieldError&) = default;
};

}  // namespace quillon_defs

template <>
struct fmt::formatter<quillon_defs::diagnostic::Diagnostic> : fmt::formatter<std::string_view> {
    template <typename Context>
    auto format(const quillon_defs::diagnostic::Diagnostic& d, Context& ctx) const {
        return fmt::formatter<std::string_view>::format(d.to_string(), ctx);
    }
};

template <>
struct fmt::formatter<quillon_defs::FieldError> : fmt::formatter<std::string_view> {
    template <typename Context>
    auto format(const quillon_defs::FieldError& e, Context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.to_string(), ctx);
    }
};
