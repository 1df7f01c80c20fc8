#pragma once
// The five small resources that tie the debug tools to the rest of the program: whether
// the tools may be used, whether the inspector windows are shown and which key toggles
// them, the outcome of hot reload, and a shared handle to the definition database. The
// window runner inserts the first three when its settings enable the debug tools; content
// installation and hot reload write the last two.

#include <quillon_ecs/fwd.hpp>
#include <quillon_window/keys.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillon_defs::database {
class DefDatabase;
}

namespace quillon_debug {

/// The developer tools may be used. A world without it counts as allowed.
struct DebugAccess {
    static constexpr std::string_view type_path = "quillon_debug::DebugAccess";
    bool allowed = true;
};

/// The inspector windows are shown; the inspector key inverts it.
struct DebugSettings {
    static constexpr std::string_view type_path = "quillon_debug::DebugSettings";
    bool inspector_visible = false;
};

/// The key that shows and hides the inspector (none: no key does).
struct InspectorHotkey {
    static constexpr std::string_view type_path = "quillon_debug::InspectorHotkey";
    std::optional<quillon_window::KeyCode> key = quillon_window::KeyCode::F3;
};

/// The outcome of hot reload, as the Inspector window shows it.
struct HotReloadStatus {
    static constexpr std::string_view type_path = "quillon_debug::HotReloadStatus";
    /// The summary of the last successful reload.
    std::string last_summary;
    /// The text of the last failure, cleared by the next success.
    std::optional<std::string> last_error;
    /// Successful reloads so far.
    std::uint64_t reload_count = 0;

    /// A successful reload: the count grows, its summary replaces the last, no error.
    void record_success(std::string summary);
    /// A failed reload: its text is kept; count and summary stay.
    void record_failure(std::string error);
};

/// The loaded definition database, shared read-only. Hot reload replaces the handle and
/// never changes a database a handle points to; copying the resource copies the handle.
struct DebugDefs {
    static constexpr std::string_view type_path = "quillon_debug::DebugDefs";
    std::shared_ptr<const quillon_defs::database::DefDatabase> database;
};

/// True when the window runner's debug switch is on and `DebugAccess`, if present, allows.
bool debug_tools_allowed(bool debug_switch, const quillon_ecs::World& world);

/// True when the inspector is shown (`DebugSettings`), else when the console is open.
bool debug_overlay_active(const quillon_ecs::World& world);

}  // namespace quillon_debug
