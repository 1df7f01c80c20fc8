/*
 * Keeps the menu window in step with the menu_open flag in Controls and handles the menu's
 * actions. The flag says what is wanted, the UI's open_windows says what is there, and menu_shown
 * remembers whether the last sync left the window open. Actions change only the flag;
 * sync_menu_window then closes the window.
 */
#include "quillon_demo/game_menu.hpp"

#include "quillon_demo/actions.hpp"
#include "quillon_demo/controls.hpp"
#include "quillon_demo/game_ui.hpp"

#include <quillon_base/log.hpp>
#include <quillon_core/app.hpp>
#include <quillon_ui/system/windows.hpp>

#include <algorithm>
#include <string>

namespace quillon_demo::ui {

namespace {

constexpr std::string_view LOG = "quillon_demo::menu";

bool menu_window_open(const GameUi& game_ui) {
    const auto& open = game_ui.ui.open_windows;
    return std::find(open.begin(), open.end(), MENU_WINDOW) != open.end();
}

}  // namespace

void sync_menu_window(quillon_ecs::World& world) {
    const bool menu_open = world.resource<controls::Controls>().menu_open;
    auto& game_ui = world.resource_mut<GameUi>();
    const bool shown = menu_window_open(game_ui);
    // Shown last time but gone now means the UI itself closed it. This has to come before the code
    // below, which would see the flag still set and open the window again.
    if (game_ui.menu_shown && !shown) {
        // The UI closed it (Esc): the menu closes with it.
        game_ui.menu_shown = false;
        if (menu_open) controls::set_menu_open(world, false);
        return;
    }
    if (!menu_open) {
        if (shown) quillon_ui::system::close_window(game_ui.ui, MENU_WINDOW);
        game_ui.menu_shown = false;
        return;
    }
    // Open, and above everything the scene opened since (a raise when it is open).
    if (!shown || game_ui.ui.open_windows.back() != MENU_WINDOW) {
        if (!quillon_ui::system::open_window(game_ui.ui, MENU_WINDOW)) {
            if (!game_ui.menu_shown) quillon::log::warn(LOG, "menu window '{}' is unknown", MENU_WINDOW);
            return;
        }
    }
    if (!game_ui.menu_shown) {
        // Focus is requested only on the change from hidden to shown; asking on every sync would
        // pull it back to the resume button while the user moves through the menu.
        game_ui.ui.focus_request = std::string(MENU_WINDOW) + "/resume";
        game_ui.menu_shown = true;
    }
}

void menu_action(quillon_ecs::World& world, std::string_view rest) {
    if (rest == "resume") {
        controls::set_menu_open(world, false);
    } else if (rest == "quit") {
        world.resource_mut<quillon_core::app::ExitRequested>().value = true;
    } else {
        quillon::log::warn(LOG, "unknown menu action '{}'", rest);
    }
}

void close_menu_after(quillon_ecs::World& world, std::string_view source) {
    // Closes the menu only for an action that came from the menu's own window.
    if (source == MENU_WINDOW) controls::set_menu_open(world, false);
}

}  // namespace quillon_demo::ui
