#pragma once
// A* on a grid graph, in integers, with fixed tie-breaks, so that the same grid and the
// same request always give the same path. Open entries leave the heap smallest estimated
// total first, then smallest estimate, then earliest insertion; improved nodes are pushed
// again and stale entries skipped when they come out (no decrease-key). A node's parent
// is replaced only by a strictly cheaper way.
//
// A search runs in slices of at most a budget of expansions; `astar_search_task` is the
// body of its pool job: between slices it notices cancellation, and in a cooperative pool
// it puts itself back on the queue so that other jobs get their turn.

#include "quillon_pathfinding/graph.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_tasks/task_pool.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace quillon_pathfinding::astar {

/// The cost of a node without one yet, and the parent of a node without one.
inline constexpr std::uint32_t NO_COST = 0xFFFF'FFFFu;
inline constexpr std::uint32_t NO_PARENT = 0xFFFF'FFFFu;

enum class SearchStatus : std::uint8_t { Running = 0, Found = 1, Exhausted = 2 };

/// An entry of the open heap, 16 bytes: the node, the stamp (the search's first stamp +
/// the insertion number) that breaks ties between equal orders, and the order it leaves in
/// as one number (the estimated total in the high half, the estimate in the low half).
/// Read as one 128-bit number the entry is (order, stamp, node): the heap compares entries
/// in one step. Its cost so far is not kept: an entry is fresh while it is its node's
/// latest push, whose cost is the node's best.
struct OpenEntry {
    std::uint32_t node = 0;
    std::uint32_t insertion = 0;
    std::uint64_t order = 0;

    /// The entry of `node` pushed as number `insertion` with an estimated total `total`
    /// (cost so far + estimate, saturating) and an estimate `estimate`.
    static OpenEntry make(std::uint32_t insertion, std::uint32_t node, std::uint32_t total, std::uint32_t estimate) {
        return {node, insertion, (std::uint64_t{total} << 32) | estimate};
    }
    std::uint32_t total() const { return static_cast<std::uint32_t>(order >> 32); }
    std::uint32_t estimate() const { return static_cast<std::uint32_t>(order); }
    friend bool operator==(const OpenEntry&, const OpenEntry&) = default;
};

/// True when `a` leaves the heap after `b`: larger estimated total, then larger estimate,
/// then later insertion.
inline bool leaves_after(const OpenEntry& a, const OpenEntry& b) {
    return a.order != b.order ? a.order > b.order : a.insertion > b.insertion;
}

/// What a search knows of one node, 12 bytes, so that a visit reads and writes one place:
/// the cost of the cheapest way found, the stamp of the node's latest open entry, and the
/// node that way came from. Stamps grow from search to search of one state, so a mark
/// stamped before the search's first stamp is an older search's and reads as no cost and no
/// parent.
struct NodeMark {
    std::uint32_t best = NO_COST;
    std::uint32_t latest = 0;
    std::uint32_t parent = NO_PARENT;
    friend bool operator==(const NodeMark&, const NodeMark&) = default;
};

/// A found way: the nodes from the start to the goal, both included, and its cost.
struct PathResult {
    std::vector<std::uint32_t> cells;
    std::uint32_t cost = 0;
    friend bool operator==(const PathResult&, const PathResult&) = default;
};

/// Why a request has no path.
namespace path_error {
/// Start or goal outside the graph.
struct OutOfRange {
    std::string message;
    friend bool operator==(const OutOfRange&, const OutOfRange&) = default;
};
/// Every cell reachable from the start was expanded.
struct NoPath {
    friend bool operator==(const NoPath&, const NoPath&) = default;
};
/// The search was cancelled or its pool stopped.
struct Cancelled {
    friend bool operator==(const Cancelled&, const Cancelled&) = default;
};
/// The search ended with an error that carries a message (a panic's text).
struct Failed {
    std::string message;
    friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace path_error

using PathError = std::variant<path_error::OutOfRange, path_error::NoPath, path_error::Cancelled, path_error::Failed>;

/// The message of an error, or "no path", "cancelled".
std::string to_string(const PathError& error);

/// The state of one search. Its per-node arrays are kept from one search to the next
/// (`restart`): a new search only moves its first stamp on.
struct SearchState {
    /// A shared read-only copy of the graph, made when the request was placed.
    std::shared_ptr<const graph::GridGraph> graph;
    /// The open entries as a four-way heap, the one that leaves first (`leaves_after`) at
    /// the front; entries carry stamps, first_stamp + their insertion number.
    std::vector<OpenEntry> open;
    /// One mark per node, this search's where stamped at or after `first_stamp`.
    std::vector<NodeMark> marks;
    /// The stamp of this search's first entry (its insertion number 0).
    std::uint32_t first_stamp = 0;
    /// Entries pushed so far (the insertion counter).
    std::uint64_t insertions = 0;
    std::uint32_t goal = 0;
    SearchStatus status = SearchStatus::Running;

    /// The state of a search from `start` to `goal`, both nodes of `graph`: `Found` at
    /// once when they are equal; otherwise the start costs 0 and is the one open entry.
    static SearchState create(std::shared_ptr<const graph::GridGraph> graph, std::uint32_t start, std::uint32_t goal);
    /// Turns this state into `create(graph, start, goal)`, reusing its arrays.
    void restart(std::shared_ptr<const graph::GridGraph> graph, std::uint32_t start, std::uint32_t goal);

    /// True when the node's mark belongs to this search.
    bool reached(std::uint32_t node) const { return marks[node].latest >= first_stamp; }
    /// The node's best cost in this search, or `NO_COST`.
    std::uint32_t best(std::uint32_t node) const { return reached(node) ? marks[node].best : NO_COST; }
    /// The node's parent in this search, or `NO_PARENT`.
    std::uint32_t parent(std::uint32_t node) const { return reached(node) ? marks[node].parent : NO_PARENT; }
};

/// Runs one slice of at most `budget` expansions (0 counts as 1) while the search is
/// `Running`: it ends `Found` when the goal leaves the heap (not an expansion) and
/// `Exhausted` when the heap runs empty.
void run_slice(SearchState& state, std::uint64_t budget);

/// The result of a finished search: the way to the goal, or `NoPath` when exhausted.
quillon::Expected<PathResult, PathError> search_result(const SearchState& state);

/// What a search job hands back through its task.
struct SearchOutcome {
    quillon::Expected<PathResult, PathError> result;
};

/// The body of a search job: slices until the search ends, returning its result. Between
/// slices a cancelled task stops (the pool reports it as cancelled, whatever was returned);
/// in a cooperative pool an unfinished search re-queues itself after each slice and its
/// return value is dropped. A panic in a slice becomes the task's panic outcome.
SearchOutcome astar_search_task(SearchState& state, std::uint64_t budget, quillon_tasks::TaskContext& context);

}  // namespace quillon_pathfinding::astar
