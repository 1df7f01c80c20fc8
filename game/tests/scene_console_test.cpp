// The scene commands through the demo's console and the demo's inspector entries through
// the inspector's `set` command, with their exact replies.
#include "quillon_demo/scene_console.hpp"

#include "demo_mods_fixture.hpp"
#include "quillon_demo/logic.hpp"
#include "quillon_demo/scene_state.hpp"

#include <quillon/window_resources.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_render/particle_defs.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace quillon_demo;
using namespace quillon_demo::scenes;
using quillon_debug::console::CommandArgs;
using quillon_debug::console::CommandReply;
using quillon_debug::console::DevConsole;
using quillon_debug::inspect::InspectRegistry;
using quillon_demo::testing::BuiltDemo;
using quillon_demo::testing::few_sprites;

// Runs one line the way a user would type it, through the console's own argument checks, and
// returns the reply. The world must hold a DevConsole, since the removed resource is dereferenced
// unchecked.
CommandReply run_line(quillon_ecs::World& world, std::string_view line) {
    // Commands receive the world itself, so the console is taken out while it executes; a handler
    // that looked up DevConsole during the call would not find it.
    auto console = world.remove_resource<DevConsole>();
    auto outcome = console->execute(world, line);
    // Without putting the console back, the next call on this world would have nothing to remove
    // and would dereference an empty result.
    world.insert_resource(std::move(*console));
    EXPECT_TRUE(outcome);
    // EXPECT_TRUE does not stop the test, so a failed outcome still needs a reply to hand back;
    // the placeholder error then fails the caller's comparison too.
    return outcome ? outcome->reply : CommandReply::error("no outcome");
}

TEST(SceneConsole, StatePrintsTheDisplayNameAndStateSetQueuesByName) {
    BuiltDemo demo(few_sprites(Scene::Tweens));
    auto& world = demo.world();
    EXPECT_EQ(run_line(world, "state"), CommandReply::success().line("Tweens"));

    EXPECT_EQ(run_line(world, "state.set mesh3d"), CommandReply::success());
    // The command only queues the transition. The current scene changes when a frame runs, so the
    // checks below need this call first.
    demo.frame();
    EXPECT_EQ(current_scene(world), Scene::Mesh3d);
    EXPECT_EQ(run_line(world, "state"), CommandReply::success().line("Mesh3d"));

    // The name `state` prints is taken too.
    EXPECT_EQ(run_line(world, "state.set Physics"), CommandReply::success());
    demo.frame();
    EXPECT_EQ(current_scene(world), Scene::Physics);

    // The console refuses a value that is no choice; the handler refuses it as well.
    EXPECT_FALSE(run_line(world, "state.set MESH3D").ok);
    // Names match exactly, with no case folding and no trimming: "mesh3d" and "Mesh3d" are
    // accepted, but "mesh3D" is neither, and " city" fails on its leading space.
    for (const std::string text : {"MESH3D", "mesh3D", " city", ""}) {
        // Calling the handler directly skips the console's check against the choices, which would
        // otherwise stop these values before the handler's own error could be seen.
        const CommandArgs args({{"value", text}});
        EXPECT_EQ(state_set_command(world, args), CommandReply::error(fmt::format("unknown scene '{}'", text)));
    }
    // A missing argument is reported just like an empty one.
    EXPECT_EQ(state_set_command(world, CommandArgs{}), CommandReply::error("unknown scene ''"));
}

TEST(SceneConsole, WithoutTheStateTheCommandsSayWhatIsMissing) {
    quillon_ecs::World world;
    EXPECT_EQ(state_command(world, {}), CommandReply::error("this world has no state of this type"));
    // "city" is a valid scene name, so the refusal below can only come from the absent NextState
    // resource.
    const CommandArgs args({{"value", std::string("city")}});
    EXPECT_EQ(state_set_command(world, args), CommandReply::error("no NextState resource; call App::init_state first"));
}

// The second registration fails on "state", the first command it tries, and the error carries that
// name. "state.set" is still there from the first, successful call.
TEST(SceneConsole, RegistrationStopsAtTheFirstRefusal) {
    DevConsole console;
    const std::array<std::string_view, 2> names = {"sprites", "city"};
    ASSERT_TRUE(register_scene_console(console, names));
    const auto again = register_scene_console(console, names);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().name, "state");
    EXPECT_TRUE(console.commands().contains("state.set"));
}

TEST(SceneConsole, TheDemoBuildRegistersBothCommandsWithTheThirteenScenesByBothNames) {
    BuiltDemo demo(few_sprites());
    const auto& commands = demo.world().resource<DevConsole>().commands();
    ASSERT_TRUE(commands.contains("state"));
    const auto& spec = commands.at("state.set").spec;
    EXPECT_EQ(spec.description, "Queue a state transition (applies at frame start)");
    ASSERT_EQ(spec.args.size(), 1u);
    const auto& choices = std::get<quillon_debug::console::arg::OneOf>(spec.args[0].kind).choices;
    // ElementsAre checks order as well as content: the thirteen lower-case names come first, then
    // the thirteen display names in the same scene order. A new scene has to appear in both
    // halves.
    EXPECT_THAT(choices, ::testing::ElementsAre("sprites", "collision", "physics", "tiles", "pathfind", "particles",
                                                "camera", "tweens", "city", "ui", "audio", "saves", "mesh3d", "Sprites",
                                                "Collision", "Physics", "Tiles", "Pathfind", "Particles", "Camera",
                                                "Tweens", "City", "Ui", "Audio", "Saves", "Mesh3d"));
}

// `set` on the demo's registry: the reply's one line.
std::string set(quillon_ecs::World& world, std::string_view target, std::string_view type, std::string_view field,
                std::string_view value) {
    // The target is either an entity's bits written as a decimal number or the word "resource";
    // the type name then picks the registered entry.
    const CommandArgs args({{"target", std::string(target)},
                            {"type", std::string(type)},
                            {"field", std::string(field)},
                            {"value", std::string(value)}});
    const auto reply = quillon_debug::inspect::inspector_set(world, args);
    // The ok flag is dropped, so callers tell success from refusal by the text alone. A reply
    // without lines becomes an empty string.
    return reply.lines.empty() ? "" : reply.lines.front().text;
}

TEST(SceneInspector, TransformFieldsAreWrittenFromTrimmedFiniteNumbers) {
    BuiltDemo demo(few_sprites());
    auto& world = demo.world();
    const auto entity = world.spawn(quillon_core::transform::Transform2d{});
    const std::string number = std::to_string(entity.to_bits());
    // The reply echoes the value as typed, spaces included, while the stored number is parsed from
    // the trimmed text.
    EXPECT_EQ(set(world, number, "Transform2d", "x", " 12.5 "), number + " Transform2d.x =  12.5 ");
    EXPECT_EQ(world.get<quillon_core::transform::Transform2d>(entity)->translation.x, 12.5f);
    EXPECT_EQ(set(world, number, "Transform2d", "rotation", "1"), "no editable field 'rotation'");
    EXPECT_EQ(set(world, number, "Transform2d", "y", "inf"), "field 'y': cannot read 'inf' as f32");
    EXPECT_EQ(set(world, number, "Transform2d", "y", "nan"), "field 'y': cannot read 'nan' as f32");
    // Still the spawned default, so neither "inf" nor "nan" was written before being refused.
    EXPECT_EQ(world.get<quillon_core::transform::Transform2d>(entity)->translation.y, 0.0f);
}

TEST(SceneInspector, MultisampleCountsAreCheckedBeforeTheyAreStored) {
    BuiltDemo demo(few_sprites());
    auto& world = demo.world();
    world.insert_resource(quillon::runtime::WindowSettings{});
    // Two separate checks are covered. "-4" and 4294967296, one past the largest u32, fail to
    // parse; 3 and 0 parse but are not valid counts. A leading plus sign is accepted.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"+4", ""},
        {"-4", "field 'msaa': cannot read '-4' as u32"},
        {"3", "field 'msaa': 3 is no multisample count (1, 2, 4 or 8)"},
        {"0", "field 'msaa': 0 is no multisample count (1, 2, 4 or 8)"},
        {"4294967296", "field 'msaa': cannot read '4294967296' as u32"},
    };
    for (const auto& [text, error] : cases) {
        const std::string reply = set(world, "resource", "WindowSettings", "msaa", text);
        if (error.empty()) {
            EXPECT_EQ(reply, "WindowSettings.msaa = " + text);
        } else {
            EXPECT_EQ(reply, error) << text;
        }
    }
    // "+4" runs first, so finding 4 here also shows that none of the refused values after it
    // overwrote the setting.
    EXPECT_EQ(world.resource<quillon::runtime::WindowSettings>().msaa, 4u);
    EXPECT_EQ(set(world, "resource", "WindowSettings", "vsync", "false"), "WindowSettings.vsync = false");
    EXPECT_FALSE(world.resource<quillon::runtime::WindowSettings>().vsync);
    const auto* entry = InspectRegistry::find(world.resource<InspectRegistry>().resources, "WindowSettings");
    ASSERT_NE(entry, nullptr);
    // Relies on msaa being the last row the entry reads. The value is printed from the stored
    // number, hence "4" and not the "+4" that was typed.
    EXPECT_EQ(entry->read(world)->back().value, "4");
}

TEST(SceneInspector, RestartingAParticleEffectOnlyOnTrue) {
    BuiltDemo demo(few_sprites());
    auto& world = demo.world();
    quillon_render::particles::ParticleEffect effect;
    // Both fields start away from their restarted values, so a restart is visible: elapsed must
    // fall from 2 to 0 and finished must clear.
    effect.elapsed = 2.0f;
    effect.finished = true;
    const auto entity = world.spawn(std::move(effect));
    const std::string number = std::to_string(entity.to_bits());
    set(world, number, "ParticleEffect", "restart", "false");
    // Writing "false" to restart is a no-op and leaves the running time alone.
    EXPECT_EQ(world.get<quillon_render::particles::ParticleEffect>(entity)->elapsed, 2.0f);
    set(world, number, "ParticleEffect", "restart", "true");
    EXPECT_EQ(world.get<quillon_render::particles::ParticleEffect>(entity)->elapsed, 0.0f);
    EXPECT_FALSE(world.get<quillon_render::particles::ParticleEffect>(entity)->finished);
    set(world, number, "ParticleEffect", "repeat", "1");
    // Boolean fields take "1" as well as "true".
    EXPECT_TRUE(world.get<quillon_render::particles::ParticleEffect>(entity)->repeat);
    EXPECT_EQ(set(world, number, "ParticleEffect", "alive", "3"), "no editable field 'alive'");
}

TEST(SceneInspector, DemoStateIsReadOnlyAndRegisteringAgainReplacesAtTheEnd) {
    BuiltDemo demo(few_sprites());
    auto& world = demo.world();
    // Only the success reply is ruled out, so the wording of the refusal is not fixed here; the
    // unchanged checksum below shows that nothing was written.
    EXPECT_NE(set(world, "resource", "DemoState", "checksum", "1"), "DemoState.checksum = 1");
    EXPECT_EQ(world.resource<DemoState>().checksum, 0u);

    InspectRegistry registry;
    register_transform_entry(registry);
    register_particle_effect_entry(registry);
    // Registering the same name again drops the old entry and appends the new one. The order goes
    // from Transform2d, ParticleEffect to ParticleEffect, Transform2d, and the count stays at two.
    register_transform_entry(registry);
    ASSERT_EQ(registry.components.size(), 2u);
    EXPECT_EQ(registry.components[0].name, "ParticleEffect");
    EXPECT_EQ(registry.components[1].name, "Transform2d");
}

}  // namespace
