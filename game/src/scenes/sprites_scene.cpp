/*
 * Spawns the rover of the sprites scene, then spins it and toggles its visibility on each tick.
 * Spawning needs a loaded definition database and panics without one, but a missing or failing
 * rover definition is only logged and leaves the scene without it. The tick does nothing in other
 * scenes or while the game clock is paused.
 */
#include "quillon_demo/sprites_scene.hpp"

#include "log_targets.hpp"

#include "quillon_demo/actions.hpp"
#include "quillon_demo/markers.hpp"
#include "quillon_demo/scene_state.hpp"

#include <quillon/content.hpp>
#include <quillon_base/log.hpp>
#include <quillon_base/panic.hpp>
#include <quillon_core/game_clock.hpp>
#include <quillon_core/time.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_defs/database.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_input/state/input.hpp>
#include <quillon_save/ids.hpp>

namespace quillon_demo::sprites {

namespace {}  // namespace

void spawn_sprites_scene(quillon_ecs::World& world) {
    const auto database = world.resource<quillon::content::Defs>().database;
    if (!database) quillon::panic("spawn_sprites_scene: no definition database loaded");
    const auto id = database->find(ROVER_KEY);
    if (!id) {
        quillon::log::warn(SPRITES_LOG, "sprites scene: no '{}' def", ROVER_KEY);
        return;
    }
    auto spawned = database->spawn(*id, world);
    if (!spawned) {
        quillon::log::warn(SPRITES_LOG, "sprites scene: '{}': {}", ROVER_KEY, spawned.error().to_string());
        return;
    }
    // Only the first spawned entity is marked as coming from the definition, while each of them
    // gets a save id below.
    world.insert(spawned->front(), quillon::content::FromDef{std::string(ROVER_KEY)});
    for (quillon_ecs::Entity entity : *spawned) quillon_save::ensure_save_id(world, entity);
}

void tick(quillon_ecs::World& world) {
    using quillon_core::transform::Visibility;
    if (scenes::current_scene(world) != scenes::Scene::Sprites) return;
    // Returning here also skips the input check, so a hide press during a pause has no effect. A
    // world without a GameClock counts as running.
    if (const auto* clock = world.get_resource<quillon_core::game_clock::GameClock>(); clock && clock->paused) return;
    const float dt = world.resource<quillon_core::time::SimulationTime>().step.as_secs_f32();
    const auto hide = world.resource<SpritesActions>().hide;
    const bool switch_visibility = world.resource<quillon_input::state::Input>().action_state(hide).just_pressed;

    quillon_ecs::QueryState<quillon_core::transform::Transform2d, quillon_ecs::With<Rover>> spinning;
    // Scaling by the simulation step keeps the turning speed the same whatever the step length.
    spinning.for_each(world,
                      [dt](quillon_core::transform::Transform2d& transform) { transform.rotation += ROVER_SPIN * dt; });
    if (!switch_visibility) return;
    quillon_ecs::QueryState<Visibility, quillon_ecs::With<Rover>> switched;
    switched.for_each(world, [](Visibility& visibility) {
        // Whatever is not Hidden becomes Hidden, so the toggle also covers values other than
        // Visible.
        visibility = visibility == Visibility::Hidden ? Visibility::Visible : Visibility::Hidden;
    });
}

}  // namespace quillon_demo::sprites
