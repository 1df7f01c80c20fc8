/*
 * Sends three walkers across a tile map with a nav grid, each looping through its own list of
 * target cells. They are spawned idle; tick asks the path service for a route for each idle walker
 * and marks it pending, and on_path_ready clears that mark and turns the reply's cells into world
 * points for a PathFollow. Once a walker has no PathFollow, tick counts it as idle again and asks
 * for the next target. The pending flag and the next counter in NavWalker carry this cycle, and
 * resume_requests uses them to repeat requests the service does not hold.
 */
#include "quillon_demo/pathfind_scene.hpp"

#include "log_targets.hpp"

#include "quillon_demo/scene_content.hpp"

#include <quillon/content.hpp>
#include <quillon_base/log.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_defs/database.hpp>
#include <quillon_ecs/commands.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_pathfinding/follow.hpp>
#include <quillon_pathfinding/tilemap.hpp>
#include <quillon_render/asset_defs.hpp>

#include <cmath>
#include <limits>
#include <memory>
#include <set>

namespace quillon_demo::pathfind {

namespace {

using quillon_core::transform::Transform2d;
using quillon_core::transform::Vec2;
using quillon_pathfinding::tilemap::NavGrid;
using quillon_tilemap::map::TileMap;

// Cells are {column, row}. Targets are signed, so request_path casts them before testing their
// range.
struct WalkerRoute {
    std::array<std::uint32_t, 2> start;
    std::vector<std::array<std::int32_t, 2>> targets;
};

// The furthest target is column 22, row 12, so the nav grid needs at least 23 columns and 13 rows.
// request_path refuses a target outside the grid, and tick then keeps asking for that same cell.
const std::array<WalkerRoute, 3>& walker_routes() {
    static const std::array<WalkerRoute, 3> ROUTES = {{
        {{1, 1}, {{22, 12}, {22, 1}, {6, 12}}},
        {{11, 12}, {{22, 1}, {1, 12}, {22, 12}}},
        {{1, 6}, {{22, 12}, {11, 1}, {22, 6}}},
    }};
    return ROUTES;
}

// The first entity with a nav grid and a transform, and its translation.
std::optional<std::pair<quillon_ecs::Entity, Vec2>> find_nav_map(quillon_ecs::World& world) {
    std::optional<std::pair<quillon_ecs::Entity, Vec2>> found;
    quillon_ecs::QueryState<quillon_ecs::Entity, const Transform2d, quillon_ecs::With<NavGrid>> query;
    query.for_each(world, [&](quillon_ecs::Entity entity, const Transform2d& transform) {
        // for_each runs over every match, so this test is what keeps the first one.
        if (!found) found.emplace(entity, transform.translation);
    });
    return found;
}

// A float to an integer, saturating, NaN to 0.
std::int64_t saturate(float value) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(value)) return 0;
    // 9.2e18 lies just under 2^63 (about 9.223e18), so whatever passes both tests fits the integer
    // type. Infinities end here too.
    if (value >= 9.2e18f) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9.2e18f) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

}  // namespace

// Takes a point relative to the map's origin, not a world position. Nothing is clamped: a point
// off the map can give a negative or too large cell, so the caller must check the range.
std::array<std::int64_t, 2> locate_cell(const quillon_tilemap::map::TileGeometry& geometry, float x, float y) {
    using quillon_tilemap::map::TileOrientation;
    const float tw = static_cast<float>(geometry.tile[0]);
    const float th = static_cast<float>(geometry.tile[1]);
    switch (geometry.orientation) {
        case TileOrientation::Isometric: {
            const float h = static_cast<float>(geometry.size[1]);
            // Here a and b count half tiles sideways and down. With 64 by 32 tiles and 10 rows
            // both are zero at (320, 16); the point (352, 48) gives a = 1 and b = 2, hence column
            // floor(1.5) = 1 and row floor(0.5) = 0.
            const float a = (x - (h - 1.0f) * tw * 0.5f - tw * 0.5f) / (tw * 0.5f);
            const float b = (y - th * 0.5f) / (th * 0.5f);
            return {saturate(std::floor((b + a) * 0.5f)), saturate(std::floor((b - a) * 0.5f))};
        }
        case TileOrientation::Hexagonal: {
            // Rows lie three quarters of a tile height apart. With 32 by 32 tiles the point (64,
            // 40) gives row 24 / 24 = 1, a shift of 0.5 and column floor(1.5 - 0.5) = 1.
            const float r = std::round((y - th * 0.5f) / (th * 0.75f));
            const std::int64_t row = saturate(r);
            // In C++ -1 % 2 is -1, so comparing with 0 rather than 1 also catches negative odd
            // rows.
            const float shift = (row % 2 != 0) ? 0.5f : 0.0f;
            return {saturate(std::floor((x - tw * 0.5f) / tw - shift)), row};
        }
        case TileOrientation::Orthogonal:
        default: return {saturate(std::floor(x / tw)), saturate(std::floor(y / th))};
    }
}

// Needs an entity with a NavGrid, a Transform2d and a TileMap by the time the loop starts. Without
// one it warns and returns, and walkers spawned in earlier rounds stay.
void spawn_pathfind_scene(quillon_ecs::World& world) {
    scenes::spawn_scene_defs(world, "PathScene");
    const auto database = world.resource<quillon::content::Defs>().database;
    auto sprite = quillon_defs::DefRef::parse(WALKER_SPRITE);
    const auto sprite_id = database->find(WALKER_SPRITE);
    if (!sprite || !sprite_id) {
        quillon::log::warn(PATHFIND_LOG, "pathfind scene: '{}' sprite def failed to resolve", WALKER_SPRITE);
        return;
    }
    // The id found in the database is stored in the reference here, so each visual below copies
    // one that is already resolved.
    sprite->resolved = *sprite_id;

    for (const WalkerRoute& route : walker_routes()) {
        // Looked up again for each route, so no tile map pointer is held across the spawn and
        // insert below.
        const auto map = find_nav_map(world);
        const TileMap* tiles = map ? world.get<TileMap>(map->first) : nullptr;
        const auto centre = tiles ? tiles->geometry().cell_center(route.start[0], route.start[1]) : std::nullopt;
        if (!centre) {
            quillon::log::warn(PATHFIND_LOG, "pathfind scene: no nav map found for walkers");
            return;
        }
        Transform2d transform;
        // Cell centres are relative to the map, so its translation is added; request_path
        // subtracts it again.
        transform.translation = {map->second.x + (*centre)[0], map->second.y + (*centre)[1]};
        quillon_render::assets::SpriteVisual visual;
        visual.sprite = *sprite;
        visual.layer = 10;
        const auto walker = world.spawn(transform, std::move(visual), NavWalker{route.targets, 0, false});
        world.insert(walker, quillon::content::FromDef{"core:pathfind_walker"});
    }
}

namespace {

// Asks the path service for a path from `position` (a world position on the nav map) to the
// cell `target`; false when the position or the target is off the map or the service
// refuses the request.
bool request_path(quillon_ecs::World& world, const std::pair<quillon_ecs::Entity, Vec2>& map,
                  quillon_ecs::Entity walker, Vec2 position, std::array<std::int32_t, 2> target) {
    const auto* tiles = world.get<TileMap>(map.first);
    const auto* grid = world.get<NavGrid>(map.first);
    // find_nav_map does not ask for a TileMap, so a map entity without one has to be turned away
    // here.
    if (tiles == nullptr || grid == nullptr) return false;
    const float x = position.x - map.second.x;
    const float y = position.y - map.second.y;
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    const auto [column, row] = locate_cell(tiles->geometry(), x, y);
    const auto& graph = grid->graph;
    // The range tests use the 64-bit values. Narrowing first could wrap a far-off cell round to a
    // valid index.
    if (column < 0 || row < 0) return false;
    if (column >= tiles->width() || row >= tiles->height()) return false;
    if (column >= graph.width || row >= graph.height) return false;
    // A negative target wraps to a huge value, -1 to 4294967295, so the one upper test below
    // rejects it too.
    const auto target_column = static_cast<std::uint32_t>(target[0]);
    const auto target_row = static_cast<std::uint32_t>(target[1]);
    if (target_column >= graph.width || target_row >= graph.height) return false;

    // The request gets its own copy of the graph, so later changes to the NavGrid do not reach it.
    auto shared = std::make_shared<const quillon_pathfinding::graph::GridGraph>(graph);
    // Cells are numbered row by row: with a width of 24, column 22 of row 12 is 12 * 24 + 22 =
    // 310. on_path_ready reverses this.
    const auto start = static_cast<std::uint32_t>(row) * graph.width + static_cast<std::uint32_t>(column);
    const auto goal = target_row * graph.width + target_column;
    return world.resource_mut<quillon_pathfinding::service::PathService>()
        .request(walker, std::move(shared), start, goal)
        .has_value();
}

// What a query saw of one walker, kept so that requests and state changes run after the iteration
// has ended.
struct WalkerAt {
    quillon_ecs::Entity entity;
    std::array<std::int32_t, 2> target;
    Vec2 position;
};

}  // namespace

void tick(quillon_ecs::World& world) {
    const auto map = find_nav_map(world);
    if (!map) return;
    std::vector<WalkerAt> idle;
    quillon_ecs::QueryState<quillon_ecs::Entity, const NavWalker, const Transform2d,
                            quillon_ecs::Without<quillon_pathfinding::follow::PathFollow>>
        walkers;
    walkers.for_each(world, [&](quillon_ecs::Entity entity, const NavWalker& walker, const Transform2d& transform) {
        if (walker.pending || walker.targets.empty()) return;
        // The counter only grows and is wrapped on use: with three targets, next = 3 picks the
        // first one again.
        idle.push_back({entity, walker.targets[walker.next % walker.targets.size()], transform.translation});
    });
    for (const WalkerAt& walker : idle) {
        // A refused request leaves the state untouched, so the next call tries the same target.
        if (!request_path(world, *map, walker.entity, walker.position, walker.target)) continue;
        auto* state = world.get_mut<NavWalker>(walker.entity);
        state->pending = true;
        state->next += 1;
    }
}

// tick skips pending walkers, so one whose request is not in the service would stand still; this
// asks again on its behalf.
void resume_requests(quillon_ecs::World& world) {
    const auto* service = world.get_resource<quillon_pathfinding::service::PathService>();
    if (service == nullptr) return;
    std::set<quillon_ecs::Entity> asking;
    for (const auto& [id, pending] : service->requests) asking.insert(pending.entity);
    std::vector<WalkerAt> orphaned;
    quillon_ecs::QueryState<quillon_ecs::Entity, const NavWalker, const Transform2d> walkers;
    walkers.for_each(world, [&](quillon_ecs::Entity entity, const NavWalker& walker, const Transform2d& transform) {
        // A counter of 0 means no target has been asked for, and next - 1 below would have nothing
        // to refer to.
        if (!walker.pending || walker.targets.empty() || walker.next == 0 || asking.contains(entity)) return;
        // tick advanced the counter after asking, so the outstanding target is one back: next = 2
        // means index 1.
        orphaned.push_back({entity, walker.targets[(walker.next - 1) % walker.targets.size()], transform.translation});
    });
    if (orphaned.empty()) return;
    const auto map = find_nav_map(world);
    for (const WalkerAt& walker : orphaned) {
        if (map && request_path(world, *map, walker.entity, walker.position, walker.target)) continue;
        // Not askable now: the walker goes back to idle and asks for the same target again.
        auto* state = world.get_mut<NavWalker>(walker.entity);
        state->pending = false;
        state->next -= 1;
    }
}

void on_path_ready(quillon_ecs::World& world,
                   const quillon_ecs::Trigger<quillon_pathfinding::service::PathReady>& trigger) {
    const quillon_ecs::Entity requester = trigger.event.entity;
    // The walker may have been despawned while its request was under way.
    if (!world.contains(requester)) return;
    auto* walker = world.get_mut<NavWalker>(requester);
    if (walker == nullptr) return;
    walker->pending = false;
    // The flag is cleared before this test, so a failed search does not block the walker. Its
    // counter has already moved on, and tick tries the following target.
    if (!trigger.event.result) return;

    std::optional<quillon_ecs::Entity> map;
    // The query demands all three components, so the get calls below can be dereferenced
    // unchecked.
    quillon_ecs::QueryState<quillon_ecs::Entity, quillon_ecs::With<TileMap>, quillon_ecs::With<NavGrid>,
                            quillon_ecs::With<Transform2d>>
        maps;
    maps.for_each(world, [&](quillon_ecs::Entity entity) {
        if (!map) map = entity;
    });
    if (!map) return;
    const auto geometry = world.get<TileMap>(*map)->geometry();
    const auto& graph = world.get<NavGrid>(*map)->graph;
    const Vec2 origin = world.get<Transform2d>(*map)->translation;

    std::vector<Vec2> points;
    for (std::uint32_t index : trigger.event.result->cells) {
        // The width test guards the modulo and division below. Index 310 at width 24 gives column
        // 22, row 12.
        if (graph.width == 0 || index >= graph.cells.size()) continue;
        const auto centre = geometry.cell_center(index % graph.width, index / graph.width);
        if (!centre) continue;
        points.push_back({origin.x + (*centre)[0], origin.y + (*centre)[1]});
    }
    // A single point leaves nothing to walk. Without a PathFollow the walker stays idle and tick
    // asks for its next target.
    if (points.size() < 2) return;
    world.commands().insert(requester, quillon_pathfinding::follow::PathFollow{
                                           .points = std::move(points), .speed = WALK_SPEED, .cursor = 0});
}

}  // namespace quillon_demo::pathfind
