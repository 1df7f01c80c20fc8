#pragma once
// Opening, raising, closing and toggling windows by name (the window's definition key).
// These are what the built-in actions "ui:close", "ui:open:{}" and "ui:toggle:{}", popups,
// escape handling, keyboard navigation and the game call. None of them fails.

#include "quillon_ui/system.hpp"

#include <span>
#include <string>
#include <string_view>

namespace quillon_ui::system {

/// Opens (or raises) the window `name`: false and nothing changed when no such window is
/// loaded. A window that was closed gets open clock 0; the name moves to the top of the
/// open list; its popup position is dropped; when no focus request is pending and the
/// definition names a `focus` node, the request becomes "{name}/{focus}" (not soft).
bool open_window(UiSystem& system, std::string_view name);

/// True when the open list holds `name` (byte for byte).
bool is_window_open(std::span<const std::string> open_windows, std::string_view name);

/// Closes the window `name`: removes it from the open list and forgets its open clock,
/// popup position and visited links, and lets go of a pointer drag holding it. The focus
/// request stays. Nothing happens for a window that is not open beyond those removals.
void close_window(UiSystem& system, std::string_view name);

/// Moves `name` to the top of the open list (a name not in it is appended); nothing else
/// changes (the raise of a press or a focus request, which keeps a popup's position).
void raise_window(UiSystem& system, std::string_view name);

/// Closes the window when it is open, else opens it.
void toggle_window(UiSystem& system, std::string_view name);

/// Stores a copy of `text` for node `node_id` of `window`, under "{window}/{node_id}".
void set_node_text(UiSystem& system, std::string_view window, std::string_view node_id, std::string_view text);

}  // namespace quillon_ui::system
