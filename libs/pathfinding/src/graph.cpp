#include "quillon_pathfinding/graph.hpp"

#include <quillon_base/panic.hpp>

#include <algorithm>

namespace quillon_pathfinding::graph {

namespace {

constexpr std::uint64_t SATURATED = 0xFFFF'FFFFull;

std::uint32_t saturate(std::uint64_t value) { return static_cast<std::uint32_t>(std::min(value, SATURATED)); }

}  // namespace

GridGraph GridGraph::create(std::array<std::uint32_t, 2> size, std::vector<std::uint16_t> costs,
                            Connectivity connectivity) {
    const std::uint64_t count = std::uint64_t{size[0]} * size[1];
    if (count > SATURATED) quillon::panic("grid graph of {}x{} cells exceeds 32-bit node indices", size[0], size[1]);
    costs.resize(static_cast<std::size_t>(count), 0);
    return GridGraph{std::move(costs), size[0], size[1], connectivity == Connectivity::Eight};
}

void GridGraph::set_cost(std::uint32_t x, std::uint32_t y, std::uint16_t cost) {
    if (x >= width || y >= height) return;
    cells[y * width + x] = cost;
}

Neighbors GridGraph::neighbors(std::uint32_t node) const {
    Neighbors out;
    const std::uint32_t x = node % width;
    const std::uint32_t y = node / width;
    const auto cost_at = [&](std::uint32_t nx, std::uint32_t ny) { return cells[ny * width + nx]; };
    const auto add = [&](std::uint32_t nx, std::uint32_t ny, std::uint32_t price) {
        const std::uint16_t cost = cost_at(nx, ny);
        if (cost != 0) out.steps[out.count++] = {ny * width + nx, cost * price};
    };
    const bool up = y > 0;
    const bool right = x + 1 < width;
    const bool down = y + 1 < height;
    const bool left = x > 0;
    if (up) add(x, y - 1, STRAIGHT_STEP);
    if (right) add(x + 1, y, STRAIGHT_STEP);
    if (down) add(x, y + 1, STRAIGHT_STEP);
    if (left) add(x - 1, y, STRAIGHT_STEP);
    if (!diagonal) return out;
    // A corner is cut by neither: both straight cells beside a diagonal step must be open.
    const bool open_up = up && cost_at(x, y - 1) != 0;
    const bool open_right = right && cost_at(x + 1, y) != 0;
    const bool open_down = down && cost_at(x, y + 1) != 0;
    const bool open_left = left && cost_at(x - 1, y) != 0;
    if (open_right && open_up) add(x + 1, y - 1, DIAGONAL_STEP);
    if (open_right && open_down) add(x + 1, y + 1, DIAGONAL_STEP);
    if (open_left && open_down) add(x - 1, y + 1, DIAGONAL_STEP);
    if (open_left && open_up) add(x - 1, y - 1, DIAGONAL_STEP);
    return out;
}

std::uint32_t grid_heuristic(const GridGraph& graph, std::uint32_t a, std::uint32_t b) {
    const std::uint32_t count = graph.node_count();
    if (a >= count || b >= count) return 0;
    const std::uint32_t ax = a % graph.width;
    const std::uint32_t ay = a / graph.width;
    const std::uint32_t bx = b % graph.width;
    const std::uint32_t by = b / graph.width;
    const std::uint64_t dx = ax > bx ? ax - bx : bx - ax;
    const std::uint64_t dy = ay > by ? ay - by : by - ay;
    if (!graph.diagonal) return saturate((dx + dy) * STRAIGHT_STEP);
    const std::uint64_t m = std::min(dx, dy);
    const std::uint64_t d = std::max(dx, dy) - m;
    return saturate(d * STRAIGHT_STEP + m * DIAGONAL_STEP);
}

}  // namespace quillon_pathfinding::graph
