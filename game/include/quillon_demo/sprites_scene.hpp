#pragma once
// The sprites scene: beside the demo sprites it shows the rover tree "core:rover", whose
// entities marked `Rover` spin at 0.8 radians per second of simulation and are hidden and
// shown by the action "core:sprites_hide".

#include <quillon_ecs/fwd.hpp>

#include <string_view>

namespace quillon_demo::sprites {

/// The rover's definition key.
inline constexpr std::string_view ROVER_KEY = "core:rover";
/// Radians per second of simulation step.
inline constexpr float ROVER_SPIN = 0.8f;

/// Spawns "core:rover" with its children: the root gets `FromDef`, every spawned entity a
/// save identity. An unknown key or a failed spawn is warned about (target
/// "quillon_demo::sprites") and leaves the scene without a rover.
void spawn_sprites_scene(quillon_ecs::World& world);

/// The fixed-step system `quillon_demo::sprites::tick`: in the sprites scene, while the
/// game clock runs, spins every `Rover` and flips its `Visibility` (Hidden to Visible,
/// anything else to Hidden) when "core:sprites_hide" was just pressed.
void tick(quillon_ecs::World& world);

}  // namespace quillon_demo::sprites
