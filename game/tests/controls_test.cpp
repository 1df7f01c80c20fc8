// The controls over the demo built from the repository's mods: movement, spin, pause,
// zoom, the menu and its contexts, and the selection border.
#include "quillon_demo/controls.hpp"

#include "demo_mods_fixture.hpp"

#include "quillon_test/log_capture.hpp"

#include <quillon_core/game_clock.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_input/state/input.hpp>
#include <quillon_render/asset_defs.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace quillon_demo;
using quillon_core::transform::Transform2d;
using quillon_input::mapping::Key;
using quillon_input::state::Input;
using quillon_input::state::KeyInput;

// The demo, and one fixed step's view of input events followed by the controls' run.
struct ControlledDemo : quillon_demo::testing::BuiltDemo {
    // The events must reach the input before the controls read it. A pressed key is released by a
    // later event with false, so a test that presses the same key again releases it first.
    void tick_with(std::initializer_list<quillon_input::state::InputEvent> events) {
        fixed_step_with(events);
        controls::tick(world());
    }
};

TEST(Controls, HeldMovementMovesControlledSpritesUnlessPaused) {
    ControlledDemo built;
    auto& world = built.world();
    // The spin follows the tick number, so a tick other than 0 is needed for a visible rotation:
    // 10 × 0.008 = 0.08.
    world.resource_mut<quillon_core::time::SimulationTime>().tick = 10;
    // The home differs from the starting point (0, 0), so a reset cannot be mistaken for a sprite
    // that never moved.
    const auto sprite =
        world.spawn(Transform2d{}, controls::Controlled{.home = {5.0f, 6.0f}}, quillon_render::assets::SpriteVisual{});
    // Has no Controlled component, so the same keys must leave it where it is.
    const auto other = world.spawn(Transform2d{}, quillon_render::assets::SpriteVisual{});
    built.tick_with({KeyInput{Key::KeyD, true}, KeyInput{Key::KeyS, true}});
    // 240 units per second at 60 steps per second. Dividing by the root of 2 keeps the diagonal as
    // fast as a straight walk, about 2.83 on each axis instead of 4. Both are positive because y
    // grows downwards.
    const float diagonal = 240.0f / std::sqrt(2.0f) / 60.0f;
    EXPECT_FLOAT_EQ(world.get<Transform2d>(sprite)->translation.x, diagonal);
    EXPECT_FLOAT_EQ(world.get<Transform2d>(sprite)->translation.y, diagonal);
    EXPECT_FLOAT_EQ(world.get<quillon_render::assets::SpriteVisual>(sprite)->rotation, 10 * 0.008f);
    EXPECT_EQ(world.get<Transform2d>(other)->translation.x, 0.0f);

    world.resource_mut<quillon_core::game_clock::GameClock>().paused = true;
    // No release was sent for D and S, so it is the pause that must hold the sprite still.
    built.tick_with({});
    EXPECT_FLOAT_EQ(world.get<Transform2d>(sprite)->translation.x, diagonal);
    // Reset puts the sprites home while paused, and resets the view.
    world.resource_mut<controls::Controls>().zoom = 3.0f;
    built.tick_with({KeyInput{Key::KeyR, true}});
    EXPECT_EQ(world.get<Transform2d>(sprite)->translation.x, 5.0f);
    EXPECT_EQ(world.resource<controls::Controls>().zoom, 1.0f);
}

// In the city, a map seen from far out down to street level, the characters are pins:
// at any zoom they keep the size and the speed on screen they have at zoom 1.
TEST(Controls, InTheCityTheControlledSpritesKeepTheirScreenSizeAndSpeed) {
    // Built on the plain demo with the city scene, so the loop below calls the controls itself
    // after each input step.
    quillon_demo::testing::BuiltDemo demo(quillon_demo::testing::few_sprites(scenes::Scene::City));
    demo.frame();
    auto& world = demo.world();
    const auto sprite = world.spawn(Transform2d{}, controls::Controlled{}, quillon_render::assets::SpriteVisual{});
    for (const float zoom : {0.5f, 1.0f, 20.0f}) {
        world.resource_mut<controls::Controls>().zoom = zoom;
        // Back to the origin for each zoom, so x afterwards is the length of a single step.
        world.get_mut<Transform2d>(sprite)->translation = {0.0f, 0.0f};
        demo.fixed_step_with({KeyInput{Key::KeyD, true}});
        controls::tick(world);
        // Releases the key so that the next zoom starts with a new press. No controls run follows,
        // so the position read below is still that of the one step.
        demo.fixed_step_with({KeyInput{Key::KeyD, false}});
        const auto& visual = *world.get<quillon_render::assets::SpriteVisual>(sprite);
        EXPECT_FLOAT_EQ(visual.scale[0] * zoom, controls::CONTROLLED_SPRITE_SCALE) << zoom;
        EXPECT_FLOAT_EQ(visual.scale[1] * zoom, controls::CONTROLLED_SPRITE_SCALE) << zoom;
        // The world step shrinks as the zoom grows: 8 at zoom 0.5, 4 at zoom 1 and 0.2 at zoom 20,
        // which is 4 on screen each time.
        EXPECT_FLOAT_EQ(world.get<Transform2d>(sprite)->translation.x * zoom, 240.0f / 60.0f) << zoom;
    }
}

TEST(Controls, ZoomIsClampedToTheLimits) {
    ControlledDemo built;
    auto& world = built.world();
    // Starts at the upper limit, so one more zoom step in must change nothing.
    world.resource_mut<controls::Controls>().zoom = 4.0f;
    built.tick_with({KeyInput{Key::Equal, true}});
    EXPECT_EQ(world.resource<controls::Controls>().zoom, 4.0f);
}

TEST(Controls, TheMenuSwitchesContextsAndQuitStillWorks) {
    ControlledDemo built;
    auto& world = built.world();
    built.tick_with({KeyInput{Key::Escape, true}});
    EXPECT_TRUE(world.resource<controls::Controls>().menu_open);
    EXPECT_EQ(world.resource<Input>().context_stack(), controls::setup_input_contexts(true));
    // Escape is released here so that its next press counts as new and closes the menu. Q is
    // pressed while the menu is open, which shows that quitting works in the menu's contexts as
    // well.
    built.tick_with({KeyInput{Key::Escape, false}, KeyInput{Key::KeyQ, true}});
    EXPECT_TRUE(world.resource<quillon_core::app::ExitRequested>().value);
    built.tick_with({KeyInput{Key::KeyQ, false}, KeyInput{Key::Escape, true}});
    EXPECT_FALSE(world.resource<controls::Controls>().menu_open);
    EXPECT_EQ(world.resource<Input>().context_stack(), controls::setup_input_contexts(false));
}

TEST(Controls, ARefusedContextSwitchWarnsAndKeepsTheMenuClosed) {
    ControlledDemo built;
    auto& world = built.world();
    // A map that no longer declares "menu", as a reload could leave it.
    auto map = world.resource<Input>().map();
    map.contexts.erase("menu");
    // The actions of the erased context move to "gameplay", so none of them names a context that
    // the map lacks.
    for (auto& [id, action] : map.actions) {
        if (action.context == "menu") action.context = "gameplay";
    }
    Input input(std::move(map));
    // The closed-menu contexts must still be accepted by the reduced map. Otherwise the refusal
    // below could have another cause than the missing "menu".
    ASSERT_TRUE(input.set_contexts(controls::setup_input_contexts(false)));
    world.insert_resource(std::move(input));
    // Cleared first, so that a refused switch which still asked for a new title would show.
    world.resource_mut<controls::Controls>().title_dirty = false;
    quillon_test::LogCapture log;
    built.tick_with({KeyInput{Key::Escape, true}});
    // The flag and the context stack must agree: a menu marked open without its contexts would
    // leave the gameplay keys active behind it.
    EXPECT_FALSE(world.resource<controls::Controls>().menu_open);
    EXPECT_FALSE(world.resource<controls::Controls>().title_dirty);
    EXPECT_EQ(world.resource<Input>().context_stack(), controls::setup_input_contexts(false));
    // Matches a whole log line, with its level and module, not just a part of one.
    EXPECT_THAT(log.lines, ::testing::Contains("WARN quillon_demo::controls Input context switch refused: unknown or "
                                               "duplicate input context 'menu'"));
}

}  // namespace
