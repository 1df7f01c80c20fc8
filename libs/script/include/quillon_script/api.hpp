#pragma once
// The script API: the interpreter every script of a loaded set runs in, and what it offers
// besides the world (world_api.hpp) and the bulk values (values.hpp):
//
// | module | functions | permission |
// |---|---|---|
// | global | `to_float(int)`, `to_int(float)` | none |
// | `math` | `PI`, `E`; `sin` `cos` `tan` `asin` `acos` `atan` `exp` `ln` `log10` `sqrt` `floor` `ceil` `round` `trunc` (float); `atan2` `pow` (float, float); `abs` (float or int); `min` `max` (two ints or two floats); `clamp` (three ints or three floats) | none |
// | `log` | `info(text)`, `warn(text)`: at most 64 lines of 512 characters per call, within the log's bounds over all scripts (log_budget.hpp) | none |
// | `rng` | `next_f64()`, `chance(p)`, `range(lo, hi)`, `choose(array)`: draws from the call's copy of the simulation generator | none |
// | `time` | `tick()`, `seconds()`, `day()`, `hour()` of the call's game time | none |
// | `state` | `get()`, `set(value)`: the script's saved state | none |
// | `events` | `emit(key, payload)` | `events.emit` |
// | `ui` | `open(name)`, `close(name)`, `toggle(name)`: requests queued on `ScriptUi` | `ui` |
//
// Module functions are called qualified (`math::sin(x)`). Every function that needs the
// running call fails outside one with "no script call is running"; permissions are
// checked at every call from the running call's permission set, whatever the text of the
// script looks like. A formula script may not use `rng`, `state`, `events`, `world` or
// `ui`. `print` and `debug` write debug-level lines to the log (target
// `quillon_script::scripts`), never to standard output.

#include "quillon_script/call_context.hpp"
#include "quillon_script/limits.hpp"

#include <quillon_rhai/engine.hpp>

#include <memory>

namespace quillon_script::api {

/// The log target of the lines scripts write.
inline constexpr std::string_view SCRIPTS_LOG_TARGET = "quillon_script::scripts";

/// Builds the interpreter of one loaded script set: the standard packages (core, logic,
/// array, map, extended strings), "**", "**=" and "eval" disabled, `print` and `debug`
/// to the log, the budget hook of `context`, the limits from `limits` (256 functions and
/// 64 modules at most), missing map properties as errors, and every module and type of
/// the script API holding `context`.
quillon_rhai::Engine register_script_api(const ScriptLimits& limits, std::shared_ptr<SharedCallContext> context);

/// Registers `to_float`, `to_int` and the module `math`.
void register_math_api(quillon_rhai::Engine& engine);
/// Registers the modules `log`, `rng`, `time`, `events`, `state` and `ui`.
void register_call_modules(quillon_rhai::Engine& engine, std::shared_ptr<SharedCallContext> context);

}  // namespace quillon_script::api
