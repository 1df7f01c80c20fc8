/*
 * Builds the UI system from the definition database, or returns the faults it found joined into
 * one text. Components are collected before any window is examined, so windows may refer to
 * themes, templates and other windows whatever the order of the definitions. Each window is then
 * expanded and validated, and its faults join one shared message list instead of ending the load.
 * Only when that list is empty does the system receive its themes, open windows and first focus
 * request.
 */
#include "quillon_ui/theme/load.hpp"

#include "templates.hpp"

#include <quillon_render/assets.hpp>

#include <fmt/format.h>

#include <cmath>

namespace quillon_ui::theme {
namespace {

using def::Dim;
using def::UiTemplateDef;
using def::UiWindowDef;

// One window of the load, with its definition key.
struct CollectedWindow {
    std::string name;
    UiWindowDef def;
    /// The definition it was read from, for the place of its faults.
    const quillon_defs::database::DefRecord* record = nullptr;
};

// Only pixel sizes and fractions are checked; other kinds pass. Zero is accepted for both, and a
// fraction may be exactly 1.0, while NaN fails the finite test.
void check_dim(const Dim& dim, std::string_view name, std::vector<std::string>& messages) {
    if (const auto* px = std::get_if<Dim::Px>(&dim.value)) {
        if (!std::isfinite(px->value) || px->value < 0.0f) {
            messages.push_back(fmt::format("{} needs a non-negative finite size", name));
        }
    } else if (const auto* fraction = std::get_if<Dim::Fraction>(&dim.value)) {
        if (!(std::isfinite(fraction->value) && fraction->value >= 0.0f && fraction->value <= 1.0f)) {
            messages.push_back(fmt::format("{} fraction must be in 0.0..=1.0", name));
        }
    }
}

// The component `name` of `record` built as a T; its diagnostic joins `messages`.
template <typename T>
std::optional<T> collect(const quillon_defs::database::DefDatabase& database,
                         const quillon_defs::database::DefRecord& record, std::string_view name,
                         std::vector<std::string>& messages) {
    // A record without the component is no fault and adds no message. The caller gets the same
    // empty result when building fails, but then the diagnostic in `messages` makes the whole load
    // fail at the end.
    if (!record.components.contains(name)) return std::nullopt;
    auto built = quillon_defs::database::resolve_def_component<T>(database, record.def_id, name);
    if (!built) {
        messages.push_back(built.error().to_string());
        return std::nullopt;
    }
    return std::move(built).value();
}

std::string joined(const std::vector<std::string>& messages) {
    std::string text;
    for (const std::string& message : messages) {
        if (!text.empty()) text.push_back('\n');
        text.append(message);
    }
    return text;
}

}  // namespace

// Each fault adds its own message, so several can come from one window; an empty result means the
// sizes passed.
std::vector<std::string> check_window_size(const UiWindowDef& window) {
    std::vector<std::string> messages;
    if (window.width && !window.extent.width.is_auto())
        messages.emplace_back("width and extent.width cannot be combined");
    check_dim(window.extent.width, "extent.width", messages);
    check_dim(window.extent.height, "extent.height", messages);
    check_dim(window.min_extent.width, "min_extent.width", messages);
    check_dim(window.min_extent.height, "min_extent.height", messages);
    check_dim(window.max_extent.width, "max_extent.width", messages);
    check_dim(window.max_extent.height, "max_extent.height", messages);
    return messages;
}

quillon::Expected<system::UiSystem, std::string> load_ui_defs(const quillon_defs::database::DefDatabase& database,
                                                              std::string_view default_font_family,
                                                              const TextureLookup& textures) {
    std::vector<std::string> messages;

    // 1. Collect the components of every definition that is not abstract, in id order.
    ThemeDefMap theme_defs;
    templates::TemplateTable template_table;
    std::vector<CollectedWindow> windows;
    for (const quillon_defs::database::DefRecord& record : database.defs) {
        if (record.abstract) continue;
        if (auto theme = collect<UiThemeDef>(database, record, "UiThemeDef", messages)) {
            theme_defs.emplace(record.id, std::move(*theme));
        }
        if (auto definition = collect<UiTemplateDef>(database, record, "UiTemplateDef", messages)) {
            template_table.emplace(record.id, std::move(*definition));
        }
        if (auto window = collect<UiWindowDef>(database, record, "UiWindowDef", messages)) {
            // The pointer refers to the record inside `database.defs`, not to a copy, so it stays
            // valid while `windows` grows.
            windows.push_back({record.id, std::move(*window), &record});
        }
    }

    // 2. Themes: at most one message; on failure no theme is available to any window.
    ResolvedThemeMap themes;
    if (auto resolved = resolve_themes(theme_defs))
        themes = std::move(resolved).value();
    else
        messages.push_back(std::move(resolved).error());

    // 3. The names that links and actions may refer to.
    system::TextSet window_names;
    // Filled before the first window is validated, so a link may name a window that is defined
    // later.
    for (const CollectedWindow& window : windows) window_names.insert(window.name);

    // 4. Each window, in definition order.
    system::UiSystem ui;
    for (CollectedWindow& window : windows) {
        // After a theme failure the map is empty, so each window ends up in this branch and its
        // tree and sizes are not checked in that run.
        const auto theme = themes.find(window.def.theme);
        if (theme == themes.end()) {
            // Named at its place, as the reader's own errors are.
            messages.push_back(
                window.record
                    ->diagnostic_at("UiWindowDef", "theme",
                                    fmt::format("window {}: unknown theme '{}'", window.name, window.def.theme))
                    .to_string());
            continue;
        }
        // The expansion works on a copy because it overwrites failed uses with empty panels. The
        // four-argument call also gives each window its own node budget.
        def::NodeDef expanded = window.def.root;
        std::vector<std::string> stack;
        std::vector<std::string> expansion;
        templates::expand_templates(expanded, template_table, stack, expansion);
        for (const std::string& message : expansion) {
            messages.push_back(
                window.record->diagnostic_at("UiWindowDef", "root", fmt::format("window {}: {}", window.name, message))
                    .to_string());
        }
        // On failure the original root stays and is what the checks below see; the load is already
        // bound to fail through the messages just added.
        if (expansion.empty()) window.def.root = std::move(expanded);
        for (const std::string& message : check_window_size(window.def)) {
            messages.push_back(
                window.record->diagnostic_at("UiWindowDef", "", fmt::format("window {}: {}", window.name, message))
                    .to_string());
        }
        system::TextSet ids;
        // Marks where this window's tree and icon messages begin. The loop below rewrites only
        // those from here on, because the earlier ones already carry their place and would
        // otherwise be wrapped twice.
        const std::size_t before_tree = messages.size();
        validate_window_tree(window.name, window.def.root, theme->second, window_names, ids, false, messages);
        validate_window_icons(window.name, window.def.root, textures, messages);
        // A fault of the tree is placed at the window's root, as the reader's own errors are.
        for (std::size_t i = before_tree; i < messages.size(); ++i) {
            messages[i] = window.record->diagnostic_at("UiWindowDef", "root", std::move(messages[i])).to_string();
        }
        const ResolvedTheme& resolved = theme->second;
        // Must follow the checks, since it moves the definition out of `window`. The theme's
        // styles and breakpoints are copied, so the entry does not depend on `themes`, which is
        // moved later.
        ui.window_defs.insert_or_assign(
            window.name, system::UiWindowEntry{std::move(window.def), resolved.styles, resolved.breakpoints,
                                               resolved.styles, resolved.breakpoints});
    }
    // One fault in any definition refuses the whole load; the entries gathered in `ui` are dropped
    // with it.
    if (!messages.empty()) return quillon::unexpected(joined(messages));

    // 5. The system.
    for (const auto& [name, entry] : ui.window_defs) ui.window_names.insert(name);
    ui.themes = std::move(themes);
    ui.default_font_family = std::string(default_font_family);
    for (const auto& [name, entry] : ui.window_defs) {
        if (!entry.def.open) continue;
        ui.open_windows.push_back(name);
        // Each open window with a focus node overwrites the request, so the last one visited wins.
        // `open_window` does the opposite and keeps a request that is already pending.
        if (entry.def.focus) {
            ui.focus_request = name + "/" + *entry.def.focus;
            ui.focus_request_soft = false;
        }
    }
    return ui;
}

bool RenderAssetTextures::has_texture(std::string_view name) const { return assets_.texture_handle(name).has_value(); }

quillon::Expected<system::UiSystem, std::string> load_ui_defs(const quillon_defs::database::DefDatabase& database,
                                                              std::string_view default_font_family,
                                                              const quillon_render::assets::RenderAssets& assets) {
    // The temporary adapter lives until the call returns, which covers the whole load.
    return load_ui_defs(database, default_font_family, RenderAssetTextures(assets));
}

}  // namespace quillon_ui::theme
