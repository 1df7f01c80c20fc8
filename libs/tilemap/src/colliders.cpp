/*
 * Turns the solid tiles of map chunks into rectangle collider entities and keeps those entities in
 * step with the maps. A sync pass collects the stale chunks as jobs, computes the shapes for all
 * of them, and only then despawns old colliders and spawns new ones. Each chunk's entity list in
 * `chunk_colliders` is what lets the next rebuild find the colliders to remove. A final sweep
 * removes colliders whose map or layer is gone.
 */
#include "quillon_tilemap/colliders.hpp"

#include <quillon_collision/components.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_ecs/hierarchy.hpp>
#include <quillon_ecs/world.hpp>

#include <algorithm>
#include <optional>
#include <utility>

namespace quillon_tilemap::colliders {

namespace {

using quillon_ecs::Entity;
using quillon_ecs::World;

// A rectangle of a chunk: columns [x0, x1), rows [y0, y0 + height).
struct Run {
    std::uint32_t x0 = 0;
    std::uint32_t x1 = 0;
    std::uint32_t y0 = 0;
    std::uint32_t height = 0;
};

// The centre and half extents of the cells [x0, x1) × [y0, y1), or nothing when a corner
// cell has no centre.
std::optional<ColliderShape> shape_of(const map::TileGeometry& geometry, const Run& run) {
    const auto first = geometry.cell_center(run.x0, run.y0);
    // The subtractions need a run of at least one column and one row, or the unsigned values would
    // wrap. Runs are created with `end` ≥ x + 1 and height 1, and they only grow downward.
    const auto last = geometry.cell_center(run.x1 - 1, run.y0 + run.height - 1);
    if (!first || !last) return std::nullopt;
    std::array<float, 2> lo = *first;
    std::array<float, 2> hi = *last;
    // An orthogonal run takes its first cell as the low corner, which relies on centres ascending
    // with column and row. In the other layouts the last cell may lie lower on an axis, so the
    // corners are sorted to keep the extents from turning negative.
    if (geometry.orientation != map::TileOrientation::Orthogonal) {
        for (int axis = 0; axis < 2; ++axis) {
            lo[axis] = std::min((*first)[axis], (*last)[axis]);
            hi[axis] = std::max((*first)[axis], (*last)[axis]);
        }
    }
    // Centres are widened by half a tile to reach the outer edges. With tiles 16 wide and end
    // centres at 40 and 72, the edges are 32 and 80, giving centre 56 and half extent 24.
    ColliderShape shape;
    for (int axis = 0; axis < 2; ++axis) {
        const float half_tile = static_cast<float>(geometry.tile[axis]) * 0.5f;
        const float min = lo[axis] - half_tile;
        const float max = hi[axis] + half_tile;
        shape.center[axis] = (min + max) * 0.5f;
        shape.half_extents[axis] = (max - min) * 0.5f;
    }
    return shape;
}

// What one stale chunk needs: its map, layer and chunk, the colliders it had and, once
// computed, its new rectangles and their collision layers.
struct Job {
    // The sync pass fills this struct by position, so the order of the fields matters.
    Entity map;
    std::uint32_t layer = 0;
    std::uint32_t chunk = 0;
    std::vector<Entity> old_colliders;
    std::vector<ColliderShape> shapes;
    quillon_collision::CollisionLayers layers;
    bool dropped = false;
};

}  // namespace

std::vector<ColliderShape> tile_collider_shapes(const map::TileMap& map, const set::TileSets& tilesets,
                                                std::uint32_t layer, std::uint32_t chunk) {
    // An unresolved tile set or a layer index out of range gives an empty list, which the sync
    // pass treats like a chunk without solid tiles.
    std::vector<ColliderShape> shapes;
    const set::LoadedTileSet* tileset = tilesets.find(map.tileset);
    if (tileset == nullptr || layer >= map.layers.size()) return shapes;
    const map::TileGeometry geometry = map.geometry();
    const map::CellRange range = geometry.chunk_cells(chunk);
    const auto solid = [&](std::uint32_t x, std::uint32_t y) {
        const std::optional<std::uint16_t> tile = map.tile_at(layer, x, y);
        // Tile 0 is ruled out first, so an empty cell stays open even if the set has properties
        // for id 0.
        return tile && *tile != 0 && tileset->set.is_solid(*tile);
    };
    const auto close = [&](const Run& run) {
        if (auto shape = shape_of(geometry, run)) shapes.push_back(*shape);
    };
    // The open rectangles are the runs of the previous row: disjoint and in ascending
    // column order, which is also the order in which they close.
    std::vector<Run> open;
    std::vector<Run> next;
    // Each row is cut into maximal solid runs, and a run continues an open rectangle only when
    // both column bounds match. `previous` walks the open rectangles in step with x, so each is
    // either extended or closed once.
    for (std::uint32_t y = range.y0; y < range.y1; ++y) {
        next.clear();
        std::size_t previous = 0;
        std::uint32_t x = range.x0;
        while (x < range.x1) {
            if (!solid(x, y)) {
                ++x;
                continue;
            }
            std::uint32_t end = x + 1;
            while (end < range.x1 && solid(end, y)) ++end;
            while (previous < open.size() && open[previous].x0 < x) close(open[previous++]);
            // Rows with solid columns [0, 3), [0, 3) and [0, 2) give two rectangles: the first two
            // rows merge to height 2, then the third differs in x1 and starts a new one. The
            // unmatched rectangle stays at `previous` until a later run or the end of the row
            // closes it.
            if (previous < open.size() && open[previous].x0 == x && open[previous].x1 == end) {
                Run extended = open[previous++];
                ++extended.height;
                next.push_back(extended);
            } else {
                next.push_back({x, end, y, 1});
            }
            x = end;
        }
        while (previous < open.size()) close(open[previous++]);
        // The row's runs become the open rectangles. A row without solid tiles leaves none open,
        // so nothing merges across a gap.
        std::swap(open, next);
    }
    // Rectangles still open at the chunk's last row end there, so one never spans two chunks.
    for (const Run& run : open) close(run);
    return shapes;
}

void sync_tile_colliders(World& world) {
    // Returning before any flag is read leaves the chunks marked, so they are still rebuilt once
    // the tile sets exist.
    if (!world.contains_resource<set::TileSets>()) return;
    world.init_resource<ColliderScan>();
    world.resource_scope<ColliderScan>([](World& rest, ColliderScan& scan) {
        // The query only gathers work; entities are spawned and despawned after the iteration has
        // ended.
        std::vector<Job> jobs;
        scan.maps.for_each(rest, [&](Entity entity, quillon_ecs::Mut<map::TileMap> map) {
            for (std::uint32_t layer = 0; layer < map->layers.size(); ++layer) {
                const std::vector<bool>& dirty = map->layers[layer].collider_dirty;
                for (std::uint32_t chunk = 0; chunk < dirty.size(); ++chunk) {
                    if (!map->layers[layer].collider_dirty[chunk]) continue;
                    // Write access is taken only for a stale chunk, so a map with nothing to
                    // rebuild is only read.
                    map::TileLayer& stale = map.write().layers[layer];
                    stale.collider_dirty[chunk] = false;
                    Job job{entity, layer, chunk, {}, {}, {}, false};
                    // The job takes over the old entity list and leaves the chunk's list empty
                    // until the new colliders are stored.
                    if (chunk < stale.chunk_colliders.size())
                        job.old_colliders = std::exchange(stale.chunk_colliders[chunk], {});
                    jobs.push_back(std::move(job));
                }
            }
        });

        const set::TileSets& tilesets = rest.resource<set::TileSets>();
        // All shapes are computed before the first despawn or spawn, so the tile set reference and
        // the map pointers here are not used after the world's entities change.
        for (Job& job : jobs) {
            const map::TileMap* map = rest.get<map::TileMap>(job.map);
            if (map == nullptr || job.layer >= map->layers.size()) {
                job.dropped = true;  // its old colliders are left to the sweep
                continue;
            }
            const map::TileLayer& layer = map->layers[job.layer];
            // With collision switched off the shapes stay empty, so the old colliders go and none
            // replace them.
            if (layer.collision) job.shapes = tile_collider_shapes(*map, tilesets, job.layer, job.chunk);
            job.layers = layer.collision_layers.value_or(quillon_collision::CollisionLayers{});
        }

        for (Job& job : jobs) {
            if (job.dropped) continue;
            for (Entity old : job.old_colliders) rest.despawn(old);
            std::vector<Entity> spawned;
            spawned.reserve(job.shapes.size());
            for (const ColliderShape& shape : job.shapes) {
                // The rectangle's centre, in the map's own space, goes into the transform, and the
                // collider's own offset stays zero.
                spawned.push_back(rest.spawn(
                    TileCollider{job.map, job.layer}, quillon_ecs::ChildOf(job.map),
                    quillon_core::transform::Transform2d{{shape.center[0], shape.center[1]}, 0.0f, {1.0f, 1.0f}},
                    quillon_collision::Collider{
                        quillon_collision::shape::Rect{{shape.half_extents[0], shape.half_extents[1]}},
                        {0.0f, 0.0f},
                        0.0f},
                    job.layers));
            }
            // The map is fetched again after the despawns and spawns instead of keeping a pointer
            // across them.
            map::TileMap* map = rest.get_mut<map::TileMap>(job.map);
            if (map != nullptr && job.layer < map->layers.size() &&
                job.chunk < map->layers[job.layer].chunk_colliders.size()) {
                map->layers[job.layer].chunk_colliders[job.chunk] = std::move(spawned);
            }
        }

        // Colliders of one map mostly follow each other: its layer count is looked up once
        // per run of them.
        std::vector<Entity> orphans;
        Entity looked_up;
        std::size_t layer_count = 0;
        // Without this flag, a first collider whose map equals the default `Entity` would skip the
        // lookup and be judged against a layer count of 0.
        bool first = true;
        scan.colliders.for_each(rest, [&](Entity entity, const TileCollider& collider) {
            if (first || collider.map != looked_up) {
                const map::TileMap* map = rest.get<map::TileMap>(collider.map);
                layer_count = map != nullptr ? map->layers.size() : 0;
                looked_up = collider.map;
                first = false;
            }
            // A missing map counts as 0 layers, so all its colliders are orphans. With 2 layers
            // left, a collider of layer 1 stays and one of layer 2 goes.
            if (collider.layer >= layer_count) orphans.push_back(entity);
        });
        // Despawning waits until the collider query has finished iterating.
        for (Entity orphan : orphans) rest.despawn(orphan);
    });
}

}  // namespace quillon_tilemap::colliders
