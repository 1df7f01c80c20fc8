/*
 * Turns the activation of a focused or clicked widget into its effect: a window command run at
 * once, an overlay or text edit opened on the `UiSystem`, or an event appended to `UiEvents`. The
 * model is only read here, so a changed value leaves as an event carrying the new value. Keyboard
 * activation enters through `activate_node`, which handles numeric fields itself and passes other
 * nodes to `activate_widget`. Chosen rows come back to the caller as a `ChosenRow` instead of
 * being sent, and `activate_node` turns them into `IndexSelected`.
 */
#include "system/input/activation.hpp"

#include "quillon_ui/system/date.hpp"
#include "quillon_ui/system/windows.hpp"
#include "system/color.hpp"
#include "system/input/text_entry.hpp"

#include <quillon_base/panic.hpp>

namespace quillon_ui::system::input {

using layout::LayoutNode;
using layout::LayoutWidget;

namespace {

// The close command must match the whole text, while the other two are prefixes followed by a
// window name. So "ui:open:settings" opens "settings", but "ui:close:settings" matches none of
// them and goes out as an ordinary link or action.
constexpr std::string_view CLOSE_COMMAND = "ui:close";
constexpr std::string_view OPEN_COMMAND = "ui:open:";
constexpr std::string_view TOGGLE_COMMAND = "ui:toggle:";

/// Runs a window command; false when `text` is none.
bool run_window_command(UiSystem& system, std::string_view window, std::string_view text) {
    if (text == CLOSE_COMMAND) {
        close_window(system, window);
    } else if (text.starts_with(OPEN_COMMAND)) {
        const std::string_view name = text.substr(OPEN_COMMAND.size());
        // An empty name opens nothing, yet the text still counts as a command, so the caller sends
        // no event for it.
        if (!name.empty()) open_window(system, name);
    } else if (text.starts_with(TOGGLE_COMMAND)) {
        const std::string_view name = text.substr(TOGGLE_COMMAND.size());
        // A name without a window definition is ignored in the same way: the function still
        // returns true and no event follows.
        if (system.window_defs.contains(name)) toggle_window(system, name);
    } else {
        return false;
    }
    return true;
}

const model::UiValue* value_at(const model::UiModel& model, std::string_view path) {
    return model::model_get(model, path);
}

// Gives an empty string both when the path has no value and when the value is not text, so callers
// need no separate check for either case.
std::string text_at(const model::UiModel& model, std::string_view path) {
    const model::UiValue* value = value_at(model, path);
    const auto* text = value ? value->as<model::UiValue::Text>() : nullptr;
    return text ? text->text : std::string();
}

/// Records `target` as visited in `window`, then runs it as a window command or sends
/// `LinkClicked`.
void follow_link(UiSystem& system, std::string_view window, std::string_view target, UiEvents& events) {
    // Indexing creates the window's set on its first followed link. Visits are kept per window, so
    // the same target followed in another window is recorded separately.
    TextSet& visited = system.visited_links[std::string(window)];
    if (!visited.contains(target)) visited.insert(std::string(target));
    if (!run_window_command(system, window, target)) {
        events.push_back({UiEvent::LinkClicked{std::string(window), std::string(target)}});
    }
}

/// Runs `action` as a window command or sends `Action`.
void run_button_action(UiSystem& system, std::string_view window, std::string_view action, UiEvents& events) {
    if (!run_window_command(system, window, action)) {
        events.push_back({UiEvent::Action{std::string(window), std::string(action)}});
    }
}

/// Sends `SortRequested` for a column head: ascending the first time, then alternating.
void toggle_column_sort(UiSystem& system, std::string_view head_address, std::string_view window,
                        std::string_view table, std::string_view column, UiEvents& events) {
    // `try_emplace` leaves an existing entry untouched, and `inserted` tells a first click from a
    // later one. Clicks on one head therefore give true, false, true. The key is the head's
    // address, so each column keeps its own direction, and sorting by another column does not
    // reset it.
    auto [entry, inserted] = system.sort_directions.try_emplace(std::string(head_address), false);
    entry->second = inserted ? true : !entry->second;
    events.push_back(
        {UiEvent::SortRequested{entry->second, std::string(window), std::string(table), std::string(column)}});
}

/// Opens the overlay of the select, date or colour field at `address`, replacing an open
/// one; nothing when the address names no such field.
void open_field_overlay(UiSystem& system, std::span<const OpenWindow> windows, std::string_view address,
                        const model::UiModel& model) {
    const FoundNode found = find_node(windows, address);
    // Leaves before `system.overlay` is touched, so an overlay that is already open stays.
    if (found.node == nullptr) return;
    const LayoutWidget& widget = found.node->widget;
    if (const auto* select = widget.as<LayoutWidget::SelectField>()) {
        const std::string current = text_at(model, select->value_path);
        // Stays 0 when no option matches the current text, so the first entry is highlighted. With
        // options keyed "a", "b", "c" and the value "b", the loop stops at 1.
        std::uint64_t highlighted = 0;
        for (std::size_t i = 0; i < select->options.size(); ++i) {
            if (select->options[i].first == current) {
                highlighted = i;
                break;
            }
        }
        system.overlay =
            OverlayState{std::string(address), select->value_path, SelectOverlayState{.highlighted = highlighted}};
    } else if (const auto* date = widget.as<LayoutWidget::DateField>()) {
        const std::optional<DateValue> parsed = parse_date_value(text_at(model, date->value_path), date->with_time);
        // The overlay starts at the field's value if it parses, otherwise at the minimum, then the
        // maximum, then 1970. With no value, no minimum and a maximum in 2020, it opens on the
        // maximum's month.
        const DateValue start = parsed ? *parsed : date->min ? *date->min : date->max ? *date->max : DateValue{1970};
        DateOverlayState state;
        state.year = start.year;
        state.month = start.month;
        // The cursor takes the date part only; the time is held in `hour` and `minute`.
        state.cursor = DateValue{start.year, start.month, start.day};
        state.hour = start.hour;
        state.minute = start.minute;
        state.with_time = date->with_time;
        state.first_weekday = date->first_weekday;
        state.min = date->min;
        state.max = date->max;
        system.overlay = OverlayState{std::string(address), date->value_path, state};
    } else if (const auto* colour = widget.as<LayoutWidget::ColorField>()) {
        // Missing or unparsable text falls back to a fixed colour, so the picker opens for an
        // unset field too.
        const std::uint32_t packed =
            parse_color_hex(text_at(model, colour->value_path), colour->alpha).value_or(0xFF000000u);
        const Hsva hsva = rgb_to_hsv(packed);
        // Without alpha support the overlay's alpha is fixed at 1, whatever the parsed colour
        // held.
        system.overlay = OverlayState{std::string(address), colour->value_path,
                                      ColorOverlayState{.hue = hsva.hue,
                                                        .saturation = hsva.saturation,
                                                        .value = hsva.value,
                                                        .alpha = colour->alpha ? hsva.alpha : 1.0f,
                                                        .alpha_enabled = colour->alpha}};
    }
}

}  // namespace

// Windows without an entry in `popup_positions` are left open, so callers can call this after any
// activation.
void close_if_popup(UiSystem& system, std::string_view window) {
    if (system.popup_positions.contains(window)) close_window(system, window);
}

// Replaces `system.text_edit` with an edit built from the node and the model. If the address finds
// no node, or one that is not a numeric field, the current edit is left as it is.
void begin_numeric_edit(UiSystem& system, std::string_view address, std::span<const OpenWindow> windows,
                        const model::UiModel& model) {
    const FoundNode found = find_node(windows, address);
    if (found.node == nullptr || !found.node->widget.as<LayoutWidget::NumericField>()) return;
    system.text_edit = numeric_edit(found.window->name, *found.node, model);
}

// Returns a value only for table and tree rows, leaving the caller to decide what choosing a row
// means; for other widgets the effect has already happened on return.
std::optional<ChosenRow> activate_widget(UiSystem& system, std::span<const OpenWindow> windows, std::string_view window,
                                         const LayoutNode& node, const model::UiModel& model, UiEvents& events) {
    using W = LayoutWidget;
    const LayoutWidget& widget = node.widget;
    const std::string name(window);
    std::optional<ChosenRow> row;
    if (const auto* link = widget.as<W::Link>()) {
        follow_link(system, window, link->target, events);
    } else if (const auto* button = widget.as<W::Button>()) {
        run_button_action(system, window, button->action, events);
    } else if (const auto* radio = widget.as<W::RadioOption>()) {
        events.push_back({UiEvent::TextSet{name, radio->value_path, radio->value}});
    } else if (const auto* toggle = widget.as<W::Toggle>()) {
        // Sends the opposite of the value held in the layout node; the node itself does not change
        // here.
        events.push_back({UiEvent::Toggled{!toggle->value, name, toggle->value_path}});
    } else if (const auto* tab = widget.as<W::Tab>()) {
        events.push_back({UiEvent::TabSelected{name, tab->value_path, tab->tab_id}});
    } else if (const auto* close = widget.as<W::TabClose>()) {
        // Focusable like the tab itself, so the keyboard closes a tab as a click does.
        events.push_back({UiEvent::TabClosed{name, close->value_path, close->tab_id}});
    } else if (const auto* head = widget.as<W::SectionHeader>()) {
        // A header with an item id shares a text path that names the open item: a closed header
        // writes its own id, an open one clears the text. A header without an id has a plain
        // boolean, which is flipped.
        if (head->item_id) {
            events.push_back({UiEvent::TextSet{name, head->path, head->open ? std::string() : *head->item_id}});
        } else {
            events.push_back({UiEvent::Toggled{!head->open, name, head->path}});
        }
    } else if (const auto* table_row = widget.as<W::TableRow>()) {
        row = ChosenRow{table_row->selected_path, table_row->index};
    } else if (const auto* tree_row = widget.as<W::TreeRow>()) {
        row = ChosenRow{tree_row->selected_path, tree_row->index};
    } else {
        const std::string address = node_address(window, node.key);
        if (const auto* column = widget.as<W::TableHeaderCell>(); column && column->sortable) {
            toggle_column_sort(system, address, window, column->items_path, column->column_id, events);
        } else if (widget.as<W::SelectField>() || widget.as<W::DateField>() || widget.as<W::ColorField>()) {
            open_field_overlay(system, windows, address, model);
        }
        // Returns before `close_if_popup`, so a popup stays open while one of its fields shows an
        // overlay or one of its columns is sorted.
        return std::nullopt;
    }
    close_if_popup(system, window);
    return row;
}

// Returns whether the command was consumed, which is true for every `Activate`, even on a widget
// that does nothing. Other commands return before the index is checked. For `Activate` the index
// must be in range: with 3 focusables, 0 to 2 are valid and 3 panics, and an empty list panics for
// any index.
bool activate_node(UiSystem& system, std::string_view window, std::span<const OpenWindow> windows,
                   Focusables focusables, std::size_t index, NavCommand command, const model::UiModel& model,
                   UiEvents& events) {
    if (command != NavCommand::Activate) return false;
    if (index >= focusables.size()) quillon::panic("activated node {} of {} focusable nodes", index, focusables.size());
    const LayoutNode& node = *focusables[index];
    // Numeric fields must be caught here, because `activate_widget` has no branch for them and
    // would do nothing.
    if (node.widget.as<LayoutWidget::NumericField>()) {
        begin_numeric_edit(system, node_address(window, node.key), windows, model);
    } else if (const std::optional<ChosenRow> row = activate_widget(system, windows, window, node, model, events)) {
        events.push_back({UiEvent::IndexSelected{static_cast<double>(row->index), std::string(window),
                                                 std::string(row->selected_path)}});
    }
    return true;
}

}  // namespace quillon_ui::system::input
