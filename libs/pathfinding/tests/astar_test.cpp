// A* searches: exact paths and costs on small grids of both neighbourhoods, tie-breaks,
// unreachable goals, and slicing that does not change the result.
#include "quillon_pathfinding/astar.hpp"

#include "grid_rows.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <queue>
#include <string>
#include <utility>
#include <vector>

namespace quillon_pathfinding::astar {
namespace {

using graph::Connectivity;
using graph::GridGraph;

// The grid of `rows`, shared as a search takes it.
std::shared_ptr<const GridGraph> shared_grid(std::initializer_list<const char*> rows, Connectivity connectivity) {
    return std::make_shared<const GridGraph>(quillon_pathfinding::testing::grid(rows, connectivity));
}

// Runs a fresh search to its end in slices of `budget`. When start and goal are the same, the
// state is already Found and the loop does not run.
quillon::Expected<PathResult, PathError> search(std::shared_ptr<const GridGraph> g, std::uint32_t start,
                                                std::uint32_t goal, std::uint64_t budget = 1024) {
    SearchState state = SearchState::create(std::move(g), start, goal);
    while (state.status == SearchStatus::Running) run_slice(state, budget);
    return search_result(state);
}

TEST(AstarTest, PathsAndCostsOnSmallGrids) {
    struct Case {
        const char* name;
        std::shared_ptr<const GridGraph> graph;
        std::uint32_t start, goal;
        std::vector<std::uint32_t> cells;
        std::uint32_t cost;
    };
    // Nodes are numbered row by row. A straight step costs 1000 times the cost of the cell entered
    // and a diagonal one 1414 times; the start's own cost is not charged. Two diagonals make 2 x
    // 1414 = 2828, and a diagonal into a cost of 3 makes 4242. In the corner case cell 1 is
    // blocked, so 0 may not step diagonally to 4, and the path costs 1000 + 1414 + 1000 = 3414.
    // Crossing the cell of cost 4 would take 5000, against 4000 for the way round.
    const std::vector<Case> cases{
        {"four, along a row", shared_grid({"1111", "1111"}, Connectivity::Four), 0, 3, {0, 1, 2, 3}, 3000},
        {"eight, the diagonal", shared_grid({"111", "111", "111"}, Connectivity::Eight), 0, 8, {0, 4, 8}, 2828},
        {"eight, no corner cutting", shared_grid({"101", "111", "111"}, Connectivity::Eight), 0, 8, {0, 3, 7, 8}, 3414},
        {"four, around a wall",
         shared_grid({"1011", "1011", "1111"}, Connectivity::Four),
         0,
         3,
         {0, 4, 8, 9, 10, 6, 2, 3},
         7000},
        {"a costly cell is avoided when a cheaper way exists",
         shared_grid({"141", "111"}, Connectivity::Four),
         0,
         2,
         {0, 3, 4, 5, 2},
         4000},
        {"straight into a cost of 3", shared_grid({"13"}, Connectivity::Four), 0, 1, {0, 1}, 3000},
        {"diagonal into a cost of 3", shared_grid({"19", "93"}, Connectivity::Eight), 0, 3, {0, 3}, 4242},
        {"a start of cost 0 is left through its neighbours",
         shared_grid({"011"}, Connectivity::Four),
         0,
         2,
         {0, 1, 2},
         2000},
        {"start equal to goal, even on a blocked cell", shared_grid({"10"}, Connectivity::Four), 1, 1, {1}, 0},
        {"ties: total, then estimate, then insertion",
         shared_grid({"111", "111"}, Connectivity::Four),
         0,
         5,
         {0, 1, 2, 5},
         3000},
    };
    for (const Case& c : cases) {
        const auto found = search(c.graph, c.start, c.goal);
        // Stops the test here on a failure, as the checks below read the result.
        ASSERT_TRUE(found) << c.name << ": " << to_string(found.error());
        EXPECT_EQ(found->cells, c.cells) << c.name;
        EXPECT_EQ(found->cost, c.cost) << c.name;
    }
}

TEST(AstarTest, TheFirstEntryCarriesTheEstimate) {
    const SearchState state = SearchState::create(shared_grid({"1111"}, Connectivity::Four), 0, 3);
    ASSERT_EQ(state.open.size(), 1u);
    // Nothing has been spent at the start, so total and estimate are the same: three straight
    // steps of 1000.
    EXPECT_EQ(state.open[0], OpenEntry::make(state.first_stamp, 0, 3000, 3000));
    EXPECT_EQ(state.open[0].total(), 3000u);
    EXPECT_EQ(state.open[0].estimate(), 3000u);
    EXPECT_EQ(state.insertions, 1u);
    EXPECT_EQ(state.best(0), 0u);
    // A node the search has not reached reads as NO_COST.
    EXPECT_EQ(state.best(1), NO_COST);
    EXPECT_EQ(state.parent(0), NO_PARENT);
    // Found as soon as it is created, without a slice being run.
    EXPECT_EQ(SearchState::create(shared_grid({"1"}, Connectivity::Four), 0, 0).status, SearchStatus::Found);
}

// leaves_after(a, b) holds when `a` leaves the heap later than `b`. In the first two checks the
// insertion numbers 0 and 9 point the other way, so insertion order alone would fail them.
TEST(AstarTest, HeapOrder) {
    // make(insertion, node, total, estimate)
    EXPECT_TRUE(leaves_after(OpenEntry::make(0, 0, 5, 1), OpenEntry::make(9, 0, 4, 4))) << "larger total later";
    EXPECT_TRUE(leaves_after(OpenEntry::make(0, 0, 5, 2), OpenEntry::make(9, 0, 5, 1))) << "then larger estimate";
    EXPECT_TRUE(leaves_after(OpenEntry::make(3, 0, 5, 2), OpenEntry::make(2, 0, 5, 2))) << "then later insertion";
    // The pair above with its arguments swapped: the order must hold in one direction only.
    EXPECT_FALSE(leaves_after(OpenEntry::make(2, 0, 5, 2), OpenEntry::make(3, 0, 5, 2)));
    EXPECT_TRUE(leaves_after(OpenEntry::make(0, 0, NO_COST, 0), OpenEntry::make(9, 0, NO_COST - 1, 0xFFFF'FFFFu)))
        << "the total outweighs any estimate";
}

TEST(AstarTest, AnEnclosedGoalHasNoPath) {
    for (auto connectivity : {Connectivity::Four, Connectivity::Eight}) {
        // Node 12 is open, but its straight neighbours 7, 11, 13 and 17 are blocked. With eight
        // directions the diagonal neighbours are open too, yet each diagonal step would cut a
        // blocked corner, so both neighbourhoods must fail.
        const auto found = search(shared_grid({"11111", "11011", "10101", "11011"}, connectivity), 0, 12);
        ASSERT_FALSE(found);
        EXPECT_EQ(found.error(), PathError(path_error::NoPath{}));
    }
    EXPECT_FALSE(search(shared_grid({"1110"}, Connectivity::Four), 0, 3)) << "a goal of cost 0";
}

TEST(AstarTest, SlicingDoesNotChangeTheResult) {
    // A 64 × 64 maze-like grid with costs 1 to 3 and walls: far more than 1024 expansions.
    std::vector<std::uint16_t> costs(64 * 64);
    for (std::uint32_t i = 0; i < costs.size(); ++i) {
        const std::uint32_t x = i % 64;
        const std::uint32_t y = i / 64;
        // Each eighth column from 4 on is a wall with one gap in 16 rows: column 4 opens at rows
        // 0, 16, 32 and 48, column 12 at rows 1, 17, 33 and 49. The shifting gaps force detours.
        // Elsewhere the cost varies by column: 3 in column 5, 1 in column 6.
        costs[i] = static_cast<std::uint16_t>((x % 8 == 4 && y % 16 != (x / 8) % 16) ? 0 : 1 + (x * 7 + y * 3) % 3);
    }
    for (auto connectivity : {Connectivity::Four, Connectivity::Eight}) {
        const auto g = std::make_shared<const GridGraph>(GridGraph::create({64, 64}, costs, connectivity));
        SearchState whole = SearchState::create(g, 0, 64 * 64 - 1);
        // One slice without a practical limit gives the reference for the sliced runs.
        run_slice(whole, UINT64_MAX);
        ASSERT_EQ(whole.status, SearchStatus::Found);
        // Budget 0 belongs here too: the loop below ends only if such a slice still moves the
        // search forward.
        for (std::uint64_t budget : {0, 1, 7, 1024}) {
            SearchState sliced = SearchState::create(g, 0, 64 * 64 - 1);
            std::uint64_t slices = 0;
            while (sliced.status == SearchStatus::Running) {
                run_slice(sliced, budget);
                ++slices;
            }
            // Shows that the search really was interrupted; with a single slice the comparisons
            // would prove nothing.
            EXPECT_GT(slices, 1u) << budget;
            EXPECT_EQ(search_result(sliced).value(), search_result(whole).value()) << budget;
            // Equal marks and insertion counts show that the same work was done in the same order,
            // beyond the paths being equal.
            EXPECT_EQ(sliced.marks, whole.marks) << budget;
            EXPECT_EQ(sliced.insertions, whole.insertions) << budget;
        }
    }
}

// The number of heap insertions a fresh search makes until it ends, used below to predict where
// the next search's stamps begin.
std::uint64_t search_insertions(std::shared_ptr<const GridGraph> g, std::uint32_t start, std::uint32_t goal) {
    SearchState state = SearchState::create(std::move(g), start, goal);
    run_slice(state, UINT64_MAX);
    return state.insertions;
}

TEST(AstarTest, ARestartedStateSearchesLikeANewOne) {
    // Searches one after another on one state, across grids of two sizes and both
    // neighbourhoods, give what fresh states give, down to the marks they leave.
    const auto small = shared_grid({"1111", "1011", "1121", "1111"}, Connectivity::Eight);
    const auto walled = shared_grid({"11111", "10001", "10101", "11101", "00001"}, Connectivity::Four);
    struct Query {
        std::shared_ptr<const GridGraph> graph;
        std::uint32_t start;
        std::uint32_t goal;
    };
    // The order matters: graphs of 16 and 25 nodes take turns, so marks from one size are there
    // when the other is searched. The list also holds a start equal to its goal on a blocked cell,
    // 5 to 5, and ends with a blocked goal, 7, that gives no path.
    const Query queries[] = {{small, 0, 15},  {small, 15, 0}, {walled, 0, 12}, {walled, 0, 24},
                             {walled, 24, 0}, {small, 5, 5},  {small, 3, 12},  {walled, 12, 7}};
    SearchState reused = SearchState::create(small, 0, 0);
    for (const Query& q : queries) {
        reused.restart(q.graph, q.start, q.goal);
        SearchState fresh = SearchState::create(q.graph, q.start, q.goal);
        run_slice(reused, UINT64_MAX);
        run_slice(fresh, UINT64_MAX);
        EXPECT_EQ(reused.status, fresh.status) << q.start << " to " << q.goal;
        EXPECT_EQ(search_result(reused), search_result(fresh)) << q.start << " to " << q.goal;
        EXPECT_EQ(reused.insertions, fresh.insertions);
        // Every node is compared, also those this search did not reach, because a mark left by an
        // earlier query would show there.
        for (std::uint32_t node = 0; node < q.graph->node_count(); ++node) {
            EXPECT_EQ(reused.best(node), fresh.best(node)) << node;
            EXPECT_EQ(reused.parent(node), fresh.parent(node)) << node;
        }
    }
    // Stamps go on from search to search; when too few are left for a whole search, the
    // marks start again from nothing.
    reused.restart(small, 0, 15);
    const std::uint32_t first = reused.first_stamp;
    run_slice(reused, UINT64_MAX);
    reused.restart(small, 15, 0);
    // A search that began at stamp 5 and made 20 insertions is followed by one that begins at 26.
    EXPECT_EQ(reused.first_stamp, first + search_insertions(small, 0, 15) + 1);
    // Leaves just 15 stamps below the 32-bit limit, too few for this grid, so restart has to go
    // back to 1.
    reused.first_stamp = 0xFFFF'FFF0u;
    reused.restart(small, 0, 15);
    EXPECT_EQ(reused.first_stamp, 1u);
    run_slice(reused, UINT64_MAX);
    // The result must still be right after the marks have been reset.
    EXPECT_EQ(search_result(reused), search(small, 0, 15));
}

// A seeded generator whose numbers are the same on every platform.
struct SplitMix {
    std::uint64_t state;
    // Unsigned arithmetic wraps by definition, which keeps the sequence the same everywhere. The
    // recorded hashes below depend on it, so a changed constant or shift would invalidate them.
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E37'79B9'7F4A'7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58'476D'1CE5'E4B9ull;
        z = (z ^ (z >> 27)) * 0x94D0'49BB'1331'11EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to bound - 1; `bound` must not be 0.
    std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>(next() % bound); }
};

// The cheapest cost from `start` to every node, by Dijkstra over the graph's own steps.
std::vector<std::uint32_t> cheapest_costs(const GridGraph& g, std::uint32_t start) {
    std::vector<std::uint32_t> cost(g.node_count(), NO_COST);
    using Item = std::pair<std::uint32_t, std::uint32_t>;
    // std::greater puts the cheapest item on top; the default order would give the dearest.
    std::priority_queue<Item, std::vector<Item>, std::greater<>> open;
    cost[start] = 0;
    open.push({0, start});
    while (!open.empty()) {
        const auto [c, node] = open.top();
        open.pop();
        // A node reached more cheaply later is pushed again, and its older item stays in the
        // queue. That item no longer matches the recorded cost and is passed over.
        if (c != cost[node]) continue;
        for (const graph::Step& step : g.neighbors(node)) {
            // The new cost is recorded in the same expression that queues it. The strict
            // comparison keeps equal costs from being queued again.
            if (c + step.cost < cost[step.node]) open.push({cost[step.node] = c + step.cost, step.node});
        }
    }
    return cost;
}

TEST(AstarTest, PathsOnARandomGridStayTheSame) {
    // A 61 x 47 grid (walls on a third of the cells, costs 1 to 4 elsewhere) and 60 queries
    // between random cells, run one after another on one restarted state. Every cost is the
    // cheapest there is, and every path's cells hash to the value the search has always
    // given: a change of tie order, of step prices or of the corner rule changes the hash.
    constexpr std::uint32_t W = 61;
    constexpr std::uint32_t H = 47;
    // One generator supplies the costs and then the queries of both neighbourhoods, so the two run
    // different queries, and one draw more or less shifts everything after it.
    SplitMix rng{2024};
    std::vector<std::uint16_t> costs(W * H);
    // A wall uses up one number and an open cell two, so the order and number of these calls are
    // part of the recorded result.
    for (std::uint16_t& cost : costs) cost = rng.below(3) == 0 ? 0 : static_cast<std::uint16_t>(1 + rng.below(4));
    struct Expected {
        Connectivity connectivity;
        std::uint64_t found;
        std::uint64_t hash;
    };
    for (const Expected expected : {Expected{Connectivity::Four, 38, 16391520773584324545ull},
                                    Expected{Connectivity::Eight, 35, 12613167654091890089ull}}) {
        const auto g = std::make_shared<const GridGraph>(GridGraph::create({W, H}, costs, expected.connectivity));
        SearchState state = SearchState::create(g, 0, 0);
        std::uint64_t found = 0;
        std::uint64_t hash = 0;
        for (int query = 0; query < 60; ++query) {
            const std::uint32_t start = rng.below(W * H);
            const std::uint32_t goal = rng.below(W * H);
            state.restart(g, start, goal);
            while (state.status == SearchStatus::Running) run_slice(state, 97);
            const auto result = search_result(state);
            // The reference would give 0 for a start equal to its goal as well; the test only
            // saves a full Dijkstra run.
            const std::uint32_t cheapest = start == goal ? 0 : cheapest_costs(*g, start)[goal];
            if (!result) {
                // Finding no path is right only if the reference cannot reach the goal either.
                EXPECT_EQ(cheapest, NO_COST) << start << " to " << goal;
                continue;
            }
            EXPECT_EQ(result->cost, cheapest) << start << " to " << goal;
            ++found;
            // Each step multiplies before it adds, so the order of the cells counts: from 0, cells
            // 2 and 5 give 2 x 1000003 + 5 = 2000011. The hash runs on across the queries and
            // wraps at 64 bits.
            for (const std::uint32_t cell : result->cells) hash = hash * 1'000'003 + cell;
            hash = hash * 1'000'003 + result->cost;
        }
        // Checked apart from the hash, so a change in which goals can be reached shows up by
        // itself.
        EXPECT_EQ(found, expected.found) << int(expected.connectivity);
        EXPECT_EQ(hash, expected.hash) << int(expected.connectivity);
    }
}

// OutOfRange and Failed give back the text they carry, while NoPath and Cancelled have fixed
// texts. The first text has the form PathService::request produces.
TEST(AstarTest, ErrorTexts) {
    EXPECT_EQ(to_string(path_error::OutOfRange{"start 1 out of range for 0 nodes"}),
              "start 1 out of range for 0 nodes");
    EXPECT_EQ(to_string(path_error::NoPath{}), "no path");
    EXPECT_EQ(to_string(path_error::Cancelled{}), "cancelled");
    EXPECT_EQ(to_string(path_error::Failed{"boom"}), "boom");
}

}  // namespace
}  // namespace quillon_pathfinding::astar
