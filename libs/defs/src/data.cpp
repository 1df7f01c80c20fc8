/*
 * Checks weighted tables, turns them into samplers and builds the table component. A sampler keeps
 * the running sums of the weights beside the values, so a draw is answered by a search over the
 * sums. The weight check comes first in both the sampler and the factory, and the sampler relies
 * on it for a sum that fits and a table that is not empty.
 */
#include "quillon_defs/data.hpp"

#include <fmt/format.h>

namespace quillon_defs::data {

quillon::Expected<std::uint64_t, FieldError> validate_weighted_entries(std::span<const WeightedEntry> entries) {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::uint64_t weight = entries[i].weight;
        // Compares with the room left before adding, so the sum cannot wrap around.
        if (weight > UINT64_MAX - total) {
            return quillon::unexpected(FieldError(fmt::format("entries[{}].weight", i), "total weight overflow"));
        }
        total += weight;
    }
    // Catches an empty table as well as one whose weights are all zero.
    if (total == 0) return quillon::unexpected(FieldError("entries", "table needs at least one positive weight"));
    return total;
}

quillon::Expected<WeightedSampler, FieldError> WeightedSampler::from_table(WeightedTable table) {
    const auto total = validate_weighted_entries(table.entries);
    if (!total) return quillon::unexpected(total.error());
    WeightedSampler sampler;
    sampler.values_.reserve(table.entries.size());
    sampler.cumulative_.reserve(table.entries.size());
    std::uint64_t sum = 0;
    for (WeightedEntry& entry : table.entries) {
        sum += entry.weight;
        // A weight of zero repeats the previous sum, which leaves its row without any draw.
        // Weights 2, 0, 3 give sums 2, 2, 5.
        sampler.cumulative_.push_back(sum);
        sampler.values_.push_back(std::move(entry.value));
    }
    sampler.total_ = *total;
    return sampler;
}

// Counts the sums at or below the draw. With sums 2, 2, 5, draws 0 and 1 give row 0, and draws 2
// to 4 give row 2. The draw must be below the total: a draw of 5 would give 3, one past the last
// row.
std::size_t WeightedSampler::row_for_draw(std::uint64_t draw) const {
    std::size_t base = 0;
    std::size_t size = cumulative_.size();
    while (size > 1) {
        const std::size_t half = size / 2;
        if (cumulative_[base + half] <= draw) base += half;
        size -= half;
    }
    if (cumulative_[base] <= draw) base += 1;
    return base;
}

}  // namespace quillon_defs::data

namespace quillon_defs::registry {

FactoryResult DefFactory<data::WeightedTableDef>::build(const ComponentEntry& entry, const RefContext& context) {
    auto def = read_component_text<data::WeightedTableDef>(entry);
    if (!def) return quillon::unexpected(std::move(def).error());
    std::vector<data::WeightedEntry>& entries = def->table.entries;
    if (auto total = data::validate_weighted_entries(entries); !total) {
        return quillon::unexpected(report_ref_error(entry, RefError::from_field_error("table", total.error())));
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Only a failure is acted on here; the index in the path tells which row holds the bad
        // reference.
        if (auto resolved = entries[i].value.resolve(context.ids, fmt::format("table.entries[{}].value", i));
            !resolved) {
            return quillon::unexpected(report_ref_error(entry, resolved.error()));
        }
    }
    return BuiltComponent(std::move(def).value());
}

}  // namespace quillon_defs::registry
