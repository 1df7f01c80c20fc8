// The engine plugin set: its slots in order, which of them are built, and how adding the
// list to an application treats repeats and a failing plugin.
#include "quillon/plugins/engine_plugins.hpp"

#include "test_app.hpp"

#include "quillon/plugins/def_components.hpp"
#include "quillon/plugins/defs_plugin.hpp"

#include <quillon_core/app.hpp>
#include <quillon_core/timers.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_defs/values/transform_forms.hpp>
#include <quillon_input/state/input.hpp>

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string_view>
#include <vector>

namespace {

using quillon::plugins::engine_plugins;
using quillon::plugins::PluginList;
using quillon_core::app::App;

// The eighteen slots of the engine plugin list, in registration order. `built` says
// whether the slot's subsystem exists yet; a subsystem's issue flips its slot to true.
struct Slot {
    std::string_view name;
    bool built;
};
constexpr std::array<Slot, 18> SLOTS = {{
    {"quillon::plugins::DefsPlugin", true},
    {"quillon::plugins::InputPlugin", true},
    {"quillon::plugins::TimerPlugin", true},
    {"quillon::plugins::TransformPlugin", true},
    {"quillon::plugins::RenderPlugin", true},
    {"quillon::plugins::TweenPlugin", true},
    {"quillon::plugins::ParticlesPlugin", true},
    {"quillon::plugins::TilemapPlugin", true},
    {"quillon::plugins::PathfindingPlugin", true},
    {"quillon::plugins::CollisionPlugin", true},
    {"quillon::plugins::PhysicsPlugin", true},
    {"quillon::plugins::UiPlugin", true},
    {"quillon::plugins::AudioPlugin", true},
    {"quillon::plugins::ScriptPlugin", true},
    {"quillon::plugins::DebugPlugin", true},
    {"quillon::plugins::SavePlugin", true},
    {"quillon::plugins::AgentPlugin", true},
    {"quillon::plugins::NetPlugin", true},
}};

std::vector<std::string_view> built_slot_names() {
    std::vector<std::string_view> names;
    for (const Slot& slot : SLOTS) {
        if (slot.built) names.push_back(slot.name);
    }
    return names;
}

std::vector<std::string_view> names_of(const PluginList& list) {
    std::vector<std::string_view> names;
    for (const auto& plugin : list) names.push_back(plugin->name());
    return names;
}

using quillon::testing::make_app;

TEST(EnginePlugins, TheBuiltSlotsInRegistrationOrder) { EXPECT_EQ(names_of(engine_plugins()), built_slot_names()); }

TEST(EnginePlugins, EveryCallMakesAnIndependentList) {
    const PluginList first = engine_plugins();
    const PluginList second = engine_plugins();
    ASSERT_EQ(names_of(first), names_of(second));
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_NE(first[i].get(), second[i].get()) << first[i]->name();
}

TEST(EnginePlugins, AddingTheListRecordsEveryNameAndASecondAddBuildsNothing) {
    App app = make_app();
    ASSERT_TRUE(app.add_plugins(engine_plugins()).has_value());
    const std::vector<std::string_view> expected = built_slot_names();
    EXPECT_EQ(app.plugin_names(), std::set<std::string_view>(expected.begin(), expected.end()));
    const std::size_t types = app.world().resource<quillon::plugins::DefComponents>().registry.entries().size();

    // A second build of DefsPlugin would fail on its first registration: success shows
    // that every plugin of the second list was dropped unbuilt.
    ASSERT_TRUE(app.add_plugins(engine_plugins()).has_value());
    EXPECT_EQ(app.world().resource<quillon::plugins::DefComponents>().registry.entries().size(), types);

    // The same plugin twice in one list is built once.
    App twice = make_app();
    PluginList list = engine_plugins();
    list.push_back(std::make_unique<quillon::plugins::DefsPlugin>());
    EXPECT_TRUE(twice.add_plugins(std::move(list)).has_value());
}

TEST(EnginePlugins, TheFirstFailingPluginStopsTheList) {
    App app = make_app();
    auto& registry = quillon::plugins::DefComponents::get_or_create(app).registry;
    ASSERT_TRUE(quillon_defs::registry::register_def_type<quillon_core::transform::Transform2d>(registry, "Transform2d")
                    .has_value());

    auto added = app.add_plugins(engine_plugins());
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(added.error()->display(), "component name 'Transform2d' is empty or already registered");
    // The failed plugin's name stays recorded; nothing after it was built.
    EXPECT_EQ(app.plugin_names(), (std::set<std::string_view>{"quillon::plugins::DefsPlugin"}));
    EXPECT_FALSE(app.world().contains_resource<quillon_core::timers::Timers>());
    EXPECT_FALSE(app.world().contains_resource<quillon_input::state::Input>());

    // Adding the list again skips the failed plugin and builds the rest.
    ASSERT_TRUE(app.add_plugins(engine_plugins()).has_value());
    EXPECT_TRUE(app.world().contains_resource<quillon_core::timers::Timers>());
    EXPECT_TRUE(app.world().contains_resource<quillon_input::state::Input>());
    const std::vector<std::string_view> expected = built_slot_names();
    EXPECT_EQ(app.plugin_names(), std::set<std::string_view>(expected.begin(), expected.end()));
}

}  // namespace
