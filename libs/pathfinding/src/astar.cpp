#include "quillon_pathfinding/astar.hpp"

#include <quillon_base/panic.hpp>

#include <algorithm>
#include <optional>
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

/// The stamp of the next entry of `state`; running past u32 stamps in one search (restart
/// leaves room for eight entries per node, each node being expanded once) is a broken
/// invariant.
std::uint32_t next_stamp(SearchState& state) {
    const std::uint64_t stamp = state.first_stamp + ++state.insertions;
    if (stamp > 0xFFFF'FFFFull) quillon::panic("a search ran out of 32-bit entry stamps");
    return static_cast<std::uint32_t>(stamp);
}

}  // namespace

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
    state.restart(std::move(graph), start, goal);
    return state;
}

void SearchState::restart(std::shared_ptr<const graph::GridGraph> graph_copy, std::uint32_t start,
                          std::uint32_t goal_node) {
    const std::uint32_t count = graph_copy->node_count();
    // Stamps go on after the last search's; a new size, or too few stamps left for a whole
    // search (eight entries per node at most), starts again from marks of no search.
    std::uint64_t stamp = std::uint64_t{first_stamp} + insertions + 1;
    if (marks.size() != count || stamp + 8 * std::uint64_t{count} + 1 > 0xFFFF'FFFFull) {
        marks.assign(count, NodeMark{});
        parents.assign(count, NO_PARENT);
        stamp = 1;
    }
    first_stamp = static_cast<std::uint32_t>(stamp);
    open.clear();
    insertions = 0;
    goal = goal_node;
    status = SearchStatus::Running;
    if (start == goal) {
        status = SearchStatus::Found;
    } else {
        marks[start] = {0, first_stamp};
        parents[start] = NO_PARENT;
        const std::uint32_t h = graph::grid_heuristic(*graph_copy, start, goal);
        open.push_back(OpenEntry::make(first_stamp, start, h, h));
        insertions = 1;
    }
    graph = std::move(graph_copy);
}

namespace {

/// The open heap of one slice, with the entry that leaves first held beside it when it was
/// pushed after the heap's top: a node's best successor usually leaves next, and then
/// passes no heap at all. What comes out, and in which order, is what one heap gives.
class OpenList {
public:
    explicit OpenList(std::vector<OpenEntry>& heap) : heap_(heap) {}
    OpenList(const OpenList&) = delete;
    OpenList& operator=(const OpenList&) = delete;
    /// Puts the held entry into the heap, which then holds every open entry again.
    ~OpenList() {
        if (held_) push_heap(*held_);
    }

    bool empty() const { return !held_ && heap_.empty(); }

    OpenEntry pop() {
        if (held_) {
            const OpenEntry entry = *held_;
            held_.reset();
            return entry;
        }
        std::pop_heap(heap_.begin(), heap_.end(), LeavesAfter{});
        const OpenEntry entry = heap_.back();
        heap_.pop_back();
        return entry;
    }

    void push(const OpenEntry& entry) {
        if (held_) {
            if (leaves_after(entry, *held_)) return push_heap(entry);
            push_heap(*held_);
        } else if (!heap_.empty() && leaves_after(entry, heap_.front())) {
            return push_heap(entry);
        }
        held_ = entry;
    }

private:
    void push_heap(const OpenEntry& entry) {
        heap_.push_back(entry);
        std::push_heap(heap_.begin(), heap_.end(), LeavesAfter{});
    }

    std::vector<OpenEntry>& heap_;
    /// Leaves before every entry of the heap.
    std::optional<OpenEntry> held_;
};

}  // namespace

void run_slice(SearchState& state, std::uint64_t budget) {
    if (budget == 0) budget = 1;
    if (state.status != SearchStatus::Running) return;
    const graph::GridGraph& graph = *state.graph;
    OpenList open(state.open);
    NodeMark* const marks = state.marks.data();
    std::uint32_t* const parents = state.parents.data();
    const std::uint32_t first_stamp = state.first_stamp;
    const std::uint32_t goal = state.goal;
    const std::uint32_t goal_x = goal % graph.width;
    const std::uint32_t goal_y = goal / graph.width;
    const bool diagonal = graph.diagonal;
    for (std::uint64_t expanded = 0; expanded < budget; ++expanded) {
        // The next entry that is not stale: its node's latest push, whose cost is the best.
        OpenEntry entry;
        do {
            if (open.empty()) {
                state.status = SearchStatus::Exhausted;
                return;
            }
            entry = open.pop();
        } while (marks[entry.node].latest != entry.insertion);
        if (entry.node == goal) {
            state.status = SearchStatus::Found;
            return;
        }
        const std::uint32_t from = entry.node;
        const std::uint32_t cost_so_far = marks[from].best;
        graph.for_each_step(
            from % graph.width, from / graph.width,
            [&](std::uint32_t to, std::uint32_t x, std::uint32_t y, std::uint32_t step) __attribute__((always_inline)) {
                const std::uint32_t cost = saturating_add(cost_so_far, step);
                NodeMark& mark = marks[to];
                if (cost >= (mark.latest >= first_stamp ? mark.best : NO_COST)) return;
                const std::uint32_t h = graph::grid_estimate(x > goal_x ? x - goal_x : goal_x - x,
                                                             y > goal_y ? y - goal_y : goal_y - y, diagonal);
                mark.best = cost;
                mark.latest = next_stamp(state);
                parents[to] = from;
                open.push(OpenEntry::make(mark.latest, to, saturating_add(cost, h), h));
            });
    }
}

quillon::Expected<PathResult, PathError> search_result(const SearchState& state) {
    if (state.status != SearchStatus::Found) return quillon::unexpected(PathError(path_error::NoPath{}));
    PathResult result;
    result.cells.push_back(state.goal);
    for (std::uint32_t node = state.parent(state.goal); node != NO_PARENT; node = state.parent(node)) {
        result.cells.push_back(node);
    }
    std::reverse(result.cells.begin(), result.cells.end());
    const std::uint32_t cost = state.best(state.goal);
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
