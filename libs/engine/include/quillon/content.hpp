#pragma once
// The content the engine keeps in the world for the game's definitions. `Defs` shares the
// loaded definition database with whoever reads it (spawning, tween playback, loads of
// saved worlds). `FromDef` marks the root entity of every definition spawned into the
// world: saves keep it (codec "engine:from_def"), and loads and reloads find
// definition-spawned entities by it. `LoadedMods`, `ModAssets` and `ContentReport` record
// what the last content load brought in; `DefComponentRegistrars` holds the game's own
// definition types so that every reload registers them again.

#include <quillon_defs/database_records.hpp>
#include <quillon_defs/registry.hpp>
#include <quillon_localization/localization.hpp>
#include <quillon_mods/ordering.hpp>
#include <quillon_vfs/source.hpp>

#include <quillon_base/expected.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace quillon_defs::database {
class DefDatabase;
}

namespace quillon::content {

/// The loaded definition database, one read-only copy shared by its readers; a reload
/// replaces the handle as a whole.
struct Defs {
    static constexpr std::string_view type_path = "quillon::content::Defs";

    std::shared_ptr<const quillon_defs::database::DefDatabase> database;
};

/// The key ("mod:name") of the definition the entity was spawned from; set on the root
/// entity of a spawn only, never on its children.
struct FromDef {
    static constexpr std::string_view type_path = "quillon::content::FromDef";

    std::string key;

    /// Saved as the key alone: a byte-length varint and the UTF-8 bytes.
    static constexpr auto save_fields() { return std::tuple{&FromDef::key}; }

    friend bool operator==(const FromDef&, const FromDef&) = default;
};

/// One loaded mod as saves name it.
struct LoadedModEntry {
    std::string id;
    /// major.minor.patch, then "-pre" and "+build" when the manifest has them.
    std::string version;

    friend bool operator==(const LoadedModEntry&, const LoadedModEntry&) = default;
};

/// The loaded mods in load order.
struct LoadedMods {
    static constexpr std::string_view type_path = "quillon::content::LoadedMods";

    std::vector<LoadedModEntry> mods;
};

/// The asset folders of every loaded mod as one tree (later mods on top).
struct ModAssets {
    static constexpr std::string_view type_path = "quillon::content::ModAssets";

    quillon_vfs::SharedSource source;
};

/// What the last content load found; kept for tools, read back by nothing in the engine.
struct ContentReport {
    static constexpr std::string_view type_path = "quillon::content::ContentReport";

    /// The mod ids in load order.
    std::vector<std::string> mods;
    /// The asset paths later mods replace.
    std::vector<quillon_mods::ordering::AssetOverride> asset_overrides;
    /// The patch overrides between mods found while loading the definitions.
    std::vector<quillon_defs::database::PatchConflict> patch_conflicts;
    /// The translation loader's report (overrides found while loading).
    quillon_localization::LocalizationReport translations;
    /// The number of loaded definitions.
    std::size_t def_count = 0;
};

/// A game's registration of its own definition component types.
using Registrar = std::function<quillon::Expected<void, quillon_defs::registry::RegistryError>(
    quillon_defs::registry::ComponentRegistry&)>;

/// The game's registrars, run in order on every fresh engine registry a reload collects.
struct DefComponentRegistrars {
    static constexpr std::string_view type_path = "quillon::content::DefComponentRegistrars";

    std::vector<Registrar> registrars;
};

/// "{major}.{minor}.{patch}" with "-{pre}" and "+{build}" when present.
std::string mod_version_text(const quillon_mods::ordering::LoadedMod& mod);

/// The (id, version) list of `set` in load order.
std::vector<LoadedModEntry> loaded_mod_entries(const quillon_mods::ordering::ModSet& set);

}  // namespace quillon::content
