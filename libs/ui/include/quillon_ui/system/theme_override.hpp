#pragma once
// The theme override: one loaded theme laid over every window's own theme, so a game can
// switch the whole UI's look (a light and a dark theme) without reloading. Each window keeps
// its loaded styles in `base_styles`; the override rebuilds `styles` and `breakpoints` from
// them with the override theme's flattened styles merged over them (`apply_style`, a style
// the window's theme lacks is added) and its breakpoints replacing those of the same name.
//
//     set_theme_override(ui, "core:ui_theme_light");   // every window in the light look
//     set_theme_override(ui, std::nullopt);            // back to each window's own theme

#include "quillon_ui/system.hpp"

#include <quillon_base/expected.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace quillon_ui::system {

/// Sets the override to the loaded theme `name`, or clears it with none, and rebuilds every
/// loaded window's styles and breakpoints. A name no loaded theme has fails with
/// "unknown theme '{}'" and changes nothing.
quillon::Expected<void, std::string> set_theme_override(UiSystem& ui, std::optional<std::string_view> name);

}  // namespace quillon_ui::system
