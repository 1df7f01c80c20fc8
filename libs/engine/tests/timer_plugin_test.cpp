#include "quillon/plugins/timer_plugin.hpp"

#include <quillon_core/app.hpp>
#include <quillon_core/timers.hpp>

#include <gtest/gtest.h>

#include <algorithm>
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

App make_app() {
    auto app = App::create({});
    if (!app) throw std::runtime_error(std::string(app.error()));
    return std::move(app).value();
}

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
    EXPECT_EQ(finished, (std::vector<TimerFinished>{{std::nullopt, sim}, {"every", std::nullopt}, {std::nullopt, visual}}));
    finished.clear();
    app.step(Duration());  // no fixed step: simulation timers stand still
    EXPECT_TRUE(finished.empty());
}

}  // namespace
