/*
 * Sets up and tears down the 3D scene through the scene hooks. Entering clears the 3D render
 * state, spawns the definitions marked Scene3d, links the satellite to the body and derives the
 * orbit from the camera. All of this is gathered in a local Demo3d that becomes a world resource
 * only when complete. Leaving removes that resource and clears the render state again, so nothing
 * 3D is drawn over the next scene.
 */
#include "quillon_demo/mesh3d_scene.hpp"

#include "log_targets.hpp"

#include "quillon_demo/game_ui.hpp"
#include "quillon_demo/markers.hpp"

#include <quillon/content.hpp>
#include <quillon_base/log.hpp>
#include <quillon_base/panic.hpp>
#include <quillon_debug/resources.hpp>
#include <quillon_defs/database.hpp>
#include <quillon_ecs/hierarchy.hpp>
#include <quillon_render/camera3d_defs.hpp>
#include <quillon_render/scene.hpp>
#include <quillon_save/ids.hpp>

namespace quillon_demo::mesh3d {

namespace {

using quillon_render::mesh3d::OrbitController3d;

// The field of `demo` a definition key fills, if it has a role.
std::optional<quillon_ecs::Entity>* role_of(Demo3d& demo, std::string_view key) {
    if (key == BODY_KEY) return &demo.body;
    if (key == SATELLITE_KEY) return &demo.satellite;
    if (key == CAMERA_KEY) return &demo.camera;
    return nullptr;
}

// Spawns every concrete definition with a well-formed `Scene3d`, remembering the roles.
void spawn_scene3d_defs(quillon_ecs::World& world, const quillon_defs::database::DefDatabase& database, Demo3d& demo) {
    for (const auto& record : database.defs) {
        if (record.abstract || !record.components.contains("Scene3d")) continue;
        // The marker is checked before anything is spawned, so a malformed definition leaves no
        // entity to remove. An error skips that definition and the rest still load.
        auto marker = quillon_defs::database::resolve_def_component<Scene3d>(database, record.def_id, "Scene3d");
        if (!marker) {
            quillon::log::error(MESH3D_LOG, "mesh3d def {}: {}", record.id, marker.error());
            continue;
        }
        auto root = database.spawn_root(record.def_id, world);
        if (!root) {
            quillon::log::error(MESH3D_LOG, "mesh3d def {}: {}", record.id, root.error());
            continue;
        }
        world.insert(*root, quillon::content::FromDef{record.id});
        quillon_save::ensure_save_id(world, *root);
        // Definitions without a role are spawned all the same; they are just not remembered.
        if (auto* field = role_of(demo, record.id)) *field = *root;
    }
}

// Builds the camera entity's `Camera3d` from its definition and orbits around it, keeping
// that pose as the orbit's start; a definition that gives no camera keeps the default orbit.
void set_up_camera(quillon_ecs::World& world, Demo3d& demo, quillon_ecs::Entity camera) {
    // Either a missing Camera3dDef or a failed build leaves demo.orbit as it was and orbit_start
    // empty, which turns reset_orbit into a no-op.
    if (const auto* def = world.get<quillon_render::mesh3d::defs::Camera3dDef>(camera)) {
        if (auto built = quillon_render::mesh3d::defs::camera3d_from_def(*def)) {
            demo.orbit = OrbitController3d::from_camera(*built);
            // A separate copy is needed because demo.orbit changes as the user moves the view.
            demo.orbit_start = OrbitStart{.target = demo.orbit.target,
                                          .radius = demo.orbit.radius,
                                          .yaw = demo.orbit.yaw,
                                          .pitch = demo.orbit.pitch};
            world.insert(camera, *built);
        }
    }
    // Set outside the branches so that it also applies to the default orbit.
    demo.orbit_controller.rotate_button = 1;
}

}  // namespace

void reset_orbit(Demo3d& demo) {
    // Without a recorded start there is no pose to return to, so the current one is kept.
    // Otherwise the four pose values are restored and other orbit fields stay.
    if (!demo.orbit_start) return;
    demo.orbit.target = demo.orbit_start->target;
    demo.orbit.radius = demo.orbit_start->radius;
    demo.orbit.yaw = demo.orbit_start->yaw;
    demo.orbit.pitch = demo.orbit_start->pitch;
}

OrbitController3d default_orbit() {
    OrbitController3d orbit;
    orbit.radius = 5.0f;
    orbit.pitch = 0.35f;
    return orbit;
}

// Runs on both entry and exit. State added to the 3D part of RenderScene should be reset here too,
// or it would carry over into the next scene.
void clear_scene3d(quillon_render::RenderScene& scene) {
    scene.camera3d.reset();
    scene.lighting3d = {};
    scene.fog3d.reset();
    scene.draws3d.clear();
    scene.billboards3d.clear();
    scene.labels3d.clear();
    scene.lights3d.clear();
    scene.debug_lines_3d.clear();
    // The 3D view's rectangle: later scenes draw over the whole target again.
    scene.viewport.reset();
}

void enter_mesh3d(quillon_ecs::World& world) {
    const auto* defs = world.get_resource<quillon_debug::DebugDefs>();
    if (defs == nullptr || !defs->database) quillon::panic("enter_mesh3d: no definition snapshot");
    // Holds its own handle to the snapshot, so defs is not needed again once the world starts to
    // change.
    const auto database = defs->database;
    clear_scene3d(world.resource_mut<quillon_render::RenderScene>());

    Demo3d demo;
    spawn_scene3d_defs(world, *database, demo);
    if (demo.body && demo.satellite) {
        // The link needs both entities, so it waits until all definitions are spawned. If one is
        // missing, the scene still runs with what there is.
        world.insert(*demo.satellite, quillon_ecs::ChildOf{*demo.body});
    } else {
        quillon::log::warn(MESH3D_LOG, "mesh3d scene defs are incomplete (body/satellite)");
    }
    if (demo.camera) set_up_camera(world, demo, *demo.camera);
    // Comes after the camera setup, because demo is moved from here and must not be used
    // afterward.
    world.insert_resource(std::move(demo));

    // The UI is optional. Clearing the text removes a pick left from an earlier visit.
    if (auto* game_ui = world.get_resource_mut<ui::GameUi>()) {
        quillon_ui::model::model_set_text(game_ui->model, "vp3d.picked", "");
    }
}

void exit_mesh3d(quillon_ecs::World& world) {
    // Drops the remembered entity ids and the orbit; the entities themselves are not despawned
    // here.
    world.remove_resource<Demo3d>();
    clear_scene3d(world.resource_mut<quillon_render::RenderScene>());
}

void install_mesh3d_scene(scenes::SceneHooks& hooks) {
    // All setup sits in the spawn hook, and the enter hook stays empty.
    hooks.set(scenes::Scene::Mesh3d, {.enter = {}, .spawn = enter_mesh3d, .exit = exit_mesh3d});
}

}  // namespace quillon_demo::mesh3d
