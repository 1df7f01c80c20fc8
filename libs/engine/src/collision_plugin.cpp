/*
 * Makes sure a collision world exists, schedules its update in the collision part of the fixed
 * update, registers three component types for definitions and adds the collision save codecs. The
 * first failed registration ends the build with an error.
 */
#include "quillon/plugins/collision_plugin.hpp"

#include "quillon/plugins/def_components.hpp"

#include <quillon_collision/definitions.hpp>
#include <quillon_collision/save.hpp>
#include <quillon_collision/world.hpp>
#include <quillon_core/app.hpp>
#include <quillon_save/codecs.hpp>

namespace quillon::plugins {

using quillon_core::app::CoreSchedule;
using quillon_core::app::SimulationSet;

quillon_core::plugin::BuildResult CollisionPlugin::build(quillon_core::app::App& app) {
    using namespace quillon_collision;
    using quillon_defs::registry::register_def_type;
    quillon_ecs::World& world = app.world();
    // A collision world inserted earlier is kept as it is, with whatever it already holds.
    if (!world.contains_resource<world::CollisionWorld>()) world.insert_resource(world::CollisionWorld::create());
    app.add_systems(
        CoreSchedule::FixedUpdate,
        quillon_ecs::system("update_collisions", world::update_collisions).in_set(SimulationSet::Collision));
    quillon_defs::registry::ComponentRegistry& components = DefComponents::get_or_create(app).registry;
    quillon::Expected<void, std::string> done = register_def_type<Collider>(components, "Collider");
    // Each step runs only if the one before succeeded, so `done` ends up holding the first error.
    if (done) done = register_def_type<CollisionLayers>(components, "CollisionLayers");
    if (done) done = register_def_type<Sensor>(components, "Sensor");
    if (!done) {
        return quillon::unexpected(quillon::make_error<quillon_defs::registry::RegistryError>(std::move(done).error()));
    }
    // Comes after the error check, so codecs are added only when every component type is
    // registered.
    quillon_save::codecs::save_codecs_mut(world).push(save::register_collision_saves);
    return {};
}

}  // namespace quillon::plugins
