#pragma once
// Mod discovery and load order: the mods directory's folders that hold a `mod.toml` are
// read and checked (ids, duplicates, folder layout), checked against each other
// (dependencies with version requirements, conflicts), put into one load order by
// `dependencies` and `load_after` (the smallest id first among mods free to load), and
// their asset folders checked for paths that are a file in one mod and a folder in
// another. The first problem ends the run as one diagnostic.
//
//     auto mods = quillon_mods::ordering::discover_mods(quillon_vfs::DirSource::create("mods").value());
//     if (mods) quillon_mods::ordering::log_mod_set(*mods);  // "Mod order: core -> extras"

#include "quillon_mods/manifest.hpp"

#include <quillon_vfs/source.hpp>

#include "quillon_base/expected.hpp"

#include <string>
#include <vector>

namespace quillon_mods::ordering {

using manifest::Diagnostic;
using manifest::ModManifest;
using manifest::SourceLocation;

/// One accepted mod.
struct LoadedMod {
    /// The manifest as read.
    ModManifest manifest;
    /// The mod's folder name below the mods directory (one path segment).
    std::string root;
    /// Where later diagnostics about this mod point: mod = the manifest's id, file =
    /// "<root>/mod.toml", empty path, line 1, column 1.
    SourceLocation location;
    /// Every file below the mod's folder, as full paths from the mods root, in byte order.
    std::vector<std::string> files;
};

/// One asset path that a later mod provides again.
struct AssetOverride {
    /// The path relative to the mods' `assets` folders (core/assets/a/b.png is a/b.png).
    std::string path;
    /// The id of the mod that provided it before.
    std::string previous;
    /// The id of the later mod whose file the mounted layers now return.
    std::string current;

    friend bool operator==(const AssetOverride&, const AssetOverride&) = default;
};

/// The ordered result of discovery.
struct ModSet {
    /// The mods in load order, first loaded first.
    std::vector<LoadedMod> mods;
    /// The asset paths later mods replace, in the order found.
    std::vector<AssetOverride> asset_overrides;
    /// The file source the mods were read from (the mods root), shared with the caller.
    quillon_vfs::SharedSource source;
};

/// Finds every top-level folder of `source` that holds `mod.toml` directly (in the
/// listing's byte order) and orders them with `order_mods`.
quillon::Expected<ModSet, Diagnostic> discover_mods(quillon_vfs::SharedSource source);

/// Reads, checks and orders the mods in the folders `roots`. The order of `roots` decides
/// which problem is found first and which of two folders with the same id is the
/// duplicate; it has no say in the load order.
quillon::Expected<ModSet, Diagnostic> order_mods(quillon_vfs::SharedSource source,
                                                 const std::vector<std::string>& roots);

/// The mod ids in load order joined by " -> " ("core -> extras").
std::string mod_order_text(const ModSet& set);

/// Logs at info level "Mod order: {}" and one "Asset override {}: {} -> {}" line per
/// replaced asset (path, previous mod, new mod), as the game build reports a discovery.
void log_mod_set(const ModSet& set);

}  // namespace quillon_mods::ordering
