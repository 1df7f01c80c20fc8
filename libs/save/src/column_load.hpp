#pragma once
// The column-wise part of a load (internal to the loader). Where the saved entities' records
// belong to typed codecs and inserting their values runs nothing, the loader decodes each
// codec's records of all those entities in one call, into one column of values, and
// spawns the entities with their values column by column. The world it leaves is the one
// that loading them entity by entity leaves: the same component registrations, archetypes,
// rows, values, kept records and report.

#include "chain.hpp"
#include "quillon_save/codecs.hpp"
#include "quillon_save/load_context.hpp"
#include "quillon_save/report.hpp"

#include "quillon_ecs/entity.hpp"
#include "quillon_ecs/world.hpp"

#include <cstddef>
#include <span>
#include <string_view>

namespace quillon_save::detail {

/// Why a component record without a codec is kept.
inline constexpr std::string_view NO_COMPONENT_CODEC = "no component with this name is registered";

/// Loads the first of the chain's entities, into their `reserved` entities (one per chain
/// entity, none spawned yet): as many as come before the first that needs the loader's
/// entity-by-entity path (a record of a codec with a decoder of its own, a component type
/// whose insert runs something, one type twice). Fills `report` for them (kept records,
/// migrations) and returns their number; the entities after them are still reserved.
/// Expects the read table of entity references installed.
std::size_t load_entity_columns(quillon_ecs::World& world, const codecs::SaveRegistry& registry, const SaveChain& chain,
                                const LoadContext& context, std::span<const quillon_ecs::Entity> reserved,
                                LoadReport& report);

}  // namespace quillon_save::detail
