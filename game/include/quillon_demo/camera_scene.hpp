#pragma once
// The camera scene: a player marker steered over a tile map, a camera that follows it
// inside the map's bounds, wheel zoom between fixed limits, a shake on demand, a switch to
// a 320 × 180 virtual resolution, and a click that highlights the tile under the pointer.
// The content is data (definitions marked `CameraScene`); the spawn wires it together.

#include "quillon_demo/actions.hpp"
#include "quillon_demo/markers.hpp"

#include <quillon_ecs/fwd.hpp>

#include <array>
#include <optional>

namespace quillon_demo::camera {

/// World units per second of the player marker.
inline constexpr float PLAYER_SPEED = 140.0f;
/// Half the side of the square the player stands on, in world units: a little under its
/// drawn size (14 × scale 2), so that it passes between wall tiles one tile apart.
inline constexpr float PLAYER_HALF_SIZE = 12.0f;
/// The zoom the spawn asks for, its smoothing and its limits.
inline constexpr float SPAWN_ZOOM = 2.5f;
inline constexpr float SPAWN_ZOOM_SMOOTHING = 0.12f;
inline constexpr float MIN_ZOOM = 0.5f;
inline constexpr float MAX_ZOOM = 8.0f;
/// Trauma added by one shake press (the sum is capped at 1).
inline constexpr float SHAKE_TRAUMA = 0.7f;
/// The virtual resolution of the pixel switch.
inline constexpr std::uint32_t PIXEL_WIDTH = 320;
inline constexpr std::uint32_t PIXEL_HEIGHT = 180;

/// Spawns the definitions marked `CameraScene`, prepares their tile maps as the tiles scene
/// does, clears the highlight, then points the first camera's follow at the first player,
/// bounds it by the first map and gives it the scene's zoom. Requires `Defs`, `ModAssets`,
/// `TileSets` and `CameraSceneState`.
void spawn_camera_scene(quillon_ecs::World& world);

/// The world point under screen point (x, y) as the scenes read the pointer: through the
/// render scene's 2D camera over its view (the stage below the top bar, within the virtual
/// resolution while it is on, else the window; stage_view.hpp); none without a view size or
/// when the camera converts nothing. Requires `RenderScene` once a view size is found.
std::optional<std::array<float, 2>> pointer_to_world(const quillon_ecs::World& world, float x, float y);

/// The tile under world point `point` of the first map (in query order) that holds it, as a
/// world rectangle; none when no map holds it.
std::optional<HighlightRect> pick_tile(quillon_ecs::World& world, std::array<float, 2> point);

/// The fixed-step system `quillon_demo::camera::tick` (in the camera scene only): moves the
/// player, flips the pixel switch, shakes and zooms the least camera, and picks the clicked
/// tile. Movement waits while the game clock is paused; the rest does not. The player moves
/// one axis at a time and only where its footprint (`PLAYER_HALF_SIZE`) stays on the maps
/// and off solid tiles, so it slides along walls and never leaves the map.
void tick(quillon_ecs::World& world);

}  // namespace quillon_demo::camera
