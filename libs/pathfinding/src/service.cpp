/*
 * Runs path searches on a task pool and reports their results as PathReady events. A request
 * checks its nodes, spawns a search job and files the pending task under its id; poll_paths waits
 * for the filed tasks, converts their outcomes and triggers the events. The jobs share a bounded
 * store of search states behind a mutex, so that the memory of one search can serve the next.
 */
#include "quillon_pathfinding/service.hpp"

#include <quillon_base/panic.hpp>
#include <quillon_ecs/commands.hpp>
#include <quillon_ecs/world.hpp>

#include <fmt/format.h>

#include <utility>
#include <vector>

namespace quillon_pathfinding::service {

namespace {

using astar::PathError;

// The job of one search. It takes a kept state when it first runs, on the worker, so that
// requests waiting in the queue hold no per-node arrays, and leaves the state for the next
// search once it has its result (or when the job is dropped unfinished).
class SearchJob {
public:
    SearchJob(std::shared_ptr<const graph::GridGraph> graph, std::uint32_t start, std::uint32_t goal,
              std::uint64_t budget, std::shared_ptr<IdleSearchStates> idle)
        : graph_(std::move(graph)), start_(start), goal_(goal), budget_(budget), idle_(std::move(idle)) {}
    SearchJob(SearchJob&&) noexcept = default;
    SearchJob& operator=(SearchJob&&) noexcept = default;
    ~SearchJob() {
        // A moved-from job has both pointers empty, so testing `state_` also guards the use of
        // `idle_`.
        if (state_) idle_->keep(std::move(state_));
    }

    // May be called several times for one search. While the task asks to be requeued, the state
    // stays in the job and the next call goes on from it; otherwise it goes back to the store,
    // which leaves `state_` empty and the destructor with nothing to return.
    astar::SearchOutcome operator()(quillon_tasks::TaskContext& context) {
        if (!state_) {
            state_ = idle_->take();
            // Needed for a kept state as much as for a new one, since keep() drops the graph.
            state_->restart(graph_, start_, goal_);
        }
        astar::SearchOutcome outcome = astar::astar_search_task(*state_, budget_, context);
        if (!context.requeue_requested()) idle_->keep(std::move(state_));
        return outcome;
    }

private:
    std::shared_ptr<const graph::GridGraph> graph_;
    std::uint32_t start_;
    std::uint32_t goal_;
    std::uint64_t budget_;
    std::shared_ptr<IdleSearchStates> idle_;
    std::unique_ptr<astar::SearchState> state_;
};

}  // namespace

std::unique_ptr<astar::SearchState> IdleSearchStates::take() {
    std::unique_ptr<astar::SearchState> state;
    {
        std::lock_guard lock(mutex_);
        if (!states_.empty()) {
            state = std::move(states_.back());
            states_.pop_back();
        }
    }
    // A new state is allocated after the lock is released, so other workers do not wait for it.
    return state ? std::move(state) : std::make_unique<astar::SearchState>();
}

// Takes a state that must not be null. One beyond the limit is not stored and is destroyed with
// the parameter, after the lock has been released.
void IdleSearchStates::keep(std::unique_ptr<astar::SearchState> state) {
    state->graph.reset();  // the graph copy is freed with its last search
    std::lock_guard lock(mutex_);
    if (states_.size() < limit_) states_.push_back(std::move(state));
}

std::size_t IdleSearchStates::size() const {
    std::lock_guard lock(mutex_);
    return states_.size();
}

// One state for each CPU worker and one for the thread that helps in poll_paths: 8 workers give a
// limit of 9. The limit is read from the member `pool`, so `pool` must be declared before
// `idle_states`.
PathService::PathService(quillon_tasks::TaskPool pool_to_use)
    : pool(std::move(pool_to_use)),
      idle_states(std::make_shared<IdleSearchStates>(pool.worker_count(quillon_tasks::TaskClass::Cpu) + 1)) {}

quillon::Expected<std::uint64_t, PathError> PathService::request(quillon_ecs::Entity entity,
                                                                 std::shared_ptr<const graph::GridGraph> graph,
                                                                 std::uint32_t start, std::uint32_t goal) {
    const std::uint32_t count = graph->node_count();
    // Bad nodes are refused before anything is spawned. When both are out of range, the error
    // names the start.
    for (const auto& [word, node] : {std::pair{"start", start}, std::pair{"goal", goal}}) {
        if (node >= count) {
            return quillon::unexpected(PathError(
                astar::path_error::OutOfRange{fmt::format("{} {} out of range for {} nodes", word, node, count)}));
        }
    }
    SearchJob job(std::move(graph), start, goal, slice_budget == 0 ? 1 : slice_budget, idle_states);
    auto task = pool.spawn(quillon_tasks::TaskSpec{.name = "pathfinding"}, std::move(job));
    // Read before the task is moved into the map.
    const std::uint64_t id = task.id();
    requests.emplace(id, PendingPath{std::move(task), entity});
    return id;
}

// A search that ran to its end passes its own result through. Only failures of the task itself are
// converted: a cancelled task becomes Cancelled, while a panic and a failure both become Failed
// with their message.
quillon::Expected<astar::PathResult, PathError> ready_result(quillon_tasks::TaskOutcome<astar::SearchOutcome> outcome) {
    if (outcome) return std::move(outcome->result);
    struct Convert {
        PathError operator()(const quillon_tasks::TaskCancelled&) const { return astar::path_error::Cancelled{}; }
        PathError operator()(const quillon_tasks::TaskPanicked& e) const {
            return astar::path_error::Failed{e.message};
        }
        PathError operator()(const quillon_tasks::TaskFailed& e) const { return astar::path_error::Failed{e.message}; }
    };
    return quillon::unexpected(std::visit(Convert{}, outcome.error()));
}

void poll_paths(quillon_ecs::World& world) {
    PathService& service = world.resource_mut<PathService>();
    quillon_tasks::help_run_queued_tasks(service.pool, static_cast<std::size_t>(service.help_jobs));
    // Every request placed before this run is due now, whatever the workers managed so
    // far: the main thread joins in until the last search has finished.
    std::vector<PathReady> finished;
    finished.reserve(service.requests.size());
    for (auto& [id, pending] : service.requests) {
        // Results are gathered in the order of the request map, whichever search finishes first.
        quillon_tasks::help_until_finished(service.pool, pending.task);
        auto outcome = pending.task.try_take();
        if (!outcome) quillon::panic("path request {}: its search outcome was taken outside poll_paths", id);
        finished.push_back({id, pending.entity, ready_result(std::move(*outcome))});
    }
    // Emptied before the events are triggered, so a request placed in answer to one is kept for
    // the next poll.
    service.requests.clear();
    quillon_ecs::Commands commands = world.commands();
    for (PathReady& ready : finished) commands.trigger(std::move(ready));
}

}  // namespace quillon_pathfinding::service
