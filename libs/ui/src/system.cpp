/*
 * Carries the runtime state of one UI system over to a freshly built one and collects the paths of
 * missing bindings. The migration first settles which windows are open, then filters the remaining
 * state by whether its window is still defined or open. State that is not tied to a window in this
 * way is copied whole.
 */
#include "quillon_ui/system.hpp"

#include "quillon_ui/system/theme_override.hpp"

#include <algorithm>
#include <utility>

namespace quillon_ui::system {

std::vector<std::string> take_missing_bindings(UiSystem& system) {
    TextSet taken;
    // The swap empties the system's set at once, so a path missing again later is reported again.
    // Extracting nodes lets the strings be moved out, which the const elements of a set would not
    // allow.
    taken.swap(system.missing_bindings);
    std::vector<std::string> paths;
    paths.reserve(taken.size());
    while (!taken.empty()) paths.push_back(std::move(taken.extract(taken.begin()).value()));
    return paths;
}

void record_missing_binding(TextSet& missing, std::string_view path) {
    // Looking up first avoids building a string for a path that is already recorded.
    if (!missing.contains(path)) missing.emplace(path);
}

namespace {

// The window part of a "window/node" key.
std::string_view window_of(std::string_view key) { return key.substr(0, key.find('/')); }

// The entries of `from` whose window `keep` accepts.
template <typename Map, typename Keep>
Map kept_entries(const Map& from, Keep keep) {
    Map kept;
    for (const auto& [key, value] : from) {
        if (keep(key)) kept.emplace(key, value);
    }
    return kept;
}

}  // namespace

// Old state wins wherever its window still exists in fresh.window_defs; fresh must have its
// definitions and themes loaded before the call.
void migrate_ui_state(UiSystem& fresh, const UiSystem& old) {
    auto exists = [&](std::string_view window) { return fresh.window_defs.contains(window); };

    std::vector<std::string> open;
    for (const std::string& window : old.open_windows) {
        if (exists(window)) open.push_back(window);
    }
    for (const std::string& window : fresh.open_windows) {
        // Only windows the old system did not define are opened from the fresh list. One that both
        // define but that was closed before stays closed.
        if (!old.window_defs.contains(window)) open.push_back(window);
    }
    std::map<std::string, float, std::less<>> clocks;
    for (const std::string& window : open) {
        // The clock comes from the system that decided the window was open, so a surviving window
        // keeps its time and a new one starts with its own.
        const auto& source = old.window_defs.contains(window) ? old.open_clocks : fresh.open_clocks;
        if (auto clock = source.find(window); clock != source.end()) clocks.emplace(window, clock->second);
    }
    // Refers to open itself, so every use must come before open is moved into fresh below.
    auto is_open = [&](std::string_view window) { return std::find(open.begin(), open.end(), window) != open.end(); };

    fresh.popup_positions = kept_entries(old.popup_positions, exists);
    fresh.visited_links = kept_entries(old.visited_links, exists);
    // Keys here have the form "window/node", so "shop/title" is kept when "shop" exists. A key
    // without a slash counts as a window name.
    fresh.node_texts = kept_entries(old.node_texts, [&](std::string_view key) { return exists(window_of(key)); });
    fresh.window_drag = old.window_drag && is_open(old.window_drag->window) ? old.window_drag : std::nullopt;
    // An old request needs only a defined window. Without one, the fresh request stays if its
    // window is in the merged open list, and is dropped otherwise.
    if (old.focus_request && exists(window_of(*old.focus_request))) {
        fresh.focus_request = old.focus_request;
        fresh.focus_request_soft = old.focus_request_soft;
    } else if (fresh.focus_request && !is_open(window_of(*fresh.focus_request))) {
        fresh.focus_request.reset();
        fresh.focus_request_soft = false;
    }
    fresh.open_windows = std::move(open);
    fresh.open_clocks = std::move(clocks);
    fresh.list_scroll = old.list_scroll;
    fresh.scroll_offsets = old.scroll_offsets;
    fresh.scroll_areas = old.scroll_areas;
    fresh.sort_directions = old.sort_directions;
    fresh.window_geometry = kept_entries(old.window_geometry, exists);
    fresh.toast_counter = old.toast_counter;
    fresh.stick_states = old.stick_states;
    fresh.focused_node = old.focused_node;
    fresh.focus_memory = old.focus_memory;
    fresh.toasts.clear();
    for (const Toast& toast : old.toasts) {
        if (exists(toast.definition)) fresh.toasts.push_back(toast);
    }
    fresh.base_scale = old.base_scale;
    fresh.pixels_per_unit = old.pixels_per_unit;
    // An override whose theme is gone is not carried over.
    if (old.theme_override && fresh.themes.contains(*old.theme_override)) {
        (void)set_theme_override(fresh, *old.theme_override);
    }
}

}  // namespace quillon_ui::system
