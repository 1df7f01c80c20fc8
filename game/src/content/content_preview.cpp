/*
 * Computes a small preview from the loaded defs: resolved stats, a decay value and one weighted
 * draw. build_content_preview starts at the demo def, follows phenotype genes to their traits to
 * collect modifiers, evaluates the need's formula and then samples the pool. The helpers depend on
 * the factories having resolved the references beforehand. The first problem comes back as a
 * Diagnostic, and content_preview_line formats a finished preview as text.
 */
#include "quillon_demo/content_preview.hpp"

#include "quillon_demo/content_defs.hpp"

#include <quillon_base/panic.hpp>
#include <quillon_defs/data.hpp>
#include <quillon_defs/data_resolution.hpp>
#include <quillon_defs/evaluation.hpp>

#include <fmt/format.h>

#include <charconv>
#include <set>

namespace quillon_demo::content {

using quillon_defs::DefId;
using quillon_defs::FieldError;
using quillon_defs::database::DefDatabase;
using quillon_defs::diagnostic::Diagnostic;
using quillon_defs::diagnostic::SourceLocation;
using quillon_defs::stats::ModifierSources;
using quillon_defs::stats::StatModifier;

namespace {

constexpr std::string_view DEMO_KEY = "core:content_demo";
constexpr std::string_view REST_KEY = "core:rest";
constexpr std::string_view DEMO_COMPONENT = "ContentDemoDef";

// The id a built component's reference resolved to (the factories resolve every one).
DefId resolved(const quillon_defs::DefRef& ref) {
    // An unresolved reference here is a broken invariant, not bad mod data, so it panics instead
    // of returning an error.
    if (!ref.resolved) quillon::panic("content reference resolved by its factory");
    return *ref.resolved;
}

// The preview's own checks of one gene's modifiers: each validated, ids unique within the
// trait, none excluding itself.
quillon::Expected<void, FieldError> check_modifiers(std::string_view source,
                                                    const std::vector<StatModifier>& modifiers) {
    if (source.empty()) return quillon::unexpected(FieldError("source", "modifier source is empty"));
    // Holds views into the modifiers' own ids, which is valid because the vector is const and
    // outlives the set.
    std::set<std::string_view> ids;
    for (std::size_t n = 0; n < modifiers.size(); ++n) {
        const StatModifier& m = modifiers[n];
        if (auto valid = m.validate(); !valid) {
            return quillon::unexpected(
                FieldError(fmt::format("modifiers[{}].{}", n, valid.error().path), valid.error().message));
        }
        // insert reports false in second when the id is already there, so the error names the
        // later of two equal ids: for ids a, b, a it is modifiers[2].id.
        if (!ids.insert(m.id).second) {
            return quillon::unexpected(
                FieldError(fmt::format("modifiers[{}].id", n), "duplicate modifier id within source"));
        }
        for (const auto& excluded : m.excludes) {
            // Source and id must both match. Excluding the same id from another source is allowed.
            if (excluded.source == source && excluded.id == m.id) {
                return quillon::unexpected(
                    FieldError(fmt::format("modifiers[{}].excludes", n), "modifier cannot exclude itself"));
            }
        }
    }
    return {};
}

// A number in its shortest decimal form without an exponent: 4 for 4.0, 0.25.
std::string plain_number(double value) {
    // Fixed notation can be long: the largest double has 309 digits before the point, which fits
    // in 512 bytes. Should to_chars still report an error, fmt's default format is used.
    char buffer[512];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (result.ec != std::errc()) return fmt::format("{}", value);
    return std::string(buffer, result.ptr);
}

}  // namespace

// Takes the world's generator as const and changes neither it nor the database, so it can run
// before a reload is accepted.
quillon::Expected<ContentPreview, Diagnostic> build_content_preview(const DefDatabase& database,
                                                                    const quillon_core::rng::SimulationRng& rng) {
    const auto demo_id = database.find(DEMO_KEY);
    if (!demo_id) {
        // With no demo def there is no record to point at, so the diagnostic gets a made-up
        // location; later errors use at_demo.
        return quillon::unexpected(
            Diagnostic(SourceLocation::synthetic("core", "<demo>"), "missing core:content_demo"));
    }
    auto demo = require_demo_component<ContentDemoDef>(database, *demo_id, DEMO_COMPONENT);
    if (!demo) return quillon::unexpected(std::move(demo).error());
    const auto& demo_record = database.defs[demo_id->index];
    const auto at_demo = [&](std::string_view path, std::string message) {
        return demo_record.diagnostic_at(DEMO_COMPONENT, path, std::move(message));
    };

    auto data = quillon_defs::data::resolve_def_data(database);
    if (!data) return quillon::unexpected(std::move(data).error());

    ModifierSources sources;
    // Each gene names one trait through its effect, and that trait's modifiers are filed under the
    // gene's id. Two genes sharing a trait therefore count as two sources.
    for (const quillon_defs::DefRef& gene_ref : demo->phenotype) {
        auto gene = require_demo_component<GeneDef>(database, resolved(gene_ref), "GeneDef");
        if (!gene) return quillon::unexpected(std::move(gene).error());
        auto trait = require_demo_component<TraitDef>(database, resolved(gene->effect), "TraitDef");
        if (!trait) return quillon::unexpected(std::move(trait).error());
        // Must come before the move below, which empties trait->modifiers. The source passed in is
        // the gene's id, so exclusions are compared with that and not with the trait's id.
        if (auto checked = check_modifiers(gene_ref.id, trait->modifiers); !checked) {
            return quillon::unexpected(at_demo("phenotype", checked.error().to_string()));
        }
        // A gene listed twice in the phenotype replaces its earlier entry, so its modifiers apply
        // once.
        sources.insert_or_assign(gene_ref.id, std::move(trait->modifiers));
    }

    quillon_defs::stats::StatValues base(demo->base.begin(), demo->base.end());
    auto stats = quillon_defs::stats::resolve_stats(sources, base);
    if (!stats) return quillon::unexpected(at_demo("base", stats.error().to_string()));

    const auto rest_id = database.find(REST_KEY);
    if (!rest_id) return quillon::unexpected(at_demo("", "missing core:rest"));
    auto need = require_demo_component<NeedDef>(database, *rest_id, "NeedDef");
    if (!need) return quillon::unexpected(std::move(need).error());
    const quillon_defs::evaluation::Variables variables(demo->variables.begin(), demo->variables.end());
    // The formula is found through the id that the NeedDef factory resolved, and gets its inputs
    // from the demo def's variables.
    auto decay = quillon_defs::evaluation::evaluate_formula(*data, resolved(need->decay), variables);
    if (!decay) return quillon::unexpected(at_demo("variables", decay.error().to_string()));

    // The pool is moved out of demo, so demo->pool must not be read after this line.
    auto picker = quillon_defs::data::WeightedSampler::from_table(std::move(demo->pool));
    if (!picker) return quillon::unexpected(at_demo("pool", picker.error().to_string()));
    // The draw uses a copy so that the simulation's own random sequence does not advance. The same
    // generator state and pool thus give the same preview.
    quillon_core::rng::SimulationRng copy = rng;
    const quillon_defs::DefRef& drawn = picker->pick(copy);

    return ContentPreview{std::move(*stats), drawn.id, *decay};
}

// Gives no line when the stats hold no "speed". With speed 4.0, nothing suppressed and a decay of
// 0.25 the text starts "Content preview: speed=4, suppressed=0, rest_decay=0.25".
std::optional<std::string> content_preview_line(const ContentPreview& preview) {
    const auto speed = preview.stats.values.find("speed");
    if (speed == preview.stats.values.end()) return std::nullopt;
    return fmt::format("Content preview: speed={}, suppressed={}, rest_decay={}, weighted preview={}",
                       plain_number(speed->second), preview.stats.suppressed.size(), plain_number(preview.rest_decay),
                       preview.weighted_preview);
}

}  // namespace quillon_demo::content
