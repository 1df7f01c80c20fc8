/*
 * Wires pathfinding into an app. The world gets a path service with its own task pool; at the
 * start of a fixed step paths are polled and navigation grids set up, and paths are followed
 * later, in the movement set of the fixed update. Tile changes arrive through an observer, not a
 * schedule.
 */
#include "quillon/plugins/pathfinding_plugin.hpp"

#include "quillon/plugins/def_components.hpp"

#include <quillon_core/app.hpp>
#include <quillon_pathfinding/follow.hpp>
#include <quillon_pathfinding/save.hpp>
#include <quillon_pathfinding/service.hpp>
#include <quillon_pathfinding/tilemap.hpp>
#include <quillon_save/codecs.hpp>
#include <quillon_tasks/task_pool.hpp>
#include <quillon_tilemap/map.hpp>

namespace quillon::plugins {

using quillon_core::app::CoreSchedule;
using quillon_core::app::SimulationSet;
using quillon_ecs::system;

quillon_core::plugin::BuildResult PathfindingPlugin::build(quillon_core::app::App& app) {
    using namespace quillon_pathfinding;
    using quillon_defs::registry::register_def_type;
    quillon_ecs::World& world = app.world();
    world.insert_resource(service::PathService(quillon_tasks::TaskPool{}));
    app.add_systems(CoreSchedule::FixedStart, system("poll_paths", service::poll_paths));
    app.add_systems(CoreSchedule::FixedStart, system("init_nav_grids", tilemap::init_nav_grids));
    world.add_observer<quillon_tilemap::map::TileChanged>("on_tile_changed", tilemap::on_tile_changed);
    app.add_systems(CoreSchedule::FixedUpdate,
                    system("follow_paths", follow::follow_paths).in_set(SimulationSet::Movement));
    quillon_defs::registry::ComponentRegistry& components = DefComponents::get_or_create(app).registry;
    quillon::Expected<void, std::string> done = register_def_type<follow::PathFollow>(components, "PathFollow");
    // Skipped when `PathFollow` failed, so that its error is not overwritten by a later result.
    if (done) done = register_def_type<tilemap::NavGrid>(components, "NavGrid");
    if (!done) {
        return quillon::unexpected(quillon::make_error<quillon_defs::registry::RegistryError>(std::move(done).error()));
    }
    // Reached after both types are registered. A failed build returns earlier and leaves no
    // pathfinding entry among the save codecs, though the service, systems and observer have been
    // added.
    quillon_save::codecs::save_codecs_mut(world).push(save::register_pathfinding_saves);
    return {};
}

}  // namespace quillon::plugins
