// BM_AstarOpen: corner to corner on an open 512 × 512 grid of cost 1 (arg: 0 four-, 1
// eight-connected), one search run to its end in slices of 1024 expansions.
// BM_AstarMaze: the same on a 512 × 512 maze of one-cell corridors (a spanning tree dug
// from a seeded generator), whose way between the corners is long and winding.
// BM_ServeRequests: 1,000 requests between random open cells of a 128 × 128 grid with
// walls, placed at once on the service's default pool; then one `poll_paths`, which answers
// them all (the main thread runs queued searches beside the workers until the last ends).
// BM_WalledQueries: 1,000 queries between random open cells of a 512 × 512 eight-connected
// grid with 30% walls, by the library's A* and, in the same run, by a textbook binary-heap
// A* with the same costs (checked to agree on every query first).

#include <quillon_ecs/world.hpp>
#include <quillon_pathfinding/astar.hpp>
#include <quillon_pathfinding/service.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <queue>
#include <random>
#include <vector>

namespace {

using namespace quillon_pathfinding;
using graph::Connectivity;
using graph::GridGraph;

constexpr std::uint32_t SIDE = 512;

std::shared_ptr<const GridGraph> open_grid(Connectivity connectivity) {
    return std::make_shared<const GridGraph>(
        GridGraph::create({SIDE, SIDE}, std::vector<std::uint16_t>(std::size_t{SIDE} * SIDE, 1), connectivity));
}

// A perfect maze on the odd cells of a SIDE-1 square, dug depth first.
std::shared_ptr<const GridGraph> maze_grid(Connectivity connectivity) {
    const std::uint32_t n = SIDE - 1;
    std::vector<std::uint16_t> cells(std::size_t{SIDE} * SIDE, 0);
    std::mt19937 rng(11);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> stack{{0, 0}};
    cells[0] = 1;
    while (!stack.empty()) {
        const auto [x, y] = stack.back();
        std::pair<int, int> dirs[4] = {{2, 0}, {-2, 0}, {0, 2}, {0, -2}};
        std::shuffle(std::begin(dirs), std::end(dirs), rng);
        bool dug = false;
        for (const auto& [dx, dy] : dirs) {
            const std::int64_t nx = std::int64_t{x} + dx;
            const std::int64_t ny = std::int64_t{y} + dy;
            if (nx < 0 || ny < 0 || nx >= n || ny >= n) continue;
            if (cells[std::size_t(ny) * SIDE + std::size_t(nx)] != 0) continue;
            cells[std::size_t(y + dy / 2) * SIDE + (x + dx / 2)] = 1;
            cells[std::size_t(ny) * SIDE + std::size_t(nx)] = 1;
            stack.emplace_back(static_cast<std::uint32_t>(nx), static_cast<std::uint32_t>(ny));
            dug = true;
            break;
        }
        if (!dug) stack.pop_back();
    }
    return std::make_shared<const GridGraph>(GridGraph::create({SIDE, SIDE}, std::move(cells), connectivity));
}

void run_search(benchmark::State& state, const std::shared_ptr<const GridGraph>& graph, std::uint32_t goal) {
    std::uint64_t cost = 0;
    for (auto _ : state) {
        astar::SearchState search = astar::SearchState::create(graph, 0, goal);
        while (search.status == astar::SearchStatus::Running) astar::run_slice(search, 1024);
        cost = astar::search_result(search).value().cost;
        benchmark::DoNotOptimize(cost);
    }
    state.counters["cost"] = static_cast<double>(cost);
}

void BM_AstarOpen(benchmark::State& state) {
    const auto connectivity = state.range(0) ? Connectivity::Eight : Connectivity::Four;
    run_search(state, open_grid(connectivity), SIDE * SIDE - 1);
}
BENCHMARK(BM_AstarOpen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_AstarMaze(benchmark::State& state) {
    const auto connectivity = state.range(0) ? Connectivity::Eight : Connectivity::Four;
    const std::uint32_t far = (SIDE - 2) * SIDE + (SIDE - 2);
    run_search(state, maze_grid(connectivity), far);
}
BENCHMARK(BM_AstarMaze)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

struct Count {
    static constexpr std::string_view type_path = "bench::Count";
    std::size_t ready = 0;
};

void BM_ServeRequests(benchmark::State& state) {
    constexpr std::uint32_t W = 128;
    std::vector<std::uint16_t> cells(W * W, 1);
    std::mt19937 rng(5);
    for (std::uint32_t y = 8; y < W; y += 16) {
        for (std::uint32_t x = 0; x < W; ++x) {
            if (x % 32 != 3) cells[y * W + x] = 0;  // long walls with gaps
        }
    }
    const auto graph = std::make_shared<const GridGraph>(GridGraph::create({W, W}, cells, Connectivity::Eight));
    std::vector<std::uint32_t> open;
    for (std::uint32_t i = 0; i < cells.size(); ++i) {
        if (cells[i] != 0) open.push_back(i);
    }
    std::uniform_int_distribution<std::size_t> pick(0, open.size() - 1);
    quillon_ecs::World world;
    world.insert_resource(service::PathService(quillon_tasks::TaskPool{}));
    world.insert_resource(Count{});
    world.add_observer<service::PathReady>("count",
                                           [](quillon_ecs::World& w, const quillon_ecs::Trigger<service::PathReady>&) {
                                               ++w.resource_mut<Count>().ready;
                                           });
    for (auto _ : state) {
        world.resource_mut<Count>().ready = 0;
        auto& paths = world.resource_mut<service::PathService>();
        for (int i = 0; i < 1000; ++i)
            paths.request(quillon_ecs::Entity(), graph, open[pick(rng)], open[pick(rng)]).value();
        while (world.resource<Count>().ready < 1000) {
            service::poll_paths(world);
            world.flush_commands();
        }
    }
}
BENCHMARK(BM_ServeRequests)->Unit(benchmark::kMillisecond);

}  // namespace

// ---- 1,000 queries on a grid with walls, side by side with a textbook A* ----------------

namespace {

/// A 512 × 512 eight-connected grid of cost-1 cells, 30% of them walls (seeded), and 1,000
/// queries between random open cells.
struct WalledQueries {
    std::shared_ptr<const GridGraph> graph;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> queries;
};

const WalledQueries& walled_queries() {
    static const WalledQueries made = [] {
        std::mt19937 rng(29);
        std::bernoulli_distribution wall(0.3);
        std::vector<std::uint16_t> cells(std::size_t{SIDE} * SIDE);
        std::vector<std::uint32_t> open;
        for (std::uint32_t i = 0; i < cells.size(); ++i) {
            cells[i] = wall(rng) ? 0 : 1;
            if (cells[i] != 0) open.push_back(i);
        }
        WalledQueries out;
        out.graph =
            std::make_shared<const GridGraph>(GridGraph::create({SIDE, SIDE}, std::move(cells), Connectivity::Eight));
        std::uniform_int_distribution<std::size_t> pick(0, open.size() - 1);
        for (int i = 0; i < 1000; ++i) out.queries.emplace_back(open[pick(rng)], open[pick(rng)]);
        return out;
    }();
    return made;
}

/// The textbook A*: g-scores and parents allocated per query, a binary heap
/// (`std::priority_queue`) of (f, g, node) with lazy deletion, the same step costs, corner
/// rule and estimate. Returns the path's cost, or NO_COST when there is none.
std::uint32_t textbook_astar(const GridGraph& g, std::uint32_t start, std::uint32_t goal,
                             std::vector<std::uint32_t>& path) {
    constexpr std::uint32_t NONE = astar::NO_COST;
    std::vector<std::uint32_t> best(g.node_count(), NONE);
    std::vector<std::uint32_t> came_from(g.node_count(), NONE);
    struct Open {
        std::uint32_t f;
        std::uint32_t g;
        std::uint32_t node;
        bool operator<(const Open& o) const { return f > o.f; }  // smallest f on top
    };
    std::priority_queue<Open> open;
    best[start] = 0;
    open.push({graph::grid_heuristic(g, start, goal), 0, start});
    path.clear();
    while (!open.empty()) {
        const Open top = open.top();
        open.pop();
        if (top.g != best[top.node]) continue;
        if (top.node == goal) {
            for (std::uint32_t n = goal; n != NONE; n = came_from[n]) path.push_back(n);
            std::reverse(path.begin(), path.end());
            return top.g;
        }
        for (const graph::Step& step : g.neighbors(top.node)) {
            const std::uint32_t cost = top.g + step.cost;
            if (cost >= best[step.node]) continue;
            best[step.node] = cost;
            came_from[step.node] = top.node;
            open.push({cost + graph::grid_heuristic(g, step.node, goal), cost, step.node});
        }
    }
    return NONE;
}

/// Every query by the library's A*, one search state restarted from query to query: each
/// cost (NO_COST for none) into `costs`, and with `hash` the found paths' cells, weighted by
/// position, summed into it. Kept out of line so that callgrind can count it alone.
[[gnu::noinline]] void library_queries(const WalledQueries& w, astar::SearchState& search,
                                       std::vector<std::uint32_t>& costs, std::uint64_t* hash) {
    costs.clear();
    for (const auto& [start, goal] : w.queries) {
        search.restart(w.graph, start, goal);
        while (search.status == astar::SearchStatus::Running) astar::run_slice(search, 1024);
        const auto found = astar::search_result(search);
        costs.push_back(found ? found->cost : astar::NO_COST);
        if (found && hash) {
            for (std::size_t i = 0; i < found->cells.size(); ++i) *hash += (i + 1) * found->cells[i];
        }
    }
}

/// Every query by the textbook A*: each cost into `costs`. Out of line like `library_queries`.
[[gnu::noinline]] void textbook_queries(const WalledQueries& w, std::vector<std::uint32_t>& costs) {
    std::vector<std::uint32_t> path;
    costs.clear();
    for (const auto& [start, goal] : w.queries) costs.push_back(textbook_astar(*w.graph, start, goal, path));
}

/// The 1,000 queries by the library's A* (arg 0) or by the textbook A* (arg 1). Both are
/// checked to give the same cost for every query before anything is timed; `paths` counts
/// the found ones, `path_hash` is the library's path hash modulo 999,983 (a change of any
/// path changes it; below 10^6, so the printed counter shows every digit).
void BM_WalledQueries(benchmark::State& state) {
    const WalledQueries& w = walled_queries();
    const bool textbook = state.range(0) == 1;
    astar::SearchState search = astar::SearchState::create(w.graph, 0, 0);
    std::vector<std::uint32_t> ours;
    std::vector<std::uint32_t> theirs;
    std::uint64_t hash = 0;
    library_queries(w, search, ours, &hash);
    textbook_queries(w, theirs);
    if (ours != theirs) {
        state.SkipWithError("the textbook A* and the library found different costs");
        return;
    }
    for (auto _ : state) {
        if (textbook) {
            textbook_queries(w, theirs);
        } else {
            library_queries(w, search, ours, nullptr);
        }
        benchmark::ClobberMemory();
    }
    state.counters["paths"] = static_cast<double>(
        std::count_if(ours.begin(), ours.end(), [](std::uint32_t cost) { return cost != astar::NO_COST; }));
    state.counters["path_hash"] = static_cast<double>(hash % 999'983);
}
BENCHMARK(BM_WalledQueries)->ArgName("textbook")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
