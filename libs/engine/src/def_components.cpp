/*
 * Hands out the world's `DefComponents`, made on the first request and shared by later callers.
 */
#include "quillon/plugins/def_components.hpp"

namespace quillon::plugins {

DefComponents& DefComponents::get_or_create(quillon_core::app::App& app) {
    quillon_ecs::World& world = app.world();
    world.init_resource<DefComponents>();
    return world.resource_mut<DefComponents>();
}

}  // namespace quillon::plugins
