#pragma once
// Keyboard focus over the whole UI: one focused node (a node address, possibly a virtual row
// not laid out yet). Each frame the pointer may move it, the topmost window with focusable
// nodes is the navigation scope (a scope change remembers the focus of the window left and
// restores the one of the window entered), a pending focus request is served, and the
// frame's navigation commands move the focus, step the focused widget or activate it.
// While a field is edited the keys belong to it, and it keeps the focus it was given.

#include "quillon_ui/model.hpp"
#include "quillon_ui/system.hpp"
#include "quillon_ui/system/events.hpp"
#include "quillon_ui/system/input/hit.hpp"
#include "quillon_ui/system/input/keys.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillon_ui::system::input {

/// One frame of focus navigation. `windows` are those taking part in input, bottom to top;
/// `hovered` this frame's hovered node address (`system.hovered_node` still holds the last
/// frame's). Failed focus requests go to `system.ui_diagnostics`.
void navigate_focus(UiSystem& system, std::span<const OpenWindow> windows, const UiKeyboardInput& input,
                    const std::optional<std::string>& hovered, const model::UiModel& model, UiEvents& events);

/// Asks for the node `target` of `window`'s scroll container `container` to be scrolled
/// into view, replacing an earlier request for that container.
void request_scroll_into_view(UiSystem& system, std::string_view window, std::string_view container,
                              std::string_view target);

/// Asks for `window`'s node `key` to be scrolled into view by the container that scrolls
/// it: a table or tree row's own body, else the innermost scroll container around it;
/// nothing for a node outside scroll containers. Keys and requests that move the focus
/// keep it in sight this way.
void keep_in_view(UiSystem& system, const OpenWindow& window, std::string_view key);

}  // namespace quillon_ui::system::input
