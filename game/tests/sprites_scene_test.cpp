// The sprites scene over the repository's mods: the rover tree's spawn, its spin per fixed
// step, the visibility switch, the pause and a content without the rover.
#include "quillon_demo/sprites_scene.hpp"

#include "demo_mods_fixture.hpp"
#include "quillon_demo/markers.hpp"
#include "quillon_demo/scene_state.hpp"

#include "quillon_test/log_capture.hpp"

#include <quillon/content.hpp>
#include <quillon_core/game_clock.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_input/state/input.hpp>
#include <quillon_save/ids.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace quillon_demo;
using quillon_core::transform::Transform2d;
using quillon_core::transform::Visibility;
using quillon_demo::testing::BuiltDemo;
using quillon_demo::testing::few_sprites;
using quillon_input::mapping::Key;
using quillon_input::state::Input;
using quillon_input::state::KeyInput;
using ::testing::Contains;
using ::testing::ElementsAre;

// Gathers the entities first, so callers can look up other components after the query has
// finished.
std::vector<quillon_ecs::Entity> rovers(quillon_ecs::World& world) {
    std::vector<quillon_ecs::Entity> found;
    quillon_ecs::QueryState<quillon_ecs::Entity, quillon_ecs::With<sprites::Rover>> query;
    query.for_each(world, [&](quillon_ecs::Entity e) { found.push_back(e); });
    return found;
}

// Queues the key event and advances the fixed-step input, so that the next scene tick sees it. A
// new press needs a release before it, which is why the tests call this with false and then true.
void press_hide(quillon_ecs::World& world, bool pressed) {
    auto& input = world.resource_mut<Input>();
    input.push_event(KeyInput{Key::KeyH, pressed});
    input.update_fixed();
}

TEST(SpritesScene, TheRoverTreeSpawnsWithSaveIdsAndOnlyItsRootFromADefinition) {
    BuiltDemo demo(few_sprites());
    auto& world = demo.world();
    // The tree is looked up only after a frame has run, since entering the scene is what spawns
    // it.
    demo.frame();
    const auto found = rovers(world);
    ASSERT_EQ(found.size(), 3u);
    std::size_t roots = 0;
    for (quillon_ecs::Entity entity : found) {
        EXPECT_TRUE(world.has<quillon_save::SaveId>(entity));
        // FromDef marks only the entity spawned from the definition itself. The other two parts
        // carry Rover and a SaveId but no FromDef.
        if (const auto* from = world.get<quillon::content::FromDef>(entity)) {
            EXPECT_EQ(from->key, "core:rover");
            ++roots;
        }
    }
    EXPECT_EQ(roots, 1u);
}

TEST(SpritesScene, RoversSpinPerStepAndSwitchTheirOwnVisibility) {
    BuiltDemo demo(few_sprites());
    auto& world = demo.world();
    world.resource_mut<scenes::SceneState>().value = scenes::Scene::Sprites;
    // Two rovers with different visibility and one entity without Rover, which neither the spin
    // nor the switch may touch.
    const auto a = world.spawn(Transform2d{}, sprites::Rover{}, Visibility::Inherited);
    const auto b = world.spawn(Transform2d{}, sprites::Rover{}, Visibility::Hidden);
    const auto other = world.spawn(Transform2d{}, Visibility::Visible);
    press_hide(world, false);
    sprites::tick(world);
    // The spin is 0.8 radians per second, so one step at 60 per second adds about 0.0133.
    EXPECT_NEAR(world.get<Transform2d>(a)->rotation, 0.8f / 60.0f, 1e-6f);
    EXPECT_EQ(*world.get<Visibility>(a), Visibility::Inherited);

    press_hide(world, true);
    sprites::tick(world);
    // Each rover flips from its own state: Inherited counts as shown and becomes Hidden, while
    // Hidden becomes Visible. One shared flag would leave a and b alike.
    EXPECT_EQ(*world.get<Visibility>(a), Visibility::Hidden);
    EXPECT_EQ(*world.get<Visibility>(b), Visibility::Visible);
    EXPECT_EQ(*world.get<Visibility>(other), Visibility::Visible);
    EXPECT_EQ(world.get<Transform2d>(other)->rotation, 0.0f);
    press_hide(world, false);
    press_hide(world, true);
    sprites::tick(world);
    // Switching back gives Visible; the earlier Inherited is not restored.
    EXPECT_EQ(*world.get<Visibility>(a), Visibility::Visible);

    // Paused, or in another scene: neither spin nor switch.
    const float turned = world.get<Transform2d>(a)->rotation;
    // The pause and the other scene are tried one at a time, with H freshly pressed. The input is
    // not advanced between the two ticks, so the same press is still there for the second.
    world.resource_mut<quillon_core::game_clock::GameClock>().paused = true;
    press_hide(world, false);
    press_hide(world, true);
    sprites::tick(world);
    world.resource_mut<quillon_core::game_clock::GameClock>().paused = false;
    world.resource_mut<scenes::SceneState>().value = scenes::Scene::City;
    sprites::tick(world);
    EXPECT_EQ(world.get<Transform2d>(a)->rotation, turned);
    EXPECT_EQ(*world.get<Visibility>(a), Visibility::Visible);
}

TEST(SpritesScene, WithoutTheRoverOnlyTheDemoSpritesComeAndEachEntryWarns) {
    BuiltDemo demo(few_sprites(), [](const std::filesystem::path& mods) {
        for (const char* name : {"rover", "rover_wheel_front", "rover_wheel_back"})
            std::filesystem::remove(mods / "core/defs/scenes" / (std::string(name) + ".ron"));
    });
    // Starts after the build but before the first frame, early enough to catch the warning of the
    // first entry.
    quillon_test::LogCapture log;
    auto& world = demo.world();
    demo.frame();
    scenes::queue_scene(world, scenes::Scene::Sprites);
    demo.frame();
    EXPECT_TRUE(rovers(world).empty());
    std::size_t warnings = 0;
    for (const auto& line : log.lines)
        warnings += line == "WARN quillon_demo::sprites sprites scene: no 'core:rover' def";
    // One warning from the first frame's entry and one from queuing the same scene again, so
    // entering it anew repeats the warning.
    EXPECT_EQ(warnings, 2u);
}

}  // namespace
