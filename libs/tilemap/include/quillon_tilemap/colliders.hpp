#pragma once
// Colliders from tiles: for every layer of every map whose `collision` flag is set, child
// entities of the map cover the layer's solid tiles with axis-aligned rectangles in the
// map's local frame. They are ordinary collision entities (`TileCollider`, `ChildOf` the
// map, `Transform2d` at the rectangle's centre, a `Rect` `Collider`, `CollisionLayers`),
// so the collision world and the physics treat them like any other collider.
//
// `sync_tile_colliders` rebuilds exactly the chunks marked in `collider_dirty`: the old
// entities of the chunk are despawned and new ones spawned, even for the same rectangles.
// Within a chunk, solid cells are merged row by row: a run of solid cells extends the open
// rectangle with the same first and end column, any other run opens a new one; rectangles
// close, in ascending (first column, end column) order, after the first row that does not
// continue them. So a solid rectangle of tiles inside one chunk becomes one collider, and
// rectangles never cross a chunk border.

#include "quillon_tilemap/map.hpp"
#include "quillon_tilemap/set.hpp"

#include <quillon_ecs/entity.hpp>
#include <quillon_ecs/query.hpp>

#include <array>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <vector>

namespace quillon_ecs {
class World;
}

namespace quillon_tilemap::colliders {

/// Marks a generated collider entity: the map it belongs to (also its parent) and the
/// layer it was built from.
struct TileCollider {
    static constexpr std::string_view type_path = "quillon_tilemap::colliders::TileCollider";
    quillon_ecs::Entity map;
    std::uint32_t layer = 0;
    friend bool operator==(const TileCollider&, const TileCollider&) = default;
};

/// One rectangle of a chunk, in the map's local frame.
struct ColliderShape {
    std::array<float, 2> center{0.0f, 0.0f};
    std::array<float, 2> half_extents{0.0f, 0.0f};
    friend bool operator==(const ColliderShape&, const ColliderShape&) = default;
};

/// The rectangles covering the solid cells of chunk `chunk` of layer `layer`, in the
/// order they close. None when the map's tile set is not loaded or the layer does not
/// exist. A cell is solid when its tile is not 0 and `TileSet::is_solid` holds for it. A
/// cell range becomes the box from the centre of its first cell to the centre of its last
/// (component-wise minimum and maximum off orthogonal maps), widened by half a map tile.
std::vector<ColliderShape> tile_collider_shapes(const map::TileMap& map, const set::TileSets& tilesets,
                                                std::uint32_t layer, std::uint32_t chunk);

/// The cached queries of `sync_tile_colliders`, created on its first run.
struct ColliderScan {
    static constexpr std::string_view type_path = "quillon_tilemap::colliders::ColliderScan";
    quillon_ecs::QueryState<quillon_ecs::Entity, quillon_ecs::Mut<map::TileMap>> maps;
    quillon_ecs::QueryState<quillon_ecs::Entity, const TileCollider> colliders;
};

/// One run: without `TileSets` nothing at all. Otherwise every stale chunk of every map
/// (query order, layers and chunks ascending) has its flag cleared and its colliders
/// replaced (none on a layer without `collision`); then every `TileCollider` whose map is
/// gone, has no `TileMap` or no such layer is despawned. A stale entity that someone else
/// despawned is skipped with the framework's warning.
void sync_tile_colliders(quillon_ecs::World& world);

}  // namespace quillon_tilemap::colliders
