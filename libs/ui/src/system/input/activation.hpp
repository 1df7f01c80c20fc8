#pragma once
// What activating a node does. A click and the Activate command on the focused node share
// `activate_widget`: follow a link, run a button's action (the window commands "ui:close",
// "ui:open:{name}" and "ui:toggle:{name}" act on windows, anything else leaves as an
// event), choose a radio option, flip a toggle or expander, select or close a tab, ask
// for a column sort, or open the overlay of a select, date or colour field; a chosen row
// goes back to the caller. On top of it the keyboard selects the row and starts editing a
// numeric field. A choice made in a popup window closes it.

#include "quillon_ui/model.hpp"
#include "quillon_ui/system.hpp"
#include "quillon_ui/system/events.hpp"
#include "quillon_ui/system/input/hit.hpp"
#include "quillon_ui/system/input/keys.hpp"
#include "system/input/navigation.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quillon_ui::system::input {

/// A table or tree row chosen by a click or an activation, for the caller to report.
struct ChosenRow {
    std::string_view selected_path;
    std::uint64_t index = 0;
};

/// What a click and a key activation alike do to `node` of `window` (one of `windows`),
/// as listed above. A choice (all but the column sort and the overlay) made in a popup
/// window closes it, a chosen row included; the row is returned for the caller to report
/// (a click counts toward a double click, a key only selects). Other widgets do nothing.
std::optional<ChosenRow> activate_widget(UiSystem& system, std::span<const OpenWindow> windows, std::string_view window,
                                         const layout::LayoutNode& node, const model::UiModel& model, UiEvents& events);

/// Activates `focusables[index]` of `window` when `command` is Activate and returns true
/// (whatever the node: the command is used up): `activate_widget`, a chosen row sending
/// `IndexSelected`, a numeric field starting its text edit. Any other command returns false
/// and does nothing. An index outside `focusables` is a broken invariant.
bool activate_node(UiSystem& system, std::string_view window, std::span<const OpenWindow> windows,
                   Focusables focusables, std::size_t index, NavCommand command, const model::UiModel& model,
                   UiEvents& events);

/// Closes `window` when it is a popup (it has a popup position).
void close_if_popup(UiSystem& system, std::string_view window);

/// Starts editing the numeric up-down at `address` as text (its model value with its
/// decimals, the caret at the end); nothing when the address names no numeric field.
void begin_numeric_edit(UiSystem& system, std::string_view address, std::span<const OpenWindow> windows,
                        const model::UiModel& model);

}  // namespace quillon_ui::system::input
