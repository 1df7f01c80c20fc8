#include "quillon_pathfinding/astar.hpp"

#include <quillon_base/panic.hpp>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <optional>
#include <utility>

namespace quillon_pathfinding::astar {

namespace {

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t sum = a + b;
    return sum < a ? NO_COST : sum;
}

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
        marks[start] = {0, first_stamp, NO_PARENT};
        const std::uint32_t h = graph::grid_heuristic(*graph_copy, start, goal);
        open.push_back(OpenEntry::make(first_stamp, start, h, h));
        insertions = 1;
    }
    graph = std::move(graph_copy);
}

namespace {

static_assert(sizeof(OpenEntry) == 16, "an open entry is its 128-bit heap key");

/// The heap's order of an entry as one number: order, then insertion, then node (the
/// entry's own bytes on a little-endian machine). Within one search no two entries share an
/// insertion, so this orders them as `leaves_after` does, in one comparison.
unsigned __int128 heap_key(const OpenEntry& entry) {
    if constexpr (std::endian::native == std::endian::little) {
        return std::bit_cast<unsigned __int128>(entry);
    } else {
        return (static_cast<unsigned __int128>(entry.order) << 64) | (std::uint64_t{entry.insertion} << 32) |
               entry.node;
    }
}

/// A four-way heap in the state's vector, the entry that leaves first on top: half as deep
/// as a binary heap, and the smallest of four children is picked without branches.
class OpenHeap {
public:
    explicit OpenHeap(std::vector<OpenEntry>& entries) : entries_(entries) {}

    bool empty() const { return entries_.empty(); }
    const OpenEntry& top() const { return entries_.front(); }

    void push(const OpenEntry& entry) {
        entries_.push_back(entry);
        rise(entries_.size() - 1, entry);
    }

    /// Takes the top out and moves the last entry down from the top to where it belongs.
    OpenEntry pop() {
        const OpenEntry first = entries_.front();
        const OpenEntry last = entries_.back();
        entries_.pop_back();
        const std::size_t count = entries_.size();
        if (count == 0) return first;
        OpenEntry* const heap = entries_.data();
        const unsigned __int128 key = heap_key(last);
        std::size_t hole = 0;
        while (4 * hole + 1 < count) {
            const std::size_t child = 4 * hole + 1;
            const std::size_t least = child + 3 < count ? least_of_four(heap, child) : least_of_few(heap, child, count);
            if (heap_key(heap[least]) >= key) break;
            heap[hole] = heap[least];
            hole = least;
        }
        heap[hole] = last;
        return first;
    }

private:
    /// Puts `entry` into the hole at `hole` or above it, moving larger parents down.
    void rise(std::size_t hole, const OpenEntry& entry) {
        OpenEntry* const heap = entries_.data();
        const unsigned __int128 key = heap_key(entry);
        while (hole > 0) {
            const std::size_t parent = (hole - 1) / 4;
            if (heap_key(heap[parent]) <= key) break;
            heap[hole] = heap[parent];
            hole = parent;
        }
        heap[hole] = entry;
    }
    static std::size_t least_of_four(const OpenEntry* heap, std::size_t child) {
        const std::size_t a = child + (heap_key(heap[child + 1]) < heap_key(heap[child]));
        const std::size_t b = child + 2 + (heap_key(heap[child + 3]) < heap_key(heap[child + 2]));
        return heap_key(heap[b]) < heap_key(heap[a]) ? b : a;
    }
    static std::size_t least_of_few(const OpenEntry* heap, std::size_t child, std::size_t count) {
        std::size_t least = child;
        for (std::size_t i = child + 1; i < count; ++i) {
            if (heap_key(heap[i]) < heap_key(heap[least])) least = i;
        }
        return least;
    }

    std::vector<OpenEntry>& entries_;
};

/// The open heap of one slice, with the entry that leaves first held beside it when it was
/// pushed after the heap's top: a node's best successor usually leaves next, and then
/// passes no heap at all. What comes out, and in which order, is what one heap gives.
class OpenList {
public:
    explicit OpenList(std::vector<OpenEntry>& entries) : heap_(entries) {}
    OpenList(const OpenList&) = delete;
    OpenList& operator=(const OpenList&) = delete;
    /// Puts the held entry into the heap, which then holds every open entry again.
    ~OpenList() {
        if (held_) heap_.push(*held_);
    }

    bool empty() const { return !held_ && heap_.empty(); }

    OpenEntry pop() {
        if (held_) {
            const OpenEntry entry = *held_;
            held_.reset();
            return entry;
        }
        return heap_.pop();
    }

    __attribute__((always_inline)) void push(const OpenEntry& entry) {
        if (held_) {
            if (heap_key(entry) > heap_key(*held_)) return heap_.push(entry);
            heap_.push(*held_);
        } else if (!heap_.empty() && heap_key(entry) > heap_key(heap_.top())) {
            return heap_.push(entry);
        }
        held_ = entry;
    }

private:
    OpenHeap heap_;
    /// Leaves before every entry of the heap.
    std::optional<OpenEntry> held_;
};

/// The eight steps out of a cell in the order of `GridGraph::for_each_step`: up, right,
/// down, left, up-right, down-right, down-left, up-left.
constexpr int STEP_DX[8] = {0, 1, 0, -1, 1, 1, -1, -1};
constexpr int STEP_DY[8] = {-1, 0, 1, 0, -1, 1, 1, -1};
constexpr std::uint32_t STEP_PRICE[8] = {graph::STRAIGHT_STEP, graph::STRAIGHT_STEP, graph::STRAIGHT_STEP,
                                         graph::STRAIGHT_STEP, graph::DIAGONAL_STEP, graph::DIAGONAL_STEP,
                                         graph::DIAGONAL_STEP, graph::DIAGONAL_STEP};

/// One slice's view of a search: it expands nodes and records the ways it finds.
template <bool Diagonal>
class Expander {
public:
    Expander(SearchState& state, OpenList& open)
        : state_(state),
          graph_(*state.graph),
          open_(open),
          cells_(state.graph->cells.data()),
          marks_(state.marks.data()),
          first_stamp_(state.first_stamp),
          goal_x_(state.goal % graph_.width),
          goal_y_(state.goal / graph_.width) {
        const auto width = static_cast<std::ptrdiff_t>(graph_.width);
        for (int d = 0; d < 8; ++d) offsets_[d] = STEP_DY[d] * width + STEP_DX[d];
    }

    /// Records every cheaper way through `from` (its best cost `cost_so_far`) to a neighbour.
    void expand(std::uint32_t from, std::uint32_t cost_so_far) {
        const std::uint32_t x = from % graph_.width;
        const std::uint32_t y = from / graph_.width;
        // 0 < x < width - 1 and 0 < y < height - 1 in one branch: at x = 0, x - 1 wraps to
        // the largest u32, which no bound exceeds.
        if ((x - 1 < graph_.width - 2) & (y - 1 < graph_.height - 2)) return expand_inside(from, x, y, cost_so_far);
        graph_.for_each_step(
            x, y,
            [&](std::uint32_t to, std::uint32_t nx, std::uint32_t ny, std::uint32_t step)
                __attribute__((always_inline)) {
                    const std::uint32_t cost = saturating_add(cost_so_far, step);
                    if (cost < best(to)) improve(from, to, nx, ny, cost);
                });
    }

private:
    static constexpr int STEPS = Diagonal ? 8 : 4;

    std::uint32_t best(std::uint32_t node) const {
        const NodeMark& mark = marks_[node];
        return mark.latest >= first_stamp_ ? mark.best : NO_COST;
    }

    /// A cell away from the border: all eight neighbours exist, so every step is worked out
    /// without a branch and only the improved ones are visited, in step order.
    void expand_inside(std::uint32_t from, std::uint32_t x, std::uint32_t y, std::uint32_t cost_so_far) {
        // The rows above, of and below the cell: each neighbour is at a fixed distance from
        // one of three places.
        const std::ptrdiff_t width = graph_.width;
        const std::uint16_t* const cell_rows[3] = {cells_ + from - width, cells_ + from, cells_ + from + width};
        const NodeMark* const mark_rows[3] = {marks_ + from - width, marks_ + from, marks_ + from + width};
        std::uint32_t price[8];
        for (int d = 0; d < 4; ++d) price[d] = cell_rows[STEP_DY[d] + 1][STEP_DX[d]];
        if constexpr (Diagonal) {
            // A corner is cut by neither: both straight cells beside a diagonal step must be
            // open (each cell is multiplied by 0 or 1, not branched on).
            const std::uint32_t up = price[0] != 0, right = price[1] != 0, down = price[2] != 0, left = price[3] != 0;
            price[4] = cell_rows[0][1] * (right & up);
            price[5] = cell_rows[2][1] * (right & down);
            price[6] = cell_rows[2][-1] * (left & down);
            price[7] = cell_rows[0][-1] * (left & up);
        }
        std::uint64_t costs[8];
        unsigned improved = 0;
        for (int d = 0; d < STEPS; ++d) {
            // In 64 bits, with 2^32 added for a blocked cell: a blocked cell and a sum of
            // NO_COST or more improve nothing, as a saturated sum would not. (A branch on the
            // blocked cell would be mispredicted often.)
            costs[d] = cost_so_far + std::uint64_t{price[d]} * STEP_PRICE[d] + (std::uint64_t{price[d] == 0} << 32);
            const NodeMark& mark = mark_rows[STEP_DY[d] + 1][STEP_DX[d]];
            const std::uint32_t known = mark.best | (0u - static_cast<std::uint32_t>(mark.latest < first_stamp_));
            improved |= static_cast<unsigned>(costs[d] < known) << d;
        }
        for (; improved != 0; improved &= improved - 1) {
            const int d = std::countr_zero(improved);
            improve(from, static_cast<std::uint32_t>(from + offsets_[d]), x + STEP_DX[d], y + STEP_DY[d],
                    static_cast<std::uint32_t>(costs[d]));
        }
    }

    /// `to` (at `x`, `y`) is reached from `from` for `cost`, cheaper than before.
    __attribute__((always_inline)) void improve(std::uint32_t from, std::uint32_t to, std::uint32_t x, std::uint32_t y,
                                                std::uint32_t cost) {
        const std::uint32_t h = graph::grid_estimate(x > goal_x_ ? x - goal_x_ : goal_x_ - x,
                                                     y > goal_y_ ? y - goal_y_ : goal_y_ - y, Diagonal);
        const std::uint32_t stamp = next_stamp(state_);
        marks_[to] = {cost, stamp, from};
        open_.push(OpenEntry::make(stamp, to, saturating_add(cost, h), h));
    }

    SearchState& state_;
    const graph::GridGraph& graph_;
    OpenList& open_;
    const std::uint16_t* cells_;
    NodeMark* marks_;
    std::uint32_t first_stamp_;
    std::uint32_t goal_x_;
    std::uint32_t goal_y_;
    std::ptrdiff_t offsets_[8];
};

template <bool Diagonal>
void run_slice_of(SearchState& state, std::uint64_t budget) {
    OpenList open(state.open);
    Expander<Diagonal> expander(state, open);
    const NodeMark* const marks = state.marks.data();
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
        if (entry.node == state.goal) {
            state.status = SearchStatus::Found;
            return;
        }
        expander.expand(entry.node, marks[entry.node].best);
    }
}

}  // namespace

void run_slice(SearchState& state, std::uint64_t budget) {
    if (budget == 0) budget = 1;
    if (state.status != SearchStatus::Running) return;
    if (state.graph->diagonal) {
        run_slice_of<true>(state, budget);
    } else {
        run_slice_of<false>(state, budget);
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
