#pragma once
// The path request service: game code asks for paths through the resource `PathService`.
// A request names the entity it is made for, a shared copy of a navigation grid's graph
// and a start and a goal node; it is checked, its search started as a task "pathfinding"
// on the service's pool, and its id (the task's job number) returned at once. Once per
// fixed step `poll_paths` collects the searches that have finished and announces each
// with the observer event `PathReady`, in increasing id order.

#include "quillon_pathfinding/astar.hpp"
#include "quillon_pathfinding/graph.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_ecs/entity.hpp>
#include <quillon_tasks/task_pool.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>

namespace quillon_ecs {
class World;
}

namespace quillon_pathfinding::service {

/// A placed request: its search task and the entity it was made for.
struct PendingPath {
    quillon_tasks::TaskHandle<astar::SearchOutcome> task;
    quillon_ecs::Entity entity;
};

/// Observer event (not aimed at an entity): a request finished.
struct PathReady {
    static constexpr std::string_view type_path = "quillon_pathfinding::service::PathReady";
    /// The id `PathService::request` returned.
    std::uint64_t request = 0;
    /// The entity given to the request (it may no longer exist).
    quillon_ecs::Entity entity;
    quillon::Expected<astar::PathResult, astar::PathError> result;
};

/// The resource through which paths are asked for.
struct PathService {
    static constexpr std::string_view type_path = "quillon_pathfinding::service::PathService";

    explicit PathService(quillon_tasks::TaskPool pool) : pool(std::move(pool)) {}
    PathService(PathService&&) noexcept = default;
    PathService& operator=(PathService&&) noexcept = default;
    PathService(const PathService&) = delete;  // the pending tasks' handles are move-only
    PathService& operator=(const PathService&) = delete;

    /// The pool the searches run on.
    quillon_tasks::TaskPool pool;
    /// Pending requests by id.
    std::map<std::uint64_t, PendingPath> requests;
    /// Expansions per slice of a search; 0 counts as 1.
    std::uint64_t slice_budget = 1024;
    /// Queued pool jobs `poll_paths` offers to run on the main thread (cooperative pools only).
    std::uint64_t help_jobs = 8;

    /// Checks start, then goal, against the graph's node count ("start 12 out of range for
    /// 10 nodes": `OutOfRange`, nothing queued), then queues the search and returns its id.
    /// The search works on `graph` alone: later edits of the grid do not reach it.
    quillon::Expected<std::uint64_t, astar::PathError> request(quillon_ecs::Entity entity,
                                                               std::shared_ptr<const graph::GridGraph> graph,
                                                               std::uint32_t start, std::uint32_t goal);
};

/// The result a finished search task reports: the search's own result; `Cancelled` for a
/// cancelled task; `Failed` with the message of a task that panicked or failed.
quillon::Expected<astar::PathResult, astar::PathError> ready_result(
    quillon_tasks::TaskOutcome<astar::SearchOutcome> outcome);

/// Lets the pool run up to `help_jobs` queued jobs here, then takes every finished search
/// out of `requests` (id order) and queues one `PathReady` trigger per request, with its
/// `ready_result`.
void poll_paths(quillon_ecs::World& world);

}  // namespace quillon_pathfinding::service
