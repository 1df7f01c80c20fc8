#pragma once
// Stat modifiers: named numeric stats changed by modifiers that come from several sources
// (trait definitions, for one). `resolve_stats` combines base values with every source's
// modifiers in two passes:
// - a decision pass, from the highest priority down, settles which modifiers are
//   suppressed: by an accepted modifier that excludes them, or by an exclusive group of
//   the same stat that an earlier modifier already holds;
// - an application pass applies the accepted ones from the lowest priority up, so that the
//   modifier with the highest priority acts last.
// Ties in priority are broken by key (source, then id, byte order).

#include "quillon_defs/diagnostic.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_ron/schema.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillon_defs::stats {

/// Names one modifier: its source and its id within that source. Ordered by source, then
/// id, byte by byte. Shown as "{source} / {id}".
struct ModifierKey {
    std::string source;
    std::string id;

    /// "{source} / {id}".
    std::string to_string() const;

    friend auto operator<=>(const ModifierKey&, const ModifierKey&) = default;
    friend bool operator==(const ModifierKey&, const ModifierKey&) = default;
};

/// What a modifier does to the current value v of its stat, with its operand x.
struct Add {
    double operand = 0.0;  ///< gives x + v
    friend bool operator==(const Add&, const Add&) = default;
};
struct Multiply {
    double operand = 0.0;  ///< gives x * v
    friend bool operator==(const Multiply&, const Multiply&) = default;
};
struct Set {
    double operand = 0.0;  ///< gives x
    friend bool operator==(const Set&, const Set&) = default;
};
struct Min {
    double operand = 0.0;  ///< the smaller of v and x; the other one when either is not a number
    friend bool operator==(const Min&, const Min&) = default;
};
struct Max {
    double operand = 0.0;  ///< the larger of v and x; the other one when either is not a number
    friend bool operator==(const Max&, const Max&) = default;
};
using StatOperation = std::variant<Add, Multiply, Set, Min, Max>;

/// The operand of any operation.
double operand_of(const StatOperation& operation);
/// The result of `operation` on `value`.
double apply_operation(const StatOperation& operation, double value);

/// One modifier. Its source is the key of the list that holds it.
struct StatModifier {
    /// Non-empty; unique within its source.
    std::string id;
    /// Non-empty: the stat it changes.
    std::string stat;
    StatOperation operation = Add{};
    std::int32_t priority = 0;
    /// Non-empty when present: of the modifiers of one stat in one group, only the first
    /// in decision order applies.
    std::optional<std::string> exclusive_group;
    /// Modifiers that may not apply together with this one.
    std::vector<ModifierKey> excludes;

    /// The field checks, first failure wins: "modifier id and stat must be nonempty" (empty
    /// path), "non-finite arithmetic result" at "operation", "exclusive group is empty" at
    /// "exclusive_group", "excluded modifier source and id must be nonempty" at
    /// "excludes[i]". Any priority is accepted.
    quillon::Expected<void, FieldError> validate() const;

    friend bool operator==(const StatModifier&, const StatModifier&) = default;
};

// ---- the RON notation -------------------------------------------------------------------
//
//     StatModifier(id: "swift", stat: "speed", operation: Multiply(1.25), priority: 2,
//                  exclusive_group: Some("haste"), excludes: [(source: "core:slow", id: "drag")])
//
// `id`, `stat` and `operation` are required; `priority` (0), `exclusive_group` (none) and
// `excludes` (empty) may be left out. An operation is its variant name and one number in
// parentheses. Both records refuse unknown and repeated fields; nothing is validated here.

/// Reads `Add(x)`, `Multiply(x)`, `Set(x)`, `Min(x)` or `Max(x)`.
void ron_read(quillon_ron::Reader& reader, StatOperation& out);

constexpr auto ron_schema(quillon_ron::Tag<ModifierKey>) {
    using namespace quillon_ron;
    return record<ModifierKey>("ModifierKey", field<&ModifierKey::source>("source"), field<&ModifierKey::id>("id"));
}

constexpr auto ron_schema(quillon_ron::Tag<StatModifier>) {
    using namespace quillon_ron;
    return record<StatModifier>("StatModifier", field<&StatModifier::id>("id"), field<&StatModifier::stat>("stat"),
                                field<&StatModifier::operation>("operation"),
                                field<&StatModifier::priority>("priority", with_default),
                                field<&StatModifier::exclusive_group>("exclusive_group", with_default),
                                field<&StatModifier::excludes>("excludes", with_default));
}

/// Every source's modifiers, by source name.
using ModifierSources = std::map<std::string, std::vector<StatModifier>, std::less<>>;
/// Stat values by stat name.
using StatValues = std::map<std::string, double, std::less<>>;

/// One applied modifier and the stat's value before and after it.
struct AppliedModifier {
    ModifierKey modifier;
    std::string stat;
    double before = 0.0;
    double after = 0.0;
    friend bool operator==(const AppliedModifier&, const AppliedModifier&) = default;
};

/// Why a modifier was left out: another modifier holds the exclusive group of the stat.
struct ExclusiveGroup {
    ModifierKey holder;
    friend bool operator==(const ExclusiveGroup&, const ExclusiveGroup&) = default;
};
/// Why a modifier was left out: an accepted modifier rules it out.
struct Excluded {
    ModifierKey by;
    friend bool operator==(const Excluded&, const Excluded&) = default;
};
using SuppressionReason = std::variant<ExclusiveGroup, Excluded>;

/// One suppressed modifier.
struct SuppressedModifier {
    ModifierKey modifier;
    SuppressionReason reason;
    friend bool operator==(const SuppressedModifier&, const SuppressedModifier&) = default;
};

/// The outcome of `resolve_stats`.
struct StatResolution {
    /// In application order.
    std::vector<AppliedModifier> applied;
    /// In decision order.
    std::vector<SuppressedModifier> suppressed;
    /// Every stat of the base map, changed or not, and no other.
    StatValues values;
    friend bool operator==(const StatResolution&, const StatResolution&) = default;
};

/// Combines `base` with the modifiers of `sources` (which the caller validated). Errors, the
/// first met: "non-finite arithmetic result" at a base stat's name; "unknown base stat
/// '{}'" at "{source} / {id}" of a modifier whose stat the base lacks; "non-finite
/// arithmetic result" at "{source} / {id}" of the modifier whose result is not finite.
quillon::Expected<StatResolution, FieldError> resolve_stats(const ModifierSources& sources, const StatValues& base);

}  // namespace quillon_defs::stats
