/*
 * Turns one frame of pointer, touch and keyboard input into changes to the `UiSystem` and a list
 * of events. An open overlay takes the frame and ends it early. Otherwise the target under the
 * pointer is found once, presses and releases are replayed in order, and then drags, sticks,
 * wheel, tooltip, text editing, focus navigation and queued requests run in turn. A press stores
 * its node and the capture flag in `system`, where a release reads them, perhaps frames later.
 * Hover and button state are written near the end, for the next frame to compare with.
 */
#include "quillon_ui/system/input/pointer.hpp"

#include "quillon_ui/system/popups.hpp"
#include "quillon_ui/system/windows.hpp"
#include "system/drag.hpp"
#include "system/input/activation.hpp"
#include "system/input/focus.hpp"
#include "system/input/requests.hpp"
#include "system/input/sticks.hpp"
#include "system/input/text_entry.hpp"
#include "system/input/values.hpp"
#include "system/overlay/input.hpp"
#include "system/tooltip.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace quillon_ui::system::input {

using layout::LayoutNode;
using layout::LayoutWidget;
using W = LayoutWidget;

namespace {

/// What lies under the pointer this frame.
struct Target {
    /// The toast hit, an index into `system.toasts`.
    std::optional<std::size_t> toast{};
    // Stays empty when a toast is hit, so the window beneath it gets no hover, press or wheel. Its
    // window index counts in the full window list, not in the active part.
    PointerHit hit{};
    // The address of the node hit, set exactly when `hit` has both a window and a node.
    std::optional<std::string> hovered{};
};

// Toasts are tested before windows and from the last to the first, so of two overlapping toasts
// the later one is hit. A toast without a `last_rect` cannot be hit.
Target find_target(const UiSystem& system, std::span<const OpenWindow> windows, std::size_t first,
                   const UiPointer& pointer) {
    Target target;
    if (!pointer.present) return target;
    for (std::size_t t = system.toasts.size(); t-- > 0;) {
        const std::optional<Rect>& rect = system.toasts[t].last_rect;
        if (rect && rect->contains(pointer.x, pointer.y)) {
            target.toast = t;
            return target;
        }
    }
    target.hit = hit_test(windows, first, system.window_defs, pointer.x, pointer.y);
    if (target.hit.window && target.hit.node) {
        const OpenWindow& window = windows[*target.hit.window];
        target.hovered = node_address(window.name, window.layout.nodes[*target.hit.node].key);
    }
    return target;
}

/// Closes every popup taking part in input unless the press is inside one of them.
void close_popups_outside(UiSystem& system, std::span<const OpenWindow> active, const Target& target,
                          std::span<const OpenWindow> windows) {
    if (system.popup_positions.empty()) return;
    // A press inside one popup keeps the others open too.
    if (target.hit.window && system.popup_positions.contains(windows[*target.hit.window].name)) return;
    // The names are copied out first, so that closing starts only after the scan of the windows
    // and popup positions is done.
    std::vector<std::string> popups;
    for (const OpenWindow& window : active) {
        if (!window.toast && system.popup_positions.contains(window.name)) popups.push_back(window.name);
    }
    for (const std::string& name : popups) close_window(system, name);
}

/// Selects row `index` and activates it on the second click within the double-click time.
void row_click(UiSystem& system, const std::string& window, std::string_view path, std::uint64_t index,
               UiEvents& events) {
    const auto at = static_cast<double>(index);
    events.push_back({UiEvent::IndexSelected{at, window, std::string(path)}});
    std::string key = node_address(window, path);
    // `click_clock` was set to zero by the first click and has grown by each frame's time since.
    // Both the node address and the row index must match, so a quick click on another row starts a
    // new pair instead.
    if (system.row_click && system.row_click->first == key && system.row_click->second == at &&
        system.click_clock <= DOUBLE_CLICK_SECONDS) {
        events.push_back({UiEvent::IndexActivated{at, window, std::string(path)}});
        // Forgetting the first click makes a third quick click start afresh: of four quick clicks
        // on a row, the second and fourth activate it.
        system.row_click.reset();
        return;
    }
    system.row_click = std::pair{std::move(key), at};
    system.click_clock = 0.0f;
}

/// The chevron of a tree row under the pointer: expandable, with an expanded path.
const W::TreeChevron* chevron_under(const OpenWindow& window, const LayoutNode& row, const UiPointer& pointer) {
    if (!pointer.present) return nullptr;
    // The chevron is a node of its own, tied to its row by key: row `tree.3` has `tree.3.chevron`.
    const std::string key = row.key + ".chevron";
    for (const LayoutNode& node : window.layout.nodes) {
        if (node.key != key) continue;
        const auto* chevron = node.widget.as<W::TreeChevron>();
        if (chevron && chevron->has_children && !chevron->expanded_path.empty() &&
            node_hit(node, pointer.x, pointer.y)) {
            return chevron;
        }
        // The first node with the key settles the matter. With null the caller treats the click as
        // one on the row itself.
        return nullptr;
    }
    return nullptr;
}

/// A release over the node pressed: what the keyboard's activation does too, with the
/// pointer's own effects on top (a tree row's chevron under the pointer, double clicks on
/// rows).
void click(UiSystem& system, std::span<const OpenWindow> windows, std::string_view address, const UiPointer& pointer,
           const model::UiModel& model, UiEvents& events) {
    const auto [window, node] = find_node(windows, address);
    if (node == nullptr) return;
    const std::string name = window->name;
    if (node->widget.as<W::TreeRow>()) {
        if (const W::TreeChevron* chevron = chevron_under(*window, *node, pointer)) {
            // Sends the opposite of the state laid out this frame and returns, so a click on the
            // chevron does not also select the row.
            events.push_back({UiEvent::Toggled{!chevron->expanded, name, chevron->expanded_path}});
            close_if_popup(system, name);
            return;
        }
    }
    // Double-click tracking applies only when the activation reports a chosen row; for other
    // widgets the click ends with the activation.
    if (const std::optional<ChosenRow> row = activate_widget(system, windows, name, *node, model, events)) {
        row_click(system, name, row->selected_path, row->index, events);
    }
}

/// round(x) half away from zero, saturated to the 64-bit range; NaN gives 0.
std::int64_t saturating_round(double x) {
    if (std::isnan(x)) return 0;
    const double r = std::round(x);
    // The limit lies a little below 2^63, about 9.223e18, so the cast below stays in range. The
    // largest 64-bit integer would itself round up to 2^63 as a double and could not serve as the
    // bound.
    if (r >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

// Two independent uses of the wheel: stepping a numeric field that is the node hit, then scrolling
// a list under the pointer. `target` holds indices into the full window list, so `windows` must be
// that list.
void wheel(UiSystem& system, std::span<const OpenWindow> windows, const Target& target, const UiPointer& pointer,
           bool shift, const model::UiModel& model, UiEvents& events) {
    if (pointer.wheel == 0.0f || std::isnan(pointer.wheel)) return;
    if (target.hit.window && target.hit.node) {
        const OpenWindow& window = windows[*target.hit.window];
        const LayoutNode& node = window.layout.nodes[*target.hit.node];
        if (const auto* field = node.widget.as<W::NumericField>(); field && !field->value_path.empty()) {
            // Movement counts as at least one notch: 0.2 gives 1 and 2.6 gives 3. With shift held,
            // -2.6 becomes a delta of -30.
            const double notches = std::max(std::round(std::abs(static_cast<double>(pointer.wheel))), 1.0);
            const double delta = (pointer.wheel > 0.0f ? 1.0 : -1.0) * notches * (shift ? 10.0 : 1.0);
            const NumericParams params{field->min, field->max, field->step,
                                       std::min(field->decimals, MAX_FIXED_DIGITS)};
            step_number({*target.hovered, window.name, field->value_path}, params, model, delta, system.ui_diagnostics,
                        events);
        }
    }
    if (!pointer.present || !target.hit.window) return;
    const OpenWindow& window = windows[*target.hit.window];
    const std::vector<LayoutNode>& nodes = window.layout.nodes;
    // Goes backwards through the nodes, so of two lists under the pointer the later one scrolls,
    // and the return below leaves the other alone.
    for (std::size_t n = nodes.size(); n-- > 0;) {
        const auto* list = nodes[n].widget.as<W::List>();
        if (list == nullptr || !node_hit(nodes[n], pointer.x, pointer.y)) continue;
        const model::UiValue* value = model::model_get(model, list->items);
        const auto* items = value ? value->as<model::UiValue::List>() : nullptr;
        const auto count = static_cast<std::int64_t>(items ? items->items.size() : 0);
        // The highest first row that still fills the view: 30 items with 8 rows give 22. A list
        // shorter than its view, or with no items in the model, gives 0 and cannot scroll.
        const std::int64_t last = std::max<std::int64_t>(count - static_cast<std::int64_t>(list->rows), 0);
        // Held by reference, so the assignment at the end of the loop body stores the new
        // position.
        std::uint64_t& first = system.list_scroll[node_address(window.name, nodes[n].key)];
        // A positive wheel moves towards the start: from row 5, a wheel of 2 leads to row 3. Less
        // than half a notch rounds to 0, which leaves only the clamping to the current item count.
        const std::int64_t step = saturating_round(pointer.wheel);
        const auto current = static_cast<std::int64_t>(std::min<std::uint64_t>(first, INT64_MAX));
        // current − step without overflow: both are clamped into 0..=last afterwards.
        std::int64_t moved = 0;
        // `current` is not negative, so only a huge negative step can overflow, and such a scroll
        // ends at `last`.
        if (__builtin_sub_overflow(current, step, &moved)) moved = step > 0 ? 0 : last;
        first = static_cast<std::uint64_t>(std::clamp<std::int64_t>(moved, 0, last));
        return;
    }
}

/// A release: a tab dropped where it was dragged, else a click when it ends over the node pressed.
void release_press(UiSystem& system, std::span<const OpenWindow> active, const Target& target, const UiPointer& pointer,
                   const model::UiModel& model, UiEvents& events) {
    bool dropped = false;
    // Taking the origin out clears it, so one press can lead to one drop at most.
    if (const std::optional<PressOrigin> origin = std::exchange(system.press_origin, std::nullopt)) {
        // Travel is the sum of both distances: 3 across and 4 down count as 7. Shorter movement
        // leaves the release a plain click.
        if (pointer.present && std::abs(pointer.x - origin->x) + std::abs(pointer.y - origin->y) > drag::CLICK_TRAVEL) {
            dropped = drag::drop_reordered_tab(system, active, *origin, pointer, events);
        }
    }
    // A drop suppresses the click. So does a release over another node, or a press that stored no
    // node.
    if (!dropped && system.pressed_node && target.hovered && system.pressed_node == target.hovered) {
        click(system, active, *target.hovered, pointer, model, events);
    }
    // Cleared whether or not a click came of it. A second call without a new press therefore does
    // nothing more than the first.
    system.pointer_captured = false;
    system.pressed_node.reset();
}

bool has_key(const UiKeyboardInput& keyboard, EditKey key) {
    return std::find(keyboard.edit_keys.begin(), keyboard.edit_keys.end(), key) != keyboard.edit_keys.end();
}

}  // namespace

UiFrameOutput handle_ui_input(const UiInputState& state) {
    UiSystem& system = state.system;
    const UiPointer& pointer = state.pointer;
    const std::span<const OpenWindow> windows = state.windows;
    const UiKeyboardInput& keyboard = state.keyboard;
    const model::UiModel& model = state.model;
    UiFrameOutput output;
    UiEvents& events = output.events;
    // Advanced before any click is handled, so the double-click test includes this frame's time. A
    // negative `dt` counts as zero.
    system.click_clock += std::max(state.dt, 0.0f);
    const PointerEdges edges = pointer_edges(pointer, system.button_was_down);
    const bool pressed = edges.pressed;
    const bool released = edges.released;

    if (state.overlay != nullptr) {
        overlay::handle_overlay_input(system, *state.overlay, pointer, pressed, released, keyboard, events);
        apply_overlay_requests(system, *state.overlay, events);
        touch_sticks(system, windows, 0, state.touches, false, state.dt, output);
        // Windows get no hover while the overlay is open.
        system.hovered_node.reset();
        // Must be recorded on this early path too, or the next frame would compare the button with
        // an outdated state and could report a press already given to the overlay.
        system.button_was_down = pointer.button;
        output.text_input = system.text_edit.has_value() || overlay::overlay_takes_text(system);
        output.keyboard_focus = true;
        output.escape_closes = true;  // it closes the overlay
        output.pointer_over_ui = true;
        return output;
    }

    // Windows before `first` take no part in input. Indices into `windows` and `active` differ by
    // `first`: with `first` at 3, `windows[4]` is `active[1]`.
    const std::size_t first = input_range_start(windows, system.window_defs, model);
    const std::span<const OpenWindow> active = windows.subspan(first);
    const Target target = find_target(system, windows, first, pointer);
    const bool over_window = target.hit.window.has_value();
    // Read before a release clears the flag, so the frame that ends a captured press still reports
    // the pointer as over the UI.
    const bool captured_before = system.pointer_captured;

    if (pressed) {
        system.window_drag.reset();
        // A window drag starts only where the press hits a window but none of its nodes.
        if (!target.hovered && over_window) drag::start_window_drag(system, windows[*target.hit.window], pointer);
    }
    drag::update_window_drag(system, pointer, pressed);

    const auto press = [&] {
        if (target.toast) system.toasts.erase(system.toasts.begin() + static_cast<std::ptrdiff_t>(*target.toast));
        close_popups_outside(system, active, target, windows);
        if (target.toast) {
            system.pointer_captured = true;
            // The press is captured but leaves no pressed node, so letting go clicks nothing
            // underneath.
            system.pressed_node.reset();
        } else {
            system.pointer_captured = over_window;
            // Kept for the release, which clicks only if the pointer is then over this same
            // address.
            system.pressed_node = target.hovered;
            std::optional<std::array<float, 2>> at;
            if (pointer.present) at = std::array<float, 2>{pointer.x, pointer.y};
            text_focus_at_press(system, windows, PressPoint{target.hit, at}, model, events);
            if (target.hovered) {
                const OpenWindow& window = windows[*target.hit.window];
                drag::press_numeric_button(system, window.name, window.layout.nodes[*target.hit.node], pointer,
                                           keyboard.shift, model, events);
            }
            drag::press_drag_targets(system, active, target.hovered, pointer);
            if (over_window) raise_window(system, windows[*target.hit.window].name);
        }
    };
    // Every press and release of the frame in order: a press and release within one frame
    // are a click, and the release of a button held before comes before its next press.
    if (edges.release_first) release_press(system, active, target, pointer, model, events);
    if (pressed) press();
    // If the release came first and the button is down now, that release was handled above and the
    // new press is still held, so no further release follows.
    if (released && !(edges.release_first && pointer.button)) {
        release_press(system, active, target, pointer, model, events);
        // Up, down, up and down again: the last press is held.
        if (pointer.button && !edges.release_first) press();
    }

    // The continuous effects run after the presses and releases, so they work from the press state
    // this frame ends with.
    drag::drag_value(system, active, pointer, model, events);
    pointer_sticks(system, active, pointer, pressed, released, target.hovered, events);
    touch_sticks(system, windows, first, state.touches, true, state.dt, output);
    drag::repeat_numeric(system, active, pointer.button, state.dt, keyboard.shift, model, events);
    wheel(system, windows, target, pointer, keyboard.shift, model, events);
    time_tooltip(system, windows, target.hit.window, pointer, state.dt);

    // Must be read before the field handles its keys, since that can end the edit. An Escape used
    // to leave a field then does not also close a window.
    const bool was_editing = system.text_edit.has_value();
    edit_focused_field(system, active, keyboard, model, events);
    if (!was_editing && has_key(keyboard, EditKey::Escape) && !dismiss_top_window(system, model)) {
        // Nothing left to close: Escape drops the focus and gives the keys back to the game.
        system.focused_node.reset();
    }

    // The keys of a frame that edited a field were the field's: the Enter that submitted it
    // does not also activate the focused node.
    static const UiKeyboardInput NO_KEYS{};
    navigate_focus(system, active, was_editing ? NO_KEYS : keyboard, target.hovered, model, events);
    // Runs after the user's own input, so queued requests act on the focus and windows as that
    // input left them.
    apply_ui_requests(system, active, model, events);

    // Filled in after the requests, which may have changed the text edit, the focus or the open
    // windows.
    output.text_input = system.text_edit.has_value();
    output.keyboard_focus = system.focused_node.has_value();
    output.escape_closes = top_dismissable_window(system, model).has_value();
    system.numeric_button_hover = drag::numeric_hover(active, target.hovered, pointer);
    // The old hover must be moved away before the next line overwrites it.
    system.previous_hovered_node = std::move(system.hovered_node);
    system.hovered_node = target.hovered;
    system.button_was_down = pointer.button;
    // Includes its own earlier value, because `output` was also handed to the touch sticks.
    output.pointer_over_ui = output.pointer_over_ui || over_window || target.toast.has_value() ||
                             target.hovered.has_value() || captured_before || system.pointer_captured;
    return output;
}

}  // namespace quillon_ui::system::input
