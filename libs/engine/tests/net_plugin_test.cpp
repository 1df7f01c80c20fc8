// The net plugin: the hub's pump in the middle of every frame's start, and nothing more.
#include "quillon/plugins/net_plugin.hpp"

#include "test_app.hpp"

#include <quillon_core/app.hpp>
#include <quillon_net/hub.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quillon::plugins::NetPlugin;
using quillon_core::app::App;
using quillon_core::app::CoreSchedule;
using quillon_core::app::FrameStartSet;
using quillon_ecs::World;

using quillon::testing::make_app;

// Checks the hub pump that the plugin adds to the start of each frame, by looking at the world
// before and after it. The first test compares the resource names around the plugin's build and
// steps an app that has no hub. The second inserts a hub with one waiting event and records how
// many link events the systems on either side of the pump see over two frames.
TEST(NetPlugin, AddsThePumpAndNoResource) {
    EXPECT_EQ(NetPlugin{}.name(), "quillon::plugins::NetPlugin");
    App app = make_app();
    const auto resources = app.world().present_resource_names();
    ASSERT_TRUE(app.add_plugins(NetPlugin{}));
    EXPECT_EQ(app.world().present_resource_names(), resources);
    EXPECT_EQ(app.schedule(CoreSchedule::FrameStart).system_names(), (std::vector<std::string>{"pump_ws_hub"}));
    // The demo inserts no hub: frames run and nothing is created.
    app.step(quillon_core::Duration::from_millis(16));
    EXPECT_FALSE(app.world().contains_resource<quillon::ws::WsHub>());
}

TEST(NetPlugin, ThePumpRunsBetweenTheEarlyAndLateSystemsOfTheFrameStart) {
    App app = make_app();
    ASSERT_TRUE(app.add_plugins(NetPlugin{}));
    auto hub = quillon::ws::WsHub::with_own_pool(1);
    hub.open_link(3, "wss:///no-host");  // refused: its status change waits for the first pump
    app.world().insert_resource(std::move(hub));
    std::vector<std::string> seen;
    // Makes a system that notes its label and the event count. `seen` is captured by reference and
    // must outlive the steps; `when` is copied.
    const auto look = [&seen](const char* when) {
        return [&seen, when](World& world) {
            const auto& hub = world.resource<quillon::ws::WsHub>();
            seen.push_back(std::string(when) + ":" + std::to_string(hub.link_events.size()));
        };
    };
    // Both systems are added after the pump, so their place around it comes from the sets and not
    // from the order of registration.
    app.add_systems(CoreSchedule::FrameStart, quillon_ecs::system("early", look("early")).in_set(FrameStartSet::Early));
    app.add_systems(CoreSchedule::FrameStart, quillon_ecs::system("late", look("late")).in_set(FrameStartSet::Late));
    app.step(quillon_core::Duration::from_millis(16));
    app.step(quillon_core::Duration::from_millis(16));
    // The first pump publishes the refusal, so the count goes from 0 to 1. The events stay
    // readable until the next pump, which clears them: the second frame starts with 1 and ends
    // with 0.
    EXPECT_EQ(seen, (std::vector<std::string>{"early:0", "late:1", "early:1", "late:0"}));
}

}  // namespace
