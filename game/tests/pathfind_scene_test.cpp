// The pathfind scene over the repository's mods: the walkers' placement, their requests and
// paths through whole frames, the cell lookup of the three layouts, and a map without grid.
#include "quillon_demo/pathfind_scene.hpp"

#include "demo_mods_fixture.hpp"
#include "quillon_demo/scene_state.hpp"

#include "quillon_test/log_capture.hpp"

#include <quillon_core/transform.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_pathfinding/follow.hpp>
#include <quillon_pathfinding/service.hpp>
#include <quillon_pathfinding/tilemap.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace {

using namespace quillon_demo;
using namespace quillon_demo::pathfind;
using quillon_core::transform::Transform2d;
using quillon_demo::testing::BuiltDemo;
using quillon_demo::testing::few_sprites;
using quillon_tilemap::map::TileGeometry;
using quillon_tilemap::map::TileOrientation;
using ::testing::Contains;

std::vector<quillon_ecs::Entity> walkers(quillon_ecs::World& world) {
    std::vector<quillon_ecs::Entity> found;
    quillon_ecs::QueryState<quillon_ecs::Entity, quillon_ecs::With<NavWalker>> query;
    query.for_each(world, [&](quillon_ecs::Entity e) { found.push_back(e); });
    return found;
}

TEST(PathfindScene, LocatingACellInvertsItsCentreInEveryLayout) {
    for (TileOrientation orientation :
         {TileOrientation::Orthogonal, TileOrientation::Isometric, TileOrientation::Hexagonal}) {
        TileGeometry geometry;
        geometry.tile = {32, 16};
        geometry.size = {24, 14};
        geometry.orientation = orientation;
        for (std::uint32_t y : {0u, 1u, 6u, 13u}) {
            for (std::uint32_t x : {0u, 3u, 23u}) {
                const auto centre = geometry.cell_center(x, y);
                ASSERT_TRUE(centre);
                EXPECT_EQ(locate_cell(geometry, (*centre)[0], (*centre)[1]), (std::array<std::int64_t, 2>{x, y}))
                    << static_cast<int>(orientation) << " " << x << "," << y;
            }
        }
    }
    TileGeometry plain;
    plain.tile = {32, 32};
    plain.size = {4, 4};
    EXPECT_EQ(locate_cell(plain, -1.0f, 40.0f), (std::array<std::int64_t, 2>{-1, 1}));
    EXPECT_EQ(locate_cell(plain, std::nanf(""), 40.0f), (std::array<std::int64_t, 2>{0, 1}));
}

TEST(PathfindScene, WalkersStartOnTheirCellsAndWalkTheirPaths) {
    BuiltDemo demo(few_sprites(scenes::Scene::Pathfind));
    auto& world = demo.world();
    demo.frame();
    const auto found = walkers(world);
    ASSERT_EQ(found.size(), 3u);
    std::vector<std::array<float, 2>> starts;
    for (auto entity : found) {
        const auto t = world.get<Transform2d>(entity)->translation;
        starts.push_back({t.x, t.y});
    }
    // The map stands at (-384, -224) with 32-unit cells: cell (1, 1) is centred at (-336, -176).
    EXPECT_THAT(starts, Contains(std::array<float, 2>{-336.0f, -176.0f}));
    EXPECT_THAT(starts, Contains(std::array<float, 2>{-16.0f, 176.0f}));

    // Each walker asked for its path in the first fixed step; the answer comes at the start
    // of the second, however busy the pool, and the walker moves in that step.
    for (auto entity : found) {
        EXPECT_TRUE(world.get<NavWalker>(entity)->pending);
        EXPECT_EQ(world.get<NavWalker>(entity)->next, 1u);
    }
    demo.frame();
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_TRUE(world.has<quillon_pathfinding::follow::PathFollow>(found[i])) << i;
        EXPECT_FALSE(world.get<NavWalker>(found[i])->pending) << i;
        const auto t = world.get<Transform2d>(found[i])->translation;
        EXPECT_NE((std::array<float, 2>{t.x, t.y}), starts[i]) << i;
    }
}

// A walker left pending without a request (a load drops every request) asks again for the
// same target; when it cannot, it goes back to idle to ask for that target again.
TEST(PathfindScene, AWalkerWaitingWithoutARequestAsksAgain) {
    BuiltDemo demo(few_sprites(scenes::Scene::Pathfind));
    auto& world = demo.world();
    demo.frame();
    const auto found = walkers(world);
    ASSERT_EQ(found.size(), 3u);
    using quillon_pathfinding::service::PathService;
    const auto fresh_service = [&] {
        world.insert_resource(PathService(quillon_tasks::TaskPool({.cpu_workers = 1, .io_workers = 1})));
    };
    fresh_service();
    resume_requests(world);
    std::set<quillon_ecs::Entity> asking;
    for (const auto& [id, pending] : world.resource<PathService>().requests) asking.insert(pending.entity);
    EXPECT_EQ(asking, std::set<quillon_ecs::Entity>(found.begin(), found.end()));
    for (auto entity : found)
        EXPECT_EQ(*world.get<NavWalker>(entity), (NavWalker{world.get<NavWalker>(entity)->targets, 1, true}));
    resume_requests(world);
    EXPECT_EQ(world.resource<PathService>().requests.size(), 3u) << "a walker with a request in flight waits";

    fresh_service();
    std::optional<quillon_ecs::Entity> map;
    quillon_ecs::QueryState<quillon_ecs::Entity, quillon_ecs::With<quillon_pathfinding::tilemap::NavGrid>> grids;
    grids.for_each(world, [&](quillon_ecs::Entity e) { map = e; });
    ASSERT_TRUE(map);
    world.get_mut<quillon_pathfinding::tilemap::NavGrid>(*map)->graph = {};  // as a loaded grid before its rebuild
    resume_requests(world);
    EXPECT_TRUE(world.resource<PathService>().requests.empty());
    for (auto entity : found) {
        EXPECT_FALSE(world.get<NavWalker>(entity)->pending);
        EXPECT_EQ(world.get<NavWalker>(entity)->next, 0u);
    }
}

TEST(PathfindScene, WithoutANavGridNoWalkerComes) {
    BuiltDemo demo(few_sprites(scenes::Scene::Pathfind), [](const std::filesystem::path& mods) {
        const auto path = mods / "core/defs/pathfind/pathfind_map.ron";
        std::ifstream in(path);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        const std::string grid = "\"NavGrid\": (layer: 0, connectivity: eight),";
        text.erase(text.find(grid), grid.size());
        std::ofstream(path) << text;
    });
    quillon_test::LogCapture log;
    demo.frame();
    EXPECT_TRUE(walkers(demo.world()).empty());
    EXPECT_THAT(log.lines, Contains("WARN quillon_demo::pathfind pathfind scene: no nav map found for walkers"));
}

}  // namespace
