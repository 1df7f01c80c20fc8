#pragma once
// Script loading: `load_mod_scripts` turns the script definitions of the enabled mods into
// one checked, compiled and ordered `LoadedScripts` set, or the complete sorted list of
// everything wrong with them (never a partial set). Scripts whose permissions the game's
// grant policy refuses are left out with a notice.
//
//     auto loaded = quillon_script::scripts::load_mod_scripts(db, *mods.source,
//                                                             quillon_script::scripts::script_mods(mods),
//                                                             quillon_script::scripts::grant_all(), limits);
//     if (!loaded) for (const auto& e : loaded.error()) quillon::log::error("game", "{}", e.to_string());
//
// Each script's checks, in order: the definition's mod is enabled; its `script_api` is 1;
// its mod.toml and its definition name only known permissions, and the definition only
// ones the mod requests; the source path is a plain relative path; the file exists, is at
// most 262144 bytes and UTF-8; the grant policy grants every permission; every module the
// source names before "::" is covered by a permission ("ui" by ui, "text" by localization,
// "world" by world.read or world.write, "audio" by audio, "events" by events.emit) and a
// formula names none of rng, state, events, world, ui; the source compiles. Then libraries
// are run as modules (in passes, so they may import each other in any order), entry
// functions and triggers are checked, and the scripts are sorted into run order.

#include "quillon_script/call_context.hpp"
#include "quillon_script/defs.hpp"
#include "quillon_script/error.hpp"
#include "quillon_script/events.hpp"
#include "quillon_script/limits.hpp"
#include "quillon_script/permissions.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_defs/database.hpp>
#include <quillon_mods/ordering.hpp>
#include <quillon_rhai/ast.hpp>
#include <quillon_rhai/engine.hpp>
#include <quillon_vfs/source.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_script::world_api {
struct ScriptBridges;
}

namespace quillon_script::scripts {

/// The largest script source, in bytes.
inline constexpr std::size_t MAX_SCRIPT_SOURCE_BYTES = 262'144;
/// The script API version this engine implements.
inline constexpr std::uint32_t SCRIPT_API_VERSION = 1;

/// One enabled mod, in load order, as the loader sees it.
struct ScriptMod {
    /// The manifest's mod id.
    std::string id;
    /// The mod's folder under the mods directory; sources are read from "{root}/{source}".
    std::string root;
    /// The permission names the manifest requests, unparsed.
    std::vector<std::string> requested;
    /// The manifest's `script_api`, as written.
    std::optional<std::string> script_api;
};

/// The mods of a discovery, in load order.
std::vector<ScriptMod> script_mods(const quillon_mods::ordering::ModSet& mods);

/// Whether the game grants a permission to the scripts of a mod.
using GrantPolicy = std::function<bool(std::string_view mod_id, Permission permission)>;
/// Grants everything (the demonstration game's policy).
GrantPolicy grant_all();

/// One script of a loaded set.
struct LoadedScript {
    defs::ScriptDef def;
    /// The id of the definition that declares it (also its program's source name).
    std::string def_id;
    std::string mod_id;
    quillon_rhai::Ast program;
    /// "value" for a formula, "run" for every other script.
    std::string_view entry;
    PermissionSet permissions;
    /// Position in the run order.
    std::size_t index = 0;
    /// Operations budget of one call.
    std::uint64_t operations = 0;
};

/// A loaded, ordered script set and everything its calls share.
struct LoadedScripts {
    /// The interpreter, its module resolver holding the loaded libraries.
    std::unique_ptr<quillon_rhai::Engine> engine;
    /// In run order: priority, then the mod's load position, then def id bytes.
    std::vector<LoadedScript> scripts;
    /// What loading says without failing, in definition order: scripts left out because a
    /// permission was not granted ("not loaded: permission not granted ({})"), scripts of a
    /// mod without `script_api` ("mod.toml of '{}' declares no script_api; the script is
    /// loaded for script API 1") and budgets cut to the limit ("budget of {} operations is
    /// above the limit of {}; the limit is used").
    std::vector<ScriptError> notices;
    std::shared_ptr<SharedCallContext> context;
    std::shared_ptr<const events::EventDefTable> event_defs;
    /// The components scripts reach; empty until the game puts its own in place.
    std::shared_ptr<const world_api::ScriptBridges> bridges;
    ScriptLimits limits;
    /// Def id to position in `scripts`.
    std::map<std::string, std::size_t, std::less<>> index;

    /// The script of `def_id`, or null.
    const LoadedScript* find(std::string_view def_id) const;
};

/// Loads the scripts of `defs` (see the top of this file). `read` is the file source whose
/// root is the mods directory. Errors come sorted by script id, then message.
quillon::Expected<LoadedScripts, std::vector<ScriptError>> load_mod_scripts(
    const quillon_defs::database::DefDatabase& defs, const quillon_vfs::AssetSource& read,
    std::span<const ScriptMod> mods, const GrantPolicy& grant, const ScriptLimits& limits);

/// The names a source writes directly before "::", each once, in byte order; comments,
/// strings and character literals are passed over.
std::vector<std::string> scan_module_names(std::string_view source);

/// True for a non-empty relative path of non-empty components other than "." and "..",
/// without a backslash.
bool is_valid_script_path(std::string_view path);

}  // namespace quillon_script::scripts
