#include "quillon_pathfinding/service.hpp"

#include <quillon_ecs/commands.hpp>
#include <quillon_ecs/world.hpp>

#include <fmt/format.h>

#include <optional>
#include <utility>
#include <vector>

namespace quillon_pathfinding::service {

namespace {

using astar::PathError;

// The job of one search. Its state is made when the job first runs, on the worker, so
// that requests waiting in the queue hold no per-node arrays.
struct SearchJob {
    std::shared_ptr<const graph::GridGraph> graph;
    std::uint32_t start = 0;
    std::uint32_t goal = 0;
    std::uint64_t budget = 1;
    std::optional<astar::SearchState> state;

    astar::SearchOutcome operator()(quillon_tasks::TaskContext& context) {
        if (!state) state = astar::SearchState::create(graph, start, goal);
        return astar::astar_search_task(*state, budget, context);
    }
};

}  // namespace

quillon::Expected<std::uint64_t, PathError> PathService::request(quillon_ecs::Entity entity,
                                                                 std::shared_ptr<const graph::GridGraph> graph,
                                                                 std::uint32_t start, std::uint32_t goal) {
    const std::uint32_t count = graph->node_count();
    for (const auto& [word, node] : {std::pair{"start", start}, std::pair{"goal", goal}}) {
        if (node >= count) {
            return quillon::unexpected(PathError(
                astar::path_error::OutOfRange{fmt::format("{} {} out of range for {} nodes", word, node, count)}));
        }
    }
    SearchJob job{std::move(graph), start, goal, slice_budget == 0 ? 1 : slice_budget, std::nullopt};
    auto task = pool.spawn(quillon_tasks::TaskSpec{.name = "pathfinding"}, std::move(job));
    const std::uint64_t id = task.id();
    requests.emplace(id, PendingPath{std::move(task), entity});
    return id;
}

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
    std::vector<PathReady> finished;
    for (auto it = service.requests.begin(); it != service.requests.end();) {
        auto outcome = it->second.task.try_take();
        if (!outcome) {
            ++it;
            continue;
        }
        finished.push_back({it->first, it->second.entity, ready_result(std::move(*outcome))});
        it = service.requests.erase(it);
    }
    quillon_ecs::Commands commands = world.commands();
    for (PathReady& ready : finished) commands.trigger(std::move(ready));
}

}  // namespace quillon_pathfinding::service
