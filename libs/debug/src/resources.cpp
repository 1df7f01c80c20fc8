/*
 * Keeps the last hot-reload result and answers from the world's resources whether debug tools may
 * run and whether a debug window is showing.
 */
#include "quillon_debug/resources.hpp"

#include "quillon_debug/console.hpp"

#include <quillon_ecs/world.hpp>

#include <utility>

namespace quillon_debug {

void HotReloadStatus::record_success(std::string summary) {
    ++reload_count;
    last_summary = std::move(summary);
    last_error.reset();
}

// The count and the last summary stay, so a failure shows beside the last good reload.
void HotReloadStatus::record_failure(std::string error) { last_error = std::move(error); }

bool debug_tools_allowed(bool debug_switch, const quillon_ecs::World& world) {
    if (!debug_switch) return false;
    const DebugAccess* access = world.get_resource<DebugAccess>();
    // Without the resource the switch alone decides; with it, both must be true.
    return access == nullptr || access->allowed;
}

bool debug_overlay_active(const quillon_ecs::World& world) {
    if (const DebugSettings* settings = world.get_resource<DebugSettings>(); settings && settings->inspector_visible) {
        return true;
    }
    const auto* console = world.get_resource<console::DevConsole>();
    return console != nullptr && console->is_open();
}

}  // namespace quillon_debug
