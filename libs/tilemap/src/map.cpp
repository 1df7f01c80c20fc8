/*
 * Does the grid arithmetic of a tile map and applies edits to its cells. Cells lie row by row and
 * are grouped into square chunks numbered the same way. set_tile changes a cell, flags its chunk
 * for drawing and collision, and queues the change; drain_tile_events later turns the queues into
 * events.
 */
#include "quillon_tilemap/map.hpp"

#include <quillon_ecs/world.hpp>

#include <algorithm>

namespace quillon_tilemap::map {

namespace {

// Avoids the sum in (a + b - 1) / b, which can overflow. 100 over 32 gives 3 + 1 = 4, and 64 over
// 32 gives 2; b must not be zero.
std::uint32_t ceil_div(std::uint32_t a, std::uint32_t b) { return a / b + (a % b != 0 ? 1u : 0u); }

}  // namespace

std::string_view orientation_name(TileOrientation orientation) {
    switch (orientation) {
        case TileOrientation::Orthogonal: return "Orthogonal";
        case TileOrientation::Isometric: return "Isometric";
        default: return "Hexagonal";
    }
}

// Gives the centre in the map's local space, before any transform, or nothing outside the grid.
std::optional<std::array<float, 2>> TileGeometry::cell_center(std::uint32_t x, std::uint32_t y) const {
    if (x >= size[0] || y >= size[1]) return std::nullopt;
    const float tw = static_cast<float>(tile[0]);
    const float th = static_cast<float>(tile[1]);
    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    switch (orientation) {
        case TileOrientation::Orthogonal: return std::array<float, 2>{(fx + 0.5f) * tw, (fy + 0.5f) * th};
        case TileOrientation::Isometric: {
            const float h = static_cast<float>(size[1]);
            // The leftmost cell is the bottom of column 0, so x is shifted by h - 1 to keep it
            // from going negative. With 64 by 32 tiles and h = 3, cell (0, 2) lands at x = 32 + 0,
            // y = 16 + 32 = 48.
            return std::array<float, 2>{tw * 0.5f + (((fx - fy) + h) - 1.0f) * tw * 0.5f,
                                        th * 0.5f + (fx + fy) * th * 0.5f};
        }
        default: {
            // Odd rows move right by half a tile, and rows are three quarters of a tile apart.
            // With 32 by 32 tiles, cell (1, 1) lands at (16 + 48, 16 + 24) = (64, 40).
            const float shifted = (y % 2 == 1) ? fx + 0.5f : fx;
            return std::array<float, 2>{tw * 0.5f + shifted * tw, th * 0.5f + fy * th * 0.75f};
        }
    }
}

// Does not check bounds. With 4 chunks across and chunk 32, cell (40, 70) is in chunk 2 * 4 + 1 =
// 9.
std::uint32_t TileGeometry::chunk_of(std::uint32_t x, std::uint32_t y) const {
    return (y / chunk) * chunks[0] + (x / chunk);
}

// Ranges are half open and cut at the map's edge: 100 cells wide with chunk 32, chunk 3 covers x
// from 96 to 100.
CellRange TileGeometry::chunk_cells(std::uint32_t index) const {
    const std::uint32_t across = chunks[0] == 0 ? 1 : chunks[0];
    const std::uint64_t x0 = std::uint64_t{index % across} * chunk;
    const std::uint64_t y0 = std::uint64_t{index / across} * chunk;
    const std::uint64_t x1 = std::min<std::uint64_t>(x0 + chunk, size[0]);
    const std::uint64_t y1 = std::min<std::uint64_t>(y0 + chunk, size[1]);
    const auto clamp = [](std::uint64_t v, std::uint64_t hi) { return static_cast<std::uint32_t>(std::min(v, hi)); };
    // An index past the last chunk yields an empty range, not a reversed one: on a 100 by 50 map,
    // chunk 8 starts at y = 64 and is pulled back to 50..50.
    return {clamp(x0, x1), static_cast<std::uint32_t>(x1), clamp(y0, y1), static_cast<std::uint32_t>(y1)};
}

// Sizes all per-chunk lists alike, indexed by chunk number, and starts with each chunk dirty so
// that the first pass builds it.
TileLayer TileLayer::create(TileLayerSettings settings, std::vector<std::uint16_t> cells, std::uint32_t chunk_count) {
    TileLayer layer;
    layer.name = std::move(settings.name);
    layer.cells = std::move(cells);
    layer.render_dirty.assign(chunk_count, true);
    layer.collider_dirty.assign(chunk_count, true);
    layer.chunk_colliders.resize(chunk_count);
    layer.animated_cells.resize(chunk_count);
    layer.collision_layers = settings.collision_layers;
    layer.opacity = settings.opacity;
    layer.render_layer = settings.render_layer;
    layer.visible = settings.visible;
    layer.collision = settings.collision;
    layer.walkable_empty = settings.walkable_empty;
    return layer;
}

TileLayerSettings TileLayer::settings() const {
    return {name, collision_layers, opacity, render_layer, visible, collision, walkable_empty};
}

void TileLayer::mark_all_dirty() {
    render_dirty.assign(render_dirty.size(), true);
    collider_dirty.assign(collider_dirty.size(), true);
}

TileGeometry TileMap::geometry() const {
    return {tile, size, chunk, {ceil_div(size[0], chunk), ceil_div(size[1], chunk)}, orientation};
}

std::uint32_t TileMap::chunk_count() const { return ceil_div(size[0], chunk) * ceil_div(size[1], chunk); }

// An empty cell returns 0; no value means that the position or layer does not exist.
std::optional<std::uint16_t> TileMap::tile_at(std::uint32_t layer, std::uint32_t x, std::uint32_t y) const {
    if (x >= size[0] || y >= size[1] || layer >= layers.size()) return std::nullopt;
    const std::uint64_t index = std::uint64_t{y} * size[0] + x;
    const std::vector<std::uint16_t>& cells = layers[layer].cells;
    if (index >= cells.size()) return std::nullopt;
    return cells[index];
}

void TileMap::set_tile(std::uint32_t layer, std::uint32_t x, std::uint32_t y, std::uint16_t tile) {
    if (x >= size[0] || y >= size[1] || layer >= layers.size()) return;
    const std::uint32_t index = y * size[0] + x;
    TileLayer& target = layers[layer];
    // Writing the value already there stops here, so it causes no redraw, override or event.
    if (index >= target.cells.size() || target.cells[index] == tile) return;
    const std::uint16_t old_tile = target.cells[index];
    target.cells[index] = tile;
    const std::uint32_t chunk_index = (y / chunk) * ceil_div(size[0], chunk) + (x / chunk);
    if (chunk_index < target.render_dirty.size()) target.render_dirty[chunk_index] = true;
    if (chunk_index < target.collider_dirty.size()) target.collider_dirty[chunk_index] = true;
    // Overrides keep the latest value per cell, while the queue keeps each step: 0 to 5 to 7
    // leaves one override of 7 and two changes.
    overrides.insert_or_assign(std::pair{layer, index}, tile);
    pending_changes.push_back({layer, x, y, old_tile, tile});
}

bool is_pending_base_rebuild(const quillon_ecs::World& world, quillon_ecs::Entity entity) {
    const TileMap* map = world.get<TileMap>(entity);
    return map != nullptr && map->needs_rebuild;
}

void drain_tile_events(quillon_ecs::World& world) {
    world.init_resource<TileEventScan>();
    world.resource_scope<TileEventScan>([](quillon_ecs::World& rest, TileEventScan& scan) {
        std::vector<TileChanged> events;
        scan.maps.for_each(rest, [&](quillon_ecs::Entity entity, quillon_ecs::Mut<TileMap> map) {
            if (map->pending_changes.empty()) return;
            // Takes the queue and leaves it empty in one step, so no change is reported twice.
            const std::vector<TileChange> changes = std::exchange(map.write().pending_changes, {});
            for (const TileChange& change : changes) {
                events.push_back({entity, change.layer, change.x, change.y, change.old_tile, change.new_tile});
            }
        });
        // Observers see every map with an empty queue; what they write waits for the next run.
        for (const TileChanged& event : events) rest.trigger(event);
    });
}

}  // namespace quillon_tilemap::map
