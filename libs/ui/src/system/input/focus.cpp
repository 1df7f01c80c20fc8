/*
 * Runs one frame of keyboard focus. `navigate_focus` lets the pointer move the focus, picks the
 * scope window, swaps remembered focus when that scope changes and drops a focus whose node is
 * gone. It then serves the pending request and runs the commands, in that order, so commands start
 * from the focus the request set. The steps share state in `UiSystem`: `focused_node`,
 * `focus_scope`, `focus_memory`, `focus_request` and `text_edit`. Model changes leave as events;
 * scrolling leaves as entries in `scroll_requests`.
 */
#include "system/input/focus.hpp"

#include "quillon_ui/system/windows.hpp"
#include "system/input/activation.hpp"
#include "system/input/navigation.hpp"
#include "system/input/text_entry.hpp"
#include "system/input/values.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quillon_ui::system::input {

using layout::LayoutNode;
using layout::LayoutWidget;

void request_scroll_into_view(UiSystem& system, std::string_view window, std::string_view container,
                              std::string_view target) {
    system.scroll_requests.insert_or_assign(node_address(window, container), std::string(target));
}

namespace {

// The message text is its own identity, so a failure repeated on later frames is recorded once.
void diagnose(UiSystem& system, std::string message) {
    if (!system.ui_diagnostics.contains(message)) system.ui_diagnostics.insert(std::move(message));
}

bool is_toast(std::span<const OpenWindow> windows, std::string_view name) {
    return std::any_of(windows.begin(), windows.end(), [&](const OpenWindow& w) { return w.toast && w.name == name; });
}

/// One frame's navigation scope: its window and focusable nodes.
struct Scope {
    // Null until `navigate_focus` finds a window with focusable nodes. `index_of` and `focus`
    // dereference it, so they may run only after that.
    const OpenWindow* window = nullptr;
    /// A per-thread buffer reused by every frame, so that a frame allocates nothing.
    std::vector<const LayoutNode*>& focusables;

    // Empty for an address without a slash, for another window, and for a node that is not
    // focusable or not laid out this frame. Callers then check whether the address names a virtual
    // row before giving it up.
    std::optional<std::size_t> index_of(std::string_view address) const {
        const std::optional<AddressParts> parts = split_address(address);
        if (!parts || parts->window != window->name) return std::nullopt;
        for (std::size_t i = 0; i < focusables.size(); ++i) {
            if (focusables[i]->key == parts->key) return i;
        }
        return std::nullopt;
    }
    bool has_key(std::string_view key) const {
        return std::any_of(focusables.begin(), focusables.end(), [&](const LayoutNode* n) { return n->key == key; });
    }
    // Sets only the focus: no event is sent and no scrolling is asked for. `i` must be a valid
    // index.
    void focus(UiSystem& system, std::size_t i) const {
        system.focused_node = node_address(window->name, focusables[i]->key);
    }
};

const LayoutNode* find_key(const OpenWindow& window, std::string_view key) {
    for (const LayoutNode& node : window.layout.nodes) {
        if (node.key == key) return &node;
    }
    return nullptr;
}

/// The virtual rows of `container` in `window`, when it is a scroll container with them.
const VirtualRows* virtual_rows_of(const OpenWindow& window, std::string_view container) {
    // Null when the container is missing, is not a scroll container or has no virtual rows.
    const LayoutNode* node = find_key(window, container);
    const auto* scroll = node ? node->widget.as<LayoutWidget::Scroll>() : nullptr;
    return scroll && scroll->virtual_rows ? &*scroll->virtual_rows : nullptr;
}

// Focuses a row that may not be laid out yet. Row 12 of container `list` gets the key `list.12`,
// used both as the scroll target and as the focus; until the row is laid out, `run_command`
// recognises the key through `parse_virtual_row_key`.
void focus_virtual_row(UiSystem& system, std::string_view window, std::string_view container, std::uint64_t index) {
    const std::string target = fmt::format("{}.{}", container, index);
    request_scroll_into_view(system, window, container, target);
    system.focused_node = node_address(window, target);
}

// Empty for a missing value as well as for one that is not a number.
std::optional<double> number_at(const model::UiModel& model, std::string_view path) {
    const model::UiValue* value = model::model_get(model, path);
    const auto* number = value ? value->as<model::UiValue::Number>() : nullptr;
    return number ? std::optional(number->value) : std::nullopt;
}

bool is_up(NavCommand c) { return c == NavCommand::Up || c == NavCommand::Previous; }
bool is_down(NavCommand c) { return c == NavCommand::Down || c == NavCommand::Next; }

// Steps from the fraction in the layout, not from the model. With min 0, max 100 and no step set,
// the step is 100 / 20 = 5, so Right at fraction 0.5 sends 55 and Left sends 45.
void slider_step(const LayoutWidget::Slider& slider, std::string_view window, NavCommand command,
                 const model::UiModel& model, UiEvents& events) {
    // A slider whose max lies below its min has no step to take.
    if (!(slider.min <= slider.max)) return;
    float s = slider.step > 0.0f ? slider.step : (slider.max - slider.min) / 20.0f;
    if (command == NavCommand::Left) s = -s;
    const float v = std::clamp(slider.min + (slider.max - slider.min) * slider.fraction + s, slider.min, slider.max);
    // At either end the clamped value equals the model's, so no event is sent. A missing model
    // value equals nothing, so the event does go out.
    if (!std::isfinite(v) || number_at(model, slider.value_path) == static_cast<double>(v)) return;
    events.push_back({UiEvent::NumberSet{static_cast<double>(v), std::string(window), slider.value_path}});
}

// Moves the handle 8 units along its axis and sends the new position in the form the model holds:
// a length, or a fraction of the space left beside the handle. With parent length 408, thickness 8
// and fraction 0.5, the position is 0.5 * 400 = 200, then 208, and 0.52 is sent.
void splitter_step(const LayoutNode& node, const LayoutWidget::SplitterHandle& handle, std::string_view window,
                   NavCommand command, const model::UiModel& model, UiEvents& events) {
    const bool horizontal = handle.direction == def::Direction::Row;
    const float thickness = horizontal ? node.width : node.height;
    // The floor of 1 keeps the division by `avail` below valid when the handle fills its parent.
    const float avail = std::max(handle.parent_length - thickness, 1.0f);
    const float old = static_cast<float>(number_at(model, handle.value_path).value_or(0.0));
    float pos = handle.fraction ? old * avail : old;
    // When both minimum sizes do not fit, `min_first` wins. This also keeps the upper bound from
    // falling below the lower one, which `std::clamp` requires.
    const float upper = std::max(avail - handle.min_second, handle.min_first);
    const bool forward = command == NavCommand::Down || command == NavCommand::Right;
    pos = std::clamp(pos + (forward ? 8.0f : -8.0f), handle.min_first, upper);
    if (handle.fraction) pos = std::clamp(pos / avail, 0.0f, 1.0f);
    // `old` is in the model's own form, as `pos` is again by now, so a handle already at its limit
    // sends nothing.
    if (pos == old || !std::isfinite(pos)) return;
    events.push_back({UiEvent::NumberSet{static_cast<double>(pos), std::string(window), handle.value_path}});
}

/// Left and Right on a focused tree row: collapse or expand it, or go to its parent or
/// first child. True when it sent `Toggled`.
bool tree_step(UiSystem& system, const Scope& scope, std::size_t i, NavCommand command, UiEvents& events) {
    // The caller must have checked that node `i` is a tree row; the result is dereferenced
    // unchecked.
    const auto& row = *scope.focusables[i]->widget.as<LayoutWidget::TreeRow>();
    // Yields null for other widgets and for rows of another tree, so the scans below step over
    // both.
    const auto tree_row = [&](std::size_t k) {
        const auto* other = scope.focusables[k]->widget.as<LayoutWidget::TreeRow>();
        return other && other->tree == row.tree ? other : nullptr;
    };
    const std::string& window = scope.window->name;
    if (command == NavCommand::Right) {
        if (!row.has_children) return false;
        if (!row.expanded) {
            events.push_back({UiEvent::Toggled{true, window, row.expanded_path}});
            return true;
        }
        // Only the next row of the same tree is looked at. If it is deeper it is the first child;
        // otherwise no child is laid out there and the focus stays.
        for (std::size_t k = i + 1; k < scope.focusables.size(); ++k) {
            if (const auto* next = tree_row(k)) {
                if (next->depth > row.depth) scope.focus(system, k);
                return false;
            }
        }
        return false;
    }
    if (row.has_children && row.expanded) {
        events.push_back({UiEvent::Toggled{false, window, row.expanded_path}});
        return true;
    }
    // The nearest earlier row with a smaller depth is the parent. With depths 0, 1, 2, 2, Left on
    // the last row passes its sibling at depth 2 and stops at depth 1. A top-level row finds none
    // and keeps the focus.
    for (std::size_t k = i; k-- > 0;) {
        if (const auto* parent = tree_row(k); parent && parent->depth < row.depth) {
            scope.focus(system, k);
            return false;
        }
    }
    return false;
}

/// The virtual row container and index of a focused table or tree row.
struct RowPlace {
    // A view that owns nothing, so it must not outlive the text it was taken from.
    std::string_view container{};
    std::uint64_t index = 0;
};

// Empty for rows without a container; those move like ordinary nodes.
std::optional<RowPlace> row_place(const LayoutNode& node) {
    if (const auto* row = node.widget.as<LayoutWidget::TableRow>(); row && row->container) {
        return RowPlace{*row->container, row->index};
    }
    if (const auto* row = node.widget.as<LayoutWidget::TreeRow>(); row && row->container) {
        return RowPlace{*row->container, row->index};
    }
    return std::nullopt;
}

// Moves the focus without changing a widget. Rows at the edge of the laid-out part of a virtual
// list are handled first, because the directional search sees only laid-out nodes and would leave
// the list there.
void general_move(UiSystem& system, const Scope& scope, std::size_t i, NavCommand command) {
    const std::string& window = scope.window->name;
    if (const std::optional<RowPlace> place = row_place(*scope.focusables[i])) {
        if (const VirtualRows* rows = virtual_rows_of(*scope.window, place->container)) {
            const std::uint64_t j = place->index;
            // `first` is the first laid-out row. With `first` 10, Up on row 10 goes to row 9 by
            // key. The `j > 0` test keeps the unsigned index from wrapping.
            if (is_up(command) && j > 0 && j - 1 < rows->first) {
                focus_virtual_row(system, window, place->container, j - 1);
                return;
            }
            // `last` is one past the laid-out rows. With `last` 20 and `count` 100, Down on row 19
            // focuses row 20 by key; Down on row 18 goes on to the ordinary search below, and row
            // 99 has no next row.
            if (is_down(command) && j + 1 < rows->count && j + 1 >= rows->last) {
                focus_virtual_row(system, window, place->container, j + 1);
                return;
            }
        }
    }
    if (command == NavCommand::First) return scope.focus(system, 0);
    if (command == NavCommand::Last) return scope.focus(system, scope.focusables.size() - 1);
    // With no node in that direction the focus stays where it is.
    if (const std::optional<std::size_t> k = find_in_direction(scope.focusables, i, command)) scope.focus(system, *k);
}

// Runs one command on the focused node. The focus is looked up afresh on each call, since an
// earlier command of the same frame may have moved it.
void run_command(UiSystem& system, std::span<const OpenWindow> windows, const Scope& scope, NavCommand command,
                 bool shift, const model::UiModel& model, UiEvents& events) {
    const std::string& window = scope.window->name;
    const std::optional<std::size_t> found = system.focused_node ? scope.index_of(*system.focused_node) : std::nullopt;
    if (!found) {
        // A virtual row not laid out yet moves along its container's rows.
        if (system.focused_node) {
            const std::optional<AddressParts> parts = split_address(*system.focused_node);
            if (parts && parts->window == window) {
                if (const auto row = parse_virtual_row_key(scope.window->layout.nodes, parts->key)) {
                    const VirtualRows* rows = virtual_rows_of(*scope.window, row->container);
                    // `parts->key` is a view into `system.focused_node`, which `focus_virtual_row`
                    // replaces; an owned copy does not depend on it.
                    const std::string container(row->container);
                    if (is_up(command) && row->index > 0) {
                        focus_virtual_row(system, window, container, row->index - 1);
                    } else if (is_down(command) && rows && row->index + 1 < rows->count) {
                        focus_virtual_row(system, window, container, row->index + 1);
                    }
                    // Any command ends here while the row is not laid out, so Activate or a
                    // sideways key has no effect on it.
                    return;
                }
            }
        }
        const bool first = command == NavCommand::Down || command == NavCommand::Right ||
                           command == NavCommand::Activate || command == NavCommand::First;
        // The command is spent on entering the window: Activate with nothing focused puts the
        // focus on the first node without activating it. The list is not empty, since a scope is
        // chosen only when it has nodes.
        scope.focus(system, first ? 0 : scope.focusables.size() - 1);
        return;
    }
    const std::size_t i = *found;
    // Must come before the widget branches: it uses up Activate for whatever node has the focus,
    // so the code below deals only with movement.
    if (activate_node(system, window, windows, scope.focusables, i, command, model, events)) return;
    const LayoutNode& node = *scope.focusables[i];
    const bool sideways = command == NavCommand::Left || command == NavCommand::Right;
    const bool vertical = command == NavCommand::Up || command == NavCommand::Down;
    using W = LayoutWidget;
    // Each widget branch claims only the directions it uses; the rest reach `general_move`, so Up
    // and Down still leave a slider.
    if (const auto* slider = node.widget.as<W::Slider>(); slider && sideways) {
        slider_step(*slider, window, command, model, events);
    } else if (const auto* field = node.widget.as<W::NumericField>(); field && sideways) {
        // Shift makes the step ten times larger: Left with Shift gives a delta of -10.
        const double delta = (command == NavCommand::Left ? -1.0 : 1.0) * (shift ? 10.0 : 1.0);
        const std::string address = node_address(window, node.key);
        step_number({address, window, field->value_path},
                    {field->min, field->max, field->step, std::min(field->decimals, MAX_FIXED_DIGITS)}, model, delta,
                    system.ui_diagnostics, events);
    } else if (const auto* handle = node.widget.as<W::SplitterHandle>();
               handle && (handle->direction == def::Direction::Row ? sideways : vertical)) {
        // A handle between parts laid out in a row answers to Left and Right, any other to Up and
        // Down. Keys across its axis move the focus.
        splitter_step(node, *handle, window, command, model, events);
    } else if (const auto* tab = node.widget.as<W::Tab>();
               tab && ((tab->horizontal ? sideways : vertical) || command == NavCommand::First ||
                       command == NavCommand::Last)) {
        // Without a target the command is still used up, so these keys do not carry the focus out
        // of the tab bar.
        if (const std::optional<std::size_t> target = tab_bar_target(scope.focusables, i, command)) {
            const auto& chosen = *scope.focusables[*target]->widget.as<W::Tab>();
            events.push_back({UiEvent::TabSelected{window, tab->value_path, chosen.tab_id}});
            scope.focus(system, *target);
        }
    } else if (node.widget.as<W::TreeRow>() && sideways) {
        // `tree_step` returns true only when it toggled a row, so moving to a parent or child
        // leaves a popup open.
        if (tree_step(system, scope, i, command, events)) close_if_popup(system, window);
    } else {
        general_move(system, scope, i, command);
    }
}

/// Serves `system.focus_request`; it stays pending only where stated.
void serve_focus_request(UiSystem& system, std::span<const OpenWindow> windows, const Scope& scope,
                         const model::UiModel& model, UiEvents& events) {
    // A copy is needed: `parts` holds views into it, and both are still read after `drop` has
    // cleared the stored request.
    const std::string request = *system.focus_request;
    const auto drop = [&] { system.focus_request.reset(); };
    // A soft request gives way to any focus or edit already present.
    if (system.focus_request_soft && (system.focused_node || system.text_edit)) return drop();
    const std::optional<AddressParts> parts = split_address(request);
    if (!parts) return drop();
    // The window is not open yet, so the request waits for it.
    if (!is_window_open(system.open_windows, parts->window)) return;
    if (parts->window != scope.window->name) {
        const auto among =
            std::find_if(windows.begin(), windows.end(), [&](const OpenWindow& w) { return w.name == parts->window; });
        // The target window counts as covered when it takes no part in this frame's input, or when
        // it has focusable nodes but another window is the scope. A participating window without
        // focusable nodes is not covered, and the request stays pending.
        const bool covered =
            among == windows.end() || std::any_of(among->layout.nodes.begin(), among->layout.nodes.end(),
                                                  [](const LayoutNode& n) { return focusable(n); });
        if (covered) {
            diagnose(system, fmt::format("focus request '{}': window '{}' is covered", request, parts->window));
            drop();
        }
        return;
    }
    const LayoutNode* node = find_key(*scope.window, parts->key);
    if (node == nullptr) {
        // A virtual row that is not laid out can only be scrolled to for now. The request stays
        // pending and finishes on a later frame, once the row is found among the nodes.
        if (const auto row = parse_virtual_row_key(scope.window->layout.nodes, parts->key)) {
            system.scroll_requests.insert_or_assign(node_address(parts->window, row->container),
                                                    std::string(parts->key));
            return;
        }
        // A soft request keeps waiting for its node without a diagnostic; a firm one is reported
        // and dropped.
        if (system.focus_request_soft) return;
        diagnose(system, fmt::format("focus request '{}': node '{}' {}", request, parts->key, "does not exist"));
        return drop();
    }
    const auto* input = node->widget.as<LayoutWidget::TextInput>();
    // An enabled text input is accepted even when `focusable` refuses it, for example while it is
    // scrolled out of its clip; `keep_in_view` below then asks for it to be brought into sight.
    if (!focusable(*node) && !(input && input->enabled)) {
        diagnose(system, fmt::format("focus request '{}': node '{}' {}", request, parts->key, "is hidden or disabled"));
        return drop();
    }
    drop();
    keep_in_view(system, *scope.window, node->key);
    if (input) return focus_for_typing(system, scope.window->name, *node, model, events);
    // A numeric edit in another field is committed before the focus leaves it. A request for the
    // field already being edited skips this.
    if (system.text_edit && system.text_edit->mode != TEXT_MODE && system.text_edit->key != request) {
        commit_numeric_edit(system, model, events);
    }
    system.focused_node = request;
    if (node->widget.as<LayoutWidget::NumericField>()) {
        begin_numeric_edit(system, request, windows, model);
    } else {
        system.text_edit.reset();
    }
}

}  // namespace

namespace {

/// A popup or a modal window: a layer the keyboard enters when it opens.
bool opens_with_focus(const UiSystem& system, std::string_view window) {
    // The popup position is tested first, so a popup counts even without an entry in
    // `window_defs`.
    if (system.popup_positions.contains(window)) return true;
    const auto entry = system.window_defs.find(window);
    return entry != system.window_defs.end() && entry->second.def.modal;
}

}  // namespace

void navigate_focus(UiSystem& system, std::span<const OpenWindow> windows, const UiKeyboardInput& input,
                    const std::optional<std::string>& hovered, const model::UiModel& model, UiEvents& events) {
    // Pointer focus: a newly hovered node takes the focus; leaving the node it gave the
    // focus to clears it.
    if (hovered && hovered != system.hovered_node) {
        // Only a change of the hovered node takes the focus. A pointer resting on one node
        // therefore does not undo what the keys do.
        system.focused_node = hovered;
    } else if (!hovered && system.hovered_node && system.focused_node == system.hovered_node) {
        // If the keys have since moved the focus elsewhere, it no longer equals the hovered node
        // and is kept.
        system.focused_node.reset();
    }
    thread_local std::vector<const LayoutNode*> focusable_buffer;
    // The buffer still holds pointers to nodes of an earlier frame, so it must be emptied before
    // use.
    focusable_buffer.clear();
    Scope scope{nullptr, focusable_buffer};
    // Goes from the top window down. A window without focusable nodes adds nothing to the buffer,
    // so in the end it holds nodes of the chosen window only.
    for (std::size_t w = windows.size(); w-- > 0 && scope.window == nullptr;) {
        if (windows[w].toast) continue;
        for (const LayoutNode& node : windows[w].layout.nodes) {
            if (focusable(node)) scope.focusables.push_back(&node);
        }
        if (!scope.focusables.empty()) scope.window = &windows[w];
    }
    if (scope.window == nullptr) {
        system.focused_node.reset();
        // With the scope cleared, the next window to offer focusable nodes counts as newly entered
        // and gets its remembered focus back.
        system.focus_scope.reset();
        return;
    }
    const std::string& name = scope.window->name;
    const std::span<const LayoutNode> nodes = scope.window->layout.nodes;
    if (system.focus_scope != name) {
        // The keyboard held the focus (not the pointer resting on a node).
        bool keys_held_focus = false;
        if (std::optional<std::string> left = std::exchange(system.focused_node, std::nullopt)) {
            keys_held_focus = left != hovered && left != system.hovered_node;
            // The address itself says which window the memory belongs to. If the pointer has just
            // focused a node of the window being entered, it is stored under that window and
            // restored by the lookup below, so the pointer's choice survives the scope change.
            if (const auto parts = split_address(*left); parts && !is_toast(windows, parts->window)) {
                system.focus_memory.insert_or_assign(std::string(parts->window), std::string(parts->key));
            }
        }
        if (const auto memory = system.focus_memory.find(name); memory != system.focus_memory.end()) {
            // A remembered node that is gone or disabled is passed over, but a virtual row needs
            // only a key that fits one of the window's containers.
            if (scope.has_key(memory->second) || parse_virtual_row_key(nodes, memory->second)) {
                system.focused_node = node_address(name, memory->second);
            }
        }
        // A popup or dialog opened from the keyboard takes the focus on its first control,
        // so that its keys (and Escape) reach it at once.
        if (!system.focused_node && keys_held_focus && opens_with_focus(system, name)) scope.focus(system, 0);
        system.focus_scope = name;
    }
    // The field being typed into keeps the focus it was given, though keys never reach it.
    const bool typing_there = system.text_edit && system.focused_node == system.text_edit->key;
    if (system.focused_node && !typing_there && !scope.index_of(*system.focused_node)) {
        const auto parts = split_address(*system.focused_node);
        // A virtual row scrolled out of the layout keeps the focus; any other address not found in
        // this scope loses it.
        if (!parts || parts->window != name || !parse_virtual_row_key(nodes, parts->key)) system.focused_node.reset();
    }
    if (system.focus_request) serve_focus_request(system, windows, scope, model, events);
    // Tested after the request is served, since serving it may have started an edit, and the keys
    // then belong to the field.
    if (system.text_edit || input.commands.empty()) return;
    for (const NavCommand command : input.commands)
        run_command(system, windows, scope, command, input.shift, model, events);
    // Reached only on frames with commands, so focus given by the pointer never scrolls. A virtual
    // row not laid out is not found here and keeps the scroll request made by `focus_virtual_row`.
    if (system.focused_node) {
        if (const std::optional<std::size_t> i = scope.index_of(*system.focused_node)) {
            keep_in_view(system, *scope.window, scope.focusables[*i]->key);
        }
    }
}

void keep_in_view(UiSystem& system, const OpenWindow& window, std::string_view key) {
    const std::vector<LayoutNode>& nodes = window.layout.nodes;
    const auto found =
        std::find_if(nodes.begin(), nodes.end(), [&](const LayoutNode& node) { return node.key == key; });
    if (found == nodes.end()) return;
    if (const std::optional<RowPlace> place = row_place(*found)) {
        request_scroll_into_view(system, window.name, place->container, key);
        return;
    }
    // A scroll container precedes its content in the node list, and `end` is one past that
    // content. The last container that spans `at` is therefore the innermost. With containers at 2
    // (end 40) and 5 (end 12), node 8 gives 5 and node 20 gives 2.
    const auto at = static_cast<std::size_t>(found - nodes.begin());
    const LayoutNode* innermost = nullptr;
    for (std::size_t i = 0; i < at; ++i) {
        const auto* scroll = nodes[i].widget.as<LayoutWidget::Scroll>();
        // Containers with virtual rows are passed over, so a node inside one is scrolled by the
        // nearest ordinary container around it.
        if (scroll != nullptr && !scroll->virtual_rows && at < scroll->end) innermost = &nodes[i];
    }
    if (innermost != nullptr) request_scroll_into_view(system, window.name, innermost->key, key);
}

}  // namespace quillon_ui::system::input
