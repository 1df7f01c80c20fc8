#pragma once
// `TilemapPlugin`, the eighth engine plugin: the loaded tile sets, the tile map drawing
// pass in every presented frame, the tile change events and the tile colliders in the
// fixed step, the tile set and tile map definition types and the tile map save codec.

#include <quillon_core/plugin.hpp>

#include <string_view>

namespace quillon::plugins {

class TilemapPlugin final : public quillon_core::plugin::TypedPlugin<TilemapPlugin> {
public:
    static constexpr std::string_view type_path = "quillon::plugins::TilemapPlugin";

    /// In this order: inserts an empty `TileSets` (replacing one already there); appends
    /// the frame driver `render_tile_maps`; adds `drain_tile_events` then
    /// `sync_tile_colliders`, chained, to `FixedUpdate` in the set `Tilemap` (after `Logic`,
    /// before `Movement`, so the observers of `TileChanged` run before the colliders are
    /// rebuilt); registers "TileSet" and then "TileMap" into `DefComponents`; queues
    /// `register_tilemap_saves` on `SaveCodecs`. A refused registration ends the build with
    /// the registry's message; what was done before it stays and no codec is queued.
    quillon_core::plugin::BuildResult build(quillon_core::app::App& app) override;
};

}  // namespace quillon::plugins
