#pragma once
// The bodies of the overlay's windows, called inside their ImGui windows by the overlay
// frame: the Inspector and the panels, the Profiler and the Console.

#include "gui.hpp"

#include "quillon_debug/console.hpp"
#include "quillon_debug/console_ui.hpp"
#include "quillon_debug/inspect.hpp"
#include "quillon_debug/panels.hpp"

#include <quillon_ecs/world.hpp>

#include <string_view>
#include <vector>

namespace quillon_defs::database {
class DefDatabase;
}

namespace quillon_debug::overlay {

/// The Inspector window: the four panel switches, the UI frame time, the hotkey hint and
/// the hot-reload status.
void inspector_ui(const gui::Frame& frame, panels::PanelState& state, const quillon_ecs::World& world);
/// The Definitions window over the database (none: the insert-DebugDefs hint).
void definitions_ui(const gui::Frame& frame, panels::PanelState& state,
                    const quillon_defs::database::DefDatabase* database);
/// The Entities window.
void entities_ui(const gui::Frame& frame, panels::PanelState& state, const quillon_ecs::World& world);
/// The Resources window.
void resources_ui(const gui::Frame& frame, panels::PanelState& state, const quillon_ecs::World& world);
/// The two-column grid of an entry's fields with their editors; edits become `set` lines.
void field_grid_ui(const gui::Frame& frame, panels::PanelState& state, std::string_view target, std::string_view type,
                   const std::vector<inspect::InspectField>& fields);
/// The Profiler window.
void profiler_window(const gui::Frame& frame, panels::PanelState& state, const quillon_ecs::World& world);
/// The Console window.
void console_window(const gui::Frame& frame, console_ui::ConsoleUiState& state, const console::DevConsole& console);

}  // namespace quillon_debug::overlay
