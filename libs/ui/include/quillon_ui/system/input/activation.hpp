#pragma once
// What activating a node does (the Activate command on the focused node, and the clicks
// that reuse it): follow a link, run a button's action (the window commands "ui:close",
// "ui:open:{name}" and "ui:toggle:{name}" act on windows, anything else leaves as an
// event), choose a radio option, flip a toggle or expander, select a tab or a row, ask for a
// column sort, start editing a numeric field, or open the overlay of a select, date or
// colour field. A choice made in a popup window closes it.

#include "quillon_ui/model.hpp"
#include "quillon_ui/system.hpp"
#include "quillon_ui/system/events.hpp"
#include "quillon_ui/system/input/hit.hpp"
#include "quillon_ui/system/input/keys.hpp"
#include "quillon_ui/system/input/navigation.hpp"

#include <cstddef>
#include <span>
#include <string_view>

namespace quillon_ui::system::input {

/// Activates `focusables[index]` of `window` when `command` is Activate and returns true
/// (whatever the node: the command is used up); any other command returns false and does
/// nothing. An index outside `focusables` is a broken invariant.
bool activate_node(UiSystem& system, std::string_view window, std::span<const OpenWindow> windows,
                   Focusables focusables, std::size_t index, NavCommand command, const model::UiModel& model,
                   UiEvents& events);

/// Records `target` as visited in `window`, then runs it as a window command or sends
/// `LinkClicked`.
void follow_link(UiSystem& system, std::string_view window, std::string_view target, UiEvents& events);

/// Runs `action` as a window command or sends `Action`.
void run_button_action(UiSystem& system, std::string_view window, std::string_view action, UiEvents& events);

/// Closes `window` when it is a popup (it has a popup position).
void close_if_popup(UiSystem& system, std::string_view window);

/// Sends `SortRequested` for a column head: ascending the first time, then alternating.
void toggle_column_sort(UiSystem& system, std::string_view head_address, std::string_view window,
                        std::string_view table, std::string_view column, UiEvents& events);

/// Starts editing the numeric up-down at `address` as text (its model value with its
/// decimals, the caret at the end); nothing when the address names no numeric field.
void begin_numeric_edit(UiSystem& system, std::string_view address, std::span<const OpenWindow> windows,
                        const model::UiModel& model);

/// Opens the overlay of the select, date or colour field at `address`, replacing an open
/// one; nothing when the address names no such field.
void open_field_overlay(UiSystem& system, std::span<const OpenWindow> windows, std::string_view address,
                        const model::UiModel& model);

}  // namespace quillon_ui::system::input
