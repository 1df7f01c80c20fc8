/*
 * Carries out queued UI requests as if the user had made them, through focus changes, window
 * changes and events. Two entry points each take the whole queue from `system.ui_requests`: one
 * applies it to the nodes of windows, the other to an open overlay. For windows, a target address
 * is split into window name and node key, and the window is raised and focus moved before any
 * value changes. A target that matches nothing is dropped without an event.
 */
#include "system/input/requests.hpp"

#include "quillon_ui/system/popups.hpp"
#include "quillon_ui/system/windows.hpp"
#include "system/input/activation.hpp"
#include "system/input/focus.hpp"
#include "system/input/text_entry.hpp"
#include "system/input/values.hpp"
#include "system/picker_values.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace quillon_ui::system::input {

using layout::LayoutNode;
using layout::LayoutWidget;

namespace {

/// The window of `target` (the longest "{name}/" prefix) among `windows`, or null.
const OpenWindow* target_window(std::span<const OpenWindow> windows, std::string_view target) {
    const OpenWindow* best = nullptr;
    for (const OpenWindow& window : windows) {
        if (window.toast) continue;
        const std::string_view name = window.name;
        // The length test keeps the '/' lookup in range. With windows `a` and `a/b`, the target
        // `a/b/ok` matches both, and the longer name leaves the key `ok`.
        if (target.size() <= name.size() || !target.starts_with(name) || target[name.size()] != '/') continue;
        if (best == nullptr || name.size() > best->name.size()) best = &window;
    }
    return best;
}

// Closes the top window and, if it held the focus scope, hands the scope to the last window still
// open, with the node remembered for it. If another window held the scope, the focus stays as it
// is.
void dismiss(UiSystem& system, const model::UiModel& model) {
    const std::optional<std::string> closed = dismiss_top_window(system, model);
    if (!closed || system.focus_scope != closed) return;
    if (system.open_windows.empty()) {
        system.focus_scope.reset();
        system.focused_node.reset();
        return;
    }
    const std::string& top = system.open_windows.back();
    system.focus_scope = top;
    const auto remembered = system.focus_memory.find(top);
    // A window without a remembered node gets the scope but no focused node.
    if (remembered == system.focus_memory.end()) {
        system.focused_node.reset();
    } else {
        system.focused_node = node_address(top, remembered->second);
    }
}

// Moves the slider by `count` steps or to `value`. One of the two must be set, as `value` is read
// unchecked when `count` is empty.
void change_slider(const std::string& window, const LayoutWidget::Slider& slider, std::optional<std::int32_t> count,
                   std::optional<double> value, const model::UiModel& model, UiEvents& events) {
    const double min = slider.min;
    const double max = slider.max;
    // A slider whose range is reversed or not finite has no value to move to.
    if (!(min <= max) || !std::isfinite(min) || !std::isfinite(max)) return;
    double v = 0.0;
    if (count) {
        const double range = max - min;
        const double current = min + std::clamp(static_cast<double>(slider.fraction), 0.0, 1.0) * range;
        // Without a step of its own the slider moves by a twentieth of its range: from 0 to 10 at
        // fraction 0.25, a count of 2 goes from 2.5 to 3.5.
        const double step = slider.step > 0.0f ? static_cast<double>(slider.step) : range / 20.0;
        v = std::clamp(current + *count * step, min, max);
    } else {
        if (!std::isfinite(*value)) return;
        v = std::clamp(*value, min, max);
    }
    // Sends no event when the model already holds the value. A path with no number in the model
    // compares unequal, so the event goes out.
    if (model_number(model, slider.value_path) == v) return;
    events.push_back({UiEvent::NumberSet{v, window, slider.value_path}});
}

// A count goes through the same stepping as the wheel. A value is first checked against the range
// and snapped, to find out whether it would change anything. As with the slider, `count` or
// `value` must be set.
void change_numeric(UiSystem& system, const std::string& address, const std::string& window,
                    const LayoutWidget::NumericField& field, std::optional<std::int32_t> count,
                    std::optional<double> value, const model::UiModel& model, UiEvents& events) {
    const NumericParams params{field.min, field.max, field.step, std::min(field.decimals, MAX_FIXED_DIGITS)};
    const NumericTarget target{address, window, field.value_path};
    if (count) {
        step_number(target, params, model, *count, system.ui_diagnostics, events);
        return;
    }
    if (!check_numeric_range(params, address, system.ui_diagnostics)) return;
    const std::optional<double> snapped = snap_number(params, *value);
    // `snapped` serves only this comparison; the call below gets the requested value. A field with
    // no number in the model counts as standing at its minimum.
    if (!snapped || *snapped == model_number(model, field.value_path).value_or(field.min)) return;
    set_number(target, params, model, *value, system.ui_diagnostics, events);
}

/// `node` with the clip of its scroll area ignored: a node scrolled out of view that a
/// request reaches (it is scrolled into view as it is focused).
LayoutNode in_view(const LayoutNode& node) {
    LayoutNode shown = node;
    shown.clip.reset();
    return shown;
}

/// Node `at` of `nodes` lies outside the view of a scroll area around it.
bool scrolled_out_of_view(std::span<const LayoutNode> nodes, std::size_t at) {
    const LayoutNode& node = nodes[at];
    // A node without a clip, or one that still overlaps it, counts as in view.
    if (!node.clip || overlaps(node.rect(), *node.clip)) return false;
    for (std::size_t i = 0; i < at; ++i) {
        const auto* scroll = nodes[i].widget.as<LayoutWidget::Scroll>();
        // A scroll container covers the nodes after it up to, but not including, `end`: one at 2
        // with `end` 6 holds nodes 3 to 5. A clipped node outside such a span is judged with its
        // clip.
        if (scroll != nullptr && at < scroll->end) return true;
    }
    return false;
}

// A single pass over the window's nodes builds the focusable list in node order and looks up the
// target in it, either as a text input to type into or as a position in that list. The request's
// kind is considered only after that.
void apply_to_node(UiSystem& system, std::span<const OpenWindow> windows, const std::string& target,
                   const UiRequest& request, const model::UiModel& model, UiEvents& events) {
    const OpenWindow* window = target_window(windows, target);
    if (window == nullptr) return;
    const std::string_view key = std::string_view(target).substr(window->name.size() + 1);
    std::vector<const LayoutNode*> focusables;
    std::optional<std::size_t> index;
    const LayoutNode* typing = nullptr;
    const std::span<const LayoutNode> nodes(window->layout.nodes);
    for (std::size_t at = 0; at < nodes.size(); ++at) {
        const LayoutNode& node = nodes[at];
        const bool named = node.key == key;
        // Tested only for the named node, so other nodes scrolled out of view are still judged
        // with their clip.
        const bool out_of_view = named && scrolled_out_of_view(nodes, at);
        if (!index && !typing && named &&
            (out_of_view ? takes_typing_focus(in_view(node)) : takes_typing_focus(node))) {
            typing = &node;
        }
        if (!(out_of_view ? focusable(in_view(node)) : focusable(node))) continue;
        // Taken before the node is appended, so it is a position in `focusables`, not in the
        // window's nodes, as the activation below expects.
        if (!index && node.key == key) index = focusables.size();
        focusables.push_back(&node);
    }
    const std::string name = window->name;
    // Focusing or activating a text input starts typing into it, as a press on it does.
    const bool focus_or_activate = std::holds_alternative<UiRequest::Focus>(request.data) ||
                                   std::holds_alternative<UiRequest::Activate>(request.data);
    // Comes before the check of `index`, so a text input can be reached this way even if it is not
    // in the focusable list. Step and Set do not start typing and carry on below.
    if (typing != nullptr && focus_or_activate) {
        raise_window(system, name);
        system.focus_scope = name;
        focus_for_typing(system, name, *typing, model, events);
        keep_in_view(system, *window, typing->key);
        return;
    }
    // Returns before anything changes: a target that cannot take focus does not raise its window.
    if (!index) return;
    raise_window(system, name);
    // Step and Set move the focus to their target as well, not just Focus and Activate.
    system.focused_node = target;
    system.focus_scope = name;
    keep_in_view(system, *window, key);
    const LayoutNode& node = *focusables[*index];
    std::optional<std::int32_t> count;
    std::optional<double> value;
    if (std::holds_alternative<UiRequest::Activate>(request.data)) {
        activate_node(system, name, windows, focusables, *index, NavCommand::Activate, model, events);
        return;
    }
    if (const auto* step = std::get_if<UiRequest::Step>(&request.data)) {
        count = step->count;
    } else if (const auto* set = std::get_if<UiRequest::Set>(&request.data)) {
        value = set->value;
    } else {
        // A Focus request is complete at this point.
        return;
    }
    if (const auto* field = node.widget.as<LayoutWidget::NumericField>()) {
        change_numeric(system, target, name, *field, count, value, model, events);
    } else if (const auto* slider = node.widget.as<LayoutWidget::Slider>()) {
        change_slider(name, *slider, count, value, model, events);
    }
}

/// The option of the select list on `field` that `target` names: "{field}.listbox.{i}", as
/// the semantic tree names the list's options, or "{field}.{i}".
std::optional<std::uint64_t> option_index(std::string_view field, std::uint64_t count, std::string_view target) {
    constexpr std::string_view LIST = ".listbox";
    if (target.starts_with(field) && target.substr(field.size()).starts_with(LIST)) {
        // The prefix passed on includes `.listbox`, so for field `f` the target `f.listbox.3` is
        // read as row 3 of `f.listbox`.
        return parse_indexed_key(target.substr(0, field.size() + LIST.size()), count, target);
    }
    return parse_indexed_key(field, count, target);
}

// Whether a request kind has a `target` is settled at compile time for each alternative. The
// pointer refers into `request` and is valid only as long as it is.
const std::string* request_target(const UiRequest& request) {
    return std::visit(
        [](const auto& r) -> const std::string* {
            if constexpr (requires { r.target; }) {
                return &r.target;
            } else {
                return nullptr;
            }
        },
        request.data);
}

}  // namespace

void apply_ui_requests(UiSystem& system, std::span<const OpenWindow> windows, const model::UiModel& model,
                       UiEvents& events) {
    // Emptying the queue first means that requests added while these run wait for the next call
    // and do not disturb the loop.
    const std::vector<UiRequest> requests = std::exchange(system.ui_requests, {});
    for (const UiRequest& request : requests) {
        if (const std::string* target = request_target(request)) {
            apply_to_node(system, windows, *target, request, model, events);
        } else {
            dismiss(system, model);
        }
    }
}

void apply_overlay_requests(UiSystem& system, const OverlayRecord& overlay, UiEvents& events) {
    const std::vector<UiRequest> requests = std::exchange(system.ui_requests, {});
    for (const UiRequest& request : requests) {
        // An earlier request in the batch may have closed the overlay; the rest of the batch is
        // then dropped.
        if (!system.overlay) return;
        if (std::holds_alternative<UiRequest::Dismiss>(request.data)) {
            system.overlay.reset();
            continue;
        }
        auto* select = std::get_if<SelectOverlayState>(&system.overlay->state);
        const auto* list = std::get_if<SelectOverlay>(&overlay.content);
        const std::string* target = request_target(request);
        // Overlays other than a select list respond to Dismiss alone.
        if (select == nullptr || list == nullptr || target == nullptr) continue;
        const std::uint64_t count = list->rows.size();
        const std::optional<std::uint64_t> index = option_index(system.overlay->key, count, *target);
        if (!index) continue;
        if (std::holds_alternative<UiRequest::Focus>(request.data)) {
            select->highlighted = *index;
        } else if (std::holds_alternative<UiRequest::Activate>(request.data)) {
            // The path is moved out before the reset destroys it. The rows come from the separate
            // `overlay` record and can still be read afterwards.
            std::string path = std::move(system.overlay->path);
            system.overlay.reset();
            events.push_back({UiEvent::TextSet{overlay.window, std::move(path), list->rows[*index].value}});
        } else if (const auto* step = std::get_if<UiRequest::Step>(&request.data)) {
            // Steps from the highlighted row, not from the option named, which only has to exist.
            // With 4 rows, row 2 and a count of 5 end at row 3. The sum is signed so that a
            // negative count can go below zero before the clamp.
            const auto moved = static_cast<std::int64_t>(select->highlighted) + step->count;
            select->highlighted =
                static_cast<std::uint64_t>(std::clamp<std::int64_t>(moved, 0, static_cast<std::int64_t>(count) - 1));
        }
    }
}

}  // namespace quillon_ui::system::input
