// The save plugin: the registry it makes from the queued codecs, the engine's own codec
// "engine:from_def", and a `Saves` that existed before it built.
#include "quillon/plugins/save_plugin.hpp"

#include "quillon/content.hpp"
#include "quillon/plugins/engine_plugins.hpp"
#include "quillon/saves.hpp"

#include <quillon_core/app.hpp>
#include <quillon_save/ids.hpp>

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

struct Marker {
    static constexpr std::string_view type_path = "test::Marker";
    std::uint8_t value = 0;
    static constexpr auto save_fields() { return std::tuple{&Marker::value}; }
};

void register_marker(SaveRegistry& registry) {
    quillon_save::codecs::register_typed_component<Marker>(registry, "test:marker", 1, {});
}

// A plugin that queues a codec, as the plugins before the save plugin do.
class MarkerPlugin final : public quillon_core::plugin::TypedPlugin<MarkerPlugin> {
public:
    static constexpr std::string_view type_path = "test::MarkerPlugin";
    quillon_core::plugin::BuildResult build(App& app) override {
        quillon_save::codecs::save_codecs_mut(app.world()).push(register_marker);
        return {};
    }
};

App make_app() { return App::create(quillon_core::time::SimulationConfig{}).value(); }

std::vector<std::string> codec_names(const SaveRegistry& registry) {
    std::vector<std::string> names;
    for (const auto& codec : registry.components) names.push_back(codec.name);
    for (const auto& codec : registry.resources) names.push_back(codec.name);
    return names;
}

TEST(SavePlugin, TheRegistryHoldsTheQueuedCodecsThenTheEnginesOwn) {
    App app = make_app();
    ASSERT_TRUE(app.add_plugins(MarkerPlugin{}));
    ASSERT_TRUE(app.add_plugins(quillon::plugins::engine_plugins()));
    const Saves& saves = app.world().resource<Saves>();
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
                                                                     "script:state",
                                                                     "core:clock",
                                                                     "core:rng",
                                                                     "core:sim_time",
                                                                     "core:timers"}));
    EXPECT_EQ(saves.registry.schema, 1u);
    EXPECT_FALSE(saves.tracked_save);
    EXPECT_TRUE(app.world().resource<SaveCodecs>().pending().empty());
    EXPECT_EQ(SavePlugin{}.name(), "quillon::plugins::SavePlugin");
}

TEST(SavePlugin, ASavesInsertedBeforeStaysAndReceivesTheQueue) {
    App app = make_app();
    auto storage = std::make_shared<quillon_vfs::DiskUserStorage>("elsewhere");
    SaveRegistry registry;
    register_marker(registry);
    registry.schema = 7;
    app.world().insert_resource(Saves(std::move(registry), storage));
    ASSERT_TRUE(app.add_plugins(SavePlugin{}));
    const Saves& saves = app.world().resource<Saves>();
    EXPECT_EQ(saves.storage, storage);
    EXPECT_EQ(saves.registry.schema, 7u);
    EXPECT_EQ(codec_names(saves.registry).front(), "test:marker");
    EXPECT_NE(saves.registry.find_component("engine:from_def"), nullptr);
    EXPECT_NE(saves.registry.find_resource("core:sim_time"), nullptr);
    EXPECT_TRUE(app.world().resource<SaveCodecs>().pending().empty());
}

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
    EXPECT_EQ(codec->assign_ids(world), (std::vector<quillon_ecs::Entity>{spawned}));

    auto payload = codec->encode(world, spawned);
    ASSERT_TRUE(payload && *payload);
    const quillon_save::Bytes expected = {10, 'b', 'a', 's', 'e', ':', 'c', 'r', 'a', 't', 'e'};
    EXPECT_EQ(**payload, expected);
    EXPECT_EQ(codec->encode(world, world.spawn(Marker{})).value(), std::nullopt) << "no FromDef, no record";

    const quillon_ecs::Entity target = world.spawn();
    const quillon_save::LoadContext context;
    quillon_save::Bytes longer = expected;
    longer.push_back(0);
    auto refused = codec->decode(world, target, quillon_save::ByteView(longer), context);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "1 trailing bytes");
    EXPECT_EQ(world.get<FromDef>(target), nullptr);
    const quillon_save::Bytes cut(expected.begin(), expected.end() - 1);
    EXPECT_FALSE(codec->decode(world, target, quillon_save::ByteView(cut), context));

    ASSERT_TRUE(codec->decode(world, target, quillon_save::ByteView(expected), context));
    ASSERT_NE(world.get<FromDef>(target), nullptr);
    EXPECT_EQ(world.get<FromDef>(target)->key, "base:crate");
}

}  // namespace
