// A load goes on as the game would have: in every scene, a save made at one tick and loaded
// into a fresh run, or quickly loaded over the running world a few ticks later, then run on,
// gives the world of one run that was never interrupted, record by record (what only the
// visual clock moves apart, scene_run.hpp). The camera scene's player walks right all along,
// the key held in every run.
#include "scene_run.hpp"

#include "quillon_demo/markers.hpp"

#include <quillon_core/transform.hpp>
#include <quillon_input/state/input.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace quillon_demo;
using quillon_demo::scenes::Scene;
using quillon_demo::testing::replay_storage;
using quillon_demo::testing::same_saved_world;
using quillon_demo::testing::scene_label;
using quillon_demo::testing::SceneRun;

constexpr std::uint64_t CONTINUITY_TICKS = 60;

// The scene's own input, held from the first frame on: the camera scene's player walks.
void hold_scene_input(SceneRun& run, Scene scene) {
    if (scene != Scene::Camera) return;
    run.world().resource_mut<quillon_input::state::Input>().push_event(
        quillon_input::state::KeyInput{.key = quillon_input::mapping::Key::KeyD, .pressed = true});
}

// The camera scene's player's x, or 0 elsewhere.
float player_x(SceneRun& run) {
    float x = 0.0f;
    quillon_ecs::QueryState<const quillon_core::transform::Transform2d, quillon_ecs::With<camera::CameraPlayer>>
        players;
    players.for_each(run.world(), [&](const quillon_core::transform::Transform2d& t) { x = t.translation.x; });
    return x;
}

// A run from the start to `CONTINUITY_TICKS` that pauses at `save_at`, saves into `slot` and
// resumes; its save at the end.
SceneRun::Saved run_saving_at(Scene scene, const quillon_test::TempDir& dir, std::uint64_t save_at,
                              const std::string& slot) {
    SceneRun run(scene, 1, replay_storage(dir));
    hold_scene_input(run, scene);
    run.frames_until(save_at - 1);
    run.pause();
    EXPECT_EQ(run.tick(), save_at);
    run.save(slot);
    run.resume();
    run.frames_until(CONTINUITY_TICKS);
    return run.save("straight");
}

class Continuity : public ::testing::TestWithParam<Scene> {};

// Split at tick 7 (the collision movers between walls, the rover turning, the player
// walking) and at tick 30: the fresh run loads the save, resumes and runs to the end.
TEST_P(Continuity, ASaveLoadedIntoAFreshRunGoesOnAsTheRunWithoutALoad) {
    const Scene scene = GetParam();
    for (const std::uint64_t split : {std::uint64_t{7}, std::uint64_t{30}}) {
        const quillon_test::TempDir dir;
        const SceneRun::Saved uninterrupted = run_saving_at(scene, dir, split, "split");
        SceneRun loaded(scene, 1, replay_storage(dir));
        hold_scene_input(loaded, scene);
        loaded.frame();
        loaded.load("split");
        ASSERT_EQ(loaded.tick(), split);
        loaded.resume();
        const float x_at_load = player_x(loaded);
        loaded.frames_until(CONTINUITY_TICKS);
        // The walk goes on after the load.
        if (scene == Scene::Camera) {
            EXPECT_GT(player_x(loaded), x_at_load + 10.0f);
        }
        EXPECT_TRUE(same_saved_world(uninterrupted, loaded.save("loaded")))
            << scenes::scene_name(scene) << ", split at tick " << split;
    }
}

// A quick save at tick 20, the game run on to tick 33, a quick load back to tick 20 over
// the running world, and on to the end.
TEST_P(Continuity, AQuickLoadOverTheRunningWorldGoesOnAsTheRunWithoutALoad) {
    const Scene scene = GetParam();
    const quillon_test::TempDir dir;
    const SceneRun::Saved uninterrupted = run_saving_at(scene, dir, 20, "unused");
    SceneRun run(scene, 1, replay_storage(dir));
    hold_scene_input(run, scene);
    run.frames_until(19);
    run.pause();
    run.save("quick");
    run.resume();
    run.frames_until(33);
    run.load("quick");
    ASSERT_EQ(run.tick(), 20u);
    run.resume();
    run.frames_until(CONTINUITY_TICKS);
    EXPECT_TRUE(same_saved_world(uninterrupted, run.save("loaded"))) << scenes::scene_name(scene);
}

INSTANTIATE_TEST_SUITE_P(EveryScene, Continuity, ::testing::ValuesIn(scenes::USER_ORDER), scene_label);

}  // namespace
