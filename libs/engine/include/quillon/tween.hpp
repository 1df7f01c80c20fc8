#pragma once
// Starting a tween from a definition: `play_tween` puts the `Tween`, `TweenSequence` or
// `TweenGroup` that a definition's `TweenDef` holds onto an entity.
//
//     quillon::tween::play_tween(world, coin, "core:coin_pickup");

#include <quillon_ecs/entity.hpp>

#include <string_view>

namespace quillon_ecs {
class World;
}

namespace quillon::tween {

/// Builds the `TweenDef` of definition `key` (`mod:name`) from the loaded definitions
/// (`quillon::content::Defs`) and inserts its component into `entity`, replacing one of
/// the same kind; tween components of the other kinds stay. Returns `entity`, so calls
/// chain. A failure changes nothing and logs one warning, target `quillon::tween`:
/// "play_tween('{}'): {}" with the key and the diagnostic of the first failing step: "no
/// loaded defs: call load_content/install_content before play_tween", "no def '{}' in the
/// loaded set", "DefId index is out of range", "def '{}' has no TweenDef component", or
/// the component build's own diagnostic.
quillon_ecs::Entity play_tween(quillon_ecs::World& world, quillon_ecs::Entity entity, std::string_view key);

}  // namespace quillon::tween
