/*
 * Turns script-side lists into the strings, entities and floats that world functions work with,
 * keeping order and length, so an empty list gives an empty result.
 */
#include "conversions.hpp"

#include "quillon_script/error.hpp"

#include <fmt/format.h>

#include <bit>

namespace quillon_script::conversions {

std::vector<std::string> names_to_strings(const quillon_rhai::Array& names) {
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const quillon_rhai::Value& name : names) {
        const quillon_rhai::Value& value = name.flatten_ref();
        // One bad element fails the whole list; no partial result reaches the caller.
        if (!value.is_string()) raise("query: component names must be strings");
        out.emplace_back(value.as_string());
    }
    return out;
}

std::vector<quillon_ecs::Entity> resolve_save_ids(std::span<const std::uint64_t> ids,
                                                  const std::unordered_map<std::uint64_t, quillon_ecs::Entity>& by_id) {
    std::vector<quillon_ecs::Entity> out;
    out.reserve(ids.size());
    for (const std::uint64_t id : ids) {
        // Repeated ids are not merged: the ids 7, 7 give the same entity twice.
        auto it = by_id.find(id);
        if (it == by_id.end()) raise(fmt::format("entity {} does not exist", id));
        out.push_back(it->second);
    }
    return out;
}

std::vector<double> floats_or_nan(std::span<const std::optional<double>> numbers) {
    // Built from fixed bits so that absent numbers share one pattern. A NaN is unequal even to
    // itself, so a test for absence needs isnan rather than ==.
    constexpr double QUIET_NAN = std::bit_cast<double>(std::uint64_t{0x7FF8000000000000});
    std::vector<double> out;
    out.reserve(numbers.size());
    for (const std::optional<double>& number : numbers) out.push_back(number.value_or(QUIET_NAN));
    return out;
}

}  // namespace quillon_script::conversions
