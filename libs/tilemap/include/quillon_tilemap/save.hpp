#pragma once
// The save codec "tilemap:map" (version 1, no migrations). A map spawned from a definition
// (one with a `base_def`) is saved without its cells: the payload names the definition
// and lists the overrides, and after the load `rebuild_tile_maps` takes the cells from the
// definition again and re-applies the overrides. A map without a `base_def` is saved
// whole, each layer run-length encoded.
//
// Payload, field after field (varints LEB128; a text is its byte length and its bytes; an
// option a byte 0 or 1 and the value; a list its count and its elements):
//   tile set id (text), orientation (varint 0..2), tile width, tile height, width, height,
//   chunk (u32 varints), source (option text), base def id (option text), overrides (list
//   of layer u32, cell index u32, tile u16, in key order), layers (list of: name (text),
//   runs (list of tile u16, count u32; empty with a base def), render layer (zigzag i32),
//   opacity (f32 little-endian), visible (bool), collision (bool), collision layers (option
//   of layers u32, mask u32), walkable empty (bool)).
// Queued changes, `source_imported`, `needs_rebuild` and the per-chunk lists are not
// saved; bytes after the last layer record are not examined.

#include "quillon_tilemap/map.hpp"

#include <quillon_base/bytes.hpp>
#include <quillon_base/expected.hpp>
#include <quillon_defs/database.hpp>
#include <quillon_save/codecs.hpp>
#include <quillon_vfs/source.hpp>

#include <string>

namespace quillon_ecs {
class World;
}

namespace quillon_tilemap::save {

/// The payload of `map`.
quillon::Bytes encode_tile_map(const map::TileMap& map);

/// The map of a payload, with its tile set resolved against `database` (which must be
/// given: "TileMap: no def resolver in the load context"). Fails with the payload
/// reader's text, the reference error's text, "TileMap: chunk/tile/size must be nonzero,
/// got {}/{}/{}", a size of more than 2^32 − 1 cells, or "layer '{}': TileMap layer: RLE
/// decodes to {} cells, expected {}" (the runs are summed before any cell is made). A
/// base def that no longer resolves is dropped and the map read as a whole one; one that
/// resolves gives zero cells and `needs_rebuild`. Overrides are stored and written where
/// their cell exists; every chunk is dirty.
quillon::Expected<map::TileMap, std::string> decode_tile_map(quillon_save::ByteView payload,
                                                             const quillon_defs::database::DefDatabase* database);

/// Registers "tilemap:map" for `TileMap` (the name must be new to the registry), and
/// declares the entities of `colliders::TileCollider` derived: saves never hold them, and
/// a load leaves them to `sync_tile_colliders`, which rebuilds them from the loaded maps.
void register_tilemap_saves(quillon_save::codecs::SaveRegistry& registry);

/// Gives every loaded map with `needs_rebuild` (query order) the cells its `base_def`'s
/// "TileMap" component builds, with its Tiled `source` merged over them
/// (`tiled::import_tiled_source`, the map then `source_imported`) when `files` is given,
/// layer by layer where the cell counts agree, writes its overrides again and marks every
/// chunk dirty. When the definition cannot be built the map keeps its loaded cells and
/// "tile map on {}: base_def failed to rebuild" is logged (target
/// `quillon_tilemap::save`). The flag is cleared in every case.
void rebuild_tile_maps(quillon_ecs::World& world, const quillon_defs::database::DefDatabase& database,
                       const quillon_vfs::AssetSource* files = nullptr);

/// For saves written while tile colliders still got save ids (they hold each collider
/// without its `TileCollider` marker): despawns every entity with a `SaveId` and without
/// the marker that is a child of a map and carries a `Collider`, a `Transform2d` and
/// `CollisionLayers` equal to those of one of the map's generated colliders, and nothing
/// else but its parent link and `GlobalTransform2d`. Run it after `sync_tile_colliders`
/// has rebuilt the loaded maps' colliders; returns how many it despawned.
std::size_t drop_saved_tile_collider_copies(quillon_ecs::World& world);

}  // namespace quillon_tilemap::save
