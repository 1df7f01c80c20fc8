#pragma once
// Weighted tables and the resolved definition data.
//
// A weighted table lists references to other definitions, each with a whole-number
// weight, so that content can draw one of them in proportion to its weight. Definitions
// carry it as the component "WeightedTableDef":
//
//     WeightedTableDef(table: WeightedTable(entries: [
//         WeightedEntry(value: "core:sword", weight: 3), (value: "core:shield", weight: 1)]))
//
// (struct names optional, every field required). The draw (`WeightedSampler::pick`) is
// exact: rejection sampling makes the 64-bit draw uniform below the total, and a binary
// search over the running sums picks the row.

#include "quillon_defs/diagnostic.hpp"
#include "quillon_defs/expression.hpp"
#include "quillon_defs/refs.hpp"
#include "quillon_defs/registry.hpp"
#include "quillon_defs/values/curve.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_ron/schema.hpp>

#include <concepts>
#include <cstdint>
#include <map>
#include <span>
#include <string_view>
#include <vector>

namespace quillon_defs::data {

/// One row of a table.
struct WeightedEntry {
    /// The definition this row stands for; resolved once the factory has run.
    DefRef value;
    /// The row's relative weight; zero is allowed.
    std::uint64_t weight = 0;
    friend bool operator==(const WeightedEntry&, const WeightedEntry&) = default;
};

/// The rows of a table, in written order (the order decides which row a draw selects).
struct WeightedTable {
    std::vector<WeightedEntry> entries;
    friend bool operator==(const WeightedTable&, const WeightedTable&) = default;
};

/// The component.
struct WeightedTableDef {
    static constexpr std::string_view type_path = "quillon_defs::data::WeightedTableDef";
    WeightedTable table;
    friend bool operator==(const WeightedTableDef&, const WeightedTableDef&) = default;
};

constexpr auto ron_schema(quillon_ron::Tag<WeightedEntry>) {
    using namespace quillon_ron;
    return record<WeightedEntry>("WeightedEntry", field<&WeightedEntry::value>("value"),
                                 field<&WeightedEntry::weight>("weight"));
}
constexpr auto ron_schema(quillon_ron::Tag<WeightedTable>) {
    using namespace quillon_ron;
    return record<WeightedTable>("WeightedTable", field<&WeightedTable::entries>("entries"));
}
constexpr auto ron_schema(quillon_ron::Tag<WeightedTableDef>) {
    using namespace quillon_ron;
    return record<WeightedTableDef>("WeightedTableDef", field<&WeightedTableDef::table>("table"));
}

/// The total weight of `entries`, or "total weight overflow" at "entries[i].weight" for the
/// row whose weight overflows 64 bits, or "table needs at least one positive weight" at
/// "entries" when the total is 0.
quillon::Expected<std::uint64_t, FieldError> validate_weighted_entries(std::span<const WeightedEntry> entries);

/// A source of uniformly distributed 64-bit values (the simulation random generator).
template <typename G>
concept RandomU64 = requires(G& generator) {
    { generator.next_u64() } -> std::convertible_to<std::uint64_t>;
};

/// A valid table prepared for drawing; immutable.
class WeightedSampler {
public:
    /// The sampler of `table` when its weights pass `validate_weighted_entries`.
    static quillon::Expected<WeightedSampler, FieldError> from_table(WeightedTable table);

    /// The rows' values, one per row, rows of weight zero included.
    const std::vector<DefRef>& values() const { return values_; }
    /// Running sums of the weights, one per row.
    const std::vector<std::uint64_t>& cumulative() const { return cumulative_; }
    /// The sum of all weights; always positive.
    std::uint64_t total() const { return total_; }

    /// The row chosen by a draw below `total()`: the first whose running sum exceeds it.
    std::size_t row_for_draw(std::uint64_t draw) const;

    /// Draws one value in proportion to its weight. Takes values from `generator` until one
    /// is at least 2^64 mod total (so the remainder is exactly uniform), then picks the row
    /// of that value mod total. Never fails.
    template <RandomU64 G>
    const DefRef& pick(G& generator) const {
        const std::uint64_t zone = (0 - total_) % total_;
        std::uint64_t r = generator.next_u64();
        while (r < zone) r = generator.next_u64();
        return values_[row_for_draw(r % total_)];
    }

    friend bool operator==(const WeightedSampler&, const WeightedSampler&) = default;

private:
    WeightedSampler() = default;
    std::vector<DefRef> values_;
    std::vector<std::uint64_t> cumulative_;
    std::uint64_t total_ = 0;
};

/// The definition data that code uses directly, keyed by definition id: every curve, every
/// validated formula (its references resolved), and a sampler for every weighted table.
/// The definition database builds it; formula evaluation reads it.
struct ResolvedData {
    std::map<DefId, values::CurveDef> curves;
    std::map<DefId, expression::FormulaDef> formulas;
    std::map<DefId, WeightedSampler> tables;
};

}  // namespace quillon_defs::data

/// The factory of "WeightedTableDef": reads the text, checks the weights, then resolves
/// every row's value in row order ("table.entries[i].value"); any target is accepted.
template <>
struct quillon_defs::registry::DefFactory<quillon_defs::data::WeightedTableDef> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
