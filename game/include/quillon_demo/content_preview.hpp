#pragma once
// The content preview: proof, each time the definitions load, that the demo's data-driven
// content resolves end to end. From `core:content_demo` it follows each phenotype gene to
// its trait and the trait's modifiers, resolves the stats from the base values, evaluates
// the decay formula of `core:rest` with the content's variables and draws one gene from
// the weighted pool (from a copy of the simulation generator, which does not advance).

#include <quillon_core/rng.hpp>
#include <quillon_defs/database.hpp>
#include <quillon_defs/diagnostic.hpp>
#include <quillon_defs/registry.hpp>
#include <quillon_defs/stats.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace quillon_demo::content {

/// The resolved preview (resource).
struct ContentPreview {
    static constexpr std::string_view type_path = "quillon_demo::content::ContentPreview";
    /// The base stats with every phenotype gene's modifiers applied.
    quillon_defs::stats::StatResolution stats;
    /// The key of the gene drawn from the pool, as the pool's entry writes it.
    std::string weighted_preview;
    /// The decay formula of `core:rest` evaluated with the content's variables.
    double rest_decay = 0.0;
    friend bool operator==(const ContentPreview&, const ContentPreview&) = default;
};

/// Component `name` of definition `id` built as a T, or its diagnostic; a definition
/// without that component fails with "required demo component missing" at the definition.
template <quillon_ecs::HasTypePath T>
quillon::Expected<T, quillon_defs::diagnostic::Diagnostic> require_demo_component(
    const quillon_defs::database::DefDatabase& database, quillon_defs::DefId id, std::string_view name) {
    auto value = quillon_defs::database::resolve_def_component<T>(database, id, name);
    if (!value) return quillon::unexpected(std::move(value).error());
    if (!value->has_value()) {
        return quillon::unexpected(database.defs[id.index].diagnostic_at(name, "", "required demo component missing"));
    }
    return std::move(**value);
}

/// Builds the preview from `database` and a copy of `rng`; the first failure is the one
/// diagnostic (see the demo's README for the table of failures and their places).
quillon::Expected<ContentPreview, quillon_defs::diagnostic::Diagnostic> build_content_preview(
    const quillon_defs::database::DefDatabase& database, const quillon_core::rng::SimulationRng& rng);

/// The start-up log line: "Content preview: speed={}, suppressed={}, rest_decay={}, weighted
/// preview={}", numbers in their shortest decimal form without an exponent (4 for 4.0);
/// nothing when the stats hold no `speed`.
std::optional<std::string> content_preview_line(const ContentPreview& preview);

}  // namespace quillon_demo::content
