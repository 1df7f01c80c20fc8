#include "quillon_pathfinding/astar.hpp"

#include <algorithm>
#include <utility>

namespace quillon_pathfinding::astar {

namespace {

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t sum = a + b;
    return sum < a ? NO_COST : sum;
}

// The heap's comparison: the entry that leaves later is the "smaller" one.
struct LeavesAfter {
    bool operator()(const OpenEntry& a, const OpenEntry& b) const { return leaves_after(a, b); }
};

}  // namespace

bool leaves_after(const OpenEntry& a, const OpenEntry& b) {
    if (a.total != b.total) return a.total > b.total;
    if (a.estimate != b.estimate) return a.estimate > b.estimate;
    return a.insertion > b.insertion;
}

std::string to_string(const PathError& error) {
    struct Text {
        std::string operator()(const path_error::OutOfRange& e) const { return e.message; }
        std::string operator()(const path_error::NoPath&) const { return "no path"; }
        std::string operator()(const path_error::Cancelled&) const { return "cancelled"; }
        std::string operator()(const path_error::Failed& e) const { return e.message; }
    };
    return std::visit(Text{}, error);
}

SearchState SearchState::create(std::shared_ptr<const graph::GridGraph> graph, std::uint32_t start,
                                std::uint32_t goal) {
    SearchState state;
    const std::uint32_t count = graph->node_count();
    state.best.assign(count, NO_COST);
    state.parent.assign(count, NO_PARENT);
    state.goal = goal;
    if (start == goal) {
        state.status = SearchStatus::Found;
    } else {
        state.best[start] = 0;
        const std::uint32_t h = graph::grid_heuristic(*graph, start, goal);
        state.open.push_back({0, start, 0, h, h});
        state.insertions = 1;
    }
    state.graph = std::move(graph);
    return state;
}

void run_slice(SearchState& state, std::uint64_t budget) {
    if (budget == 0) budget = 1;
    const graph::GridGraph& graph = *state.graph;
    std::uint64_t expanded = 0;
    while (state.status == SearchStatus::Running && expanded < budget) {
        // The next entry that is not stale.
        bool fresh = false;
        OpenEntry entry;
        while (!state.open.empty()) {
            std::pop_heap(state.open.begin(), state.open.end(), LeavesAfter{});
            entry = state.open.back();
            state.open.pop_back();
            if (entry.cost == state.best[entry.node]) {
                fresh = true;
                break;
            }
        }
        if (!fresh) {
            state.status = SearchStatus::Exhausted;
            return;
        }
        if (entry.node == state.goal) {
            state.status = SearchStatus::Found;
            return;
        }
        for (const graph::Step& step : graph.neighbors(entry.node)) {
            const std::uint32_t cost = saturating_add(entry.cost, step.cost);
            if (cost >= state.best[step.node]) continue;
            state.best[step.node] = cost;
            state.parent[step.node] = entry.node;
            const std::uint32_t h = graph::grid_heuristic(graph, step.node, state.goal);
            ++state.insertions;
            state.open.push_back({state.insertions, step.node, cost, saturating_add(cost, h), h});
            std::push_heap(state.open.begin(), state.open.end(), LeavesAfter{});
        }
        ++expanded;
    }
}

quillon::Expected<PathResult, PathError> search_result(const SearchState& state) {
    if (state.status != SearchStatus::Found) return quillon::unexpected(PathError(path_error::NoPath{}));
    PathResult result;
    result.cells.push_back(state.goal);
    for (std::uint32_t node = state.parent[state.goal]; node != NO_PARENT; node = state.parent[node]) {
        result.cells.push_back(node);
    }
    std::reverse(result.cells.begin(), result.cells.end());
    const std::uint32_t cost = state.best[state.goal];
    result.cost = cost == NO_COST ? 0 : cost;
    return result;
}

SearchOutcome astar_search_task(SearchState& state, std::uint64_t budget, quillon_tasks::TaskContext& context) {
    while (true) {
        // The pool reports a cancelled task as cancelled whatever it returns.
        if (context.is_cancelled()) return {quillon::unexpected(PathError(path_error::Cancelled{}))};
        run_slice(state, budget);
        if (state.status != SearchStatus::Running) return {search_result(state)};
        // In a cooperative pool the job goes back on its queue; what it returns now is dropped.
        if (context.requeue()) return {quillon::unexpected(PathError(path_error::Cancelled{}))};
    }
}

}  // namespace quillon_pathfinding::astar
