#pragma once
// What the ordered mods hand on: their asset folders mounted as one layer each of a
// virtual file system (later mods on top), and their definition and patch folders in
// load order for the definition database.
//
//     auto assets = quillon_mods::mount_mod_assets(mods);   // core/assets/a.png reads as a.png
//     auto defs = quillon_mods::load_mod_defs(mods, std::move(registry));

#include "quillon_mods/ordering.hpp"

#include <quillon_defs/database.hpp>
#include <quillon_vfs/vfs.hpp>

#include <memory>
#include <string>
#include <vector>

namespace quillon_mods {

/// A new layer stack over the set's source: one layer per mod in load order, each serving
/// the files below "<root>/assets" by their path relative to that folder. Reading asks the
/// last mod first, so a later mod's file wins; a mod without assets still has its layer.
std::shared_ptr<quillon_vfs::Vfs> mount_mod_assets(const ordering::ModSet& set);

/// One folder handed to the definition database: the mod id it belongs to and its path
/// from the mods root ("core/defs").
using quillon_defs::database::ModFolder;

/// The definition and patch folders of the mods, in load order.
struct ModDefFolders {
    /// Each mod's "<root>/defs" that holds at least one file at any depth.
    std::vector<ModFolder> defs;
    /// Each mod's "<root>/patches" that holds at least one file at any depth.
    std::vector<ModFolder> patches;
};

/// The folders that `build_def_database` loads, in load order.
ModDefFolders mod_def_folders(const ordering::ModSet& set);

/// Builds the definition database from the mods' definition and patch folders (in load
/// order, read through the set's source) with `registry`, and returns the builder's
/// result unchanged: the database, or its list of diagnostics.
quillon::Expected<quillon_defs::database::DefDatabase, std::vector<quillon_defs::diagnostic::Diagnostic>> load_mod_defs(
    const ordering::ModSet& set, quillon_defs::registry::ComponentRegistry registry);

}  // namespace quillon_mods
