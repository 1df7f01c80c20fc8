/*
 * Keeps the list of open windows and the state stored per window in step with each other. The list
 * is ordered: opening or raising a window moves its name to the back, and removing the name first
 * keeps it there once. Closing clears the list entry together with the clock, popup position,
 * visited links and any drag of that window.
 */
#include "quillon_ui/system/windows.hpp"

#include <algorithm>

namespace quillon_ui::system {
namespace {

void remove_all(std::vector<std::string>& names, std::string_view name) {
    names.erase(std::remove(names.begin(), names.end(), name), names.end());
}

template <typename Map>
void erase_key(Map& map, std::string_view key) {
    if (const auto found = map.find(key); found != map.end()) map.erase(found);
}

}  // namespace

bool open_window(UiSystem& system, std::string_view name) {
    const auto entry = system.window_defs.find(name);
    if (entry == system.window_defs.end()) return false;
    // This test must come before `raise_window`, which puts the name in the list; a window that is
    // already open keeps its running clock.
    if (!is_window_open(system.open_windows, name)) system.open_clocks.insert_or_assign(std::string(name), 0.0f);
    raise_window(system, name);
    erase_key(system.popup_positions, name);
    // A focus request that is still pending wins over the window's own focus node.
    if (!system.focus_request && entry->second.def.focus) {
        system.focus_request = std::string(name) + "/" + *entry->second.def.focus;
        system.focus_request_soft = false;
    }
    return true;
}

// `name` must not view a string inside `open_windows`, since the removal would invalidate it
// before the append reads it.
void raise_window(UiSystem& system, std::string_view name) {
    remove_all(system.open_windows, name);
    system.open_windows.emplace_back(name);
}

bool is_window_open(std::span<const std::string> open_windows, std::string_view name) {
    return std::find(open_windows.begin(), open_windows.end(), name) != open_windows.end();
}

void close_window(UiSystem& system, std::string_view name) {
    remove_all(system.open_windows, name);
    erase_key(system.open_clocks, name);
    erase_key(system.popup_positions, name);
    erase_key(system.visited_links, name);
    if (system.window_drag && system.window_drag->window == name) system.window_drag.reset();
}

void toggle_window(UiSystem& system, std::string_view name) {
    if (is_window_open(system.open_windows, name))
        close_window(system, name);
    else
        open_window(system, name);
}

void set_node_text(UiSystem& system, std::string_view window, std::string_view node_id, std::string_view text) {
    std::string key;
    key.reserve(window.size() + 1 + node_id.size());
    key.append(window).append("/").append(node_id);
    system.node_texts.insert_or_assign(std::move(key), std::string(text));
}

}  // namespace quillon_ui::system
