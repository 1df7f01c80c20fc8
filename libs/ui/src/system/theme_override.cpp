/*
 * Lays a named theme over the styles and breakpoints of every window definition, or removes it
 * when no name is given.
 */
#include "quillon_ui/system/theme_override.hpp"

#include <fmt/format.h>

namespace quillon_ui::system {

quillon::Expected<void, std::string> set_theme_override(UiSystem& ui, std::optional<std::string_view> name) {
    const theme::ResolvedTheme* over = nullptr;
    if (name) {
        const auto found = ui.themes.find(*name);
        // Returning before the loop leaves the current override in place when the name is unknown.
        if (found == ui.themes.end()) return quillon::unexpected(fmt::format("unknown theme '{}'", *name));
        over = &found->second;
    }
    for (auto& [window, entry] : ui.window_defs) {
        // Starting again from the base values keeps successive overrides from piling up.
        entry.styles = entry.base_styles;
        entry.breakpoints = entry.base_breakpoints;
        if (over == nullptr) continue;
        for (const auto& [style_name, style] : over->styles) {
            const auto [slot, added] = entry.styles.try_emplace(style_name, style);
            // A style the window lacks was just added whole; one it has is merged with the
            // theme's.
            if (!added) theme::apply_style(slot->second, style);
        }
        for (const auto& [breakpoint, width] : over->breakpoints) entry.breakpoints.insert_or_assign(breakpoint, width);
    }
    ui.theme_override = name ? std::optional<std::string>(*name) : std::nullopt;
    ++ui.definitions_revision;
    return {};
}

}  // namespace quillon_ui::system
