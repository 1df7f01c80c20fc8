/*
 * Keeps the tile map draws of the render scene in step with the maps in the world. Each pass picks
 * a matrix, tileset and texture per map, then rebuilds the dirty chunks of its drawable layers and
 * renews just the animated records of the others. LayerPen holds what all tiles of a layer share,
 * and tile_draw_record adds the cell's place and source rectangle. The dirty flags and animated
 * cell lists stored on the layers carry over between passes. Draws that no layer claimed in a pass
 * are removed at its end.
 */
#include "quillon_tilemap/render.hpp"

#include <quillon_base/math.hpp>
#include <quillon_core/time.hpp>
#include <quillon_ecs/world.hpp>
#include <quillon_render/scene.hpp>
#include <quillon_render/tilemap.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace quillon_tilemap::render {

namespace {

using quillon_core::transform::GlobalTransform2d;
using quillon_core::transform::InheritedVisibility;
using quillon_core::transform::Transform2d;
using quillon_core::transform::Visibility;
using quillon_ecs::Entity;
using quillon_ecs::World;
using quillon_render::batch::SpriteDraw;
using quillon_render::tilemap::TileChunkDraw;

// (a, b) is where the local x axis goes and (c, d) the y axis. With a = d = 2, b = c = 0 and tx =
// ty = 10, point (3, 4) maps to (16, 18).
std::array<float, 2> apply(const GlobalTransform2d& m, float px, float py) {
    return {m.a * px + m.c * py + m.tx, m.b * px + m.d * py + m.ty};
}

// Rebuilds chunk `index` of a layer: both record lists, the world box, and the chunk's
// list of animated cells (returned).
std::vector<std::uint32_t> rebuild_chunk(const map::TileLayer& layer, const set::LoadedTileSet& tileset,
                                         const map::TileGeometry& geometry, const LayerPen& pen, std::uint64_t tick,
                                         std::uint32_t index, TileChunkDraw& chunk) {
    // The chunk is reused from earlier passes, so its old records must go before new ones are
    // appended.
    chunk.tiles.clear();
    chunk.animated.clear();
    std::vector<std::uint32_t> animated;
    const map::CellRange range = geometry.chunk_cells(index);
    const std::uint32_t width = geometry.size[0];
    float lo[2] = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
    float hi[2] = {-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    for (std::uint32_t y = range.y0; y < range.y1; ++y) {
        for (std::uint32_t x = range.x0; x < range.x1; ++x) {
            // Measured before the empty-cell test, so the box covers the whole chunk and does not
            // depend on which cells hold tiles.
            if (const auto centre = geometry.cell_center(x, y)) {
                for (int axis = 0; axis < 2; ++axis) {
                    lo[axis] = std::min(lo[axis], (*centre)[axis]);
                    hi[axis] = std::max(hi[axis], (*centre)[axis]);
                }
            }
            const std::uint32_t cell = x + y * width;
            if (cell >= layer.cells.size() || layer.cells[cell] == 0) continue;
            const std::uint16_t tile = layer.cells[cell];
            const set::TileProps* props = tileset.set.props(tile);
            if (props != nullptr && !props->frames.empty()) {
                // Listed even if the current frame gives no record, so that refresh_chunk tries
                // the cell again when a later frame does.
                animated.push_back(cell);
                if (auto record =
                        tile_draw_record(tileset, geometry, pen, tileset.set.animated_tile(tile, tick), x, y)) {
                    chunk.animated.push_back(*record);
                }
            } else if (auto record = tile_draw_record(tileset, geometry, pen, tile, x, y)) {
                chunk.tiles.push_back(*record);
            }
        }
    }
    // The local box of the chunk's cells, mapped corner by corner into the world.
    const float hx = static_cast<float>(geometry.tile[0]) * 0.5f;
    // Half a tile widens the box from cell centres to tile edges: centres at 8 and 24 with 16-wide
    // tiles give 0 to 32.
    const float hy = static_cast<float>(geometry.tile[1]) * 0.5f;
    // All four corners are needed, because under rotation or mirroring any of them can become the
    // smallest or largest.
    const std::array<std::array<float, 2>, 4> corners{
        apply(pen.matrix, lo[0] - hx, lo[1] - hy), apply(pen.matrix, hi[0] + hx, lo[1] - hy),
        apply(pen.matrix, lo[0] - hx, hi[1] + hy), apply(pen.matrix, hi[0] + hx, hi[1] + hy)};
    chunk.bounds = {corners[0][0], corners[0][1], corners[0][0], corners[0][1]};
    for (const auto& corner : corners) {
        chunk.bounds[0] = std::min(chunk.bounds[0], corner[0]);
        chunk.bounds[1] = std::min(chunk.bounds[1], corner[1]);
        chunk.bounds[2] = std::max(chunk.bounds[2], corner[0]);
        chunk.bounds[3] = std::max(chunk.bounds[3], corner[1]);
    }
    return animated;
}

// Redraws the animated records of a chunk from its list of animated cells.
void refresh_chunk(const map::TileLayer& layer, const set::LoadedTileSet& tileset, const map::TileGeometry& geometry,
                   const LayerPen& pen, std::uint64_t tick, const std::vector<std::uint32_t>& cells,
                   TileChunkDraw& chunk) {
    // Static tiles and bounds stay as the last rebuild left them. The cell list is from that
    // rebuild too; it stays current because set_tile marks the chunk dirty, which sends it to
    // rebuild_chunk instead.
    chunk.animated.clear();
    const std::uint32_t width = geometry.size[0];
    for (const std::uint32_t cell : cells) {
        const std::uint16_t tile = cell < layer.cells.size() ? layer.cells[cell] : 0;
        // Undoes x + y * width: with width 100, cell 205 is x = 5, y = 2.
        if (auto record = tile_draw_record(tileset, geometry, pen, tileset.set.animated_tile(tile, tick), cell % width,
                                           cell / width)) {
            chunk.animated.push_back(*record);
        }
    }
}

// The inherited state wins when present, even over the entity's own Hidden. With neither component
// the map counts as visible.
bool is_hidden(const InheritedVisibility* inherited, const Visibility* visibility) {
    if (inherited != nullptr) return !inherited->visible;
    return visibility != nullptr && *visibility == Visibility::Hidden;
}

}  // namespace

// Splits the matrix into the rotation and size that a sprite record takes, once per layer instead
// of per tile.
LayerPen LayerPen::create(quillon_render::atlas::TextureHandle texture, const GlobalTransform2d& matrix,
                          const map::TileGeometry& geometry, float opacity, std::int32_t render_layer) {
    const float a = matrix.a;
    const float b = matrix.b;
    const float c = matrix.c;
    const float d = matrix.d;
    // A negative determinant means the matrix mirrors. The flip goes into the width alone, so the
    // rotation has to be read from the y axis: a = -2, d = 1 gives angle 0 and a width of -2
    // tiles.
    const float mirror = a * d - b * c < 0.0f ? -1.0f : 1.0f;
    LayerPen pen{texture, matrix, {}, quillon::math::atan2(-c, d), opacity, render_layer};
    // Each scale is the length of an axis: a = 3, b = 4 makes a 16-wide tile 80 wide.
    pen.size = {static_cast<float>(geometry.tile[0]) * mirror * std::sqrt(a * a + b * b),
                static_cast<float>(geometry.tile[1]) * std::sqrt(c * c + d * d)};
    return pen;
}

// Gives nothing if the tile has no source rectangle in the tileset or the cell is outside the
// grid; callers then leave the cell undrawn.
std::optional<SpriteDraw> tile_draw_record(const set::LoadedTileSet& tileset, const map::TileGeometry& geometry,
                                           const LayerPen& pen, std::uint16_t tile, std::uint32_t x, std::uint32_t y) {
    const auto source = set::tile_source_rect(tileset, tile);
    if (!source) return std::nullopt;
    const auto centre = geometry.cell_center(x, y);
    if (!centre) return std::nullopt;
    SpriteDraw record;
    record.texture = pen.texture;
    record.color = {1.0f, 1.0f, 1.0f, pen.opacity};
    record.position = apply(pen.matrix, (*centre)[0], (*centre)[1]);
    record.size = pen.size;
    // The middle of the sprite, to match a position that is the cell's centre; rotation and a
    // negative width then turn the tile in place.
    record.origin = {0.5f, 0.5f};
    record.rotation = pen.rotation;
    record.layer = pen.render_layer;
    record.rect = *source;
    return record;
}

void render_tile_maps(World& world) {
    // Returning here leaves last_run as it was, so transforms that change in the meantime still
    // count as changed in the next full pass.
    if (!world.contains_resource<set::TileSets>() || !world.contains_resource<quillon_render::RenderScene>()) return;
    const std::uint64_t tick = world.resource<quillon_core::time::SimulationTime>().tick;
    world.init_resource<TilemapScan>();
    world.resource_scope<TilemapScan>([tick](World& rest, TilemapScan& scan) {
        const quillon_ecs::Tick now = rest.increment_change_tick();
        // The first pass sees every transform as changed.
        const quillon_ecs::Tick last = scan.last_run.value_or(now.minus(quillon_ecs::MAX_CHANGE_AGE));
        quillon_render::with_render_scene(rest, [&](World& inner, quillon_render::RenderScene& scene) {
            inner.resource_scope<set::TileSets>([&](World& maps_world, set::TileSets& tilesets) {
                std::vector<std::pair<std::uint64_t, std::uint32_t>> seen;
                scan.maps.for_each(maps_world, [&](Entity entity, quillon_ecs::Mut<map::TileMap> map,
                                                   std::optional<quillon_ecs::ComponentTicks> global_ticks,
                                                   const GlobalTransform2d* global, const Transform2d* local,
                                                   const InheritedVisibility* inherited, const Visibility* visibility) {
                    // Leaving before the map enters 'seen' removes its draws below. Once it is
                    // shown again its entries are new, so they are rebuilt in full, even if it
                    // moved while hidden.
                    if (is_hidden(inherited, visibility)) return;
                    GlobalTransform2d matrix;
                    if (global != nullptr) {
                        matrix = *global;
                        if (global_ticks && global_ticks->is_changed(last, now)) {
                            // Records and bounds hold world positions, so a moved map makes all
                            // its chunks stale. This sets the collider flags as well.
                            for (map::TileLayer& layer : map.write().layers) layer.mark_all_dirty();
                        }
                    } else if (local != nullptr) {
                        matrix = quillon_core::transform::local_matrix(*local);
                    } else {
                        return;
                    }
                    const set::LoadedTileSet* tileset = tilesets.find(map->tileset);
                    // A tileset or texture that is not there yet leaves the dirty flags set, so
                    // the chunks are built in the pass that finds both.
                    if (tileset == nullptr) return;
                    const auto texture = scene.assets.texture_handle(tileset->set.texture);
                    if (!texture) return;
                    const map::TileGeometry geometry = map->geometry();
                    const std::uint32_t chunk_count = geometry.chunk_count();
                    for (std::uint32_t n = 0; n < map->layers.size(); ++n) {
                        const map::TileLayer& layer = map->layers[n];
                        // Written as a negated comparison so that a NaN opacity is skipped along
                        // with zero.
                        if (!layer.visible || layer.cells.empty() || !(layer.opacity > 0.0f)) continue;
                        seen.emplace_back(entity.to_bits(), n);
                        const std::size_t entries = scene.tile_maps.size();
                        quillon_render::tilemap::TileMapDraw& draw = quillon_render::tilemap::tile_map_draw_entry(
                            scene.tile_maps, entity.to_bits(), n, layer.render_layer);
                        // A longer list means the entry was just added. Its chunks are empty, so
                        // they must be built even where the layer's flags are already clear.
                        const bool created = scene.tile_maps.size() != entries;
                        draw.chunks.resize(chunk_count);
                        const LayerPen pen =
                            LayerPen::create(*texture, matrix, geometry, layer.opacity, layer.render_layer);
                        for (std::uint32_t i = 0; i < chunk_count; ++i) {
                            const map::TileLayer& current = map->layers[n];
                            // A chunk beyond the flag list has nowhere to record that it is clean,
                            // so it is rebuilt on each pass.
                            if (created || i >= current.render_dirty.size() || current.render_dirty[i]) {
                                std::vector<std::uint32_t> animated =
                                    rebuild_chunk(current, *tileset, geometry, pen, tick, i, draw.chunks[i]);
                                // Write access is taken after a rebuild and not for a mere
                                // animation refresh, which changes the scene but not the map.
                                map::TileLayer& written = map.write().layers[n];
                                if (i < written.animated_cells.size()) written.animated_cells[i] = std::move(animated);
                                if (i < written.render_dirty.size()) written.render_dirty[i] = false;
                            } else if (i < current.animated_cells.size() && !current.animated_cells[i].empty()) {
                                refresh_chunk(current, *tileset, geometry, pen, tick, current.animated_cells[i],
                                              draw.chunks[i]);
                            }
                        }
                    }
                });
                // binary_search below relies on this order: by entity bits, then by layer number.
                std::sort(seen.begin(), seen.end());
                // Catches draws of maps that are gone or hidden, and of layers skipped above or no
                // longer in the map.
                std::erase_if(scene.tile_maps, [&](const quillon_render::tilemap::TileMapDraw& draw) {
                    return !std::binary_search(seen.begin(), seen.end(), std::pair{draw.map, draw.map_layer});
                });
            });
        });
        // Stores the tick taken before the walk, which becomes the lower end of the next pass's
        // change window.
        scan.last_run = now;
    });
}

}  // namespace quillon_tilemap::render
