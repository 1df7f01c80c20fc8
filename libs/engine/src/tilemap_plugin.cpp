/*
 * Sets up tile maps in an app: an empty tile set resource, a frame driver for drawing, two
 * fixed-step systems, two definition types and the save registration. The definition types go into
 * the registry reached through `DefComponents`, and a failure there ends the build with a registry
 * error before the save registration is queued.
 */
#include "quillon/plugins/tilemap_plugin.hpp"

#include "quillon/plugins/def_components.hpp"

#include <quillon_core/app.hpp>
#include <quillon_save/codecs.hpp>
#include <quillon_tilemap/colliders.hpp>
#include <quillon_tilemap/defs.hpp>
#include <quillon_tilemap/map.hpp>
#include <quillon_tilemap/render.hpp>
#include <quillon_tilemap/save.hpp>
#include <quillon_tilemap/set.hpp>
#include <quillon_tilemap/set_defs.hpp>

namespace quillon::plugins {

using quillon_core::app::CoreSchedule;
using quillon_core::app::SimulationSet;
using quillon_ecs::chain;
using quillon_ecs::system;

quillon_core::plugin::BuildResult TilemapPlugin::build(quillon_core::app::App& app) {
    using namespace quillon_tilemap;
    using quillon_defs::registry::register_def_type;
    quillon_ecs::World& world = app.world();
    world.insert_resource(set::TileSets{});
    app.add_frame_driver(render::render_tile_maps);
    // Chained so that tile events are drained before the colliders are synced within the same
    // fixed step.
    app.add_systems(CoreSchedule::FixedUpdate, chain(system("drain_tile_events", map::drain_tile_events),
                                                     system("sync_tile_colliders", colliders::sync_tile_colliders))
                                                   .in_set(SimulationSet::Tilemap));
    quillon_defs::registry::ComponentRegistry& components = DefComponents::get_or_create(app).registry;
    quillon::Expected<void, std::string> done = register_def_type<set::TileSet>(components, "TileSet");
    // Skipped when `TileSet` failed, so the error reported below is the first one.
    if (done) done = register_def_type<map::TileMap>(components, "TileMap");
    if (!done) {
        return quillon::unexpected(quillon::make_error<quillon_defs::registry::RegistryError>(std::move(done).error()));
    }
    quillon_save::codecs::save_codecs_mut(world).push(save::register_tilemap_saves);
    return {};
}

}  // namespace quillon::plugins
