// The save plugin: the registry it makes from the queued codecs, the engine's own codec
// "engine:from_def", and a `Saves` that existed before it built.
#include "quillon/plugins/save_plugin.hpp"

#include "test_app.hpp"

#include "quillon/content.hpp"
#include "quillon/content_install.hpp"
#include "quillon/plugins/engine_plugins.hpp"
#include "quillon/saves.hpp"
#include "quillon/spawn.hpp"

#include "mods_tree.hpp"

#include <quillon_core/app.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_debug/console.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_save/ids.hpp>
#include <quillon_test/log_capture.hpp>
#include <quillon_vfs/user_storage.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using quillon::content::FromDef;
using quillon::plugins::SavePlugin;
using quillon::saves::Saves;
using quillon_core::app::App;
using quillon_save::codecs::SaveCodecs;
using quillon_save::codecs::SaveRegistry;

// A one-byte component used in two roles: the codec that a plugin queues ahead of the save plugin,
// and an entity that carries no FromDef. The tuple from save_fields hands the typed registration
// the member it stores.
struct Marker {
    static constexpr std::string_view type_path = "test::Marker";
    std::uint8_t value = 0;
    static constexpr auto save_fields() { return std::tuple{&Marker::value}; }
};

// Takes nothing but the registry, so the same function can be pushed onto the codec queue by
// MarkerPlugin or called directly on a registry built by hand.
void register_marker(SaveRegistry& registry) {
    quillon_save::codecs::register_typed_component<Marker>(registry, "test:marker", 1, {});
}

// A plugin that queues a codec, as the plugins before the save plugin do.
class MarkerPlugin final : public quillon_core::plugin::TypedPlugin<MarkerPlugin> {
public:
    static constexpr std::string_view type_path = "test::MarkerPlugin";
    quillon_core::plugin::BuildResult build(App& app) override {
        // Pushing only queues the function. The codec reaches a registry when the save plugin
        // builds, so this plugin has to be added before that one to come first in the list.
        quillon_save::codecs::save_codecs_mut(app.world()).push(register_marker);
        return {};
    }
};

using quillon::testing::make_app;

// Component codecs come first and resource codecs after them, each group in its registry order.
// The result does not mark where one group ends, so a codec moving between the groups shows up
// only as a changed position.
std::vector<std::string> codec_names(const SaveRegistry& registry) {
    std::vector<std::string> names;
    for (const auto& codec : registry.components) names.push_back(codec.name);
    for (const auto& codec : registry.resources) names.push_back(codec.name);
    return names;
}

// MarkerPlugin is added ahead of the engine plugins, so its codec is already waiting in the queue
// when the registry is made and must lead the component names.
TEST(SavePlugin, TheRegistryHoldsTheQueuedCodecsThenTheEnginesOwn) {
    App app = make_app();
    ASSERT_TRUE(app.add_plugins(MarkerPlugin{}));
    ASSERT_TRUE(app.add_plugins(quillon::plugins::engine_plugins()));
    const Saves& saves = app.world().resource<Saves>();
    // The comparison covers both names and order. A codec that is added, dropped or registered by
    // a plugin in a different position fails here, and the list has to be updated at the matching
    // place.
    EXPECT_EQ(codec_names(saves.registry), (std::vector<std::string>{"test:marker",
                                                                     "render:sprite_visual",
                                                                     "render:sprite_animator",
                                                                     "render:shape_visual",
                                                                     "render:particle_effect",
                                                                     "render:tween",
                                                                     "render:tween_sequence",
                                                                     "render:tween_group",
                                                                     "render:mesh3d_visual",
                                                                     "render:model_visual",
                                                                     "render:camera2d",
                                                                     "render:camera_zoom",
                                                                     "render:camera_shake",
                                                                     "render:camera_follow",
                                                                     "render:camera_bounds",
                                                                     "render:camera_def",
                                                                     "render:transform3d",
                                                                     "render:camera3d",
                                                                     "render:camera3d_def",
                                                                     "render:active_camera3d",
                                                                     "render:lighting3d",
                                                                     "tilemap:map",
                                                                     "path:follow",
                                                                     "path:nav_grid",
                                                                     "collision:collider",
                                                                     "collision:layers",
                                                                     "collision:sensor",
                                                                     "physics:body",
                                                                     "physics:velocity",
                                                                     "physics:mass",
                                                                     "physics:material",
                                                                     "physics:damping",
                                                                     "physics:gravity_scale",
                                                                     "physics:force",
                                                                     "physics:impulse",
                                                                     "physics:joint",
                                                                     "audio:listener",
                                                                     "core:child_of",
                                                                     "core:transform2d",
                                                                     "core:visibility",
                                                                     "core:timer",
                                                                     "engine:from_def",
                                                                     "collision:contacts",
                                                                     "physics:warm_start",
                                                                     "script:state",
                                                                     "core:clock",
                                                                     "core:rng",
                                                                     "core:sim_time",
                                                                     "core:timers"}));
    // Nothing in this test sets a schema or saves, so these are the starting values: schema 1 and
    // no tracked save.
    EXPECT_EQ(saves.registry.schema, 1u);
    EXPECT_FALSE(saves.tracked_save);
    // The queue must be drained once its functions have run; if it were not, a later apply would
    // register the same codecs a second time.
    EXPECT_TRUE(app.world().resource<SaveCodecs>().pending().empty());
    EXPECT_EQ(SavePlugin{}.name(), "quillon::plugins::SavePlugin");
}

// Puts a service with its own storage, schema and codec into the world first, then checks that the
// plugin extends that service and does not replace it.
TEST(SavePlugin, ASavesInsertedBeforeStaysAndReceivesTheQueue) {
    App app = make_app();
    auto storage = std::make_shared<quillon_vfs::DiskUserStorage>("elsewhere");
    SaveRegistry registry;
    register_marker(registry);
    // Any value other than the default 1 works here: a service rebuilt by the plugin would show 1
    // instead of 7.
    registry.schema = 7;
    // The registry is moved away and must not be used afterwards, while the storage pointer is
    // copied so that it can be compared after the plugin has built.
    app.world().insert_resource(Saves(std::move(registry), storage));
    ASSERT_TRUE(app.add_plugins(SavePlugin{}));
    const Saves& saves = app.world().resource<Saves>();
    // Compares the shared pointers themselves, so a new storage opened on the same folder would
    // not pass.
    EXPECT_EQ(saves.storage, storage);
    EXPECT_EQ(saves.registry.schema, 7u);
    // The codec registered by hand keeps the first place, which shows that the plugin's codecs
    // were appended behind the existing ones.
    EXPECT_EQ(codec_names(saves.registry).front(), "test:marker");
    EXPECT_NE(saves.registry.find_component("engine:from_def"), nullptr);
    EXPECT_NE(saves.registry.find_resource("core:sim_time"), nullptr);
    EXPECT_TRUE(app.world().resource<SaveCodecs>().pending().empty());
}

// Drives the codec directly, without an app or a service: handing out ids, encoding, two refused
// payloads and finally a good one, all within one world.
TEST(FromDefCodec, SavesTheKeyAloneAndRefusesTrailingBytes) {
    SaveRegistry registry;
    quillon::plugins::register_from_def_codec(registry);
    const quillon_save::codecs::ComponentCodec* codec = registry.find_component("engine:from_def");
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(codec->version, 1u);
    EXPECT_TRUE(codec->migrations.empty());

    quillon_ecs::World world;
    const quillon_ecs::Entity spawned = world.spawn(FromDef{"base:crate"});  // a ten-byte key
    world.spawn(FromDef{"base:tree"}, quillon_save::SaveId{4});
    world.spawn(Marker{});
    // Only the crate is listed: the tree already carries save id 4, and the third entity has no
    // FromDef for this codec to act on.
    EXPECT_EQ(codec->assign_ids(world), (std::vector<quillon_ecs::Entity>{spawned}));

    auto payload = codec->encode(world, spawned);
    // There are two layers to check. The outer result tells whether encoding failed, and the inner
    // optional tells whether the entity has a record at all.
    ASSERT_TRUE(payload && *payload);
    // The key's length comes first, then its characters: 10 followed by the ten letters of
    // "base:crate", eleven bytes in total. Nothing else of the entity is in the payload.
    const quillon_save::Bytes expected = {10, 'b', 'a', 's', 'e', ':', 'c', 'r', 'a', 't', 'e'};
    EXPECT_EQ(**payload, expected);
    EXPECT_EQ(codec->encode(world, world.spawn(Marker{})).value(), std::nullopt) << "no FromDef, no record";

    const quillon_ecs::Entity target = world.spawn();
    const quillon_save::LoadContext context;
    quillon_save::Bytes longer = expected;
    // Makes twelve bytes. The decoder uses eleven, the length and ten characters, and must refuse
    // the one left over instead of ignoring it.
    longer.push_back(0);
    auto refused = codec->decode(world, target, quillon_save::ByteView(longer), context);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "1 trailing bytes");
    // The key itself was readable, so this shows that the component is not inserted until the
    // whole payload has been accepted.
    EXPECT_EQ(world.get<FromDef>(target), nullptr);
    // Drops the last character: the length byte still says 10 but only nine characters follow, so
    // the read runs out of input.
    const quillon_save::Bytes cut(expected.begin(), expected.end() - 1);
    EXPECT_FALSE(codec->decode(world, target, quillon_save::ByteView(cut), context));

    // Uses the same entity as the two refused attempts, so it also shows that they left it in a
    // state that can still be decoded into.
    ASSERT_TRUE(codec->decode(world, target, quillon_save::ByteView(expected), context));
    ASSERT_NE(world.get<FromDef>(target), nullptr);
    EXPECT_EQ(world.get<FromDef>(target)->key, "base:crate");
}

// The game has taken the name "save" before the plugin builds. The plugin must keep the game's
// command, log the conflict and register neither of its own.
TEST(SaveCommands, ARefusedSaveRegistrationIsLoggedAndStopsTheRest) {
    App app = App::create(quillon_core::time::SimulationConfig{}).value();
    quillon_debug::console::DevConsole console;
    ASSERT_TRUE(console.register_command({.name = "save", .description = "the game's"}, {}));
    // The console has to be in the world before the plugin is added, because the plugin meets the
    // name conflict while it is being added.
    app.world().insert_resource(std::move(console));
    // Capturing starts before the plugin is added, so that the warning falls inside the captured
    // lines.
    quillon_test::LogCapture log;
    // Adding the plugin still succeeds: the name conflict is reported as a warning and does not
    // fail the build.
    ASSERT_TRUE(app.add_plugins(SavePlugin{}));
    EXPECT_EQ(log.lines, std::vector<std::string>{"WARN quillon::plugins save commands not registered: command "
                                                  "\"save\" is already registered"});
    const auto& commands = app.world().resource<quillon_debug::console::DevConsole>().commands();
    // The name "load" was free, yet it is absent: registration stops at the refused "save", so the
    // game does not end up with half of the pair.
    EXPECT_EQ(commands.count("load"), 0u);
    EXPECT_EQ(commands.at("save").spec.description, "the game's");
}

// A game with installed content whose slots live in a temporary folder.
struct SaveCommandFixture {
    quillon::testing::ModsTree tree;
    // Members are destroyed in reverse order, so both folders are declared before the app and
    // outlive the world whose storage points into this one.
    quillon_test::TempDir slots;
    App app = App::create(quillon_core::time::SimulationConfig{}).value();

    // The order matters: the engine plugins go in first, content is loaded and installed into that
    // app, and the storage is redirected last. The checks are EXPECT because a fatal gtest
    // assertion cannot be used in a constructor.
    SaveCommandFixture() {
        tree.add_mod("core", "1.2.0");
        // The cart names the wheel as its child, so spawning one cart makes two entities. The
        // entity counts in the tests below rest on this.
        tree.write_def("core", "cart", "components: {\"Transform2d\": (x: 1)}, children: [\"core:wheel\"]");
        tree.write_def("core", "wheel", "components: {\"Transform2d\": (y: 2)}");
        EXPECT_TRUE(app.add_plugins(quillon::plugins::engine_plugins()));
        auto content = quillon::content::load_content(tree.setup());
        EXPECT_TRUE(content) << content.error()->display();
        EXPECT_TRUE(quillon::content::install_content(app, std::move(*content)));
        // Replaces the storage of the service that the plugins made, so that the slots named in
        // console lines become files in the temporary folder.
        Saves::set_storage(world(), std::make_shared<quillon_vfs::DiskUserStorage>(slots.path()));
    }
    quillon_ecs::World& world() { return app.world(); }
    // A refused command still yields an outcome, with reply.ok false. Calling value() covers only
    // the case where the line gives no outcome at all.
    quillon_debug::console::ConsoleOutcome run(std::string_view line) {
        return quillon_debug::console::run_console_line(world(), line).value();
    }
    // Queries for the entity handle alone, so entities are counted whether or not they have a save
    // id or a definition key.
    std::size_t entities() {
        std::size_t count = 0;
        quillon_ecs::QueryState<quillon_ecs::Entity> query;
        query.for_each(world(), [&](quillon_ecs::Entity) { ++count; });
        return count;
    }
    // Every saved entity's change hash, by save id: the world as the save writer sees it.
    quillon_save::ChangeHashes dump() { return world().resource<Saves>().tracked_save.value().hashes; }
};

TEST(SaveCommands, SaveThenLoadGivesTheSavedWorldBackWithoutDuplicates) {
    SaveCommandFixture f;
    const auto cart = quillon::content::spawn_def(f.world(), "core:cart").value();
    ASSERT_TRUE(quillon::content::spawn_def(f.world(), "core:cart"));
    const std::size_t saved_entities = f.entities();

    const auto saved = f.run("save quick");
    ASSERT_TRUE(saved.reply.ok) << saved.reply.lines.at(0).text;
    // Reads the size back from the disk, so the byte count in the reply is checked against the
    // file that was really written.
    const auto size = std::filesystem::file_size(f.slots / "quick.qsav");
    EXPECT_EQ(
        saved.reply.lines,
        (std::vector<quillon_debug::console::ReplyLine>{{fmt::format("Saved 'quick' at tick 0 ({} bytes)", size)}}));
    const auto before = f.dump();
    // Two carts with one wheel each give four saved entities: 2 x 2 = 4.
    EXPECT_EQ(before.size(), 4u);

    // Changes after the save: a moved root, one more spawned definition, and a
    // definition entity that never had a save id.
    f.world().get_mut<quillon_core::transform::Transform2d>(cart)->translation.x = 40.0f;
    // This wheel is spawned after the save and is not in the file, so the load has to remove it
    // for the entity count to match again.
    ASSERT_TRUE(quillon::content::spawn_def(f.world(), "core:wheel"));
    f.world().spawn(quillon::content::FromDef{"core:cart"});

    const auto loaded = f.run("load quick");
    ASSERT_TRUE(loaded.reply.ok) << loaded.reply.lines.at(0).text;
    EXPECT_EQ(loaded.reply.lines.at(0).text, "Loaded 4 entities");
    // An equal count also means that the entity holding only a key is gone. A load that cleared
    // nothing but entities with a save id would leave it behind as an extra.
    EXPECT_EQ(f.entities(), saved_entities);
    // A load does not refresh the tracked hashes, so the world is saved once more before they are
    // compared. Equal hashes show that the ids and the contents returned, including the cart's x,
    // which had been changed to 40.
    ASSERT_TRUE(f.run("save again").reply.ok);
    EXPECT_EQ(f.dump(), before);
}

TEST(SaveCommands, RefusalsLeaveTheWorldAndTheSlotsAlone) {
    SaveCommandFixture f;
    ASSERT_TRUE(quillon::content::spawn_def(f.world(), "core:cart"));
    ASSERT_TRUE(f.run("save quick").reply.ok);
    // This entity has no save id and is not in the slot. A load that cleared the world before
    // finding out that it must fail would remove it and change the count.
    f.world().spawn(quillon::content::FromDef{"core:cart"});
    const std::size_t entities = f.entities();
    // Each line is paired with its expected error. The 33 letters are one more than a slot name
    // may have, and the dot is not allowed in a name. An empty text means that only the failure is
    // checked, not its wording.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"save", "missing argument <slot>; usage: save <slot>"},
        {"load", "missing argument <slot>; usage: load <slot>"},
        {"save bad.name", "invalid slot name 'bad.name'"},
        {"load " + std::string(33, 'a'), "invalid slot name '" + std::string(33, 'a') + "'"},
        {"load missing", ""},
    };
    for (const auto& [line, message] : cases) {
        SCOPED_TRACE(line);
        const auto outcome = f.run(line);
        EXPECT_FALSE(outcome.reply.ok);
        ASSERT_EQ(outcome.reply.lines.size(), 1u);
        EXPECT_EQ(outcome.reply.lines[0].level, quillon_debug::console::LineLevel::Error);
        if (!message.empty()) {
            EXPECT_EQ(outcome.reply.lines[0].text, message);
        }
        // Checked after every line, so a refusal that touched the world is traced to the command
        // that caused it.
        EXPECT_EQ(f.entities(), entities);
    }
    EXPECT_FALSE(std::filesystem::exists(f.slots / "bad.name.qsav"));
    // Called without a text slot, the handlers answer with their usage.
    EXPECT_EQ(quillon::plugins::run_save_command(f.world(), {}),
              quillon_debug::console::CommandReply::error("usage: save <slot>"));
    EXPECT_EQ(quillon::plugins::run_load_command(f.world(), {}),
              quillon_debug::console::CommandReply::error("usage: load <slot>"));
    // Done last because it takes the service away for the rest of the test. The commands stay
    // registered in the console, so the line still reaches the handler, which has to report the
    // missing service.
    f.world().remove_resource<Saves>();
    EXPECT_EQ(f.run("save quick").reply.lines.at(0).text,
              "no save registry in the world (SavePlugin/SaveAppExt not installed?)");
}

TEST(SaveCommands, SavesNameTheLoadedModsAndLoadsReportTheMissingOnes) {
    SaveCommandFixture f;
    // No definition has been spawned, so the slot holds no entities, but it does record the loaded
    // mod, core at 1.2.0.
    ASSERT_TRUE(f.run("save quick").reply.ok);
    // Swaps the list of loaded mods without touching the content. Core is now missing, while
    // "other", which the save does not know, goes unmentioned in the summary.
    f.world().resource_mut<quillon::content::LoadedMods>().mods = {{"other", "1.0.0"}};
    const auto loaded = f.run("load quick");
    ASSERT_TRUE(loaded.reply.ok) << loaded.reply.lines.at(0).text;
    EXPECT_EQ(loaded.reply.lines.at(0).text, "Loaded 0 entities; missing mods: core");
    // Core is present again but at 1.3.0 where the save has 1.2.0, so it counts as a changed
    // version and not as missing. The load succeeds in both cases.
    f.world().resource_mut<quillon::content::LoadedMods>().mods = {{"core", "1.3.0"}};
    EXPECT_EQ(f.run("load quick").reply.lines.at(0).text, "Loaded 0 entities; 1 mod version(s) changed");
}

}  // namespace
