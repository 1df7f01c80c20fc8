/*
 * Turns theme definitions into flat style tables and composes the style of a single node from
 * them. Loading merges each theme over the one it extends, checks the merged breakpoints and
 * gradients, and flattens style parents last, so a style may name a parent that only an extended
 * theme declares. The first fault ends the load with one message. Inheritance, flattening and node
 * lookup share one merge step, in which the style applied later wins property by property, so the
 * order of application decides the result.
 */
#include "quillon_ui/theme.hpp"

#include <fmt/format.h>

#include <cmath>
#include <vector>

namespace quillon_ui::theme {
namespace {

using def::GradientDefRepr;

// The checks of one style's layered gradient: the message, or nothing.
std::optional<std::string> check_gradient(const GradientDefRepr& gradient) {
    // Gradients held in another form than layers pass without a check.
    const auto* layers = std::get_if<GradientDefRepr::Layers>(&gradient.value);
    if (layers == nullptr) return std::nullopt;
    if (layers->empty() || layers->size() > MAX_GRADIENT_LAYERS) {
        return fmt::format("gradient needs 1..={} layers", MAX_GRADIENT_LAYERS);
    }
    for (const def::GradientLayerDef& layer : *layers) {
        if (layer.stops.size() < 2 || layer.stops.size() > MAX_GRADIENT_STOPS) {
            return fmt::format("gradient layer needs 2..={} stops", MAX_GRADIENT_STOPS);
        }
        for (const def::GradientStop& stop : layer.stops) {
            // The bounds are inclusive, and `isfinite` rejects NaN as well as the infinities.
            bool finite = std::isfinite(stop.position) && stop.position >= 0.0f && stop.position <= 1.0f;
            for (const float channel : stop.color) finite = finite && std::isfinite(channel);
            if (!finite) return std::string("gradient stops need finite colors and positions in 0.0..=1.0");
        }
        for (std::size_t i = 1; i < layer.stops.size(); ++i) {
            // Equal neighbours pass: positions 0.0, 0.5, 0.5, 1.0 are sorted, while 0.5, 0.4 is
            // refused.
            if (layer.stops[i].position < layer.stops[i - 1].position) {
                return std::string("gradient stop positions must be sorted");
            }
        }
    }
    return std::nullopt;
}

// Flattens every style of one resolved theme. A style's flattening is its parent's
// flattening with the style applied, so each is computed once; the chain walk stops at an
// ancestor already flattened (whose own chain passed every check).
quillon::Expected<StyleMap, std::string> flatten_styles(std::string_view theme_name, const StyleMap& styles) {
    StyleMap flat;
    std::vector<std::string_view> chain;
    std::set<std::string_view> in_chain;
    for (const auto& [name, style] : styles) {
        // Already stored as an ancestor of a style handled earlier.
        if (flat.contains(name)) continue;
        chain.assign(1, name);
        in_chain = {name};
        const StyleDef* base = nullptr;
        while (true) {
            const std::string_view last = chain.back();
            // The starting style is known not to be in `flat`, so the lookup begins with its first
            // ancestor.
            if (chain.size() > 1) {
                if (const auto done = flat.find(last); done != flat.end()) {
                    base = &done->second;
                    // The ancestor's flattening becomes the base, so the ancestor must leave the
                    // chain or it would be applied a second time.
                    chain.pop_back();
                    break;
                }
            }
            // The lookup cannot fail, because each name in the chain is a key of `styles`.
            const std::optional<std::string>& parent = styles.find(last)->second.parent;
            if (!parent) break;
            const auto parent_style = styles.find(*parent);
            if (parent_style == styles.end()) {
                return quillon::unexpected(
                    fmt::format("theme {}: style '{}' has unknown parent '{}'", theme_name, last, *parent));
            }
            // Without this test a cycle such as a, b, a would keep the walk running for ever,
            // since none of its members reaches `flat`.
            if (in_chain.contains(*parent)) {
                return quillon::unexpected(
                    fmt::format("theme {}: style '{}' has a parent cycle through '{}'", theme_name, name, *parent));
            }
            chain.push_back(parent_style->first);
            in_chain.insert(parent_style->first);
        }
        // Reset names are checked for the whole chain before any style is applied, so
        // `clear_style_property` is not handed an unknown name from here.
        for (const std::string_view member : chain) {
            for (const std::string& reset : styles.find(member)->second.reset) {
                if (!def::is_style_property(reset)) {
                    return quillon::unexpected(
                        fmt::format("theme {}: style '{}' resets unknown field '{}'", theme_name, member, reset));
                }
            }
        }
        StyleDef result = base != nullptr ? *base : StyleDef{};
        // Goes from the oldest ancestor down and stores the result after each step. For c with
        // parent b and b with parent a, the chain c, b, a is applied as a, b, c, and three merges
        // give all three flattenings.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            apply_style(result, styles.find(*it)->second);
            flat.emplace(std::string(*it), result);
        }
    }
    return flat;
}

}  // namespace

// Resets come before the copied values, so a style that resets and sets the same property ends
// with its own value. The reset names are also appended to `target`, because a style merged across
// themes is later applied over its parent style and must still clear the parent's values there.
void apply_style(StyleDef& target, const StyleDef& source) {
    for (const std::string& name : source.reset) def::clear_style_property(target, name);
    target.reset.insert(target.reset.end(), source.reset.begin(), source.reset.end());
    def::for_each_style_property([&](std::string_view, auto member) {
        if ((source.*member).has_value()) target.*member = source.*member;
    });
}

quillon::Expected<UiThemeDef, std::string> resolve_theme_inheritance(
    std::string_view name, const ThemeDefMap& defs, std::set<std::string, std::less<>>& visiting,
    std::map<std::string, UiThemeDef, std::less<>>& cache) {
    // Walk up the chain to a cached theme or a root, then resolve back down.
    std::vector<const std::pair<const std::string, UiThemeDef>*> chain;
    UiThemeDef resolved;
    std::string_view current = name;
    while (true) {
        // The cache is asked first: a theme found there is complete, so the walk up can stop and
        // the merge starts from its result.
        if (const auto cached = cache.find(current); cached != cache.end()) {
            resolved = cached->second;
            break;
        }
        if (!visiting.insert(std::string(current)).second) {
            return quillon::unexpected(fmt::format("theme {}: theme inheritance cycle", current));
        }
        // Dereferenced without a test: `name` must be a key of `defs`, and the names that follow
        // are checked below before they become `current`.
        const auto entry = defs.find(current);
        chain.push_back(&*entry);
        const std::optional<std::string>& extends = entry->second.extends;
        if (!extends) break;
        if (!defs.contains(*extends)) {
            return quillon::unexpected(fmt::format("theme {}: extends unknown theme '{}'", current, *extends));
        }
        current = *extends;
    }
    // From the root theme down, caching each intermediate result, so a base extended by several
    // themes is merged only once.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const auto& [theme_name, theme] = **it;
        for (const auto& [style_name, style] : theme.styles) {
            StyleDef& existing = resolved.styles[style_name];
            // The parent is settled before the merge and stored after it: a style that names no
            // parent keeps the one from the extended theme.
            std::optional<std::string> parent = style.parent ? style.parent : existing.parent;
            apply_style(existing, style);
            existing.parent = std::move(parent);
        }
        for (const auto& [breakpoint, width] : theme.breakpoints)
            resolved.breakpoints.insert_or_assign(breakpoint, width);
        resolved.extends.reset();
        visiting.erase(visiting.find(theme_name));
        cache.insert_or_assign(theme_name, resolved);
    }
    return resolved;
}

quillon::Expected<ResolvedThemeMap, std::string> resolve_themes(const ThemeDefMap& defs) {
    std::map<std::string, UiThemeDef, std::less<>> cache;
    ResolvedThemeMap themes;
    for (const auto& [name, unused] : defs) {
        // Empty for each theme, while `cache` is shared by the whole loop.
        std::set<std::string, std::less<>> visiting;
        auto theme = resolve_theme_inheritance(name, defs, visiting, cache);
        if (!theme) return quillon::unexpected(std::move(theme).error());
        for (const auto& [breakpoint, width] : theme->breakpoints) {
            if (breakpoint.empty() || !(std::isfinite(width) && width > 0.0f)) {
                return quillon::unexpected(
                    fmt::format("theme {}: breakpoint '{}' must name a positive finite width", name, breakpoint));
            }
        }
        // Runs on the merged theme, so a faulty gradient inherited from another theme is reported
        // under the theme being resolved.
        for (const auto& [style_name, style] : theme->styles) {
            if (!style.gradient) continue;
            if (auto message = check_gradient(*style.gradient)) {
                return quillon::unexpected(fmt::format("theme {}: style '{}': {}", name, style_name, *message));
            }
        }
        auto styles = flatten_styles(name, theme->styles);
        if (!styles) return quillon::unexpected(std::move(styles).error());
        ResolvedTheme resolved{std::move(theme).value(), std::move(styles).value(), {}};
        // Read from `resolved.theme`, since `theme` was moved from in the line above.
        resolved.breakpoints = resolved.theme.breakpoints;
        themes.emplace(name, std::move(resolved));
    }
    return themes;
}

// The arguments must not view `buffer`, which is cleared before they are read. The parts "button",
// "hover" and "wide" give "button:hover:wide".
void style_state_name(std::string& buffer, std::string_view a, std::string_view b, std::optional<std::string_view> c) {
    buffer.clear();
    buffer.append(a);
    buffer.push_back(':');
    buffer.append(b);
    if (c) {
        buffer.push_back(':');
        buffer.append(*c);
    }
}

// Later merges win, and names without a style are skipped. For base "button", node style
// "primary", variant "hover" and breakpoint "narrow" the order is button, primary, button:hover,
// primary:hover, button:narrow, button:hover:narrow, primary:narrow, primary:hover:narrow.
void merge_node_style_into(StyleDef& out, const StyleMap& styles, std::string_view base,
                           std::optional<std::string_view> node_style, std::span<const std::string_view> variants,
                           std::span<const std::string_view> breakpoints) {
    // Kept between calls so that composing names can reuse its storage; each thread has its own.
    thread_local std::string name;
    out = StyleDef{};
    const auto merge = [&](std::string_view style_name) {
        if (const auto found = styles.find(style_name); found != styles.end()) apply_style(out, found->second);
    };
    const auto merge_composed = [&](std::string_view a, std::string_view b, std::optional<std::string_view> c) {
        style_state_name(name, a, b, c);
        merge(name);
    };
    merge(base);
    if (node_style) merge(*node_style);
    for (const std::string_view variant : variants) {
        if (variant.empty()) continue;
        merge_composed(base, variant, std::nullopt);
        if (node_style) merge_composed(*node_style, variant, std::nullopt);
    }
    // Breakpoints apply in the order given, so with the widest-first list of `active_breakpoints`
    // the narrowest one that matches has the last word.
    for (const std::string_view breakpoint : breakpoints) {
        for (const std::optional<std::string_view> owner : {std::optional<std::string_view>(base), node_style}) {
            if (!owner) continue;
            merge_composed(*owner, breakpoint, std::nullopt);
            for (const std::string_view variant : variants) {
                if (!variant.empty()) merge_composed(*owner, variant, breakpoint);
            }
        }
    }
}

StyleDef merge_node_style(const StyleMap& styles, std::string_view base, std::optional<std::string_view> node_style,
                          std::span<const std::string_view> variants, std::span<const std::string_view> breakpoints) {
    StyleDef out;
    merge_node_style_into(out, styles, base, node_style, variants, breakpoints);
    return out;
}

}  // namespace quillon_ui::theme
