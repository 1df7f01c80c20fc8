#pragma once
// `PhysicsPlugin`, the eleventh engine plugin: the physics step in the fixed step, the
// physics definition types and the physics save codecs. It inserts no resource: the
// step uses the defaults without `PhysicsSettings` and creates its own `Scratch`.

#include <quillon_core/plugin.hpp>

#include <string_view>

namespace quillon::plugins {

class PhysicsPlugin final : public quillon_core::plugin::TypedPlugin<PhysicsPlugin> {
public:
    static constexpr std::string_view type_path = "quillon::plugins::PhysicsPlugin";

    /// In this order: adds `step_physics` to `FixedUpdate` in the set `Physics` (after
    /// `Collision`, before `PostPhysics`); registers "RigidBody", "Velocity", "Mass",
    /// "PhysicsMaterial", "Damping", "GravityScale", "AppliedForce", "AppliedImpulse" and
    /// "Joint" (a `quillon_physics::defs::JointDef`) into `DefComponents`; queues
    /// `register_physics_saves` on `SaveCodecs`. The first refused registration ends the
    /// build with the registry's message; the system and the types before it stay and no
    /// codec is queued.
    quillon_core::plugin::BuildResult build(quillon_core::app::App& app) override;
};

}  // namespace quillon::plugins
