/*
 * Sets up the camera scene and advances it by one simulation step per call. Spawning ties the
 * camera entity to the player, the map bounds and a zoom range; the tick then reads input, moves
 * the player against solid tiles and adjusts shake and zoom. Collision and picking share one
 * route, inverting a map's placement to find the cell under a world point. A click ends as a tile
 * rectangle stored in CameraSceneState. The tick does nothing unless the camera scene is current.
 */
#include "quillon_demo/camera_scene.hpp"

#include "quillon_demo/data_scenes.hpp"
#include "quillon_demo/scene_content.hpp"
#include "quillon_demo/scene_state.hpp"
#include "quillon_demo/stage_view.hpp"

#include <quillon/content.hpp>
#include <quillon_base/log.hpp>
#include <quillon_base/math.hpp>
#include <quillon_base/panic.hpp>
#include <quillon_core/game_clock.hpp>
#include <quillon_core/time.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_input/state/input.hpp>
#include <quillon_render/batch.hpp>
#include <quillon_render/camera.hpp>
#include <quillon_render/scene.hpp>
#include <quillon_tilemap/map.hpp>
#include <quillon_tilemap/set.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace quillon_demo::camera {

namespace {

using quillon_core::transform::GlobalTransform2d;
using quillon_core::transform::Transform2d;
using quillon_render::batch::Camera2d;
using quillon_render::camera::CameraBounds;
using quillon_render::camera::CameraDef;
using quillon_render::camera::CameraShake;
using quillon_render::camera::CameraZoom;
using quillon_render::camera::VirtualResolution;
using quillon_tilemap::map::TileMap;

template <typename Marker>
std::optional<quillon_ecs::Entity> first_with(quillon_ecs::World& world) {
    std::optional<quillon_ecs::Entity> found;
    quillon_ecs::QueryState<quillon_ecs::Entity, quillon_ecs::With<Marker>> query;
    query.for_each(world, [&](quillon_ecs::Entity e) {
        if (!found) found = e;
    });
    return found;
}

/// A map's placement as the affine map world = (a·u + c·v + tx, b·u + d·v + ty).
std::optional<GlobalTransform2d> placement(const GlobalTransform2d* global, const Transform2d* local) {
    if (global != nullptr) return *global;
    if (local == nullptr) return std::nullopt;
    // Scale is applied first, then rotation, then translation. With scale (2, 2) and a quarter
    // turn, a = 0, b = 2, c = -2 and d = 0, so the local point (1, 0) lands 2 units along world y
    // from the translation.
    const float s = quillon::math::sin(local->rotation);
    const float c = quillon::math::cos(local->rotation);
    GlobalTransform2d out;
    out.a = local->scale.x * c;
    out.b = local->scale.x * s;
    out.c = -local->scale.y * s;
    out.d = local->scale.y * c;
    out.tx = local->translation.x;
    out.ty = local->translation.y;
    return out;
}

std::array<float, 2> apply(const GlobalTransform2d& m, float u, float v) {
    return {m.a * u + m.c * v + m.tx, m.b * u + m.d * v + m.ty};
}

/// The cell of `map` (placed by `m`) under world point `point`, or none off the map.
std::optional<std::array<std::uint32_t, 2>> cell_under(const TileMap& map, const GlobalTransform2d& m,
                                                       std::array<float, 2> point) {
    // Inverts the affine map to get the point in the map's own units. For an unrotated, unscaled
    // map at (100, 50) with 16-unit tiles, the point (140, 60) gives u = 40 and v = 10, hence
    // column 2, row 0.
    const float det = m.a * m.d - m.b * m.c;
    const float px = point[0] - m.tx;
    const float py = point[1] - m.ty;
    const float u = (m.d * px - m.c * py) / det;
    const float v = (-m.b * px + m.a * py) / det;
    // A plain cast would not do: u = -1 must become column -1 and be rejected, while truncation
    // would put it in column 0.
    const float column = std::floor(u / static_cast<float>(map.tile[0]));
    const float row = std::floor(v / static_cast<float>(map.tile[1]));
    // Written so that NaN (a degenerate placement or zero-sized tiles) misses too.
    if (!(column >= 0.0f && row >= 0.0f && column < static_cast<float>(map.size[0]) &&
          row < static_cast<float>(map.size[1]))) {
        return std::nullopt;
    }
    return std::array<std::uint32_t, 2>{static_cast<std::uint32_t>(column), static_cast<std::uint32_t>(row)};
}

/// Whether the player's square footprint centred on `centre` stands on open ground: each
/// corner on a cell of some map that no layer fills with a solid tile of the map's tile set.
/// Off every map counts as closed, so the player stays on the map the camera is bounded by.
bool footprint_open(quillon_ecs::World& world, std::array<float, 2> centre) {
    const auto& sets = world.resource<quillon_tilemap::set::TileSets>();
    const float h = PLAYER_HALF_SIZE;
    for (const std::array<float, 2> corner :
         {std::array{centre[0] - h, centre[1] - h}, std::array{centre[0] + h, centre[1] - h},
          std::array{centre[0] - h, centre[1] + h}, std::array{centre[0] + h, centre[1] + h}}) {
        bool open = false;
        quillon_ecs::QueryState<const TileMap, quillon_ecs::Opt<const GlobalTransform2d>,
                                quillon_ecs::Opt<const Transform2d>>
            maps;
        maps.for_each(world, [&](const TileMap& map, const GlobalTransform2d* global, const Transform2d* local) {
            if (open) return;
            const auto m = placement(global, local);
            if (!m) return;
            const auto cell = cell_under(map, *m, corner);
            if (!cell) return;
            const auto* tileset = sets.find(map.tileset);
            for (std::uint32_t layer = 0; layer < map.layers.size(); ++layer) {
                const auto tile = map.tile_at(layer, (*cell)[0], (*cell)[1]);
                // Tile 0 counts as empty, and a map whose tile set is not found has no solid
                // tiles. Returning here gives up this map only, so an overlapping one can still
                // open the corner.
                if (tile && *tile != 0 && tileset != nullptr && tileset->set.is_solid(*tile)) return;
            }
            open = true;
        });
        if (!open) return false;
    }
    return true;
}

}  // namespace

// The spawn comes first because the lookups below need its entities. Clearing the highlight drops
// a tile picked during an earlier visit.
void spawn_camera_scene(quillon_ecs::World& world) {
    const auto spawned = scenes::spawn_scene_defs(world, "CameraScene");
    tilemap::prepare_tile_maps(world, spawned);
    world.resource_mut<CameraSceneState>().highlight.reset();

    const auto player = first_with<CameraPlayer>(world);
    const auto map = first_with<TileMap>(world);
    const auto camera = first_with<CameraDef>(world);
    if (!camera) return;
    auto* def = world.get_mut<CameraDef>(*camera);
    if (player && def->follow) def->follow->target = *player;
    if (map) world.insert(*camera, CameraBounds{CameraBounds::TileMap{*map}});
    world.insert(*camera, CameraZoom{.target = SPAWN_ZOOM,
                                     .anchor = std::nullopt,
                                     .smoothing = SPAWN_ZOOM_SMOOTHING,
                                     .min = MIN_ZOOM,
                                     .max = MAX_ZOOM});
}

// The camera is given coordinates relative to the view, so the view's corner is subtracted first:
// with a view starting at x = 200, a pointer at x = 350 becomes 150. No view rectangle means no
// result.
std::optional<std::array<float, 2>> pointer_to_world(const quillon_ecs::World& world, float x, float y) {
    const auto view = stage::view_rect(world);
    if (!view) return std::nullopt;
    const auto& camera = world.resource<quillon_render::RenderScene>().camera;
    return camera.screen_to_world(x - view->x, y - view->y, view->width, view->height);
}

// Finds the cell with the same inverse mapping as the collision test, then maps two opposite
// corners of it forward again. The first map with a cell under the point wins.
std::optional<HighlightRect> pick_tile(quillon_ecs::World& world, std::array<float, 2> point) {
    std::optional<HighlightRect> hit;
    quillon_ecs::QueryState<const TileMap, quillon_ecs::Opt<const GlobalTransform2d>,
                            quillon_ecs::Opt<const Transform2d>>
        maps;
    maps.for_each(world, [&](const TileMap& map, const GlobalTransform2d* global, const Transform2d* local) {
        if (hit) return;
        const auto m = placement(global, local);
        if (!m) return;
        const auto cell = cell_under(map, *m, point);
        if (!cell) return;
        const float tile_w = static_cast<float>(map.tile[0]);
        const float tile_h = static_cast<float>(map.tile[1]);
        const float column = static_cast<float>((*cell)[0]);
        const float row = static_cast<float>((*cell)[1]);
        const auto low = apply(*m, column * tile_w, row * tile_h);
        const auto high = apply(*m, (column + 1.0f) * tile_w, (row + 1.0f) * tile_h);
        // A negative scale swaps the corners, so the smaller one becomes the origin. Column 2 of
        // 16-unit tiles at scale x = -1 and translation 0 spans -32 to -48, giving x = -48 and
        // width 16.
        hit = HighlightRect{.x = std::min(low[0], high[0]),
                            .y = std::min(low[1], high[1]),
                            .width = std::fabs(high[0] - low[0]),
                            .height = std::fabs(high[1] - low[1])};
    });
    return hit;
}

void tick(quillon_ecs::World& world) {
    if (scenes::current_scene(world) != scenes::Scene::Camera) return;
    const CameraActions actions = world.resource<CameraActions>();
    const bool over_ui = world.resource<controls::Controls>().pointer_over_ui;
    const auto& input = world.resource<quillon_input::state::Input>();
    const float vx = input.action_state(actions.move_x).value;
    const float vy = input.action_state(actions.move_y).value;
    const bool shake = input.action_state(actions.camera_shake).just_pressed;
    const bool pixel = input.action_state(actions.camera_pixel).just_pressed;
    // While the pointer is over the interface, zoom and click are dropped; movement, shake and the
    // pixel switch still count.
    const float zoom = over_ui ? 0.0f : input.action_state(actions.zoom_delta).value;
    const bool click = !over_ui && input.action_state(actions.select).just_pressed;
    const auto pointer = input.fixed.pointer;
    const float dt = world.resource<quillon_core::time::SimulationTime>().step.as_secs_f32();

    const auto* clock = world.get_resource<quillon_core::game_clock::GameClock>();
    // The pause holds back movement, not the shake, zoom, pixel switch or picking below. Without a
    // clock resource the game counts as running.
    const bool paused = clock != nullptr && clock->paused;
    if (!paused && (vx != 0.0f || vy != 0.0f) && dt > 0.0f) {
        // Normalising makes the speed independent of direction and strength: input (3, 4) gives
        // 0.2 and moves 0.6 and 0.8 of a step. Inputs so small that their squares underflow give
        // infinity, and overflowing ones give 0; both are treated as no movement.
        const float inverse = 1.0f / std::sqrt(vx * vx + vy * vy);
        const bool usable = std::isfinite(inverse) && inverse > 0.0f;
        const float step = PLAYER_SPEED * dt;
        const float dx = usable ? vx * inverse * step : 0.0f;
        const float dy = usable ? vy * inverse * step : 0.0f;
        // Each axis on its own, so that a player pushed into a wall slides along it.
        std::vector<quillon_ecs::Entity> movers;
        // The entities are collected first so that the collision queries and the writes run after
        // this query has ended.
        quillon_ecs::QueryState<quillon_ecs::Entity, quillon_ecs::With<CameraPlayer>, quillon_ecs::With<Transform2d>>
            players;
        players.for_each(world, [&](quillon_ecs::Entity e) { movers.push_back(e); });
        for (const quillon_ecs::Entity player : movers) {
            auto at = world.get<Transform2d>(player)->translation;
            if (dx != 0.0f && footprint_open(world, {at.x + dx, at.y})) at.x += dx;
            if (dy != 0.0f && footprint_open(world, {at.x, at.y + dy})) at.y += dy;
            auto& translation = world.get_mut<Transform2d>(player)->translation;
            if (translation.x != at.x || translation.y != at.y) translation = at;
        }
    }

    if (pixel) {
        // The virtual resolution exists once a frame has been presented; a headless run
        // (an agent pressing P) has none, and the switch then does nothing.
        if (auto* resolution = world.get_resource_mut<VirtualResolution>()) {
            // Flips the lowest bit, so each press switches between two modes and keeps the other
            // bits.
            resolution->mode ^= 1u;
            resolution->width = PIXEL_WIDTH;
            resolution->height = PIXEL_HEIGHT;
        } else {
            quillon::log::warn("quillon_demo::camera", "pixel view switch skipped: no virtual resolution yet");
        }
    }

    std::optional<quillon_ecs::Entity> camera;
    quillon_ecs::QueryState<quillon_ecs::Entity, quillon_ecs::With<Camera2d>> cameras;
    cameras.for_each(world, [&](quillon_ecs::Entity e) {
        // Taking the lowest entity makes the choice independent of the query's order.
        if (!camera || e < *camera) camera = e;
    });
    if (camera) {
        if (shake) {
            if (auto* state = world.get_mut<CameraShake>(*camera)) {
                state->trauma = std::min(state->trauma + SHAKE_TRAUMA, 1.0f);
            }
        }
        if (zoom != 0.0f) {
            if (auto* state = world.get_mut<CameraZoom>(*camera)) {
                // The exponential makes equal and opposite inputs cancel: 0.5 multiplies the
                // target by about 1.65 and -0.5 by about 0.61, unless a limit stored in the
                // component cuts in.
                state->target = std::clamp(state->target * quillon::math::exp(zoom), state->min, state->max);
            }
        }
    }

    if (!click || !pointer) return;
    const auto point = pointer_to_world(world, pointer->x, pointer->y);
    if (!point) return;
    const auto hit = pick_tile(world, *point);
    // A click that hits no map clears the highlight, since an empty hit is stored too; with no
    // pointer or no view the old one stays.
    world.resource_mut<CameraSceneState>().highlight = hit;
}

}  // namespace quillon_demo::camera
