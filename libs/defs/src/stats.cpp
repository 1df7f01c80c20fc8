/*
 * Resolves stat modifiers from several sources against a map of base values. resolve_stats checks
 * the inputs, then decides from the highest priority down which modifiers are accepted, noting why
 * the others are suppressed, and finally applies the accepted ones from the lowest priority up to
 * a copy of the base. StatModifier::validate checks one modifier by itself and is not called by
 * resolve_stats. A non-finite base value or result ends the resolution with an error.
 */
#include "quillon_defs/stats.hpp"

#include <quillon_base/panic.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <type_traits>
#include <utility>

namespace quillon_defs::stats {
namespace {

constexpr const char* NON_FINITE = "non-finite arithmetic result";

// The pointer refers into the caller's ModifierSources, so an item is good only while those stay
// unchanged.
struct Item {
    ModifierKey key;
    const StatModifier* modifier;
};

// The body of an operation variant: one number in parentheses.
template <typename Op>
void read_operation(quillon_ron::Reader& reader, StatOperation& out) {
    double operand = 0.0;
    reader.read_newtype_body([&] { operand = reader.read_f64(); });
    // Assigned only after a clean read, so a malformed body leaves out as it was.
    if (reader.ok()) out = Op{operand};
}

constexpr auto OPERATION_SCHEMA = [] {
    using namespace quillon_ron;
    return enumeration<StatOperation>(
        "ModifierOperation", variant_with<StatOperation>("Add", VariantForm::Newtype, &read_operation<Add>),
        variant_with<StatOperation>("Multiply", VariantForm::Newtype, &read_operation<Multiply>),
        variant_with<StatOperation>("Set", VariantForm::Newtype, &read_operation<Set>),
        variant_with<StatOperation>("Min", VariantForm::Newtype, &read_operation<Min>),
        variant_with<StatOperation>("Max", VariantForm::Newtype, &read_operation<Max>));
}();

}  // namespace

void ron_read(quillon_ron::Reader& reader, StatOperation& out) {
    quillon_ron::read_enum(reader, OPERATION_SCHEMA, out);
}

std::string ModifierKey::to_string() const { return fmt::format("{} / {}", source, id); }

double operand_of(const StatOperation& operation) {
    return std::visit([](const auto& op) { return op.operand; }, operation);
}

// Min is an upper bound and Max a lower one: Min with 5 turns 8 into 5, Max with 5 turns 3 into 5.
// Set ignores the incoming value.
double apply_operation(const StatOperation& operation, double value) {
    return std::visit(
        [value](const auto& op) {
            using Op = std::decay_t<decltype(op)>;
            if constexpr (std::is_same_v<Op, Add>)
                return op.operand + value;
            else if constexpr (std::is_same_v<Op, Multiply>)
                return op.operand * value;
            else if constexpr (std::is_same_v<Op, Set>)
                return op.operand;
            else if constexpr (std::is_same_v<Op, Min>)
                return std::fmin(value, op.operand);
            else
                return std::fmax(value, op.operand);
        },
        operation);
}

// Stops at the first failure. An empty path in the error means the modifier as a whole and not one
// of its fields.
quillon::Expected<void, FieldError> StatModifier::validate() const {
    if (id.empty() || stat.empty()) return quillon::unexpected(FieldError("", "modifier id and stat must be nonempty"));
    if (!std::isfinite(operand_of(operation))) return quillon::unexpected(FieldError("operation", NON_FINITE));
    // Having no group is fine; only a group that is present but empty is refused.
    if (exclusive_group && exclusive_group->empty()) {
        return quillon::unexpected(FieldError("exclusive_group", "exclusive group is empty"));
    }
    for (std::size_t i = 0; i < excludes.size(); ++i) {
        if (excludes[i].source.empty() || excludes[i].id.empty()) {
            return quillon::unexpected(
                FieldError(fmt::format("excludes[{}]", i), "excluded modifier source and id must be nonempty"));
        }
    }
    return {};
}

quillon::Expected<StatResolution, FieldError> resolve_stats(const ModifierSources& sources, const StatValues& base) {
    // Covers base values that no modifier touches as well, since all of them end up in the result.
    for (const auto& [stat, value] : base) {
        if (!std::isfinite(value)) return quillon::unexpected(FieldError(stat, NON_FINITE));
    }

    std::vector<Item> items;
    for (const auto& [source, modifiers] : sources) {
        for (const StatModifier& modifier : modifiers) items.push_back({{source, modifier.id}, &modifier});
    }
    // Runs before any sorting, so the first error follows the order of the sources and not the
    // priorities. The application pass relies on this check.
    for (const Item& item : items) {
        if (!base.contains(item.modifier->stat)) {
            return quillon::unexpected(
                FieldError(item.key.to_string(), fmt::format("unknown base stat '{}'", item.modifier->stat)));
        }
    }

    // Decision pass: highest priority first.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        // At equal priority the smaller key is decided first and so wins a conflict, whatever
        // order the sources listed the modifiers in.
        if (a.modifier->priority != b.modifier->priority) return a.modifier->priority > b.modifier->priority;
        return a.key < b.key;
    });
    StatResolution resolution;
    std::set<ModifierKey> accepted;
    std::map<ModifierKey, ModifierKey> excluded_by;
    std::map<std::pair<std::string, std::string>, ModifierKey> group_holders;
    std::vector<Item> accepted_items;
    for (const Item& item : items) {
        const StatModifier& modifier = *item.modifier;
        std::optional<SuppressionReason> reason;
        // An accepted modifier of higher precedence has already ruled this one out.
        if (const auto found = excluded_by.find(item.key); found != excluded_by.end()) {
            reason = Excluded{found->second};
        } else {
            // Exclusion also works backwards: a modifier that excludes one already accepted gives
            // way itself. When several apply, the smallest key is reported, so the reason does not
            // depend on the order of the excludes list.
            const ModifierKey* smallest = nullptr;
            for (const ModifierKey& excluded : modifier.excludes) {
                if (accepted.contains(excluded) && (smallest == nullptr || excluded < *smallest)) smallest = &excluded;
            }
            if (smallest != nullptr) {
                reason = Excluded{*smallest};
            } else if (modifier.exclusive_group) {
                // Groups are held per stat, so modifiers that share a group name but change
                // different stats do not compete.
                const auto holder = group_holders.find({modifier.stat, *modifier.exclusive_group});
                if (holder != group_holders.end()) reason = ExclusiveGroup{holder->second};
            }
        }
        if (reason) {
            // Skipping the rest means a suppressed modifier excludes nothing and holds no group.
            // If A excludes B, B excludes C, and they are decided in that order, B is dropped and
            // C is still accepted.
            resolution.suppressed.push_back({item.key, std::move(*reason)});
            continue;
        }
        accepted.insert(item.key);
        if (modifier.exclusive_group)
            group_holders.emplace(std::pair{modifier.stat, *modifier.exclusive_group}, item.key);
        // emplace keeps an existing entry, so the reason names the first accepted modifier that
        // excluded the key.
        for (const ModifierKey& excluded : modifier.excludes) excluded_by.emplace(excluded, item.key);
        accepted_items.push_back(item);
    }

    // Application pass: lowest priority first, so the highest acts last.
    std::stable_sort(accepted_items.begin(), accepted_items.end(), [](const Item& a, const Item& b) {
        // Only the priority order is reversed; ties still run from the smaller key to the larger.
        // With a base of 10, Add 5 at priority 0 and Multiply 2 at priority 1 give 15 and then 30.
        if (a.modifier->priority != b.modifier->priority) return a.modifier->priority < b.modifier->priority;
        return a.key < b.key;
    });
    resolution.values = base;
    for (const Item& item : accepted_items) {
        const auto value = resolution.values.find(item.modifier->stat);
        // Cannot happen after the earlier check, because values starts as a copy of base and no
        // stat is removed.
        if (value == resolution.values.end()) quillon::panic("base stat validated");
        const double before = value->second;
        const double after = apply_operation(item.modifier->operation, before);
        // Checked after every step, so the error names the modifier that overflowed and not merely
        // the stat.
        if (!std::isfinite(after)) return quillon::unexpected(FieldError(item.key.to_string(), NON_FINITE));
        value->second = after;
        // Recorded in order of application, so for one stat each before equals the previous after,
        // as in 10 to 15 and then 15 to 30.
        resolution.applied.push_back({item.key, item.modifier->stat, before, after});
    }
    return resolution;
}

}  // namespace quillon_defs::stats
