/*
 * Builds grid graphs and answers questions about their cells. Costs lie row by row, node = y *
 * width + x, and all conversions between nodes and coordinates rest on that order.
 */
#include "quillon_pathfinding/graph.hpp"

#include <quillon_base/panic.hpp>

#include <algorithm>

namespace quillon_pathfinding::graph {

namespace {

constexpr std::uint64_t SATURATED = 0xFFFF'FFFFull;

}  // namespace

GridGraph GridGraph::create(std::array<std::uint32_t, 2> size, std::vector<std::uint16_t> costs,
                            Connectivity connectivity) {
    // Multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass the check.
    const std::uint64_t count = std::uint64_t{size[0]} * size[1];
    if (count > SATURATED) quillon::panic("grid graph of {}x{} cells exceeds 32-bit node indices", size[0], size[1]);
    // Missing costs become 0, a blocked cell, and surplus ones are cut off.
    costs.resize(static_cast<std::size_t>(count), 0);
    return GridGraph{std::move(costs), size[0], size[1], connectivity == Connectivity::Eight};
}

void GridGraph::set_cost(std::uint32_t x, std::uint32_t y, std::uint16_t cost) {
    // Without the test on x, (5, 0) in a grid 4 wide would write cell (1, 1).
    if (x >= width || y >= height) return;
    cells[y * width + x] = cost;
}

Neighbors GridGraph::neighbors(std::uint32_t node) const {
    Neighbors out;
    for_each_step(node % width, node / width,
                  [&out](std::uint32_t to, std::uint32_t, std::uint32_t, std::uint32_t cost) {
                      out.steps[out.count++] = {to, cost};
                  });
    return out;
}

std::uint32_t grid_heuristic(const GridGraph& graph, std::uint32_t a, std::uint32_t b) {
    const std::uint32_t count = graph.node_count();
    // Must come before the divisions, as an empty graph can have width 0.
    if (a >= count || b >= count) return 0;
    const std::uint32_t ax = a % graph.width;
    const std::uint32_t ay = a / graph.width;
    const std::uint32_t bx = b % graph.width;
    const std::uint32_t by = b / graph.width;
    const std::uint64_t dx = ax > bx ? ax - bx : bx - ax;
    const std::uint64_t dy = ay > by ? ay - by : by - ay;
    return grid_estimate(dx, dy, graph.diagonal);
}

}  // namespace quillon_pathfinding::graph
