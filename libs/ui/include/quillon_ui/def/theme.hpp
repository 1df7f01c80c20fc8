#pragma once
// The theme definition component "UiThemeDef": named styles and named widths
// (breakpoints), optionally built on another theme. Written, the record name optional,
//
//     UiThemeDef(extends: Some("core:base"), breakpoints: {"compact": 480.0, "wide": 1280},
//                styles: {"panel": StyleDef(radius: Some(6.0)), "title": (font_size: Some(24.0))})
//
// `styles` is required. Map keys are quoted strings; a repeated key replaces the earlier
// entry. Both maps iterate in byte order of the names.

#include "quillon_ui/def/style.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quillon_ui::def {

/// Styles by name.
using StyleMap = std::map<std::string, StyleDef, std::less<>>;
/// Breakpoint widths by name.
using BreakpointMap = std::map<std::string, float, std::less<>>;

struct UiThemeDef {
    static constexpr std::string_view type_path = "quillon_ui::def::UiThemeDef";

    /// The definition key of the theme this one builds on.
    std::optional<std::string> extends{};
    BreakpointMap breakpoints{};
    StyleMap styles{};

    friend bool operator==(const UiThemeDef&, const UiThemeDef&) = default;
};

}  // namespace quillon_ui::def
