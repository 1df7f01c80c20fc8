#pragma once
// The save codecs of the physics components, all version 1 without migrations, each
// payload the component's `save_fields` in order (f32 little-endian, options as a tag
// byte 0 or 1 and the value, variants as a u32 varint index and their fields, the
// joint's other body as its `SaveId`):
//
//   "physics:body"           RigidBody        1 byte (the kind: 0, 1 or 2)
//   "physics:velocity"       Velocity         12 bytes
//   "physics:mass"           Mass             5 or 9 bytes
//   "physics:material"       PhysicsMaterial  8 bytes, friction first
//   "physics:damping"        Damping          8 bytes
//   "physics:gravity_scale"  GravityScale     4 bytes
//   "physics:force"          AppliedForce     12 bytes
//   "physics:impulse"        AppliedImpulse   13 or 21 bytes
//   "physics:joint"          Joint            19 to 44 bytes
//
// and one resource codec, version 1, for what the step carries from one step to the next:
//
//   "physics:warm_start"     the accumulated impulses of the last step's constraints: a
//                            list of contact points (first and second body as `SaveId`s,
//                            the feature id as a u32 varint, the normal, friction and
//                            pseudo-impulse as f32), then a list of joints (the joint's
//                            entity and its other body as `SaveId`s, the lock-angle flag as
//                            a u32 varint, the x, y and angular impulse as f32); points and
//                            joints with an entity that has no `SaveId` are left out
//
// A loaded world therefore takes up its stacks where the save left them, and goes on
// bit for bit as the saved world would have. Values are never checked: every bit pattern
// is saved and restored as it is.

#include "quillon_physics/components.hpp"

#include <quillon_save/codecs.hpp>
#include <quillon_save/core_serde.hpp>
#include <quillon_save/entity_refs.hpp>

template <>
struct quillon_save::Serde<quillon_physics::BodyKind> : quillon_save::EnumSerde<quillon_physics::BodyKind, 3> {};

namespace quillon_physics::save {

/// Registers the nine component codecs in the order of the table above, then the resource
/// codec.
void register_physics_saves(quillon_save::codecs::SaveRegistry& registry);

}  // namespace quillon_physics::save
