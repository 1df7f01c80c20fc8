// The agent plugin: its resources, its frame system in Update, the console it makes when
// there is none, and a refused registration.
#include "quillon/plugins/agent_plugin.hpp"

#include "test_app.hpp"

#include "agent/frame.hpp"
#include "quillon/agent/resources.hpp"

#include <quillon_core/app.hpp>
#include <quillon_debug/console.hpp>
#include <quillon_input/state/input.hpp>
#include <quillon_test/log_capture.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quillon::plugins::AgentPlugin;
using quillon_core::app::App;
using quillon_debug::console::Command;
using quillon_debug::console::CommandArgs;
using quillon_debug::console::CommandReply;
using quillon_debug::console::DevConsole;

using quillon::testing::make_app;

TEST(AgentPlugin, IsNamedByItsTypePath) { EXPECT_EQ(AgentPlugin{}.name(), "quillon::plugins::AgentPlugin"); }

// No console exists when the plugin is added, so finding "tick", "screenshot" and "help" shows
// that the plugin both made one and filled it. The first checks run before a step, so they see the
// bridge and the job list exactly as the build left them.
TEST(AgentPlugin, InsertsItsResourcesAConsoleAndTheFrameSystem) {
    App app = make_app();
    ASSERT_TRUE(app.add_plugins(AgentPlugin{}).has_value());
    const auto& bridge = app.world().resource<quillon::agent::AgentBridge>();
    EXPECT_FALSE(bridge.stdin_mode);
    EXPECT_FALSE(bridge.lines.has_value());
    EXPECT_EQ(bridge.out, stdout);
    EXPECT_TRUE(app.world().resource<quillon::agent::AgentJobs>().delayed_inputs.empty());
    const DevConsole& console = app.world().resource<DevConsole>();
    EXPECT_NE(console.find("tick"), nullptr);
    EXPECT_NE(console.find("screenshot"), nullptr);
    EXPECT_NE(console.find("help"), nullptr);

    // The frame system runs in Update: a queued "quit" is run once standard-input mode is on.
    auto& agent_bridge = app.world().resource_mut<quillon::agent::AgentBridge>();
    // The mode is switched on by hand, with no reader thread started, so `lines` stays without a
    // value and the test's real standard input is not read. The queued "quit" is the only command
    // in play.
    agent_bridge.stdin_mode = true;
    // Output goes to a temporary file in place of the test's own stdout. The test owns that file,
    // so it must be closed at the end, and only after the step that may write to it.
    agent_bridge.out = std::tmpfile();
    app.world().resource_mut<DevConsole>().submit("quit");
    app.step(app.config().fixed_step);
    EXPECT_TRUE(app.exit_requested());
    std::fclose(app.world().resource<quillon::agent::AgentBridge>().out);
}

TEST(AgentPlugin, KeepsAConsoleThatExistsAndStopsAtARefusedCommand) {
    quillon_test::LogCapture log;
    App app = make_app();
    DevConsole console;
    ASSERT_TRUE(console.register_command(Command{.name = "step"}, [](quillon_ecs::World&, const CommandArgs&) {
        return CommandReply::success().line("the game's own step");
    }));
    // The console has to be in the world before the plugin is added. Otherwise the plugin would
    // make its own, and the game's "step" would have nothing to clash with.
    app.world().insert_resource(std::move(console));
    // A refused command does not fail the build: the plugin is still added, and the refusal shows
    // only as the warning checked at the end of the test.
    ASSERT_TRUE(app.add_plugins(AgentPlugin{}).has_value());

    const DevConsole& kept = app.world().resource<DevConsole>();
    // The first five commands went in; "step" was refused, so nothing after it.
    for (const char* name : {"tick", "pause", "resume", "speed", "mode"}) EXPECT_NE(kept.find(name), nullptr) << name;
    for (const char* name : {"resources", "show", "input.key", "quit", "screenshot"}) {
        EXPECT_EQ(kept.find(name), nullptr) << name;
    }
    EXPECT_EQ(quillon_debug::console::run_console_line(app.world(), "step")->reply.lines.front().text,
              "the game's own step");
    // The whole log is compared, so the refusal must be reported once and nothing else may be
    // logged while the capture is alive.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"WARN quillon::plugins agent commands not registered: command "
                                                   "\"step\" is already registered"}));
}

}  // namespace
