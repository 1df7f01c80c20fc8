// Same seed, same world: every demo scene run headless twice, once with the path searches on
// one worker and once on several, and once with a pause that lasts one frame and once with
// one that lasts many, saves the same world through the save service; and a pathfind scene
// loaded from a save taken while its walkers' searches were out goes on exactly as the run
// that was not interrupted. The comparison leaves out what only the visual clock moves
// (scene_run.hpp).
#include "scene_run.hpp"

#include "quillon_demo/pathfind_scene.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace quillon_demo;
using quillon_demo::scenes::Scene;
using quillon_demo::testing::replay_storage;
using quillon_demo::testing::same_saved_world;
using quillon_demo::testing::SceneRun;

constexpr std::uint64_t REPLAY_TICKS = 300;
constexpr std::size_t REPLAY_WORKERS = 4;

class Replay : public ::testing::TestWithParam<Scene> {};

TEST_P(Replay, TheSameSeedGivesTheSameWorldWhateverTheWorkersAndThePauseDo) {
    const quillon_test::TempDir dir;
    SceneRun one(GetParam(), 1, replay_storage(dir));
    SceneRun several(GetParam(), REPLAY_WORKERS, replay_storage(dir));
    // As a run from the console: a first step (the pathfind scene's walkers ask for their
    // first paths), a pause of one frame or of many, the rest. In the second run the workers
    // are busy with other work until some steps after the pause.
    one.frames_until(1);
    one.pause_for(1);
    one.frames_until(REPLAY_TICKS);
    several.with_workers_busy([&] {
        several.frames_until(1);
        several.pause_for(37);
        several.frames_until(10);
    });
    several.frames_until(REPLAY_TICKS);
    ASSERT_EQ(one.tick(), REPLAY_TICKS);
    ASSERT_EQ(several.tick(), REPLAY_TICKS);
    EXPECT_TRUE(same_saved_world(one.save("one"), several.save("several"))) << scenes::scene_name(GetParam());
}

INSTANTIATE_TEST_SUITE_P(EveryScene, Replay, ::testing::ValuesIn(scenes::USER_ORDER),
                         quillon_demo::testing::scene_label);

bool some_walker_waits_for_a_path(quillon_ecs::World& world) {
    bool waiting = false;
    quillon_ecs::QueryState<const pathfind::NavWalker> walkers;
    walkers.for_each(world, [&](const pathfind::NavWalker& walker) { waiting = waiting || walker.pending; });
    return waiting;
}

// A save taken while a search is out (a walker asked for a path in the step before) holds
// no request; the loaded walker asks again before the next step's answers, and the loaded
// run goes on as the one that went on without the load. As on the console: `pause` (it
// takes effect at the end of the frame of that step), `save`, `resume`; and in a new run
// `load` (a loaded clock starts paused), `resume`.
TEST(ReplayAcrossALoad, APathfindSaveTakenMidSearchContinuesExactly) {
    const quillon_test::TempDir dir;
    std::uint64_t asked_at = 0;
    {
        SceneRun probe(Scene::Pathfind, 1, replay_storage(dir));
        probe.frames_until(40);
        while (!some_walker_waits_for_a_path(probe.world())) probe.frame();
        asked_at = probe.tick();
    }

    SceneRun straight(Scene::Pathfind, 1, replay_storage(dir));
    straight.frames_until(asked_at - 1);
    straight.pause();
    ASSERT_EQ(straight.tick(), asked_at);
    ASSERT_TRUE(some_walker_waits_for_a_path(straight.world()));
    ASSERT_FALSE(straight.world().resource<quillon_pathfinding::service::PathService>().requests.empty());
    straight.save("mid");
    straight.resume();
    straight.frames_until(asked_at + 200);
    const SceneRun::Saved uninterrupted = straight.save("straight");

    SceneRun loaded(Scene::Pathfind, REPLAY_WORKERS, replay_storage(dir));
    loaded.frame();
    loaded.load("mid");
    ASSERT_EQ(loaded.tick(), asked_at);
    ASSERT_TRUE(some_walker_waits_for_a_path(loaded.world()));
    loaded.with_workers_busy([&] {
        loaded.resume();
        loaded.frames_until(asked_at + 20);
    });
    loaded.frames_until(asked_at + 200);
    EXPECT_TRUE(same_saved_world(uninterrupted, loaded.save("loaded")));
}

}  // namespace
