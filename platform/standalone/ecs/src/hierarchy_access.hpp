#pragma once
// Internal: the hierarchy upkeep's access to world storage and to the private parts of
// ChildOf and Children.

#include "quillon_ecs/hierarchy.hpp"
#include "quillon_ecs/world.hpp"

namespace quillon_ecs {

struct HierarchyAccess {
    /// Registers ChildOf (with its upkeep hooks) and Children.
    static void install(World& world);

    static const Children* children(const World& world, Entity entity) { return world.get<Children>(entity); }

    /// Write access that leaves change ticks alone.
    template <typename T>
    static T* untracked(World& world, Entity entity) {
        return static_cast<T*>(const_cast<void*>(world.locate(entity, world.lookup_component<T>(), nullptr)));
    }

    static void link_child(World& world, Entity child);
    static void unlink_child(World& world, Entity child);
};

}  // namespace quillon_ecs
