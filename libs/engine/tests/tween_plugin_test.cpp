// The tween plugin: the reduced-motion setting and the two tween systems in their schedules.
#include "quillon/plugins/tween_plugin.hpp"

#include "test_app.hpp"

#include "quillon/plugins/transform_plugin.hpp"

#include <quillon_core/app.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_render/tween_systems.hpp>

#include <gtest/gtest.h>

namespace {

using quillon::plugins::TweenPlugin;
using quillon_core::app::App;
using quillon_core::timers::Ticks;
using quillon_core::transform::GlobalTransform2d;
using quillon_core::transform::Transform2d;
using quillon_render::tween::ReducedMotion;
using quillon_render::tween::Tween;
using quillon_render::tween::TweenClock;
using quillon_render::tween::TweenTarget;

using quillon::testing::make_app;

// The end point has y 0, and the entities here start from a default transform, so x is the
// coordinate the checks follow.
Tween move_x(float to, std::uint64_t ticks, TweenClock clock) {
    Tween tween;
    tween.target = TweenTarget::translation(to, 0.0f);
    tween.span = Ticks{ticks};
    tween.clock = clock;
    return tween;
}

TEST(TweenPlugin, InsertsReducedMotionUnsetOnlyWhenAbsent) {
    App app = make_app();
    // Calling build directly runs the plugin on an app without the transform plugin, which the
    // insertion of the setting does not need.
    ASSERT_TRUE(TweenPlugin{}.build(app));
    EXPECT_EQ(app.world().resource<ReducedMotion>().enabled, std::nullopt);
    EXPECT_FALSE(app.world().resource<ReducedMotion>().on());
    App kept = make_app();
    // The value true differs from the unset default, so a plugin that overwrote the resource would
    // be noticed below.
    kept.world().insert_resource(ReducedMotion{true});
    ASSERT_TRUE(TweenPlugin{}.build(kept));
    EXPECT_TRUE(kept.world().resource<ReducedMotion>().on());
    EXPECT_EQ(TweenPlugin{}.name(), "quillon::plugins::TweenPlugin");
}

TEST(TweenPlugin, FixedTweensFollowTheStepsAndVisualTweensTheFrames) {
    App app = make_app();
    ASSERT_TRUE(app.add_plugins(quillon::plugins::TransformPlugin{}, TweenPlugin{}));
    quillon_ecs::World& world = app.world();
    const auto fixed = world.spawn(Transform2d{}, GlobalTransform2d{}, move_x(6.0f, 3, TweenClock::Simulation));
    const auto visual = world.spawn(Transform2d{}, GlobalTransform2d{}, move_x(8.0f, 2, TweenClock::Visual));
    // A frame without a fixed step: only the visual tween moves, and its world transform
    // follows within the same frame.
    app.step(quillon_core::Duration::from_nanos(1'000'000));
    // These two frames add up to 2 ms, too little for a fixed step, which is why the simulation
    // tween still has a total of 0.
    app.step(quillon_core::Duration::from_nanos(1'000'000));
    EXPECT_EQ(world.get<Transform2d>(fixed)->translation.x, 0.0f);
    EXPECT_EQ(world.get<Tween>(fixed)->total, 0u);
    // Two frames amount to one tick of progress: half of the 2 tick span, so 8 * 1/2 = 4.
    EXPECT_EQ(world.get<Transform2d>(visual)->translation.x, 4.0f);
    EXPECT_EQ(world.get<GlobalTransform2d>(visual)->tx, 4.0f);
    // Two fixed steps, then propagation in the same step.
    app.step(app.config().fixed_step);
    app.step(app.config().fixed_step);
    // The same count holds for fixed steps: two of them give one tick out of 3, so 6 * 1/3 = 2.
    EXPECT_EQ(world.get<Transform2d>(fixed)->translation.x, 2.0f);
    EXPECT_EQ(world.get<GlobalTransform2d>(fixed)->tx, 2.0f);
    // The visual tween kept advancing in the frames of those two steps, reached its end, and its
    // component was removed.
    EXPECT_FALSE(world.has<Tween>(visual));
    // Reduced motion, set later, takes effect at the next run.
    world.insert_resource(ReducedMotion{true});
    // With a span of 1000 ticks, a single frame can reach x = 5 only by jumping straight to the
    // end value.
    const auto endless = world.spawn(Transform2d{}, move_x(5.0f, 1000, TweenClock::Visual));
    app.step(quillon_core::Duration::from_nanos(1'000'000));
    EXPECT_EQ(world.get<Transform2d>(endless)->translation.x, 5.0f);
    EXPECT_FALSE(world.has<Tween>(endless));
    // The last frame was again too short for a fixed step, so the simulation tween has not run
    // since the setting changed and is still there.
    EXPECT_TRUE(world.has<Tween>(fixed));
}

}  // namespace
