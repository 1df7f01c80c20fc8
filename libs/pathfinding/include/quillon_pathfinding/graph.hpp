#pragma once
// The graph of a navigation grid: one 16-bit cost per cell, row by row (node y × width +
// x), 0 meaning the cell cannot be entered. A step into a straight neighbour costs the
// neighbour's cost × 1000, into a diagonal one × 1414; a diagonal step never cuts a
// corner: both straight cells beside it must be enterable.

#include <array>
#include <cstdint>
#include <vector>

namespace quillon_pathfinding::graph {

/// The neighbourhood of a search: the four straight neighbours, or all eight.
enum class Connectivity : std::uint8_t { Four = 0, Eight = 1 };

/// The price of a straight and of a diagonal step into a cell of cost 1.
inline constexpr std::uint32_t STRAIGHT_STEP = 1000;
inline constexpr std::uint32_t DIAGONAL_STEP = 1414;

/// One step out of a node: the neighbour and the price of entering it.
struct Step {
    std::uint32_t node = 0;
    std::uint32_t cost = 0;
    friend bool operator==(const Step&, const Step&) = default;
};

/// The steps out of one node, at most eight, without allocating.
struct Neighbors {
    std::array<Step, 8> steps{};
    std::uint32_t count = 0;

    const Step* begin() const { return steps.data(); }
    const Step* end() const { return steps.data() + count; }
    std::vector<Step> to_vector() const { return {begin(), end()}; }
};

struct GridGraph {
    /// width × height costs, row by row.
    std::vector<std::uint16_t> cells;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    /// Searches step diagonally too (`Connectivity::Eight`).
    bool diagonal = false;

    /// A graph of `size` (width, height) whose cost list is `costs` cut or extended with
    /// zeros to width × height entries. A size of more than 2^32 − 1 cells, which no tile
    /// map has, is a broken invariant.
    static GridGraph create(std::array<std::uint32_t, 2> size, std::vector<std::uint16_t> costs,
                            Connectivity connectivity);

    /// width × height.
    std::uint32_t node_count() const { return static_cast<std::uint32_t>(cells.size()); }
    /// Writes the cost of (x, y); nothing outside the graph.
    void set_cost(std::uint32_t x, std::uint32_t y, std::uint16_t cost);
    /// The steps out of `node` (which must be a node), in this order: up, right, down,
    /// left, then when diagonal up-right, down-right, down-left, up-left; only into
    /// enterable cells.
    Neighbors neighbors(std::uint32_t node) const;
    /// Calls `visit(neighbour, its x, its y, step cost)` for each step out of the node at
    /// (`x`, `y`), in the order of `neighbors`.
    template <typename Visit>
    void for_each_step(std::uint32_t x, std::uint32_t y, Visit&& visit) const;

    friend bool operator==(const GridGraph&, const GridGraph&) = default;
};

template <typename Visit>
void GridGraph::for_each_step(std::uint32_t x, std::uint32_t y, Visit&& visit) const {
    const std::uint32_t node = y * width + x;
    // Inlined so that a search's visit is one loop body, not eight calls per expansion.
    const auto step = [&](std::uint32_t to, std::uint32_t nx, std::uint32_t ny, std::uint32_t price)
        __attribute__((always_inline)) {
        if (cells[to] != 0) visit(to, nx, ny, cells[to] * price);
    };
    const bool up = y > 0;
    const bool right = x + 1 < width;
    const bool down = y + 1 < height;
    const bool left = x > 0;
    if (up) step(node - width, x, y - 1, STRAIGHT_STEP);
    if (right) step(node + 1, x + 1, y, STRAIGHT_STEP);
    if (down) step(node + width, x, y + 1, STRAIGHT_STEP);
    if (left) step(node - 1, x - 1, y, STRAIGHT_STEP);
    if (!diagonal) return;
    // A corner is cut by neither: both straight cells beside a diagonal step must be open.
    const bool open_up = up && cells[node - width] != 0;
    const bool open_right = right && cells[node + 1] != 0;
    const bool open_down = down && cells[node + width] != 0;
    const bool open_left = left && cells[node - 1] != 0;
    if (open_right && open_up) step(node - width + 1, x + 1, y - 1, DIAGONAL_STEP);
    if (open_right && open_down) step(node + width + 1, x + 1, y + 1, DIAGONAL_STEP);
    if (open_left && open_down) step(node + width - 1, x - 1, y + 1, DIAGONAL_STEP);
    if (open_left && open_up) step(node - width - 1, x - 1, y - 1, DIAGONAL_STEP);
}

/// The estimate over `dx` columns and `dy` rows: four-connected (dx + dy) × 1000,
/// eight-connected |dx − dy| × 1000 + min(dx, dy) × 1414, saturating at 2^32 − 1.
inline std::uint32_t grid_estimate(std::uint64_t dx, std::uint64_t dy, bool diagonal) {
    const std::uint64_t m = diagonal ? (dx < dy ? dx : dy) : 0;
    const std::uint64_t value = (dx + dy - 2 * m) * STRAIGHT_STEP + m * DIAGONAL_STEP;
    return value > 0xFFFF'FFFFull ? 0xFFFF'FFFFu : static_cast<std::uint32_t>(value);
}

/// The search's estimate from `a` to `b`: 0 when either is not a node; four-connected
/// (dx + dy) × 1000; eight-connected |dx − dy| × 1000 + min(dx, dy) × 1414; saturating at
/// 2^32 − 1. It never exceeds the true cost of the way between them.
std::uint32_t grid_heuristic(const GridGraph& graph, std::uint32_t a, std::uint32_t b);

}  // namespace quillon_pathfinding::graph
