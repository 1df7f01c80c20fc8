// The script plugin: the two definition types, the state codec, and the scripts' state
// through a slot save and load of the whole engine.
#include "quillon/plugins/script_plugin.hpp"

#include "test_app.hpp"

#include "quillon/plugins/def_components.hpp"
#include "quillon/plugins/engine_plugins.hpp"
#include "quillon/plugins/save_plugin.hpp"
#include "quillon/saves.hpp"

#include "quillon_test/temp_tree.hpp"

#include <quillon_core/app.hpp>
#include <quillon_rhai/value.hpp>
#include <quillon_script/defs.hpp>
#include <quillon_script/host.hpp>
#include <quillon_vfs/user_storage.hpp>

#include <gtest/gtest.h>

namespace {

using quillon::plugins::DefComponents;
using quillon::plugins::ScriptPlugin;
using quillon_core::app::App;
using quillon_rhai::Value;

using quillon::testing::make_app;

// SavePlugin is added after ScriptPlugin, and the codec is looked up in the Saves registry, so a
// codec that was queued but never reached that registry would fail here too.
TEST(ScriptPlugin, RegistersTheTwoTypesAndQueuesTheStateCodec) {
    EXPECT_EQ(ScriptPlugin{}.name(), "quillon::plugins::ScriptPlugin");
    App app = make_app();
    ASSERT_TRUE(app.add_plugins(ScriptPlugin{}, quillon::plugins::SavePlugin{}));
    const auto& registry = app.world().resource<DefComponents>().registry;
    // ASSERT stops the test on a null entry, which the next line would otherwise dereference.
    ASSERT_NE(registry.find("ScriptDef"), nullptr);
    EXPECT_EQ(registry.find("ScriptDef")->type_path, "quillon_script::defs::ScriptDef");
    ASSERT_NE(registry.find("EventDef"), nullptr);
    EXPECT_EQ(registry.find("EventDef")->type_path, "quillon_script::events::EventDef");
    const auto* codec = app.world().resource<quillon::saves::Saves>().registry.find_resource("script:state");
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(codec->version, 1u);
    EXPECT_FALSE(app.world().contains_resource<quillon_script::host::ScriptHost>()) << "the game installs the host";
}

TEST(ScriptPlugin, ATakenNameEndsTheBuildAndQueuesNoCodec) {
    App app = make_app();
    auto& registry = DefComponents::get_or_create(app).registry;
    // Takes the name first, with the very type the plugin registers: even the same type under the
    // same name is refused the second time.
    ASSERT_TRUE(quillon_defs::registry::register_def_type<quillon_script::defs::ScriptDef>(registry, "ScriptDef"));
    auto built = app.add_plugins(ScriptPlugin{});
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error()->display(), "component name 'ScriptDef' is empty or already registered");
    // ScriptDef is registered before EventDef and the first refusal ends the build, so the second
    // type never gets in.
    EXPECT_EQ(registry.find("EventDef"), nullptr);
    // Nothing here creates the SaveCodecs resource, so both a missing resource and one with an
    // empty queue count as no codec queued.
    const auto* codecs = app.world().get_resource<quillon_save::codecs::SaveCodecs>();
    EXPECT_TRUE(codecs == nullptr || codecs->pending().empty());
}

// The engine's whole list and a slot: the scripts' state goes into the save and comes back,
// replacing what the world held in the meantime.
TEST(ScriptPlugin, TheScriptsStateSurvivesASaveAndALoad) {
    // Declared before the app and so destroyed after it: the storage held by the world never
    // outlives its directory.
    quillon_test::TempDir dir;
    App app = make_app();
    ASSERT_TRUE(app.add_plugins(quillon::plugins::engine_plugins()));
    quillon_ecs::World& world = app.world();
    quillon::saves::Saves::set_storage(world, std::make_shared<quillon_vfs::DiskUserStorage>(dir.path()));
    quillon_rhai::Map counter;
    counter.set("count", Value(std::int64_t{3}));
    // A quote and a newline, characters a text format has to escape, must come back unchanged.
    counter.set("name", Value("x\"y\n"));
    quillon_script::host::ScriptData data;
    data.states["base:counter"] = Value(counter);
    // A float with a whole value: if it were written as a plain 2 it could come back as an
    // integer, so the check at the end asks for is_float before it compares the value.
    data.states["base:ratio"] = Value(2.0);
    world.insert_resource(std::move(data));
    ASSERT_TRUE(quillon::saves::save_world_to_slot(world, "scripts"));

    // The live state now differs from the save in both directions. A load that did nothing would
    // leave one entry and a load that merged would leave three; only a full replacement gives the
    // two that were saved.
    world.resource_mut<quillon_script::host::ScriptData>().states.clear();
    world.resource_mut<quillon_script::host::ScriptData>().states["base:later"] = Value(true);
    auto loaded = quillon::saves::load_world_from_slot(world, "scripts");
    ASSERT_TRUE(loaded) << loaded.error().display();
    const auto& states = world.resource<quillon_script::host::ScriptData>().states;
    ASSERT_EQ(states.size(), 2u);
    const Value& restored = states.at("base:counter");
    ASSERT_TRUE(restored.is_map());
    EXPECT_EQ(restored.as_map().find("count")->as_int(), 3);
    EXPECT_EQ(restored.as_map().find("name")->as_string(), "x\"y\n");
    ASSERT_TRUE(states.at("base:ratio").is_float());
    EXPECT_EQ(states.at("base:ratio").as_float(), 2.0);
}

}  // namespace
