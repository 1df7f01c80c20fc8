/*
 * Gives the world default-constructed resources for particle randomness, budget and statistics,
 * then registers `simulate_particles` as a frame driver, not as a system in one of the schedules.
 */
#include "quillon/plugins/particles_plugin.hpp"

#include <quillon_core/app.hpp>
#include <quillon_render/particles.hpp>

namespace quillon::plugins {

quillon_core::plugin::BuildResult ParticlesPlugin::build(quillon_core::app::App& app) {
    quillon_ecs::World& world = app.world();
    world.insert_resource(quillon_render::particles::ParticleRng{});
    world.insert_resource(quillon_render::particles::ParticleBudget{});
    world.insert_resource(quillon_render::particles::ParticleStats{});
    app.add_frame_driver(quillon_render::particles::simulate_particles);
    return {};
}

}  // namespace quillon::plugins
