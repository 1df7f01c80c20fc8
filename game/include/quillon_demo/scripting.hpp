#pragma once
// The demo's scripting: the limits its scripts run under, the two components they may
// reach ("Transform2d", writable, with the columns "x" and "y"; "DisplayName", read-only)
// and `setup_demo_scripting`, which loads the mods' scripts with both. The build installs
// the result with `quillon_script::host::install_scripting`; a hot reload loads a fresh set
// the same way and swaps its scripts in. `tick` carries out the scripts' window requests on
// the game UI.

#include <quillon_base/expected.hpp>
#include <quillon_defs/database.hpp>
#include <quillon_ecs/fwd.hpp>
#include <quillon_mods/ordering.hpp>
#include <quillon_script/limits.hpp>
#include <quillon_script/scripts.hpp>
#include <quillon_script/world_api.hpp>
#include <quillon_vfs/source.hpp>

#include <memory>
#include <string>

namespace quillon_demo::scripting {

/// The limits of the demo's scripts.
inline constexpr quillon_script::ScriptLimits DEMO_SCRIPT_LIMITS{
    .default_operations_per_call = 200'000,
    .max_operations_per_call = 5'000'000,
    .max_call_depth = 32,
    .max_expression_depth = 64,
    .max_string_len = 4096,
    .max_array_len = 8192,
    .max_map_len = 1024,
    .max_world_changes_per_call = 10'000,
    .max_values_per_call = 16'000'000,
    .max_events_per_call = 256,
    .operations_per_event = 100,
    .max_queued_events = 65'536,
    .max_state_bytes = 65'536,
    .operations_per_tick = 20'000'000,
    .max_event_depth = 16,
    .max_failures_in_a_row = 3,
    .failure_window = 16,
    .max_failures_in_window = 8,
    .call_overhead_operations = 100,
};

/// The "Transform2d" bridge: {x, y, rotation, scale: [sx, sy]}; writes take numbers of
/// either kind, a scale of one number or two, defaults for absent fields, and refuse
/// non-finite values ("non-finite Transform2d").
quillon_script::world_api::ComponentBridge transform_bridge();

/// The "DisplayName" bridge, read-only: {key: "mod:name"}.
quillon_script::world_api::ComponentBridge display_name_bridge();

/// Both bridges under their component names.
std::shared_ptr<const quillon_script::world_api::ScriptBridges> demo_script_bridges();

/// Loads the scripts of `defs` for the mods of `mods` (sources read from `read`, the mods
/// root) with `DEMO_SCRIPT_LIMITS`, every permission granted and `demo_script_bridges()`.
/// Each load error is logged at error level (target "quillon_demo::scripting") and the
/// result is their texts joined with "; "; the loader's notices are logged as warnings.
quillon::Expected<quillon_script::scripts::LoadedScripts, std::string> setup_demo_scripting(
    const quillon_vfs::AssetSource& read, const quillon_mods::ordering::ModSet& mods,
    const quillon_defs::database::DefDatabase& defs);

/// The system `quillon_demo::scripting::tick`: the window requests scripts queued in
/// `ScriptUi` since the last run, in order, on `GameUi`'s UI system (Open, Close, Toggle;
/// an Open naming no window logs "script asked to open the unknown window '{}'", warn,
/// target "quillon_demo::scripting"). Requires `ScriptUi`, and `GameUi` when requests wait.
void tick(quillon_ecs::World& world);

}  // namespace quillon_demo::scripting
