#pragma once
// The inspector's listings as console replies: the inspectable resources, the entities
// with their inspectable components, and the fields of one entity or resource. The
// automation agent's `resources`, `entities` and `show` commands answer with them, and
// scenarios read the same texts.
//
//     resources                 DemoState, WindowSettings
//     entities [component]      4294967295: Transform2d, ParticleEffect
//                               ...
//                               250 entities (200 shown)
//     show 4294967295           Transform2d:
//                                 x = 3.5
//                                 y = 0
//     show resource DemoState   score = 12 (editable)

#include "quillon_debug/console/command.hpp"

#include <quillon_ecs/fwd.hpp>

#include <cstddef>
#include <optional>
#include <string_view>

namespace quillon_debug::inspect {

/// Entities `entities_reply` lists before it only counts.
inline constexpr std::size_t ENTITY_LIST_LIMIT = 200;

/// The names of the resource entries whose resource this world holds (those `show`
/// accepts), in byte order joined with ", " as one line (an empty line without such
/// entries); "no inspector registry in this world" without a registry.
console::CommandReply resources_reply(const quillon_ecs::World& world);

/// One line "{number}: {names}" per entity in storage order, the names being the
/// component entries whose reader has fields for it (none without a registry); with
/// `component`, only entities with an entry of exactly that name. The first 200 are
/// listed, then "{counted} entities ({listed} shown)". A `component` that names no
/// component entry fails with "unknown component '{}'; known: {}" (the entries' names
/// sorted), without a registry with "unknown component '{}': no inspector registry in
/// this world".
console::CommandReply entities_reply(const quillon_ecs::World& world, std::optional<std::string_view> component);

/// The fields of `target`: "resource" with the entry `name` gives "{field} = {value}"
/// lines with " (editable)" on editable ones; an entity number gives, for each component
/// entry with fields (only `name` when given), "{entry}:" and "  {field} = {value}" lines.
/// Failures: "usage: show <entity|resource> [name]", "no inspector registry in this
/// world", "usage: show resource <name>", "no inspectable resource '{}'; known: {}" (the
/// sorted names of the resource entries whose resource this world holds),
/// "'{}' is neither 'resource' nor an entity number", "no entity {}", "entity {} has no
/// inspectable component '{}'", "entity {} has no inspectable components".
console::CommandReply show_reply(const quillon_ecs::World& world, std::optional<std::string_view> target,
                                 std::optional<std::string_view> name);

}  // namespace quillon_debug::inspect
