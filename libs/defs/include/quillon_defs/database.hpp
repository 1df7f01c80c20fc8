#pragma once
// The records of the definition database that the value side reads: a definition's
// component entries (each component's RON text, where it starts, and the source positions
// recorded for its fields) and the definition record that holds them. The database fills
// them while it reads the definition files; factories and diagnostics only read them.

#include "quillon_defs/diagnostic.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quillon_defs::database {

using diagnostic::Diagnostic;
using diagnostic::SourceLocation;

/// The source positions recorded for one component's value.
struct ComponentSpans {
    /// Where the component's value is written.
    SourceLocation value;
    /// Full field path (starting with "components.<name>") to where that field is written.
    std::map<std::string, SourceLocation, std::less<>> fields;

    friend bool operator==(const ComponentSpans&, const ComponentSpans&) = default;
};

/// One component of a definition.
struct ComponentEntry {
    /// The component's value as RON text.
    std::string text;
    /// Where the text starts; its path is "components.{name}".
    SourceLocation location;
    /// Recorded positions of the value and its fields; absent when none were recorded.
    std::optional<ComponentSpans> spans;

    /// Moves `diagnostic` onto the best recorded position of this entry: the longest
    /// recorded field path that is a prefix of the diagnostic's path (`path_starts_with`),
    /// else the value's position. Path and message are kept; without spans the diagnostic
    /// is returned unchanged.
    Diagnostic locate(Diagnostic diagnostic) const;

    friend bool operator==(const ComponentEntry&, const ComponentEntry&) = default;
};

/// One loaded definition.
struct DefRecord {
    /// The definition's key, `mod:name`.
    std::string id;
    /// Where the definition is written; faults of the definition as a whole go here.
    SourceLocation location;
    /// Its components by registered name, iterated in name order.
    std::map<std::string, ComponentEntry, std::less<>> components;

    /// The diagnostic for `path` inside the component `component`: at the entry's location
    /// extended by the path and moved with `ComponentEntry::locate`; at the definition's
    /// own location (path unchanged) when it has no such component.
    Diagnostic diagnostic_at(std::string_view component, std::string_view path, std::string message) const;
};

}  // namespace quillon_defs::database
