#pragma once
// Themes and styles: resolving theme inheritance, checking breakpoints and gradients,
// flattening every style along its parent chain, the one merge rule of styles
// (`apply_style`), and the merge of a node's styles from its kind, its own style, its
// state variants and the active breakpoints (`merge_node_style`).
//
//     auto themes = resolve_themes(theme_defs);            // or the phase's one error text
//     StyleDef merged = merge_node_style(window.styles, "button", "ok", {"disabled"}, {"narrow"});
//
// Inheritance and parent chains are walked iteratively with explicit cycle checks, so no
// chain, however long, deepens the stack.

#include "quillon_ui/def/theme.hpp"

#include <quillon_base/expected.hpp>

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace quillon_ui::theme {

using def::BreakpointMap;
using def::StyleDef;
using def::StyleMap;
using def::UiThemeDef;

/// Theme definitions by definition key.
using ThemeDefMap = std::map<std::string, UiThemeDef, std::less<>>;

/// A theme after inheritance, with every style flattened.
struct ResolvedTheme {
    /// The definition after inheritance: no `extends`, breakpoints and styles merged along
    /// the chain (styles as merged, not flattened).
    UiThemeDef theme{};
    /// Every style flattened: no parent, the chain's reset lists root first, the chain's
    /// properties applied root first.
    StyleMap styles{};
    /// A copy of the merged breakpoints.
    BreakpointMap breakpoints{};
    friend bool operator==(const ResolvedTheme&, const ResolvedTheme&) = default;
};

/// Resolved themes by name.
using ResolvedThemeMap = std::map<std::string, ResolvedTheme, std::less<>>;

/// Merges `source` onto `target`: each name of the source's `reset` that is a property
/// makes that property of the target unset (other names are skipped); the source's reset
/// names are appended to the target's; every property the source sets replaces the
/// target's. The target's `parent` is never touched.
void apply_style(StyleDef& target, const StyleDef& source);

/// The theme `name` (which must be a key of `defs`) after inheritance: the parent chain is
/// resolved from its root down, each theme's styles merged over the inherited ones of the
/// same name (keeping the inherited `parent` unless the style sets its own) and its
/// breakpoints replacing inherited ones. Resolved themes are kept in `cache`; `visiting`
/// holds the names being resolved. Fails with "theme {}: theme inheritance cycle" (the name
/// that closed the cycle) or "theme {}: extends unknown theme '{}'".
quillon::Expected<UiThemeDef, std::string> resolve_theme_inheritance(
    std::string_view name, const ThemeDefMap& defs, std::set<std::string, std::less<>>& visiting,
    std::map<std::string, UiThemeDef, std::less<>>& cache);

/// The theme phase of a load: every theme in name order resolved, its breakpoints and
/// layered gradients checked and its styles flattened. The first failure is the only
/// result (every message begins "theme " and the theme's name).
quillon::Expected<ResolvedThemeMap, std::string> resolve_themes(const ThemeDefMap& defs);

/// Clears `buffer` and writes "a:b", or "a:b:c" when `c` is given.
void style_state_name(std::string& buffer, std::string_view a, std::string_view b,
                      std::optional<std::string_view> c = std::nullopt);

/// The merged style of one node: onto an empty style, in this order, every style of
/// `styles` found under the base name; the node style; for each non-empty variant V, base:V
/// and node:V; for each breakpoint B, base:B, then base:V:B for each non-empty V, then the
/// same with the node style. Missing names are skipped. Names are composed in a buffer of
/// the calling thread, so the lookups allocate nothing once it has grown. The computed
/// style of layout is `compute_style` of the result.
StyleDef merge_node_style(const StyleMap& styles, std::string_view base, std::optional<std::string_view> node_style,
                          std::span<const std::string_view> variants, std::span<const std::string_view> breakpoints);

/// The same, merging into `out` (which is cleared first), for callers that keep one.
void merge_node_style_into(StyleDef& out, const StyleMap& styles, std::string_view base,
                           std::optional<std::string_view> node_style, std::span<const std::string_view> variants,
                           std::span<const std::string_view> breakpoints);

/// The largest number of layers, and of stops per layer, of a layered gradient.
inline constexpr std::size_t MAX_GRADIENT_LAYERS = 4;
inline constexpr std::size_t MAX_GRADIENT_STOPS = 8;

}  // namespace quillon_ui::theme
