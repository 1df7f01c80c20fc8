/*
 * Turns the text of the demo's content components into built values whose references are resolved.
 * Each factory reads its entry as a typed def, resolves the references inside it in place and
 * moves the result into a BuiltComponent. A failure is returned with the field path at which it
 * arose, so nothing half resolved leaves a factory.
 */
#include "quillon_demo/content_defs.hpp"

#include <quillon_defs/expression.hpp>

#include <fmt/format.h>

namespace quillon_defs::registry {

using quillon_demo::content::ContentDemoDef;
using quillon_demo::content::GeneDef;
using quillon_demo::content::NeedDef;
using quillon_demo::content::ThoughtDef;
using quillon_demo::content::TraitDef;

namespace {

// Reads the entry as a T, then resolves one reference of it that must name a def with a U.
template <typename T, typename U>
FactoryResult build_single_ref(const ComponentEntry& entry, const RefContext& context, DefRef T::*member,
                               std::string_view path) {
    // A text that does not read as a T fails here, before any reference is looked at.
    auto value = read_component_text<T>(entry);
    if (!value) return quillon::unexpected(std::move(value).error());
    // The member pointer picks the field and path names it in errors, so the two must be changed
    // together. Resolution writes into value itself, which is why the move into BuiltComponent
    // comes after it.
    if (auto resolved = read_def_ref<U>((*value).*member, context, path); !resolved) {
        return quillon::unexpected(report_ref_error(entry, resolved.error()));
    }
    return BuiltComponent(std::move(*value));
}

// Resolves every reference of `refs` as a U, at "{prefix}[i]{suffix}"; the first failure.
template <typename U, typename Ref, typename Access>
quillon::Expected<void, RefError> resolve_all(std::vector<Ref>& refs, const RefContext& context,
                                              std::string_view prefix, std::string_view suffix, Access access) {
    for (std::size_t i = 0; i < refs.size(); ++i) {
        // The index is part of the path: with prefix "pool.entries", i = 2 and suffix ".value", an
        // error is reported at "pool.entries[2].value".
        if (auto resolved = read_def_ref<U>(access(refs[i]), context, fmt::format("{}[{}]{}", prefix, i, suffix));
            !resolved) {
            return resolved;
        }
    }
    return {};
}

// The access function for lists whose elements are the references themselves. It returns a
// reference, since a copy would take the resolved id and leave the list element unresolved.
DefRef& itself(DefRef& ref) { return ref; }

}  // namespace

FactoryResult DefFactory<NeedDef>::build(const ComponentEntry& entry, const RefContext& context) {
    return build_single_ref<NeedDef, quillon_defs::expression::FormulaDef>(entry, context, &NeedDef::decay, "decay");
}

FactoryResult DefFactory<ThoughtDef>::build(const ComponentEntry& entry, const RefContext& context) {
    return build_single_ref<ThoughtDef, NeedDef>(entry, context, &ThoughtDef::need, "need");
}

FactoryResult DefFactory<GeneDef>::build(const ComponentEntry& entry, const RefContext& context) {
    return build_single_ref<GeneDef, TraitDef>(entry, context, &GeneDef::effect, "effect");
}

// Resolves the thoughts first and validates the modifiers second, so a trait with faults in both
// reports the thought.
FactoryResult DefFactory<TraitDef>::build(const ComponentEntry& entry, const RefContext& context) {
    auto trait = read_component_text<TraitDef>(entry);
    if (!trait) return quillon::unexpected(std::move(trait).error());
    if (auto resolved = resolve_all<ThoughtDef>(trait->thoughts, context, "thoughts", "", &itself); !resolved) {
        return quillon::unexpected(report_ref_error(entry, resolved.error()));
    }
    for (std::size_t n = 0; n < trait->modifiers.size(); ++n) {
        if (auto valid = trait->modifiers[n].validate(); !valid) {
            const auto& error = valid.error();
            // The modifier's own error path is put behind its index: a fault at "id" in the second
            // modifier becomes "modifiers[1].id".
            return quillon::unexpected(report_ref_error(
                entry, RefError::with_message(fmt::format("modifiers[{}].{}", n, error.path), error.message)));
        }
    }
    return BuiltComponent(std::move(*trait));
}

FactoryResult DefFactory<ContentDemoDef>::build(const ComponentEntry& entry, const RefContext& context) {
    auto demo = read_component_text<ContentDemoDef>(entry);
    if (!demo) return quillon::unexpected(std::move(demo).error());
    if (auto resolved = resolve_all<GeneDef>(demo->phenotype, context, "phenotype", "", &itself); !resolved) {
        return quillon::unexpected(report_ref_error(entry, resolved.error()));
    }
    // Bound by reference so that the ids resolved below end up in demo, which is moved out at the
    // end.
    auto& entries = demo->pool.entries;
    // The weights are checked as a whole before the references, so a bad table is reported under
    // "pool" even if one of its values would not resolve either.
    if (auto total = quillon_defs::data::validate_weighted_entries(entries); !total) {
        return quillon::unexpected(report_ref_error(entry, RefError::from_field_error("pool", total.error())));
    }
    if (auto resolved =
            resolve_all<GeneDef>(entries, context, "pool.entries", ".value",
                                 [](quillon_defs::data::WeightedEntry& row) -> DefRef& { return row.value; });
        !resolved) {
        return quillon::unexpected(report_ref_error(entry, resolved.error()));
    }
    return BuiltComponent(std::move(*demo));
}

}  // namespace quillon_defs::registry
