// Grid graphs: their cost lists, single cost writes, the neighbours of a node with their
// step prices, and the search estimate.
#include "quillon_pathfinding/graph.hpp"

#include "grid_rows.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quillon_pathfinding::graph {
namespace {

// A graph from rows of digits (the cell costs).
using quillon_pathfinding::testing::grid;

TEST(GridGraphTest, TheCostListHasOneEntryPerCell) {
    // Five costs for four cells: the surplus is dropped.
    const GridGraph cut = GridGraph::create({2, 2}, {1, 2, 3, 4, 5}, Connectivity::Four);
    EXPECT_EQ(cut.cells, (std::vector<std::uint16_t>{1, 2, 3, 4}));
    EXPECT_FALSE(cut.diagonal);
    // One cost for three cells: the rest are filled with 0, the cost of a blocked cell.
    const GridGraph padded = GridGraph::create({3, 1}, {7}, Connectivity::Eight);
    EXPECT_EQ(padded.cells, (std::vector<std::uint16_t>{7, 0, 0}));
    EXPECT_TRUE(padded.diagonal);
    EXPECT_EQ(GridGraph::create({0, 0}, {}, Connectivity::Four).node_count(), 0u);
}

// Cells are stored row by row, so (2, 1) in a width of 3 is entry 1 * 3 + 2 = 5. Each axis is
// checked by itself: (3, 0) would otherwise land on entry 3, the first cell of the next row.
TEST(GridGraphTest, SetCostWritesInsideTheGraphOnly) {
    GridGraph graph = GridGraph::create({3, 2}, {}, Connectivity::Four);
    graph.set_cost(2, 1, 9);
    graph.set_cost(3, 0, 9);
    graph.set_cost(0, 2, 9);
    EXPECT_EQ(graph.cells, (std::vector<std::uint16_t>{0, 0, 0, 0, 0, 9}));
}

// Order matters in this comparison: above, right, below, left, then the diagonals from upper right
// clockwise. A straight step is priced at 1000 times the cost of the cell entered, so entering a 4
// gives 4000; the diagonals here all enter cells of cost 1 and give 1414. At the right edge, node
// 2 follows node 1 by index but is reached only diagonally.
TEST(GridGraphTest, NeighboursInTheirOrderWithoutCuttingCorners) {
    struct Case {
        const char* name;
        GridGraph graph;
        std::uint32_t node;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases{
        {"four, centre",
         grid({"121", "314", "151"}, Connectivity::Four),
         4,
         {{1, 2000}, {5, 4000}, {7, 5000}, {3, 3000}}},
        {"four, corner", grid({"12", "34"}, Connectivity::Four), 0, {{1, 2000}, {2, 3000}}},
        {"eight, centre",
         grid({"121", "314", "151"}, Connectivity::Eight),
         4,
         {{1, 2000}, {5, 4000}, {7, 5000}, {3, 3000}, {2, 1414}, {8, 1414}, {6, 1414}, {0, 1414}}},
        {"eight, a blocked side closes both corners beside it",
         grid({"101", "111", "111"}, Connectivity::Eight),
         4,
         {{5, 1000}, {7, 1000}, {3, 1000}, {8, 1414}, {6, 1414}}},
        {"eight, blocked cells are never entered",
         grid({"110", "110", "000"}, Connectivity::Eight),
         4,
         {{1, 1000}, {3, 1000}, {0, 1414}}},
        {"eight, the right edge", grid({"11", "13"}, Connectivity::Eight), 1, {{3, 3000}, {0, 1000}, {2, 1414}}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.graph.neighbors(c.node).to_vector(), c.steps) << c.name;
}

// The estimate depends on positions and not on cell costs, which are all 0 here. In a width of 10,
// node 22 is (2, 2): four straight steps, or two diagonals at 1414 each.
TEST(GridHeuristicTest, EstimatesByTheCheapestPossibleSteps) {
    const GridGraph four = GridGraph::create({10, 10}, {}, Connectivity::Four);
    const GridGraph eight = GridGraph::create({10, 10}, {}, Connectivity::Eight);
    EXPECT_EQ(grid_heuristic(four, 0, 3), 3000u);
    EXPECT_EQ(grid_heuristic(four, 22, 0), 4000u);
    EXPECT_EQ(grid_heuristic(eight, 0, 22), 2828u);
    // Node 25 is (5, 2): two diagonals cover both rows, and three straight steps remain.
    EXPECT_EQ(grid_heuristic(eight, 0, 25), 3000u + 2828u);
    EXPECT_EQ(grid_heuristic(eight, 25, 0), 5828u);
    EXPECT_EQ(grid_heuristic(four, 0, 100), 0u) << "not a node";
    EXPECT_EQ(grid_heuristic(four, 100, 0), 0u);

    // A row of five million cells (10 MB) is wide enough for estimates past 2^32 - 1.
    const GridGraph wide = GridGraph::create({5'000'001u, 1}, {}, Connectivity::Four);
    // 5,000,000 steps at 1000 exceed 32 bits, and a wrapped value would make a far goal look near.
    // The next line stays 295 below the limit.
    EXPECT_EQ(grid_heuristic(wide, 0, 5'000'000u), 0xFFFF'FFFFu) << "saturates";
    EXPECT_EQ(grid_heuristic(wide, 0, 4'294'967u), 4'294'967'000u) << "just below";
    const GridGraph wide_eight = GridGraph::create({5'000'001u, 1}, {}, Connectivity::Eight);
    // A single row leaves no room for diagonals, so both neighbourhoods agree on the estimate.
    EXPECT_EQ(grid_heuristic(wide_eight, 0, 5'000'000u), 0xFFFF'FFFFu);
    EXPECT_EQ(grid_heuristic(wide_eight, 0, 4'000'000u), 4'000'000'000u);
}

}  // namespace
}  // namespace quillon_pathfinding::graph
