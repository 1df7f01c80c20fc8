#include "quillon_physics/save.hpp"

namespace quillon_physics::save {

void register_physics_saves(quillon_save::codecs::SaveRegistry& registry) {
    using quillon_save::codecs::register_typed_component;
    register_typed_component<RigidBody>(registry, "physics:body", 1, {});
    register_typed_component<Velocity>(registry, "physics:velocity", 1, {});
    register_typed_component<Mass>(registry, "physics:mass", 1, {});
    register_typed_component<PhysicsMaterial>(registry, "physics:material", 1, {});
    register_typed_component<Damping>(registry, "physics:damping", 1, {});
    register_typed_component<GravityScale>(registry, "physics:gravity_scale", 1, {});
    register_typed_component<AppliedForce>(registry, "physics:force", 1, {});
    register_typed_component<AppliedImpulse>(registry, "physics:impulse", 1, {});
    register_typed_component<Joint>(registry, "physics:joint", 1, {});
}

}  // namespace quillon_physics::save
