/*
 * Gives entities lasting save ids from a counter kept as a world resource, created on first use.
 * An entity that already has an id keeps it and draws no new one.
 */
#include "quillon_save/ids.hpp"

#include "quillon_base/panic.hpp"
#include "quillon_ecs/world.hpp"

#include <limits>

namespace quillon_save {

std::uint64_t take_next_save_id(quillon_ecs::World& world) {
    world.init_resource<SaveIds>();
    SaveIds& ids = world.resource_mut<SaveIds>();
    const std::uint64_t id = ids.next;
    // The counter stops at its maximum instead of wrapping round to 0.
    if (ids.next != std::numeric_limits<std::uint64_t>::max()) ++ids.next;
    return id;
}

void ensure_save_id(quillon_ecs::World& world, quillon_ecs::Entity entity) {
    if (world.has<SaveId>(entity)) return;
    const std::uint64_t id = take_next_save_id(world);
    if (!world.contains(entity)) {
        quillon::panic("ensure_save_id: entity {} does not exist", entity);
    }
    world.insert(entity, SaveId{id});
}

}  // namespace quillon_save
