// The path request service: refused requests, every request answered by the next poll in
// request order whatever the workers do, results on the graph copy, cancellation,
// cooperative slicing and the outcome of tasks.
#include "quillon_pathfinding/service.hpp"

#include <quillon_ecs/world.hpp>

#include <gtest/gtest.h>

#include <future>
#include <vector>

namespace quillon_pathfinding::service {
namespace {

using astar::PathError;
using astar::PathResult;
using graph::Connectivity;
using graph::GridGraph;
using quillon_ecs::Entity;
using quillon_ecs::World;

struct Received {
    static constexpr std::string_view type_path = "quillon_pathfinding::service::Received";
    std::vector<PathReady> events;
};

// A world with a service on a small pool of its own and an observer recording `PathReady`.
struct ServiceScene {
    World world;
    explicit ServiceScene(bool cooperative = false) {
        world.insert_resource(
            PathService(quillon_tasks::TaskPool({.cpu_workers = 2, .io_workers = 1, .cooperative = cooperative})));
        world.insert_resource(Received{});
        world.add_observer<PathReady>("record", [](World& w, const quillon_ecs::Trigger<PathReady>& t) {
            w.resource_mut<Received>().events.push_back(t.event);
        });
    }
    PathService& service() { return world.resource_mut<PathService>(); }
    const std::vector<PathReady>& events() { return world.resource<Received>().events; }
    // One poll and the commands it queued.
    void poll() {
        poll_paths(world);
        world.flush_commands();
    }
    // Occupies every cpu worker of the service's pool until `release` is set; returns once
    // they all run.
    std::vector<quillon_tasks::TaskHandle<void>> hold_workers(std::shared_future<void> release) {
        const std::size_t workers = service().pool.worker_count(quillon_tasks::TaskClass::Cpu);
        std::vector<quillon_tasks::TaskHandle<void>> held;
        std::vector<std::future<void>> running;
        for (std::size_t i = 0; i < workers; ++i) {
            auto started = std::make_shared<std::promise<void>>();
            running.push_back(started->get_future());
            held.push_back(service().pool.spawn(quillon_tasks::TaskSpec{.name = "held"},
                                                [started, release](quillon_tasks::TaskContext&) {
                                                    started->set_value();
                                                    release.wait();
                                                }));
        }
        for (auto& r : running) r.wait();
        return held;
    }
};

std::shared_ptr<const GridGraph> open_grid(std::uint32_t width, std::uint32_t height,
                                           Connectivity connectivity = Connectivity::Four) {
    return std::make_shared<const GridGraph>(
        GridGraph::create({width, height}, std::vector<std::uint16_t>(std::size_t{width} * height, 1), connectivity));
}

TEST(PathServiceTest, RequestsOutsideTheGraphAreRefused) {
    ServiceScene s;
    const Entity walker = s.world.spawn();
    struct Case {
        std::shared_ptr<const GridGraph> graph;
        std::uint32_t start, goal;
        const char* message;
    };
    const Case cases[] = {
        {open_grid(10, 1), 12, 0, "start 12 out of range for 10 nodes"},
        {open_grid(10, 1), 0, 10, "goal 10 out of range for 10 nodes"},
        {open_grid(10, 1), 10, 11, "start 10 out of range for 10 nodes"},
        {open_grid(0, 0), 0, 0, "start 0 out of range for 0 nodes"},
    };
    for (const Case& c : cases) {
        const auto id = s.service().request(walker, c.graph, c.start, c.goal);
        ASSERT_FALSE(id);
        EXPECT_EQ(id.error(), PathError(astar::path_error::OutOfRange{c.message}));
    }
    EXPECT_TRUE(s.service().requests.empty());
    s.poll();
    EXPECT_TRUE(s.events().empty()) << "no event follows a refused request";
}

TEST(PathServiceTest, FinishedSearchesAreAnnouncedInRequestOrder) {
    ServiceScene s;
    const Entity a = s.world.spawn();
    const Entity gone = s.world.spawn();
    const auto graph = open_grid(4, 1);
    const std::uint64_t first = s.service().request(a, graph, 0, 3).value();
    const std::uint64_t same = s.service().request(gone, graph, 2, 2).value();
    const std::uint64_t third = s.service().request(a, graph, 3, 1).value();
    EXPECT_LT(first, same);
    EXPECT_LT(same, third);
    s.world.despawn(gone);
    s.poll();
    ASSERT_EQ(s.events().size(), 3u);
    EXPECT_EQ(s.events()[0].request, first);
    EXPECT_EQ(s.events()[0].result.value(), (PathResult{{0, 1, 2, 3}, 3000}));
    EXPECT_EQ(s.events()[1].request, same);
    EXPECT_EQ(s.events()[1].entity, gone) << "reported with the entity it was given";
    EXPECT_EQ(s.events()[1].result.value(), (PathResult{{2}, 0}));
    EXPECT_EQ(s.events()[2].result.value(), (PathResult{{3, 2, 1}, 2000}));
    EXPECT_TRUE(s.service().requests.empty());
    s.poll();
    EXPECT_EQ(s.events().size(), 3u) << "each request is announced once";
}

// Whether the workers are all busy elsewhere (the searches wait in the queue, and the
// polling thread runs them) or a long search is still running on a worker when the poll
// comes, every request placed before a poll is answered by it, in request order.
TEST(PathServiceTest, EveryRequestIsAnsweredByTheNextPollWhateverTheWorkersDo) {
    std::vector<std::uint16_t> costs(300 * 300, 1);
    costs[89'699] = costs[89'998] = 0;  // the far corner walled in: a search visits every cell
    const auto walled_in = std::make_shared<const GridGraph>(GridGraph::create({300, 300}, costs, Connectivity::Four));
    const auto small = open_grid(4, 1);
    for (const bool held : {true, false}) {
        ServiceScene s;
        std::promise<void> release;
        std::vector<quillon_tasks::TaskHandle<void>> busy;
        if (held) busy = s.hold_workers(release.get_future().share());
        const std::uint64_t first = s.service().request(Entity(), small, 0, 3).value();
        const std::uint64_t slow = s.service().request(Entity(), walled_in, 0, 89'999).value();
        const std::uint64_t last = s.service().request(Entity(), small, 3, 0).value();
        s.poll();
        ASSERT_EQ(s.events().size(), 3u) << (held ? "workers held" : "a long search");
        EXPECT_EQ(s.events()[0].request, first);
        EXPECT_EQ(s.events()[0].result.value(), (PathResult{{0, 1, 2, 3}, 3000}));
        EXPECT_EQ(s.events()[1].request, slow);
        EXPECT_EQ(s.events()[1].result.error(), PathError(astar::path_error::NoPath{}));
        EXPECT_EQ(s.events()[2].request, last);
        EXPECT_TRUE(s.service().requests.empty());
        release.set_value();
    }
}

TEST(PathServiceTest, ASearchWorksOnItsOwnCopyOfTheGraph) {
    ServiceScene s;
    GridGraph grid = GridGraph::create({3, 1}, {1, 1, 1}, Connectivity::Four);
    auto copy = std::make_shared<const GridGraph>(grid);
    s.service().request(Entity(), copy, 0, 2).value();
    grid.set_cost(1, 0, 0);  // the grid changes after the request
    s.poll();
    ASSERT_EQ(s.events().size(), 1u);
    EXPECT_EQ(s.events()[0].result.value().cells, (std::vector<std::uint32_t>{0, 1, 2}));
}

TEST(PathServiceTest, UnreachableGoalsReportNoPath) {
    ServiceScene s;
    auto walled = std::make_shared<const GridGraph>(GridGraph::create({3, 1}, {1, 0, 1}, Connectivity::Eight));
    s.service().request(Entity(), walled, 0, 2).value();
    s.poll();
    ASSERT_EQ(s.events().size(), 1u);
    EXPECT_EQ(s.events()[0].result.error(), PathError(astar::path_error::NoPath{}));
}

TEST(PathServiceTest, ACancelledSearchReportsCancelled) {
    ServiceScene s(/*cooperative=*/true);
    // The goal (the last corner) of a 1000 x 1000 grid walled in: the search expands every
    // other cell, a million slices of one expansion, so it is still running when cancelled.
    s.service().slice_budget = 1;
    std::vector<std::uint16_t> costs(1000 * 1000, 1);
    costs[998'999] = costs[999'998] = 0;
    const auto walled_in =
        std::make_shared<const GridGraph>(GridGraph::create({1000, 1000}, costs, Connectivity::Four));
    const std::uint64_t id = s.service().request(Entity(), walled_in, 0, 999'999).value();
    s.service().requests.at(id).task.cancel();
    s.poll();
    ASSERT_EQ(s.events().size(), 1u);
    EXPECT_EQ(s.events()[0].result.error(), PathError(astar::path_error::Cancelled{}));
}

TEST(PathServiceTest, CooperativeSlicesGiveTheSamePaths) {
    std::vector<quillon::Expected<PathResult, PathError>> results[2];
    for (const bool cooperative : {false, true}) {
        ServiceScene s(cooperative);
        s.service().slice_budget = 3;
        const auto graph = open_grid(40, 30, Connectivity::Eight);
        for (std::uint32_t goal : {1199u, 39u, 1160u, 615u}) s.service().request(Entity(), graph, 0, goal).value();
        s.poll();
        for (const PathReady& ready : s.events()) results[cooperative].push_back(ready.result);
    }
    ASSERT_EQ(results[0].size(), 4u);
    EXPECT_EQ(results[0], results[1]);
}

quillon::Expected<PathResult, PathError> search_alone(std::shared_ptr<const GridGraph> graph, std::uint32_t start,
                                                      std::uint32_t goal) {
    astar::SearchState state = astar::SearchState::create(std::move(graph), start, goal);
    astar::run_slice(state, UINT64_MAX);
    return astar::search_result(state);
}

TEST(PathServiceTest, SearchesReuseTheStatesOfFinishedOnes) {
    // One request at a time, alternating between grids of two sizes and neighbourhoods:
    // each search restarts the state the one before it left and finds what a search of
    // its own finds.
    ServiceScene s;
    std::vector<std::uint16_t> costs(23 * 17);
    for (std::size_t i = 0; i < costs.size(); ++i) costs[i] = (i * 7919 % 5 == 0) ? 0 : 1 + i % 3;
    const auto walled = std::make_shared<const GridGraph>(GridGraph::create({23, 17}, costs, Connectivity::Eight));
    const auto open = open_grid(9, 30);
    struct Query {
        std::shared_ptr<const GridGraph> graph;
        std::uint32_t start, goal;
    };
    const Query queries[] = {{walled, 0, 390}, {walled, 390, 0}, {open, 0, 269},   {walled, 24, 366},
                             {open, 268, 9},   {walled, 5, 5},   {walled, 200, 40}};
    for (const Query& q : queries) {
        const std::uint64_t id = s.service().request(Entity(), q.graph, q.start, q.goal).value();
        s.poll();
        ASSERT_EQ(s.events().back().request, id);
        EXPECT_EQ(s.events().back().result, search_alone(q.graph, q.start, q.goal)) << q.start << " to " << q.goal;
        EXPECT_EQ(s.service().idle_states->size(), 1u) << "the one state is taken and left again";
    }
}

TEST(PathServiceTest, TheServiceKeepsAStatePerWorkerAndOneMore) {
    // Searches in flight at once each hold a state; of those they leave, the service keeps
    // one per cpu worker (2 here) and one for the helping thread, without their graphs.
    ServiceScene s;
    IdleSearchStates& idle = *s.service().idle_states;
    const auto graph = open_grid(4, 4);
    for (int i = 0; i < 5; ++i) {
        auto state = std::make_unique<astar::SearchState>(astar::SearchState::create(graph, 0, 15));
        idle.keep(std::move(state));
    }
    EXPECT_EQ(idle.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const auto state = idle.take();
        EXPECT_EQ(state->graph, nullptr) << "a kept state does not hold on to its graph";
        EXPECT_EQ(state->marks.size(), 16u) << "but keeps its arrays";
    }
    EXPECT_EQ(idle.size(), 0u);
    EXPECT_TRUE(idle.take()->marks.empty()) << "a new state once none is kept";
}

TEST(PathServiceTest, TaskOutcomesBecomeResults) {
    using quillon_tasks::TaskError;
    EXPECT_EQ(ready_result(astar::SearchOutcome{PathResult{{1}, 0}}).value(), (PathResult{{1}, 0}));
    EXPECT_EQ(ready_result(astar::SearchOutcome{quillon::unexpected(PathError(astar::path_error::NoPath{}))}).error(),
              PathError(astar::path_error::NoPath{}));
    EXPECT_EQ(ready_result(quillon::unexpected(TaskError(quillon_tasks::TaskCancelled{}))).error(),
              PathError(astar::path_error::Cancelled{}));
    EXPECT_EQ(ready_result(quillon::unexpected(TaskError(quillon_tasks::TaskPanicked{"index out of range"}))).error(),
              PathError(astar::path_error::Failed{"index out of range"}));
    EXPECT_EQ(ready_result(quillon::unexpected(TaskError(quillon_tasks::TaskFailed{"bad"}))).error(),
              PathError(astar::path_error::Failed{"bad"}));
}

}  // namespace
}  // namespace quillon_pathfinding::service
