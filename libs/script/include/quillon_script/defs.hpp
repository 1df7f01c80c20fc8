#pragma once
// The script definition: the component "ScriptDef" by which a mod's definition declares a
// script, with its trigger, order, permissions, budget and state version. Its factory
// reads the component's RON text; the loader (scripts.hpp) checks the values further.
//
//     components: {
//         "ScriptDef": (source: "scripts/patrol.rhai", trigger: Tick(Every(ticks: 30, key: "patrol")),
//                       priority: -5, permissions: ["world.write"], budget: Some((operations: 50000))),
//     }
//
// Reading follows the RON reader's default settings (no extensions, nesting limit 128):
// `budget` is `None` or `Some(...)`; `Tick(...)` and `Hook(...)` wrap their cadence and
// hook; the structure's name, when written, must be "ScriptDef" ("BudgetDef" for the
// budget); unknown, repeated and missing fields are errors naming them.

#include <quillon_defs/registry.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillon_script::defs {

/// The four engine hooks; the value is the hook's number.
enum class HookTrigger : std::uint8_t { SceneLoaded, BeforeSave, AfterLoad, ModsReloaded };

/// "SceneLoaded", "BeforeSave", "AfterLoad" or "ModsReloaded".
std::string_view hook_name(HookTrigger hook);

/// Every game tick.
struct EveryTick {
    friend bool operator==(const EveryTick&, const EveryTick&) = default;
};
/// Every `ticks` game ticks, at a phase fixed by `key`.
struct Every {
    std::uint64_t ticks = 0;
    std::string key;
    friend bool operator==(const Every&, const Every&) = default;
};
/// When the game clock passes an hour.
struct Hourly {
    friend bool operator==(const Hourly&, const Hourly&) = default;
};
/// When the game clock passes a day.
struct Daily {
    friend bool operator==(const Daily&, const Daily&) = default;
};
/// The cadence of a tick script.
using TickTrigger = std::variant<EveryTick, Every, Hourly, Daily>;

/// Runs on game ticks by cadence.
struct Tick {
    TickTrigger cadence;
    friend bool operator==(const Tick&, const Tick&) = default;
};
/// Runs when a game event with this key is dispatched.
struct Event {
    std::string key;
    friend bool operator==(const Event&, const Event&) = default;
};
/// A formula: its entry function is `value`; no entry point selects it.
struct Formula {
    friend bool operator==(const Formula&, const Formula&) = default;
};
/// Runs when the game reports the UI action of this name.
struct UiAction {
    std::string action;
    friend bool operator==(const UiAction&, const UiAction&) = default;
};
/// A module of functions that other scripts import; never called.
struct Library {
    friend bool operator==(const Library&, const Library&) = default;
};
/// Runs at an engine hook.
struct Hook {
    HookTrigger hook = HookTrigger::SceneLoaded;
    friend bool operator==(const Hook&, const Hook&) = default;
};
/// When a script runs; the alternatives in their written order.
using ScriptTrigger = std::variant<Tick, Event, Formula, UiAction, Library, Hook>;

/// The operations budget of one call.
struct BudgetDef {
    std::uint64_t operations = 0;
    friend bool operator==(const BudgetDef&, const BudgetDef&) = default;
};

/// One script, as a definition declares it.
struct ScriptDef {
    static constexpr std::string_view type_path = "quillon_script::defs::ScriptDef";

    /// The Rhai source, relative to the mod's folder.
    std::string source;
    ScriptTrigger trigger;
    /// Smaller runs first.
    std::int32_t priority = 0;
    /// Permission names as written (order and repeats kept).
    std::vector<std::string> permissions;
    std::optional<BudgetDef> budget;
    /// The saved state's version as the mod declares it; kept, used nowhere.
    std::uint32_t state_version = 1;

    friend bool operator==(const ScriptDef&, const ScriptDef&) = default;
};

}  // namespace quillon_script::defs

namespace quillon_defs::registry {

/// Reads a "ScriptDef" component; a reading error is the diagnostic of
/// `report_ron_error` (the failing field's path, located in the entry).
template <>
struct DefFactory<quillon_script::defs::ScriptDef> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};

}  // namespace quillon_defs::registry
