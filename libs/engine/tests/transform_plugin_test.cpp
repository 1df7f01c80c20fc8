/*
 * Checks that transform propagation sits between movement and collision in the fixed schedule, and
 * that it still runs when the game clock is paused. A small app is built, an entity is moved
 * through its local transform, and the derived world transform is read back, either from a system
 * inside the step or after it. The probe systems capture locals by reference, so those locals must
 * stay alive while the app steps.
 */
#include "quillon/plugins/transform_plugin.hpp"

#include "test_app.hpp"

#include <quillon_core/app.hpp>
#include <quillon_core/game_clock.hpp>
#include <quillon_core/hierarchy.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using quillon::plugins::TransformPlugin;
using quillon_core::Duration;
using quillon_core::app::App;
using quillon_core::app::CoreSchedule;
using quillon_core::app::SimulationSet;
using quillon_core::transform::GlobalTransform2d;
using quillon_core::transform::InheritedVisibility;
using quillon_core::transform::Transform2d;
using quillon_core::transform::Visibility;
using quillon_ecs::Entity;
using quillon_ecs::World;

using quillon::testing::make_app;

using quillon::testing::position;

// A sixtieth of a second is 16,666,666.67 ns, rounded up here to a whole nanosecond count.
constexpr Duration ONE_STEP = Duration::from_nanos(16'666'667);

TEST(TransformPlugin, IsNamedByItsTypePath) {
    EXPECT_EQ(TransformPlugin{}.name(), "quillon::plugins::TransformPlugin");
}

TEST(TransformPlugin, PropagatesAfterMovementAndBeforeCollisionInEveryFixedStep) {
    App app = make_app();
    ASSERT_TRUE(app.add_plugins(TransformPlugin{}));
    const Entity mover = app.world().spawn(Transform2d{}, Visibility::Hidden);
    std::vector<float> seen_by_collision;
    // The collision probe is registered before the mover, so registration order alone would give
    // the wrong sequence and the sets have to do the ordering.
    app.add_systems(CoreSchedule::FixedUpdate, quillon_ecs::system("collide", [&](World& w) {
                                                   seen_by_collision.push_back(w.get<GlobalTransform2d>(mover)->tx);
                                               }).in_set(SimulationSet::Collision));
    app.add_systems(CoreSchedule::FixedUpdate, quillon_ecs::system("move", [&](World& w) {
                                                   w.get_mut<Transform2d>(mover)->translation.x += 1;
                                               }).in_set(SimulationSet::Movement));
    app.step(ONE_STEP);
    app.step(ONE_STEP);
    // The local x goes 0, 1, 2 over the two steps. Propagation after collision would have shown
    // the probe the previous step's value instead.
    EXPECT_EQ(seen_by_collision, (std::vector<float>{1, 2}));
    EXPECT_FALSE(app.world().get<InheritedVisibility>(mover)->visible);

    const auto names = app.schedule(CoreSchedule::FixedUpdate).system_names();
    EXPECT_LT(position(names, "move"), position(names, "propagate_transforms2d"));
    EXPECT_LT(position(names, "propagate_transforms2d"), position(names, "propagate_visibility2d"));
    EXPECT_LT(position(names, "propagate_visibility2d"), position(names, "collide"));
}

TEST(TransformPlugin, KeepsPropagatingWhileThePausedClockFreezesTheSimulation) {
    quillon_core::time::SimulationConfig config;
    config.scale_steps_by_clock = true;
    App app = make_app(config);
    ASSERT_TRUE(app.configure_game_time({}));
    ASSERT_TRUE(app.add_plugins(TransformPlugin{}));
    const Entity e = app.world().spawn(Transform2d{});
    app.step(ONE_STEP);
    app.world().resource_mut<quillon_core::game_clock::GameClock>().paused = true;
    // Nothing else writes this transform, so y reaches the world transform only if propagation
    // runs in the paused step.
    app.world().get_mut<Transform2d>(e)->translation.y = 5;  // an edit from outside the simulation
    app.step(ONE_STEP);
    EXPECT_EQ(app.world().get<GlobalTransform2d>(e)->ty, 5.0f);
}

}  // namespace
