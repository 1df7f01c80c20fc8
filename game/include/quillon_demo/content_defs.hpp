#pragma once
// The demo's data-driven content as definition components (module `quillon_demo::content`):
// a chain of references from a trait's thoughts to needs and on to formulas, genes whose
// effect is a trait, and `ContentDemoDef`, which ties an example creature together: its
// genes, a weighted pool of genes, base stats and formula variables.
//
//     "GeneDef": (effect: "core:swift_trait")
//     "TraitDef": (thoughts: ["core:restless"],
//                  modifiers: [(id: "swift", stat: "speed", operation: Multiply(1.25))])
//     "ThoughtDef": (need: "core:rest")
//     "NeedDef": (decay: "core:rest_decay")              // a def with a FormulaDef
//     "ContentDemoDef": (phenotype: ["core:swift_gene"],
//                        pool: (entries: [(value: "core:swift_gene", weight: 3)]),
//                        base: {"speed": 4.0}, variables: {"hours": 8.0})
//
// Every reference of a built component is resolved; each factory reports only its first
// failure.

#include <quillon_defs/data.hpp>
#include <quillon_defs/refs.hpp>
#include <quillon_defs/registry.hpp>
#include <quillon_defs/stats.hpp>
#include <quillon_ron/schema.hpp>

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quillon_demo::content {

/// Makes a def a need: the formula of the need's decay.
struct NeedDef {
    static constexpr std::string_view type_path = "quillon_demo::content::NeedDef";
    /// A def that carries a `FormulaDef`.
    quillon_defs::DefRef decay;
    friend bool operator==(const NeedDef&, const NeedDef&) = default;
};

/// Makes a def a thought about a need.
struct ThoughtDef {
    static constexpr std::string_view type_path = "quillon_demo::content::ThoughtDef";
    /// A def that carries a `NeedDef`.
    quillon_defs::DefRef need;
    friend bool operator==(const ThoughtDef&, const ThoughtDef&) = default;
};

/// Makes a def a trait: the thoughts it brings and the stat modifiers it applies.
struct TraitDef {
    static constexpr std::string_view type_path = "quillon_demo::content::TraitDef";
    /// Defs that carry a `ThoughtDef`, duplicates kept.
    std::vector<quillon_defs::DefRef> thoughts;
    /// Each passes `StatModifier::validate`.
    std::vector<quillon_defs::stats::StatModifier> modifiers;
    friend bool operator==(const TraitDef&, const TraitDef&) = default;
};

/// Makes a def a gene whose effect is a trait.
struct GeneDef {
    static constexpr std::string_view type_path = "quillon_demo::content::GeneDef";
    /// A def that carries a `TraitDef`.
    quillon_defs::DefRef effect;
    friend bool operator==(const GeneDef&, const GeneDef&) = default;
};

/// The example creature of the content preview (read from `core:content_demo`).
struct ContentDemoDef {
    static constexpr std::string_view type_path = "quillon_demo::content::ContentDemoDef";
    /// Its genes in order; each names a def that carries a `GeneDef`.
    std::vector<quillon_defs::DefRef> phenotype;
    /// Genes that can be drawn, with weights; each value names a def with a `GeneDef`.
    quillon_defs::data::WeightedTable pool;
    /// Base value of each stat, by stat name.
    std::map<std::string, double> base;
    /// Values of the variables that content formulas read, by name.
    std::map<std::string, double> variables;
    friend bool operator==(const ContentDemoDef&, const ContentDemoDef&) = default;
};

constexpr auto ron_schema(quillon_ron::Tag<NeedDef>) {
    using namespace quillon_ron;
    return record<NeedDef>("NeedDef", field<&NeedDef::decay>("decay"));
}
constexpr auto ron_schema(quillon_ron::Tag<ThoughtDef>) {
    using namespace quillon_ron;
    return record<ThoughtDef>("ThoughtDef", field<&ThoughtDef::need>("need"));
}
constexpr auto ron_schema(quillon_ron::Tag<TraitDef>) {
    using namespace quillon_ron;
    return record<TraitDef>("TraitDef", field<&TraitDef::thoughts>("thoughts"),
                            field<&TraitDef::modifiers>("modifiers"));
}
constexpr auto ron_schema(quillon_ron::Tag<GeneDef>) {
    using namespace quillon_ron;
    return record<GeneDef>("GeneDef", field<&GeneDef::effect>("effect"));
}
constexpr auto ron_schema(quillon_ron::Tag<ContentDemoDef>) {
    using namespace quillon_ron;
    return record<ContentDemoDef>("ContentDemoDef", field<&ContentDemoDef::phenotype>("phenotype"),
                                  field<&ContentDemoDef::pool>("pool"), field<&ContentDemoDef::base>("base"),
                                  field<&ContentDemoDef::variables>("variables"));
}

}  // namespace quillon_demo::content

/// Reads `decay`, then requires a `FormulaDef` on its target.
template <>
struct quillon_defs::registry::DefFactory<quillon_demo::content::NeedDef> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
/// Reads `need`, then requires a `NeedDef` on its target.
template <>
struct quillon_defs::registry::DefFactory<quillon_demo::content::ThoughtDef> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
/// Reads the record; resolves every thought (a `ThoughtDef` target), then validates every
/// modifier (reported at "modifiers[n]." followed by the check's path).
template <>
struct quillon_defs::registry::DefFactory<quillon_demo::content::TraitDef> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
/// Reads `effect`, then requires a `TraitDef` on its target.
template <>
struct quillon_defs::registry::DefFactory<quillon_demo::content::GeneDef> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
/// Reads the record; resolves the phenotype (`GeneDef` targets), checks the pool's weights
/// ("pool.entries…"), then resolves the pool's values (`GeneDef` targets).
template <>
struct quillon_defs::registry::DefFactory<quillon_demo::content::ContentDemoDef> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
