#pragma once
// The conversions the script API's world functions share: component name lists given by
// scripts, save-id lists resolved to entities, and optional numbers made into a column's
// floats. Their failures are script run-time errors (error.hpp).

#include <quillon_ecs/entity.hpp>
#include <quillon_rhai/value.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillon_script::conversions {

/// The texts of `names`, in order; the first value that is not a string fails with
/// "query: component names must be strings".
std::vector<std::string> names_to_strings(const quillon_rhai::Array& names);

/// The entity of each id, in order, through `by_id` (the save-id map of `SaveIdIndex`);
/// the first id without one fails with "entity {} does not exist" (the id in decimal).
std::vector<quillon_ecs::Entity> resolve_save_ids(std::span<const std::uint64_t> ids,
                                                  const std::unordered_map<std::uint64_t, quillon_ecs::Entity>& by_id);

/// Every present number kept, every absent one the quiet NaN (bits 0x7FF8000000000000).
std::vector<double> floats_or_nan(std::span<const std::optional<double>> numbers);

}  // namespace quillon_script::conversions
