#pragma once
// The game menu: the window "core:ui_menu" is shown while the menu is open (Esc, through the
// "core:menu" action and the "menu" input context). `sync_menu_window` runs before every UI
// frame: it opens the window (its Resume button focused, so the keyboard reaches it at
// once) when the menu opened, keeps it above the scene's windows, closes the menu when the
// UI closed the window (Esc while it is shown), and closes the window when the menu
// closed. Its buttons: "menu:resume" closes the menu, a scene button goes to that scene and
// closes it, "menu:quit" ends the program.

#include <quillon_ecs/fwd.hpp>

#include <string_view>

namespace quillon_demo::ui {

/// The menu's window.
inline constexpr std::string_view MENU_WINDOW = "core:ui_menu";

/// Keeps the menu window and the menu's state together; needs `GameUi` and `Controls`.
void sync_menu_window(quillon_ecs::World& world);

/// Handles the action after "menu:" ("resume", "quit"); another is warned about.
void menu_action(quillon_ecs::World& world, std::string_view rest);

/// Closes the menu after a scene was chosen from it (the action came from `MENU_WINDOW`).
void close_menu_after(quillon_ecs::World& world, std::string_view source);

}  // namespace quillon_demo::ui
