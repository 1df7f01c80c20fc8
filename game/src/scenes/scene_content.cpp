/*
 * Connects scenes to their content. It registers spawn functions in the scene hooks, which scene
 * entry calls later, and offers a helper that spawns the definitions carrying a given component.
 * The helper needs a loaded definition database and panics without one.
 */
#include "quillon_demo/scene_content.hpp"

#include "quillon_demo/camera_scene.hpp"
#include "quillon_demo/city_scene.hpp"
#include "quillon_demo/collision_scene.hpp"
#include "quillon_demo/data_scenes.hpp"
#include "quillon_demo/mesh3d_scene.hpp"
#include "quillon_demo/pathfind_scene.hpp"
#include "quillon_demo/sprites_scene.hpp"
#include "quillon_demo/tweens_scene.hpp"

#include <quillon/content.hpp>
#include <quillon_base/panic.hpp>
#include <quillon_defs/database.hpp>
#include <quillon_save/ids.hpp>

namespace quillon_demo::scenes {

std::vector<SpawnedDef> spawn_scene_defs(quillon_ecs::World& world, std::string_view marker) {
    const auto database = world.resource<quillon::content::Defs>().database;
    if (!database) quillon::panic("spawn_scene_defs: no definition database loaded");
    std::vector<SpawnedDef> spawned;
    for (const auto& record : database->defs) {
        if (record.abstract || !record.components.contains(marker)) continue;
        auto root = database->spawn_root(record.def_id, world);
        // A record whose spawn fails is left out of the result; the remaining records are still
        // spawned.
        if (!root) continue;
        if (!world.contains(*root)) quillon::panic("spawn_scene_defs: a spawned root vanished");
        // scope_scene_entities and the reload in spawn_scene both query for FromDef, so a root
        // without it would be neither tagged with its scene nor despawned on a reload.
        world.insert(*root, quillon::content::FromDef{record.id});
        quillon_save::ensure_save_id(world, *root);
        spawned.emplace_back(record.def_id, *root);
    }
    return spawned;
}

void install_scene_content(SceneHooks& hooks) {
    const auto own_spawn = [&](Scene scene, std::function<void(quillon_ecs::World&)> spawn) {
        // Enter and exit stay empty, and enter_scene and exit_scene skip empty hooks.
        hooks.set(scene, {.enter = {}, .spawn = std::move(spawn), .exit = {}});
    };
    own_spawn(Scene::Sprites, sprites::spawn_sprites_scene);
    own_spawn(Scene::Collision, collision::spawn_collision_scene);
    own_spawn(Scene::Physics, physics::spawn_physics_scene);
    own_spawn(Scene::Tiles, tilemap::spawn_tiles_scene);
    own_spawn(Scene::Pathfind, pathfind::spawn_pathfind_scene);
    own_spawn(Scene::Particles, particles::spawn_particles_scene);
    own_spawn(Scene::Camera, camera::spawn_camera_scene);
    own_spawn(Scene::Tweens, tweens::spawn_tweens_scene);
    // City and Mesh3d register their own hooks instead of a lone spawn function.
    city::install_city_scene(hooks);
    mesh3d::install_mesh3d_scene(hooks);
}

}  // namespace quillon_demo::scenes
