#pragma once
// `PathfindingPlugin`, the ninth engine plugin: the path request service with a task pool
// of its own, the collection of finished searches and the navigation grid rebuild at the
// start of every fixed step, the grid update on tile changes, path following with the
// movement systems, the two pathfinding definition types and the pathfinding save codecs.
// It follows `TilemapPlugin`, whose `TileSets` the grid systems read.

#include <quillon_core/plugin.hpp>

#include <string_view>

namespace quillon::plugins {

class PathfindingPlugin final : public quillon_core::plugin::TypedPlugin<PathfindingPlugin> {
public:
    static constexpr std::string_view type_path = "quillon::plugins::PathfindingPlugin";

    /// In this order: starts a task pool (the pool's default sizes, not cooperative) and
    /// inserts `PathService` over it (replacing one already there); adds `poll_paths` and
    /// `init_nav_grids` to `FixedStart`, unordered and without run conditions; observes
    /// `TileChanged` with `on_tile_changed`; adds `follow_paths` to `FixedUpdate` in the set
    /// `Movement`; registers "PathFollow" and then "NavGrid" into `DefComponents`; queues
    /// `register_pathfinding_saves` on `SaveCodecs`. A refused registration ends the build
    /// with the registry's message; what was done before it stays and no codec is queued.
    quillon_core::plugin::BuildResult build(quillon_core::app::App& app) override;
};

}  // namespace quillon::plugins
