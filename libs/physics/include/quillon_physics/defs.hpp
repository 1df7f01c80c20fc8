#pragma once
// The definition side of physics: the nine definition components ("RigidBody",
// "Velocity", "Mass", "PhysicsMaterial", "Damping", "GravityScale", "AppliedForce",
// "AppliedImpulse", "Joint") and the joint resolution that turns a definition's joint
// into a `Joint` after spawning.
//
//     RigidBody:       (kind: Static)                       // Dynamic, Kinematic, Static
//     Velocity:        VelocityView(linear: (3, 0), angular: 0.5)
//     AppliedForce:    (linear: (0, -9.8))                  // also a VelocityView
//     AppliedImpulse:  ImpulseView(linear: (1, 0), at: Some((0, 1)))
//     Mass:            (mass: 2, inertia: Some(0.5))
//     PhysicsMaterial: (friction: 0.8, restitution: 0.1)
//     Damping:         (linear: 0.1, angular: 0.2)
//     GravityScale:    (0.5)                                 // or GravityScale(0.5)
//     Joint:           JointDef(other: "demo:wheel", kind: Spring(stiffness: 40, damping: 2, rest: 1.5),
//                               anchor_a: (0, -1))
//
// Every field may be left out except a joint's `other` and `kind` and a spring's three
// numbers; pairs are parenthesised tuples of exactly two numbers. The name before the
// parenthesis, when written, must be the record's own (the column above). Numbers are
// taken as written, without range or finiteness tests. A joint's `other` must name a
// definition of the database ("unknown def '{}'").

#include "quillon_physics/components.hpp"

#include <quillon_defs/refs.hpp>
#include <quillon_defs/registry.hpp>
#include <quillon_ecs/entity.hpp>
#include <quillon_ecs/fwd.hpp>

#include <span>
#include <string_view>
#include <utility>

namespace quillon_physics::defs {

/// A joint as a definition writes it: the other body named by definition. It lives on its
/// entity from spawning until `resolve_joint_defs` replaces it.
struct JointDef {
    static constexpr std::string_view type_path = "quillon_physics::defs::JointDef";
    /// Resolved to the definition's `DefId` when the component was built.
    quillon_defs::DefRef other;
    JointKind kind = Fixed{};
    Vec2 anchor_a{};
    Vec2 anchor_b{};
    friend bool operator==(const JointDef&, const JointDef&) = default;
};

/// One spawned definition and the entity spawned from it.
using SpawnedDef = std::pair<quillon_defs::DefId, quillon_ecs::Entity>;

/// Replaces every `JointDef` of the world (in query order) by a `Joint` whose `other` is
/// the first entity of `spawned` made from the referenced definition. A `JointDef` whose
/// definition was not spawned is removed all the same, with the warning "joint on {}: def
/// '{}' was not in the spawned map" (target `quillon_physics::defs`).
void resolve_joint_defs(quillon_ecs::World& world, std::span<const SpawnedDef> spawned);

}  // namespace quillon_physics::defs

namespace quillon_defs::registry {

template <>
struct DefFactory<quillon_physics::RigidBody> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
template <>
struct DefFactory<quillon_physics::Velocity> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
template <>
struct DefFactory<quillon_physics::Mass> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
template <>
struct DefFactory<quillon_physics::PhysicsMaterial> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
template <>
struct DefFactory<quillon_physics::Damping> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
template <>
struct DefFactory<quillon_physics::GravityScale> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
template <>
struct DefFactory<quillon_physics::AppliedForce> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
template <>
struct DefFactory<quillon_physics::AppliedImpulse> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
/// Reads a `JointDef` and resolves its `other` against the database's ids.
template <>
struct DefFactory<quillon_physics::defs::JointDef> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};

}  // namespace quillon_defs::registry
