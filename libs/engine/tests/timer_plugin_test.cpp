#include "quillon/plugins/timer_plugin.hpp"

#include "quillon/plugins/transform_plugin.hpp"
#include "test_app.hpp"

#include <quillon_core/app.hpp>
#include <quillon_core/game_clock.hpp>
#include <quillon_core/hierarchy.hpp>
#include <quillon_core/timers.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

using quillon::plugins::TimerPlugin;
using quillon_core::Duration;
using quillon_core::app::App;
using quillon_core::app::CoreSchedule;
using namespace quillon_core::timers;
using quillon_ecs::Entity;
using quillon_ecs::World;

using quillon::testing::make_app;

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(TimerPlugin, IsNamedByItsTypePath) { EXPECT_EQ(TimerPlugin{}.name(), "quillon::plugins::TimerPlugin"); }

TEST(TimerPlugin, InsertsTimersOnlyWhenAbsentAndSchedulesBothSystems) {
    App fresh = make_app();
    ASSERT_TRUE(fresh.add_plugins(TimerPlugin{}));
    EXPECT_TRUE(fresh.world().resource<Timers>().entries.empty());

    App app = make_app();
    app.world().insert_resource(Timers{});
    app.world().resource_mut<Timers>().insert("kept", Timer::once(TimerClock::Simulation, Ticks{9}));
    ASSERT_TRUE(app.add_plugins(TimerPlugin{}));
    EXPECT_NE(app.world().resource<Timers>().get("kept"), nullptr);
    EXPECT_TRUE(contains(app.schedule(CoreSchedule::FixedUpdate).system_names(), "advance_timers"));
    EXPECT_TRUE(contains(app.schedule(CoreSchedule::Update).system_names(), "advance_visual_timers"));
    EXPECT_FALSE(contains(app.schedule(CoreSchedule::Update).system_names(), "advance_timers"));
}

TEST(TimerPlugin, FramesAdvanceSimulationTimersInFixedStepsAndVisualTimersPerFrame) {
    App app = make_app();
    ASSERT_TRUE(app.add_plugins(TimerPlugin{}));
    const Entity sim = app.world().spawn(Timer::once(TimerClock::Simulation, Ticks{2}));
    const Entity visual = app.world().spawn(Timer::once(TimerClock::Visual, Ticks{2}));
    app.world().resource_mut<Timers>().insert("every", Timer::every(TimerClock::Simulation, Ticks{1}));
    std::vector<TimerFinished> finished;
    app.world().add_observer<TimerFinished>(
        "record", [&](World&, const quillon_ecs::Trigger<TimerFinished>& t) { finished.push_back(t.event); });

    const Duration one_step = Duration::from_nanos(16'666'667);
    app.step(one_step);  // tick 1, frame 1: everything starts
    app.render_frame();
    EXPECT_TRUE(finished.empty());
    app.step(one_step);
    app.render_frame();
    EXPECT_EQ(finished, (std::vector<TimerFinished>{{"every", std::nullopt}}));
    finished.clear();
    app.step(one_step);  // the fixed step's timers finish before the frame's
    EXPECT_EQ(finished,
              (std::vector<TimerFinished>{{std::nullopt, sim}, {"every", std::nullopt}, {std::nullopt, visual}}));
    finished.clear();
    app.step(Duration());  // no fixed step: simulation timers stand still
    EXPECT_TRUE(finished.empty());
}

// The engine's frame in a headless run: all nine schedules, game ticks from the default
// clock, a game-clock timer and propagation together.
TEST(TimerPlugin, HeadlessFramesRunEveryScheduleWithGameTicksTimersAndPropagation) {
    App app = make_app();
    ASSERT_TRUE(app.configure_game_time({}));
    ASSERT_TRUE(app.add_plugins(TimerPlugin{}, quillon::plugins::TransformPlugin{}));
    World& world = app.world();

    std::array<int, quillon_core::app::CORE_SCHEDULE_COUNT> runs{};
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const auto schedule = static_cast<CoreSchedule>(i);
        app.add_systems(schedule,
                        quillon_ecs::system(std::string(to_string(schedule)), [&runs, i](World&) { ++runs[i]; }));
    }
    // Each game tick moves the entity; the next fixed step propagates the move.
    const Entity mover = world.spawn(quillon_core::transform::Transform2d{});
    app.add_systems(CoreSchedule::GameTick, quillon_ecs::system("move", [mover](World& w) {
                        w.get_mut<quillon_core::transform::Transform2d>(mover)->translation.x += 1;
                    }));
    const Entity game_timer = world.spawn(Timer::once(TimerClock::Game, Ticks{2}));
    std::vector<std::uint64_t> finished_at_frame;
    world.add_observer<TimerFinished>("record", [&](World& w, const quillon_ecs::Trigger<TimerFinished>& t) {
        EXPECT_EQ(t.event.entity, std::optional(game_timer));
        finished_at_frame.push_back(w.resource<quillon_core::time::FrameTime>().frame);
    });

    // With the default clock, frames of one fixed step make a game tick due every tenth frame.
    const Duration one_step = Duration::from_nanos(16'666'667);
    for (int frame = 1; frame <= 21; ++frame) {
        app.step(one_step);
        app.render_frame();
        if (frame == 10 || frame == 20) {
            // The tick ran after this frame's fixed step: the move is not propagated yet.
            EXPECT_EQ(world.get<quillon_core::transform::GlobalTransform2d>(mover)->tx, frame == 10 ? 0.0f : 1.0f);
        }
    }
    const std::array<int, quillon_core::app::CORE_SCHEDULE_COUNT> expected{1, 21, 21, 21, 21, 2, 2, 2, 21};
    EXPECT_EQ(runs, expected);
    EXPECT_EQ(world.resource<quillon_core::game_clock::GameTime>().tick, 2u);
    // The timer sees the second game tick at the first fixed step after it.
    EXPECT_EQ(finished_at_frame, (std::vector<std::uint64_t>{21}));
    EXPECT_EQ(world.get<Timer>(game_timer), nullptr);
    EXPECT_EQ(world.get<quillon_core::transform::GlobalTransform2d>(mover)->tx, 2.0f);
}

}  // namespace
