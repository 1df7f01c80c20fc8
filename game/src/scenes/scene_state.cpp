/*
 * Reads the current scene from SceneState and queues a change through NextScene.
 */
#include "quillon_demo/scene_state.hpp"

namespace quillon_demo::scenes {

Scene current_scene(const quillon_ecs::World& world) { return world.resource<SceneState>().value; }

void queue_scene(quillon_ecs::World& world, Scene scene) { world.resource_mut<NextScene>().set(scene); }

}  // namespace quillon_demo::scenes
