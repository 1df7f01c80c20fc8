#pragma once
// The path request service: game code asks for paths through the resource `PathService`.
// A request names the entity it is made for, a shared copy of a navigation grid's graph
// and a start and a goal node; it is checked, its search started as a task "pathfinding"
// on the service's pool, and its id (the task's job number) returned at once. At the
// start of each fixed step `poll_paths` announces every request placed before it with the
// observer event `PathReady`, in increasing id order: a request placed in step T is
// answered at the start of step T + 1, however fast the workers were, so that a run
// replays exactly; a search still running then holds the step, the main thread helping
// the pool until it ends. A finished search leaves its state (its per-node arrays) to the
// service for the next one.

#include "quillon_pathfinding/astar.hpp"
#include "quillon_pathfinding/graph.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_ecs/entity.hpp>
#include <quillon_tasks/task_pool.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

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

/// Search states left by finished searches for the next ones: a search restarts one
/// (`SearchState::restart`) instead of allocating arrays over the whole grid. Shared by a
/// service and its searches in flight; safe to use from any thread.
class IdleSearchStates {
public:
    /// Keeps at most `limit` states.
    explicit IdleSearchStates(std::size_t limit) : limit_(limit) {}

    /// The state kept last, or a new one when none is kept.
    std::unique_ptr<astar::SearchState> take();
    /// Keeps `state` for a later search, without its graph; drops it when `limit` states are
    /// kept already.
    void keep(std::unique_ptr<astar::SearchState> state);
    /// The number of states kept.
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<astar::SearchState>> states_;
    std::size_t limit_;
};

/// The resource through which paths are asked for.
struct PathService {
    static constexpr std::string_view type_path = "quillon_pathfinding::service::PathService";

    /// A service whose searches run on `pool`, keeping a search state for each of the
    /// pool's cpu workers and one for the thread that runs searches while `poll_paths` waits.
    explicit PathService(quillon_tasks::TaskPool pool);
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
    /// Queued pool jobs `poll_paths` offers to run on the main thread before it waits for
    /// the searches (cooperative pools only).
    std::uint64_t help_jobs = 8;
    /// The states finished searches left; a search takes one when it first runs.
    std::shared_ptr<IdleSearchStates> idle_states;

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

/// Lets the pool run up to `help_jobs` queued jobs here, then delivers every request in
/// `requests`, in id order: waits for its search to finish (running queued searches on
/// this thread meanwhile, `quillon_tasks::help_until_finished`), takes it out and queues
/// one `PathReady` trigger with its `ready_result`. `requests` is empty afterwards. An
/// outcome taken from a pending task by other code is a broken invariant.
void poll_paths(quillon_ecs::World& world);

}  // namespace quillon_pathfinding::service
