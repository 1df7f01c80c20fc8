/*
 * Spawns the physics, tiles and particles scenes from their definitions and finishes what spawning
 * alone leaves open. The list of spawned entities is passed on to the joint step or the tile map
 * step, so both must follow the spawn. For tile maps the base definitions are recorded first, then
 * the Tiled map is imported, and autotiles are applied last, to the layers present by then.
 */
#include "quillon_demo/data_scenes.hpp"

#include "quillon_demo/scene_content.hpp"

#include <quillon/content.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_physics/defs.hpp>
#include <quillon_tilemap/defs.hpp>
#include <quillon_tilemap/map.hpp>
#include <quillon_tilemap/set.hpp>
#include <quillon_tilemap/tiled.hpp>

namespace quillon_demo {

void physics::spawn_physics_scene(quillon_ecs::World& world) {
    const auto spawned = scenes::spawn_scene_defs(world, "PhysicsScene");
    quillon_physics::defs::resolve_joint_defs(world, spawned);
    world.insert_resource(SCENE_PHYSICS);
}

void tilemap::spawn_tiles_scene(quillon_ecs::World& world) {
    prepare_tile_maps(world, scenes::spawn_scene_defs(world, "TilesScene"));
}

void tilemap::prepare_tile_maps(quillon_ecs::World& world, const std::vector<scenes::SpawnedDef>& spawned) {
    // Copies the handle, not the database, so it does not depend on a reference into the world
    // that the next calls change.
    const auto database = world.resource<quillon::content::Defs>().database;
    quillon_tilemap::defs::record_tile_map_base_defs(world, *database, spawned);
    const auto assets = world.resource<quillon::content::ModAssets>().source;
    quillon_tilemap::tiled::import_tiled_map(world, *assets);

    // The scope hands out the tile sets next to a mutable world, so maps can be written while sets
    // are looked up.
    world.resource_scope<quillon_tilemap::set::TileSets>(
        [](quillon_ecs::World& w, quillon_tilemap::set::TileSets& sets) {
            quillon_ecs::QueryState<quillon_ecs::Mut<quillon_tilemap::map::TileMap>> maps;
            maps.for_each(w, [&](quillon_ecs::Mut<quillon_tilemap::map::TileMap> map) {
                const auto* loaded = sets.find(map->tileset);
                // Leaves this map as it is and goes on with the next one. Write access is taken
                // only after this check, so a map without a loaded set is not touched.
                if (loaded == nullptr) return;
                const quillon_tilemap::set::TileSet tileset = loaded->set;
                auto& written = map.write();
                for (std::uint32_t layer = 0; layer < written.layers.size(); ++layer) {
                    written.apply_autotiles(tileset, layer);
                }
            });
        });
}

void particles::spawn_particles_scene(quillon_ecs::World& world) { scenes::spawn_scene_defs(world, "ParticlesScene"); }

}  // namespace quillon_demo
