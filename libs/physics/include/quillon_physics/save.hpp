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
// Values are never checked: every bit pattern is saved and restored as it is.

#include "quillon_physics/components.hpp"

#include <quillon_save/codecs.hpp>
#include <quillon_save/core_serde.hpp>
#include <quillon_save/entity_refs.hpp>

template <>
struct quillon_save::Serde<quillon_physics::BodyKind> : quillon_save::EnumSerde<quillon_physics::BodyKind, 3> {};

namespace quillon_physics::save {

/// Registers the nine codecs in the order of the table above.
void register_physics_saves(quillon_save::codecs::SaveRegistry& registry);

}  // namespace quillon_physics::save
