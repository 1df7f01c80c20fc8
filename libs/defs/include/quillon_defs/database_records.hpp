#pragma once
// The records of the definition database: the component entry in which every component
// value is kept as RON text with its source positions, the built definition record, the
// loaded definition on which patches and inheritance work while the database is built,
// and the two records with which patches of different mods are told apart.

#include "quillon_defs/diagnostic.hpp"
#include "quillon_defs/refs.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_defs::database {

using diagnostic::Diagnostic;
using diagnostic::SourceLocation;

/// Field paths to source positions, in byte order of the paths.
using SpanTable = std::map<std::string, SourceLocation, std::less<>>;

/// One value of a definition (a component, or the children list), held as RON text with
/// its source positions.
struct ComponentEntry {
    /// The value's RON text: an exact copy of its source text.
    std::string text;
    /// Where the value is written; its path is "components.{name}" for a component and
    /// "children" for the children list.
    SourceLocation location;
    /// The value location of the last patch that changed the entry; none when the entry is
    /// as its definition file wrote it.
    std::optional<SourceLocation> override_location;
    /// Full field paths ("components.{name}..." or "children") to where a patch wrote the
    /// value it put there; empty when read from a definition file.
    SpanTable spans;

    /// Moves `diagnostic` onto the position that last wrote the place it names: without an
    /// override location it is returned unchanged; otherwise the longest span path that
    /// equals the diagnostic's path or continues with '.' or '[' into it supplies mod,
    /// file, line and column, or the override location does when none matches. The
    /// diagnostic keeps its path and message.
    Diagnostic locate(Diagnostic diagnostic) const;

    friend bool operator==(const ComponentEntry&, const ComponentEntry&) = default;
};

/// Component name to entry, in byte order of the names.
using ComponentMap = std::map<std::string, ComponentEntry, std::less<>>;

/// One built definition of the database.
struct DefRecord {
    /// The `mod:name` id.
    std::string id;
    /// The child ids in written order, each one a known id; repeats stay repeated.
    std::vector<std::string> children;
    /// The position of the id value (path "id"); faults of the definition as a whole go here.
    SourceLocation location;
    /// The position of the children list (path "children"); none without a children list.
    std::optional<SourceLocation> children_location;
    /// The record's own position in the database's list.
    DefId def_id;
    /// The effective components: as written, changed by patches, completed by inheritance.
    ComponentMap components;
    /// The definition exists only to be inherited from; it cannot be spawned.
    bool abstract = false;

    /// The diagnostic for `path` inside the component `component`: at the entry's location
    /// extended by the path and moved with `ComponentEntry::locate`; at the definition's own
    /// location (path unchanged) when it has no such component.
    Diagnostic diagnostic_at(std::string_view component, std::string_view path, std::string message) const;

    friend bool operator==(const DefRecord&, const DefRecord&) = default;
};

/// One definition as read from its file and changed by patches, before inheritance.
struct LoadedDef {
    /// The id, read from the file's id value as a RON string.
    std::string id;
    /// The position of the parent value (path "parent"); without a parent, the file's
    /// location extended by "parent".
    SourceLocation parent_location;
    /// The position of the id value (path "id").
    SourceLocation location;
    /// The parent id, read as a RON string.
    std::optional<std::string> parent;
    /// The children list; its location's path is "children".
    std::optional<ComponentEntry> children;
    /// The components as written, changed by patches.
    ComponentMap components;
    /// Component names that patches removed; taken away from what the definition inherits.
    std::set<std::string, std::less<>> removed_components;
    bool abstract = false;

    friend bool operator==(const LoadedDef&, const LoadedDef&) = default;
};

/// The loaded definitions of one build, by id in byte order.
using LoadedDefs = std::map<std::string, LoadedDef, std::less<>>;

/// One changed path of one patch operation.
struct PatchTouch {
    /// The id of the patched definition.
    std::string target;
    /// "components", the name and the segments below it; or the one segment "children".
    std::vector<std::string> path;
    /// The operation location: the patch's mod and file, path "operations[{}]", and the
    /// line and column where the operation starts.
    SourceLocation location;

    friend bool operator==(const PatchTouch&, const PatchTouch&) = default;
};

/// A patch of one mod overriding a change that a patch of another mod made before.
struct PatchConflict {
    /// The id of the patched definition.
    std::string target;
    /// The later change's path in pointer form ("/components/Sprite/frames/2").
    std::string path;
    /// The earlier touch (the overridden mod's operation).
    SourceLocation first;
    /// The later operation (the overriding mod's).
    SourceLocation second;

    friend bool operator==(const PatchConflict&, const PatchConflict&) = default;
};

}  // namespace quillon_defs::database
