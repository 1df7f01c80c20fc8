// The game menu over the demo's content: it shows while the menu is open with its Resume
// button focused, stays above a scene window opened after it, closes the menu when the UI
// closes it, and its actions resume and quit.
#include "quillon_demo/game_menu.hpp"

#include "quillon_demo/controls.hpp"
#include "quillon_demo/scene_state.hpp"
#include "quillon_demo/scenes.hpp"

#include "demo_mods_fixture.hpp"

#include <quillon_core/app.hpp>
#include <quillon_ui/system/windows.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using namespace quillon_demo;

bool menu_shown(quillon_demo::testing::PresentedDemo& demo) {
    const auto& open = demo.game_ui().ui.open_windows;
    return std::find(open.begin(), open.end(), ui::MENU_WINDOW) != open.end();
}

TEST(GameMenu, ShowsWhileTheMenuIsOpenAndClosesItWhenTheUiClosesIt) {
    quillon_demo::testing::PresentedDemo demo(scenes::Scene::Sprites);
    ASSERT_TRUE(demo.demo.app);
    auto& world = demo.demo.world();
    demo.frames(2);
    EXPECT_FALSE(menu_shown(demo));

    controls::set_menu_open(world, true);
    demo.frames(2);
    ASSERT_TRUE(menu_shown(demo));
    EXPECT_EQ(demo.game_ui().ui.open_windows.back(), ui::MENU_WINDOW);
    EXPECT_EQ(demo.game_ui().ui.focused_node, std::optional<std::string>(std::string(ui::MENU_WINDOW) + "/resume"));

    // A scene entered meanwhile opens its window below the menu.
    scenes::queue_scene(world, scenes::Scene::Ui);
    demo.frames(2);
    EXPECT_EQ(demo.game_ui().ui.open_windows.back(), ui::MENU_WINDOW);

    // Closed by the UI (Esc): the menu closes with it, and opens again.
    quillon_ui::system::close_window(demo.game_ui().ui, ui::MENU_WINDOW);
    demo.frames(1);
    EXPECT_FALSE(world.resource<controls::Controls>().menu_open);
    EXPECT_FALSE(menu_shown(demo));
    controls::set_menu_open(world, true);
    demo.frames(1);
    EXPECT_TRUE(menu_shown(demo));

    // Resume closes menu and window; Quit asks the program to end.
    ui::menu_action(world, "resume");
    demo.frames(1);
    EXPECT_FALSE(world.resource<controls::Controls>().menu_open);
    EXPECT_FALSE(menu_shown(demo));
    EXPECT_FALSE(world.resource<quillon_core::app::ExitRequested>().value);
    ui::menu_action(world, "quit");
    EXPECT_TRUE(world.resource<quillon_core::app::ExitRequested>().value);
}

}  // namespace
