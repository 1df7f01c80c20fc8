/*
 * Hands the result of mod ordering to the virtual file system and the definition database. Both
 * paths walk `set.mods` in load order and read through the set's shared source, so layer order and
 * folder order follow from that one list. The set must come from a successful ordering run, which
 * has checked the roots and holds the sorted file lists used here.
 */
#include "quillon_mods/mount.hpp"

#include <quillon_vfs/prefixed_source.hpp>

#include "quillon_base/panic.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace quillon_mods {

std::shared_ptr<quillon_vfs::Vfs> mount_mod_assets(const ordering::ModSet& set) {
    std::vector<quillon_vfs::SharedSource> layers;
    layers.reserve(set.mods.size());
    for (const ordering::LoadedMod& mod : set.mods) {
        auto layer = quillon_vfs::PrefixedSource::create(fmt::format("{}/assets", mod.root), set.source);
        // `load_roots` already created a prefix for this root, so a failure here points to a set
        // built some other way.
        if (!layer) quillon::panic("validated mod root");
        layers.push_back(std::move(layer).value());
    }
    return std::make_shared<quillon_vfs::Vfs>(std::move(layers));
}

namespace {

/// Whether some file lies below `folder` (the files are sorted, so the first one not
/// before "folder/" decides).
bool holds_files(const std::vector<std::string>& files, const std::string& folder) {
    // The slash keeps neighbours out: `core/defs2/a.toml` starts with `core/defs` but not with
    // `core/defs/`.
    const std::string below = folder + "/";
    const auto first = std::lower_bound(files.begin(), files.end(), below);
    return first != files.end() && first->compare(0, below.size(), below) == 0;
}

}  // namespace

ModDefFolders mod_def_folders(const ordering::ModSet& set) {
    ModDefFolders folders;
    const std::pair<const char*, std::vector<ModFolder>*> kinds[] = {{"defs", &folders.defs},
                                                                     {"patches", &folders.patches}};
    for (const ordering::LoadedMod& mod : set.mods) {
        for (const auto& [name, list] : kinds) {
            std::string folder = fmt::format("{}/{}", mod.root, name);
            if (holds_files(mod.files, folder)) list->push_back(ModFolder{mod.manifest.id, std::move(folder)});
        }
    }
    return folders;
}

quillon::Expected<quillon_defs::database::DefDatabase, std::vector<quillon_defs::diagnostic::Diagnostic>> load_mod_defs(
    const ordering::ModSet& set, quillon_defs::registry::ComponentRegistry registry) {
    const ModDefFolders folders = mod_def_folders(set);
    return quillon_defs::database::build_def_database(*set.source, folders.defs, folders.patches, std::move(registry));
}

}  // namespace quillon_mods
