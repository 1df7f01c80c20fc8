#pragma once
// The save codecs of collision, all version 1 without migrations:
//
//   "collision:collider"  component  the shape's variant index (u32 varint), its numbers
//                                    (a polygon as a list of (x, y) pairs in stored
//                                    order), the offset x and y, the rotation; f32 values
//                                    little-endian
//   "collision:layers"    component  `layers`, then `mask`, each a u32 varint
//   "collision:sensor"    component  empty
//   "collision:contacts"  resource   a list of `ContactRecord`: the contacts of the
//                                    `CollisionWorld` whose two entities carry a `SaveId`
//
// A loaded collider passes the same checks as one read from a definition; a refused
// shape or an unknown variant is the serialisation's generic decoding error. Loaded
// contacts replace the whole contact map, carry no points and the world's current step,
// and set `test_every_pair`: the next update tests every pair, which confirms them (with
// their points) or ends them.

#include "quillon_collision/components.hpp"

#include <quillon_save/codecs.hpp>

namespace quillon_collision::save {

/// The saved form of one contact, in payload order.
struct ContactRecord {
    /// Entity references (their `SaveId`s).
    quillon_ecs::Entity first;
    quillon_ecs::Entity second;
    /// The contact's normal, x then y, and depth.
    Vec2 normal{};
    float depth = 0.0f;
    bool sensor = false;
    friend bool operator==(const ContactRecord&, const ContactRecord&) = default;
};

/// Registers "collision:collider", "collision:layers", "collision:sensor" (component
/// codecs) and "collision:contacts" (resource codec), in this order.
void register_collision_saves(quillon_save::codecs::SaveRegistry& registry);

}  // namespace quillon_collision::save
