// The debug plugin: the console with its two commands, and the empty inspector registry,
// both replacing what the world had.
#include "quillon/plugins/debug_plugin.hpp"

#include "quillon/plugins/engine_plugins.hpp"
#include "test_app.hpp"

#include <quillon_core/app.hpp>
#include <quillon_core/timings.hpp>
#include <quillon_debug/console.hpp>
#include <quillon_debug/inspect.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quillon::plugins::DebugPlugin;
using quillon_core::app::App;
using quillon_debug::console::Command;
using quillon_debug::console::CommandArgs;
using quillon_debug::console::CommandReply;
using quillon_debug::console::DevConsole;
using quillon_debug::console::run_console_line;
using quillon_debug::inspect::InspectField;
using quillon_debug::inspect::InspectRegistry;

// A type known only to this test, so that an entry for it cannot have come from the plugin.
struct InspectedMarker {
    static constexpr std::string_view type_path = "test::Marker";
};

using quillon::testing::make_app;

// The names keep the order in which the console iterates its commands. The test compares them with
// an alphabetical list, so a change of that order breaks it even when the commands are the same.
std::vector<std::string> command_names(const DevConsole& console) {
    std::vector<std::string> names;
    for (const auto& [name, entry] : console.commands()) names.push_back(name);
    return names;
}

TEST(DebugPlugin, IsNamedByItsTypePath) { EXPECT_EQ(DebugPlugin{}.name(), "quillon::plugins::DebugPlugin"); }

TEST(DebugPlugin, ReplacesTheConsoleAndTheRegistry) {
    App app = make_app();
    DevConsole earlier;
    // A command from before the plugin is the mark here: if the consoles were merged and not
    // replaced, game.cheat would appear in the list below.
    ASSERT_TRUE(earlier.register_command(Command{.name = "game.cheat"}, [](quillon_ecs::World&, const CommandArgs&) {
        return CommandReply::success();
    }));
    app.world().insert_resource(std::move(earlier));
    InspectRegistry registry;
    // The inspector returns no fields because it is never run; only its presence in the registry
    // counts.
    registry.register_resource<InspectedMarker>("Marker",
                                                [](const InspectedMarker&) { return std::vector<InspectField>{}; });
    app.world().insert_resource(std::move(registry));

    ASSERT_TRUE(app.add_plugins(DebugPlugin{}));
    const DevConsole& console = app.world().resource<DevConsole>();
    // The plugin's own commands are profiler and set; the other four come with the console. An
    // exact list also catches a command added by accident.
    EXPECT_EQ(command_names(console),
              (std::vector<std::string>{"clear", "echo", "help", "history", "profiler", "set"}));
    EXPECT_EQ(console.find("set")->spec.description,
              "Change a value shown in the inspector: set <entity number|resource> <type> <field> <value>");
    EXPECT_EQ(console.output_capacity(), 500u);
    EXPECT_TRUE(app.world().resource<InspectRegistry>().resources.empty());
    EXPECT_TRUE(app.world().resource<InspectRegistry>().components.empty());
    EXPECT_TRUE(app.add_plugins(DebugPlugin{}));  // a second add builds nothing
}

TEST(DebugPlugin, TheCommandsRunThroughTheConsole) {
    App app = make_app();
    // The commands are tried in the full engine group, because they act on resources such as the
    // system timings that the debug plugin alone need not provide.
    ASSERT_TRUE(app.add_plugins(quillon::plugins::engine_plugins()));
    ASSERT_TRUE(app.world().contains_resource<DevConsole>());
    auto& timings = app.world().resource_mut<quillon_core::timings::SystemTimings>();
    // One recorded run gives stage 4 a count of 1, so there is something for a reset to clear.
    timings.record(4, quillon_core::Duration::from_millis(2));

    // An unknown argument must be refused without side effects: the count is still 1 afterwards,
    // and only the proper reset brings it to 0.
    auto refused = run_console_line(app.world(), "profiler restart");
    EXPECT_FALSE(refused->reply.ok);
    EXPECT_EQ(app.world().resource<quillon_core::timings::SystemTimings>().stages[4].runs, 1u);
    auto reset = run_console_line(app.world(), "profiler reset");
    EXPECT_TRUE(reset->reply.ok);
    EXPECT_EQ(app.world().resource<quillon_core::timings::SystemTimings>().stages[4].runs, 0u);
    // The words follow the usage text: a resource, the type Nothing, the field f and the value 1.
    // The refusal is about the type, so the field and the value are mere fillers.
    EXPECT_EQ(run_console_line(app.world(), "set resource Nothing f 1")->reply.lines[0].text,
              "no inspector registered for resource 'Nothing'");
}

}  // namespace
