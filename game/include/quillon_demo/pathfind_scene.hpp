#pragma once
// The pathfind scene: three walkers cross a tile map with a navigation grid, one target
// cell after another. An idle walker (not `pending`, no `PathFollow`) asks the path service
// for a path to its next target each fixed step (`tick`); a found path of two or more
// cells becomes its `PathFollow` (`on_path_ready`), and the engine's path following walks
// it and makes the walker idle again at the end. A save holds the walkers' `NavWalker` but
// no path requests; `resume_requests` asks again for the walkers a load left waiting.

#include <quillon_ecs/fwd.hpp>
#include <quillon_ecs/observer.hpp>
#include <quillon_pathfinding/service.hpp>
#include <quillon_tilemap/map.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quillon_demo::pathfind {

/// A walker: its target cells (column, row), the next one to request, and whether a
/// request is in flight.
struct NavWalker {
    static constexpr std::string_view type_path = "quillon_demo::pathfind::NavWalker";
    std::vector<std::array<std::int32_t, 2>> targets;
    std::size_t next = 0;
    bool pending = false;
    friend bool operator==(const NavWalker&, const NavWalker&) = default;
};

/// The walkers' sprite.
inline constexpr std::string_view WALKER_SPRITE = "core:pulse0";
/// World units per second along a path.
inline constexpr float WALK_SPEED = 90.0f;

/// The cell under local position (x, y) of a map of `geometry`, by its orientation; may lie
/// outside the map.
std::array<std::int64_t, 2> locate_cell(const quillon_tilemap::map::TileGeometry& geometry, float x, float y);

/// Spawns the definitions marked `PathScene`, then the three walkers on the nav map.
void spawn_pathfind_scene(quillon_ecs::World& world);

/// The exclusive system `quillon_demo::pathfind::tick`: requests a path for every idle walker.
void tick(quillon_ecs::World& world);

/// The exclusive system `quillon_demo::pathfind::resume_requests`, in `FixedStart` after
/// `init_nav_grids` and before `poll_paths`: a walker that is `pending` with no request of
/// the path service made for it (as after loading a save taken while its search was out)
/// asks again for the target it asked for. The answer then comes at the start of the same
/// step as in the run that was not interrupted. A walker whose request is refused goes back
/// to idle, to ask for that target in `tick`.
void resume_requests(quillon_ecs::World& world);

/// The observer `quillon_demo::pathfind::on_path_ready`: a walker's found path becomes its
/// `PathFollow` at `WALK_SPEED`; any outcome ends its `pending`.
void on_path_ready(quillon_ecs::World& world,
                   const quillon_ecs::Trigger<quillon_pathfinding::service::PathReady>& trigger);

}  // namespace quillon_demo::pathfind
