// The pathfinding plugin: the service and its pool, the systems of the fixed step, the
// observer of tile changes, the definition types and the codecs; and a walker that asks
// for a path on a tile map's grid and follows it through the engine's whole plugin list.
#include "quillon/plugins/pathfinding_plugin.hpp"

#include "test_app.hpp"

#include "quillon/plugins/def_components.hpp"
#include "quillon/plugins/engine_plugins.hpp"
#include "quillon/plugins/save_plugin.hpp"
#include "quillon/plugins/tilemap_plugin.hpp"
#include "quillon/saves.hpp"

#include <quillon_core/app.hpp>
#include <quillon_core/game_clock.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_pathfinding/follow.hpp>
#include <quillon_pathfinding/service.hpp>
#include <quillon_pathfinding/tilemap.hpp>
#include <quillon_tilemap/map.hpp>
#include <quillon_tilemap/set.hpp>
#include <quillon_tilemap/set_defs.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using quillon::plugins::DefComponents;
using quillon::plugins::PathfindingPlugin;
using quillon::plugins::TilemapPlugin;
using quillon_core::app::App;
using quillon_core::app::CoreSchedule;
using quillon_ecs::Entity;
using namespace quillon_pathfinding;

using quillon::testing::make_app;

// Checks what the pathfinding plugin sets up and then drives it through a whole walk. The first
// three tests cover a normal build, a build over an existing service, and one that fails on a
// taken name. In the last, a step builds the navigation grid, a request goes to the service, the
// `PathReady` observer turns the resulting cells into a `PathFollow`, and the follow system moves
// the walker until `PathFollowFinished` fires. The observers and the test body share the `Route`
// resource.
bool has(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(PathfindingPlugin, BuildsTheServiceTheSystemsTheTypesAndTheCodecs) {
    EXPECT_EQ(PathfindingPlugin{}.name(), "quillon::plugins::PathfindingPlugin");
    App app = make_app();
    ASSERT_TRUE(app.add_plugins(TilemapPlugin{}, PathfindingPlugin{}, quillon::plugins::SavePlugin{}));
    const service::PathService& paths = app.world().resource<service::PathService>();
    EXPECT_TRUE(paths.requests.empty());
    EXPECT_EQ(paths.slice_budget, 1024u);
    EXPECT_EQ(paths.help_jobs, 8u);
    EXPECT_FALSE(paths.pool.cooperative());
    const auto start = app.schedule(CoreSchedule::FixedStart).system_names();
    EXPECT_TRUE(has(start, "poll_paths"));
    EXPECT_TRUE(has(start, "init_nav_grids"));
    EXPECT_TRUE(has(app.schedule(CoreSchedule::FixedUpdate).system_names(), "follow_paths"));
    const auto& registry = app.world().resource<DefComponents>().registry;
    // The assertion ends the test on a missing entry, so the next line never dereferences null.
    ASSERT_NE(registry.find("PathFollow"), nullptr);
    EXPECT_EQ(registry.find("PathFollow")->type_path, "quillon_pathfinding::follow::PathFollow");
    ASSERT_NE(registry.find("NavGrid"), nullptr);
    EXPECT_EQ(registry.find("NavGrid")->type_path, "quillon_pathfinding::tilemap::NavGrid");
    const auto& saves = app.world().resource<quillon::saves::Saves>().registry;
    EXPECT_NE(saves.find_component("path:follow"), nullptr);
    EXPECT_NE(saves.find_component("path:nav_grid"), nullptr);
}

// Two different rules meet here. A build inserts its service unconditionally, so the budget of 3
// gives way to 1024. Adding a plugin whose name is already built does nothing, so the later 5
// survives.
TEST(PathfindingPlugin, AnExistingServiceIsReplacedAndASecondBuildIsSkipped) {
    App app = make_app();
    service::PathService old(quillon_tasks::TaskPool({.cpu_workers = 1, .io_workers = 1}));
    old.slice_budget = 3;
    app.world().insert_resource(std::move(old));
    ASSERT_TRUE(app.add_plugins(TilemapPlugin{}, PathfindingPlugin{}));
    EXPECT_EQ(app.world().resource<service::PathService>().slice_budget, 1024u);
    app.world().resource_mut<service::PathService>().slice_budget = 5;
    ASSERT_TRUE(app.add_plugins(PathfindingPlugin{}));
    EXPECT_EQ(app.world().resource<service::PathService>().slice_budget, 5u) << "built once by name";
}

TEST(PathfindingPlugin, ATakenNameEndsTheBuildAndQueuesNoCodec) {
    App app = make_app();
    auto& registry = DefComponents::get_or_create(app).registry;
    // Another type takes the name, so the clash is on the name alone.
    ASSERT_TRUE(quillon_defs::registry::register_def_type<quillon_tilemap::set::TileSet>(registry, "NavGrid"));
    auto built = app.add_plugins(PathfindingPlugin{});
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error()->display(), "component name 'NavGrid' is empty or already registered");
    // `PathFollow` is registered before `NavGrid` and stays after the failure.
    EXPECT_NE(registry.find("PathFollow"), nullptr);
    // The codec resource may not exist at all when nothing was queued, so null and an empty list
    // both count as no codec.
    const auto* codecs = app.world().get_resource<quillon_save::codecs::SaveCodecs>();
    EXPECT_TRUE(codecs == nullptr || codecs->pending().empty());
}

// Filled by the two observers and read by the test between steps: the cells of the answered path,
// and whether the walker has arrived.
struct Route {
    static constexpr std::string_view type_path = "quillon::plugins::PathfindingPluginRoute";
    std::vector<std::uint32_t> cells;
    bool finished = false;
};

// A walker asks for a path across a 5 × 3 map with a wall and follows it.
TEST(PathfindingPlugin, AWalkerFindsAndFollowsAPathThroughTheEngine) {
    quillon_core::time::SimulationConfig config;
    // Steps follow the game clock, which is what lets the pause further down stop the walker while
    // the app keeps stepping.
    config.scale_steps_by_clock = true;
    App app = make_app(config);
    ASSERT_TRUE(app.configure_game_time({}));
    ASSERT_TRUE(app.add_plugins(quillon::plugins::engine_plugins()));
    quillon_ecs::World& world = app.world();
    quillon_tilemap::set::TileSet tileset;
    // Tile 2 is the wall. In the layer below it fills cells 2 and 7, so the only way across is the
    // bottom row, through cell 12.
    tileset.tiles[2].solid = true;
    world.resource_mut<quillon_tilemap::set::TileSets>().sets.emplace(
        quillon_defs::DefId{0}, quillon_tilemap::set::LoadedTileSet{tileset, 1, 1});
    quillon_tilemap::map::TileMap tiles;
    tiles.tileset = quillon_defs::DefRef{quillon_defs::DefId{0}, "demo:tiles"};
    tiles.tile = {10, 10};
    tiles.size = {5, 3};
    tiles.chunk = 8;
    tiles.layers.push_back(quillon_tilemap::map::TileLayer::create({},
                                                                   {1, 1, 2, 1, 1,  //
                                                                    1, 1, 2, 1, 1,  //
                                                                    1, 1, 1, 1, 1},
                                                                   1));
    // Cells are numbered row by row, `y * 5 + x`. With four-way connectivity there are no diagonal
    // moves.
    const Entity map = world.spawn(std::move(tiles), tilemap::NavGrid::from_def({0, graph::Connectivity::Four}));
    const Entity walker = world.spawn(quillon_core::transform::Transform2d{{5, 5}, 0, {1, 1}});
    world.insert_resource(Route{});
    world.add_observer<service::PathReady>(
        "walk", [](quillon_ecs::World& w, const quillon_ecs::Trigger<service::PathReady>& t) {
            // `value()` relies on the search having succeeded, which holds because the bottom row
            // is open.
            const auto& cells = t.event.result.value().cells;
            w.resource_mut<Route>().cells = cells;
            follow::PathFollow route{{}, 600, 0};
            // Turns a cell into the centre of its 10 × 10 tile. The division must stay in integers
            // to give the row: cell 13 has column 3 and row 2, hence the point (35, 25).
            for (std::uint32_t cell : cells) route.points.push_back({(cell % 5) * 10.0f + 5, (cell / 5) * 10.0f + 5});
            w.insert(t.event.entity, std::move(route));
        });
    world.add_observer<follow::PathFollowFinished>(
        "arrived", [](quillon_ecs::World& w, const auto&) { w.resource_mut<Route>().finished = true; });
    const auto step = [&] { app.step(app.config().fixed_step); };
    step();  // the grid is built at the start of the step
    // The request gets its own copy of the graph, so later changes to the map's grid do not touch
    // a search that is under way.
    const auto graph = std::make_shared<const graph::GridGraph>(world.get<tilemap::NavGrid>(map)->graph);
    world.resource_mut<service::PathService>().request(walker, graph, 0, 4).value();
    step();  // the request is answered at the start of the next step, however busy the pool
    // Nine cells, eight moves: four across, two down and two back up. Other routes are just as
    // short, such as the one through 5, 10, 14 and 9, so this also fixes which of them is chosen.
    EXPECT_EQ(world.resource<Route>().cells, (std::vector<std::uint32_t>{0, 1, 6, 11, 12, 13, 8, 3, 4}));
    // The bound makes a walker that never arrives fail the test instead of hanging it.
    for (int i = 0; i < 20 && !world.resource<Route>().finished; ++i) step();
    EXPECT_TRUE(world.resource<Route>().finished);
    // The centre of cell 4: 4 * 10 + 5 across and 5 down.
    EXPECT_EQ(world.get<quillon_core::transform::Transform2d>(walker)->translation,
              (quillon_core::transform::Vec2{45, 5}));

    // A tile change reaches the grid within the step; while the game is paused the grid
    // systems still run and following stops.
    world.get_mut<quillon_tilemap::map::TileMap>(map)->set_tile(0, 2, 1, 1);
    step();
    // Column 2 of row 1 is cell 1 * 5 + 2 = 7, the lower wall tile that has just become tile 1.
    EXPECT_EQ(world.get<tilemap::NavGrid>(map)->graph.cells[7], 1);
    // Gives the walker a fresh target away from where it stands, so an unchanged position shows
    // that following stopped and not that there was nothing to follow.
    world.insert(walker, follow::PathFollow{{{0, 0}}, 1, 0});
    world.resource_mut<quillon_core::game_clock::GameClock>().paused = true;
    // 3 × 5 still matches the 15 tiles stored in the layer; only the row length changes, which the
    // grid's width reveals.
    world.get_mut<quillon_tilemap::map::TileMap>(map)->size = {3, 5};  // the same 15 cells, reshaped
    step();
    EXPECT_EQ(world.get<quillon_core::transform::Transform2d>(walker)->translation,
              (quillon_core::transform::Vec2{45, 5}));
    EXPECT_EQ(world.get<tilemap::NavGrid>(map)->graph.width, 3u) << "the grid systems run while paused";
}

}  // namespace
