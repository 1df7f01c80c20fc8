/*
 * Opens popups and toasts from loaded window definitions and picks the open window that a
 * dismissal closes. A popup is an open window with a stored position, and that position also makes
 * it dismissable without close_on_escape. Toasts go into a list of their own, each with its own
 * copy of the definition.
 */
#include "quillon_ui/system/popups.hpp"

#include "quillon_ui/system/input/hit.hpp"
#include "quillon_ui/system/windows.hpp"
#include "system/instancing.hpp"

#include <quillon_base/panic.hpp>

#include <fmt/format.h>

namespace quillon_ui::system {

bool open_popup(UiSystem& ui, float x, float y) {
    if (!open_window(ui, POPUP_WINDOW)) return false;
    // Opening or raising drops a stored position, so it is stored afterwards.
    ui.popup_positions[std::string(POPUP_WINDOW)] = {x / ui.pixels_per_unit, y / ui.pixels_per_unit};
    return true;
}

bool push_toast(UiSystem& ui, std::string_view prefix) {
    const auto entry = ui.window_defs.find(TOAST_WINDOW);
    if (entry == ui.window_defs.end()) return false;
    // The prefix rewrites paths inside the definition, so each toast works on a copy and the
    // loaded one stays as it is for the next.
    def::UiWindowDef copy = entry->second.def;
    if (!prefix.empty()) {
        substitute_item_index(
            copy.root, [prefix](std::string& path) { rewrite_toast_path(path, prefix); }, false, std::nullopt);
    }
    // The counter goes up with each toast and not with the list's length, so names stay distinct
    // after older toasts are removed.
    const std::uint64_t sequence = ui.toast_counter++;
    ui.toasts.push_back(Toast{.definition = std::string(TOAST_WINDOW),
                              .instance = fmt::format("{}#{}", TOAST_WINDOW, sequence),
                              .def = std::move(copy),
                              .sequence = sequence,
                              .lifetime = TOAST_LIFETIME});
    // New toasts are added at the back, so the surplus taken from the front is the oldest.
    if (ui.toasts.size() > MAX_TOASTS) ui.toasts.erase(ui.toasts.begin(), ui.toasts.end() - MAX_TOASTS);
    return true;
}

bool window_root_visible(const WindowMap& defs, std::string_view name, const model::UiModel& model) {
    const auto entry = defs.find(name);
    if (entry == defs.end()) quillon::panic("window '{}' is open without a loaded definition", name);
    return input::window_root_shown(model, entry->second.def);
}

std::optional<std::string> node_visible_path(const def::NodeDef& node) { return node.visible(); }

std::optional<std::size_t> top_dismissable_window(const UiSystem& ui, const model::UiModel& model) {
    const std::vector<std::string>& open = ui.open_windows;
    // The topmost modal window that is shown becomes the lowest one that may be dismissed. With a,
    // modal b and c open in that order, bottom is 1: c is tried first, then b, and a is out of
    // reach.
    std::size_t bottom = 0;
    for (std::size_t i = open.size(); i-- > 0;) {
        const def::UiWindowDef* def = nullptr;
        if (const auto entry = ui.window_defs.find(open[i]); entry != ui.window_defs.end()) def = &entry->second.def;
        if (def != nullptr && def->modal && input::window_root_shown(model, *def)) {
            bottom = i;
            break;
        }
    }
    for (std::size_t i = open.size(); i-- > bottom;) {
        const auto entry = ui.window_defs.find(open[i]);
        if (entry == ui.window_defs.end()) continue;
        const def::UiWindowDef& def = entry->second.def;
        // Decorative and hidden windows are passed over, so the dismissal goes to the next one
        // below.
        if (def.decorative || !input::window_root_shown(model, def)) continue;
        if (ui.popup_positions.contains(open[i]) || def.close_on_escape) return i;
    }
    return std::nullopt;
}

std::optional<std::string> dismiss_top_window(UiSystem& ui, const model::UiModel& model) {
    const std::optional<std::size_t> top = top_dismissable_window(ui, model);
    if (!top) return std::nullopt;
    // Copied before closing, because the name is returned after its entry in the list may be gone.
    std::string name = ui.open_windows[*top];
    close_window(ui, name);
    return name;
}

}  // namespace quillon_ui::system
