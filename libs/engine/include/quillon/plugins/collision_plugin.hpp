#pragma once
// `CollisionPlugin`, the tenth engine plugin: the collision world, the collision system
// in the fixed step, the collider definition types and the collision save codecs.

#include <quillon_core/plugin.hpp>

#include <string_view>

namespace quillon::plugins {

class CollisionPlugin final : public quillon_core::plugin::TypedPlugin<CollisionPlugin> {
public:
    static constexpr std::string_view type_path = "quillon::plugins::CollisionPlugin";

    /// In this order: inserts `CollisionWorld::create()` unless the world holds a
    /// `CollisionWorld` (an existing one stays as it is); adds `update_collisions` to
    /// `FixedUpdate` in the set `Collision` (after `Propagate`, before `Physics`); registers
    /// "Collider", "CollisionLayers" and "Sensor" into `DefComponents`; queues
    /// `register_collision_saves` on `SaveCodecs`. The first refused registration ends the
    /// build with the registry's message; what was done before it stays and no codec is
    /// queued.
    quillon_core::plugin::BuildResult build(quillon_core::app::App& app) override;
};

}  // namespace quillon::plugins
