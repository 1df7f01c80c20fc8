// The stage below the top bar: where it lies in whole pixels, the 2D scenes drawn and
// clicked in it at the default window size and when resized, and the top bar keeping its
// size over the camera scene's pixel view.
#include "quillon_demo/stage_view.hpp"

#include "demo_mods_fixture.hpp"
#include "quillon_demo/controls.hpp"
#include "quillon_demo/scene_state.hpp"
#include "quillon_demo/tweens_scene.hpp"

#include <quillon/window_state.hpp>
#include <quillon_core/transform.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_input/state/input.hpp>
#include <quillon_render/camera.hpp>
#include <quillon_render/scene.hpp>
#include <quillon_render/tween.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace quillon_demo;
using quillon_core::transform::Transform2d;
using quillon_demo::stage::ViewRect;
using quillon_demo::testing::PresentedDemo;
using quillon_input::mapping::MouseButton;
using quillon_input::state::MouseButtonInput;
using quillon_input::state::PointerMoved;
using quillon_render::camera::VirtualResolution;

TEST(Stage, LiesBelowTheBarOnWholePixelsOfTheTarget) {
    struct Case {
        const char* what;
        float width, height, bar, scale, offset;
        ViewRect stage;
    };
    const Case cases[] = {
        {"window", 960, 540, 93, 1, 0, {0, 93, 960, 447}},
        {"part of a pixel", 960, 540, 92.4f, 1, 0, {0, 93, 960, 447}},
        {"no bar", 960, 540, 0, 1, 0, {0, 0, 960, 540}},
        {"pixel frame", 320, 180, 93, 3, 0, {0, 31, 320, 149}},
        {"pixel frame below a border", 320, 180, 93, 3, 80, {0, 5, 320, 175}},
        {"pixel frame lower than the bar", 320, 180, 93, 3, 100, {0, 0, 320, 180}},
        {"a bar over everything", 640, 100, 300, 1, 0, {0, 99, 640, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stage::stage_below_bar(c.width, c.height, c.bar, c.scale, c.offset), c.stage) << c.what;
    }
}

TEST(Stage, TheContentFitsAViewSmallerThanTheDesignStage) {
    EXPECT_EQ(stage::stage_fit(960, 480), 1.0f);
    EXPECT_EQ(stage::stage_fit(1920, 1000), 1.0f);
    EXPECT_FLOAT_EQ(stage::stage_fit(960, 447), 447.0f / 480.0f);
    EXPECT_EQ(stage::stage_fit(480, 600), 0.5f);
    EXPECT_EQ(stage::stage_fit(960, 240), 0.5f);
    EXPECT_EQ(stage::stage_fit(0, 480), 1.0f);
}

// The demo in a scene of the stage bar with a window of `width` × `height`.
struct WindowedDemo {
    PresentedDemo presented;

    WindowedDemo(scenes::Scene scene, std::uint32_t width, std::uint32_t height) : presented(scene) {
        world().insert_resource(VirtualResolution{});
        resize(width, height);
    }
    quillon_ecs::World& world() { return presented.demo.world(); }
    void resize(std::uint32_t width, std::uint32_t height) {
        world().insert_resource(quillon::runtime::WindowState{.width = width, .height = height});
        // The bar laid out at the new size and done sliding in (0.15 s), the stage below it.
        presented.frames(12);
    }
    const quillon_render::RenderScene& scene() { return world().resource<quillon_render::RenderScene>(); }
    // Where world point `p` is drawn: the render scene's camera over its view.
    std::array<float, 2> on_screen(quillon_core::transform::Vec2 p) {
        const auto view = stage::view_rect(world()).value();
        const auto& camera = scene().camera;
        return {view.x + (p.x - camera.position[0]) * camera.zoom + view.width / 2.0f,
                view.y + (p.y - camera.position[1]) * camera.zoom + view.height / 2.0f};
    }
    // A left click at window pixel `at`: the pointer moves there first, as a player's does.
    void click(std::array<float, 2> at) {
        auto& input = world().resource_mut<quillon_input::state::Input>();
        input.push_event(PointerMoved{.x = at[0], .y = at[1]});
        presented.frames(1);
        world().resource_mut<quillon_input::state::Input>().push_event(
            MouseButtonInput{.pressed = true, .button = MouseButton::left()});
        presented.frames(1);
        world().resource_mut<quillon_input::state::Input>().push_event(
            MouseButtonInput{.pressed = false, .button = MouseButton::left()});
        presented.frames(1);
    }
};

std::vector<quillon_ecs::Entity> coins(quillon_ecs::World& world) {
    std::vector<quillon_ecs::Entity> found;
    quillon_ecs::QueryState<quillon_ecs::Entity, quillon_ecs::With<tweens::TweensCoin>> query;
    query.for_each(world, [&](quillon_ecs::Entity e) { found.push_back(e); });
    return found;
}

TEST(Stage, TheTweensCoinsShowBelowTheBarAndHopWhenClickedAtAnySize) {
    struct Size {
        std::uint32_t width, height;
    };
    for (const Size size : {Size{960, 540}, Size{640, 360}, Size{1600, 900}}) {
        WindowedDemo demo(scenes::Scene::Tweens, size.width, size.height);
        const auto bar = stage::stage_bar_bottom(demo.presented.game_ui().ui);
        ASSERT_TRUE(bar) << size.width;
        EXPECT_GT(*bar, 40.0f);
        const auto& viewport = demo.scene().viewport;
        ASSERT_TRUE(viewport) << size.width;
        EXPECT_EQ(viewport->y, std::ceil(*bar)) << size.width;
        EXPECT_EQ(viewport->y + viewport->height, static_cast<float>(size.height)) << size.width;
        EXPECT_EQ(viewport->width, static_cast<float>(size.width)) << size.width;

        const auto found = coins(demo.world());
        ASSERT_EQ(found.size(), 3u);
        for (const auto coin : found) {
            const auto at = demo.on_screen(demo.world().get<Transform2d>(coin)->translation);
            // The whole disc (26 units around its centre) is on the stage, below the bar.
            const float reach = tweens::COIN_PICK_RADIUS * demo.scene().camera.zoom;
            EXPECT_GE(at[1] - reach, viewport->y) << size.width;
            EXPECT_LE(at[1] + reach, viewport->y + viewport->height) << size.width;
            EXPECT_GE(at[0] - reach, 0.0f) << size.width;
            EXPECT_LE(at[0] + reach, static_cast<float>(size.width)) << size.width;
        }
        const auto coin = found.front();
        const auto home = demo.world().get<Transform2d>(coin)->translation;
        demo.click(demo.on_screen(home));
        EXPECT_FALSE(demo.world().resource<controls::Controls>().pointer_over_ui) << size.width;
        EXPECT_TRUE(demo.world().has<quillon_render::tween::Tween>(coin)) << size.width << ": no hop";
        EXPECT_LT(demo.world().get<Transform2d>(coin)->translation.y, home.y) << size.width << ": no hop";
    }
}

TEST(Stage, FollowsTheWindowAndLeavesThePagesTheWholeWindow) {
    WindowedDemo demo(scenes::Scene::Physics, 960, 540);
    ASSERT_TRUE(demo.scene().viewport);
    const float top = demo.scene().viewport->y;
    demo.resize(800, 600);
    ASSERT_TRUE(demo.scene().viewport);
    const float below = demo.scene().viewport->y;
    EXPECT_EQ(*demo.scene().viewport, (quillon_render::ViewportRect{0, below, 800, 600 - below}));
    EXPECT_GE(demo.scene().viewport->y, top);  // a narrower bar wraps, never shrinks

    WindowedDemo page(scenes::Scene::Ui, 960, 540);
    EXPECT_FALSE(page.scene().viewport);
}

// The bottom edge on screen of the UI's quads: the renderer draws the UI lists with the
// scene's 2D camera over the whole window, with or without a pixel frame.
float ui_bottom_on_screen(const quillon_render::RenderScene& scene, float window_height) {
    float bottom = -std::numeric_limits<float>::infinity();
    for (const auto& sprite : scene.ui.sprites) {
        const float y = (sprite.position[1] + sprite.size[1] - scene.camera.position[1]) * scene.camera.zoom;
        bottom = std::max(bottom, y + window_height / 2.0f);
    }
    return bottom;
}

TEST(Stage, ThePixelViewLeavesTheTopBarItsHeight) {
    WindowedDemo demo(scenes::Scene::Camera, 960, 540);
    const float bar = ui_bottom_on_screen(demo.scene(), 540.0f);
    ASSERT_GT(bar, 40.0f);
    ASSERT_LT(bar, 200.0f);

    // What the P key switches on: 320 × 180 pixels, three window pixels each.
    auto& pixels = demo.world().resource_mut<VirtualResolution>();
    pixels = VirtualResolution{.mode = 1, .width = 320, .height = 180, .scale = 3};
    demo.presented.frames(3);
    EXPECT_NEAR(ui_bottom_on_screen(demo.scene(), 540.0f), bar, 1.0f);
    // The pixel frame's stage starts below the bar too, in its own pixels.
    const auto laid_out = stage::stage_bar_bottom(demo.presented.game_ui().ui);
    ASSERT_TRUE(laid_out && demo.scene().viewport);
    EXPECT_EQ(demo.scene().viewport->y, std::ceil(*laid_out / 3.0f));
    EXPECT_EQ(demo.scene().viewport->height, 180.0f - std::ceil(*laid_out / 3.0f));
}

}  // namespace
