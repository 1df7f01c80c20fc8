/*
 * Wires physics into an app: the step system in the physics set of the fixed update, the
 * definition types for bodies, forces and joints, and the save codecs. The types are registered as
 * a chain that stops at the first failure, and the codecs are added once the whole chain has
 * succeeded.
 */
#include "quillon/plugins/physics_plugin.hpp"

#include "quillon/plugins/def_components.hpp"

#include <quillon_core/app.hpp>
#include <quillon_physics/defs.hpp>
#include <quillon_physics/save.hpp>
#include <quillon_physics/step.hpp>
#include <quillon_save/codecs.hpp>

namespace quillon::plugins {

using quillon_core::app::CoreSchedule;
using quillon_core::app::SimulationSet;

quillon_core::plugin::BuildResult PhysicsPlugin::build(quillon_core::app::App& app) {
    using namespace quillon_physics;
    using quillon_defs::registry::register_def_type;
    app.add_systems(CoreSchedule::FixedUpdate,
                    quillon_ecs::system("step_physics", step::step_physics).in_set(SimulationSet::Physics));
    quillon_defs::registry::ComponentRegistry& components = DefComponents::get_or_create(app).registry;
    // Each registration runs only when every one before it succeeded.
    quillon::Expected<void, std::string> done;
    // `done` starts as a success and keeps the first error. If "Mass" fails, the six registrations
    // after it are skipped, while "RigidBody" and "Velocity" stay in the registry.
    auto step = [&](auto&& registration) {
        if (done) done = registration();
    };
    step([&] { return register_def_type<RigidBody>(components, "RigidBody"); });
    step([&] { return register_def_type<Velocity>(components, "Velocity"); });
    step([&] { return register_def_type<Mass>(components, "Mass"); });
    step([&] { return register_def_type<PhysicsMaterial>(components, "PhysicsMaterial"); });
    step([&] { return register_def_type<Damping>(components, "Damping"); });
    step([&] { return register_def_type<GravityScale>(components, "GravityScale"); });
    step([&] { return register_def_type<AppliedForce>(components, "AppliedForce"); });
    step([&] { return register_def_type<AppliedImpulse>(components, "AppliedImpulse"); });
    // The registered name differs from the type's name here, so definitions use "Joint" and not
    // "JointDef".
    step([&] { return register_def_type<defs::JointDef>(components, "Joint"); });
    if (!done) {
        return quillon::unexpected(quillon::make_error<quillon_defs::registry::RegistryError>(std::move(done).error()));
    }
    // Comes after the error return, so a failed build adds no physics codecs.
    quillon_save::codecs::save_codecs_mut(app.world()).push(save::register_physics_saves);
    return {};
}

}  // namespace quillon::plugins
