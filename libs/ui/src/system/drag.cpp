/*
 * Follows pointer gestures across frames by keeping their state in UiSystem. A press records a
 * window drag, a drag target, a tab's press origin or a repeat state; later calls look the node up
 * again by its address, because layouts are rebuilt, and turn the pointer's position into geometry
 * or events. Window drags write the window's geometry directly, while slider, splitter, tab and
 * numeric changes leave as events. A released button or a vanished node ends or skips the gesture.
 */
#include "system/drag.hpp"

#include "system/input/values.hpp"

#include <algorithm>
#include <cmath>

namespace quillon_ui::system::drag {

using input::OpenWindow;
using input::UiPointer;
using layout::LayoutNode;
using layout::LayoutWidget;

namespace {

// The comparison is exact, so a pointer at rest sends nothing once the model holds the value. NaN
// equals nothing and would be sent every frame, which is why drag_value drops non-finite values
// first.
void send_unless_held(const model::UiModel& model, std::string_view window, const std::string& path, double value,
                      UiEvents& events) {
    if (input::model_number(model, path) == value) return;
    events.push_back({UiEvent::NumberSet{value, std::string(window), path}});
}

/// The width of each numeric button: min(h, w / 2), h when that is no number.
float numeric_button_width(const LayoutNode& node) {
    // A field 100 wide and 24 high has buttons 24 wide; one 30 wide has buttons of 15 that meet in
    // the middle.
    const float b = std::min(node.height, node.width * 0.5f);
    return std::isnan(b) ? node.height : b;
}

/// The numeric button under the pointer: minus (false) or plus (true).
std::optional<bool> numeric_button_at(const LayoutNode& node, float px) {
    const float b = numeric_button_width(node);
    // Both ranges include their left edge and exclude their right one. With x 0, width 100 and
    // buttons of 24, 10 is minus, 80 is plus and 50 is neither.
    if (px >= node.x && px < node.x + b) return false;
    if (px >= node.x + node.width - b && px < node.x + node.width) return true;
    return std::nullopt;
}

// `delta` counts steps, with the sign as direction; the size of a step comes from the field. The
// decimals are capped at what fixed formatting takes.
void step_field(UiSystem& system, std::string_view address, std::string_view window,
                const LayoutWidget::NumericField& field, double delta, const model::UiModel& model, UiEvents& events) {
    const input::NumericParams params{field.min, field.max, field.step,
                                      std::min(field.decimals, input::MAX_FIXED_DIGITS)};
    input::step_number({address, window, field.value_path}, params, model, delta, system.ui_diagnostics, events);
}

}  // namespace

void start_window_drag(UiSystem& system, const OpenWindow& window, const UiPointer& pointer) {
    // Cleared first, so a press that starts no drag leaves no earlier one behind.
    system.window_drag.reset();
    const auto entry = system.window_defs.find(window.name);
    if (entry == system.window_defs.end() || window.toast) return;
    const def::UiWindowDef& def = entry->second.def;
    const layout::WindowLayout& rect = window.layout;
    // Only the near edges are tested, since the press is already known to lie over the window. For
    // a window of 200 by 100 at (50, 50) the grip begins at (236, 136).
    const bool in_grip =
        pointer.x >= rect.x + rect.width - RESIZE_GRIP && pointer.y >= rect.y + rect.height - RESIZE_GRIP;
    const bool resizing = def.resizable && in_grip;
    if (!resizing && !def.movable) return;
    WindowDrag drag{.window = window.name,
                    .start_x = pointer.x,
                    .start_y = pointer.y,
                    .start_width = rect.width,
                    .start_height = rect.height,
                    .resizing = resizing};
    // The drag continues from the offset of earlier moves; starting at zero would make a moved
    // window jump back.
    if (const auto geometry = system.window_geometry.find(window.name); geometry != system.window_geometry.end()) {
        drag.start_dx = geometry->second.dx;
        drag.start_dy = geometry->second.dy;
    }
    system.window_drag = std::move(drag);
}

void update_window_drag(UiSystem& system, const UiPointer& pointer, bool pressed) {
    if (!system.window_drag) return;
    if (!pointer.button) {
        system.window_drag.reset();
        return;
    }
    // Without a pointer position the drag pauses but is not ended; the press frame is let through.
    if (!pointer.present && !pressed) return;
    const WindowDrag& drag = *system.window_drag;
    // The distance is measured from the press and not added up per frame, so a window held at its
    // minimum size grows again only when the pointer has come back far enough.
    const float dx = pointer.x - drag.start_x;
    const float dy = pointer.y - drag.start_y;
    std::array<float, 2> min{0.0f, 0.0f};
    if (const auto entry = system.window_defs.find(drag.window); entry != system.window_defs.end()) {
        min = entry->second.def.min_size;
    }
    WindowGeometry& geometry = system.window_geometry[drag.window];
    if (drag.resizing) {
        // A start width of 300 moved by -250 with a minimum of 120 gives 120, not 50.
        geometry.size =
            std::array<float, 2>{std::max(drag.start_width + dx, min[0]), std::max(drag.start_height + dy, min[1])};
    } else {
        geometry.dx = drag.start_dx + dx;
        geometry.dy = drag.start_dy + dy;
    }
}

void press_drag_targets(UiSystem& system, std::span<const OpenWindow> windows,
                        const std::optional<std::string>& hovered, const UiPointer& pointer) {
    system.drag_target.reset();
    system.press_origin.reset();
    if (!hovered) return;
    const input::FoundNode found = input::find_node(windows, *hovered);
    if (found.node == nullptr) return;
    const LayoutWidget& widget = found.node->widget;
    // Sliders and handles follow from the press on. A tab only remembers where it was pressed,
    // because only the travel up to the release tells a click from a reorder.
    if (widget.as<LayoutWidget::Slider>() || widget.as<LayoutWidget::SplitterHandle>()) {
        system.drag_target = *hovered;
    } else if (const auto* tab = widget.as<LayoutWidget::Tab>(); tab && tab->order_path && pointer.present) {
        system.press_origin = PressOrigin{*hovered, pointer.x, pointer.y};
    }
}

bool press_numeric_button(UiSystem& system, std::string_view window, const LayoutNode& node, const UiPointer& pointer,
                          bool shift, const model::UiModel& model, UiEvents& events) {
    const auto* field = node.widget.as<LayoutWidget::NumericField>();
    if (field == nullptr || field->look != def::NumericLook::Buttons || !pointer.present) return false;
    const std::optional<bool> plus = numeric_button_at(node, pointer.x);
    if (!plus) return false;
    const std::string address = input::node_address(window, node.key);
    step_field(system, address, window, *field, (*plus ? 1.0 : -1.0) * (shift ? 10.0 : 1.0), model, events);
    // The first step has just been sent; repeat_numeric takes over from this state and finds the
    // field by its address.
    system.repeat_state = RepeatState{.key = address, .held = 0.0f, .next = REPEAT_DELAY, .plus = *plus};
    return true;
}

bool drop_reordered_tab(UiSystem& system, std::span<const OpenWindow> windows, const PressOrigin& origin,
                        const UiPointer& pointer, UiEvents& events) {
    const input::FoundNode found = input::find_node(windows, origin.key);
    if (found.node == nullptr) return false;
    const auto* dragged = found.node->widget.as<LayoutWidget::Tab>();
    if (dragged == nullptr || !dragged->order_path) return false;
    const std::string_view key = found.node->key;
    const std::size_t dot = key.rfind('.');
    const std::string_view prefix = dot == std::string_view::npos ? key : key.substr(0, dot);
    const bool along_x = dragged->horizontal;
    const float at = along_x ? pointer.x : pointer.y;
    // The dragged head is not counted, so the index is its place in the list without it. With
    // centres at 50, 150 and 250, dropping the first head at 200 counts only 150 and gives 1.
    std::uint64_t index = 0;
    for (const LayoutNode& node : found.window->layout.nodes) {
        if (&node == found.node || !node.widget.as<LayoutWidget::Tab>() || !node.key.starts_with(prefix)) continue;
        const float centre = along_x ? node.x + node.width / 2.0f : node.y + node.height / 2.0f;
        if (centre < at) ++index;
    }
    events.push_back({UiEvent::ItemMoved{index, found.window->name, *dragged->order_path, dragged->tab_id}});
    system.pressed_node.reset();
    return true;
}

void drag_value(UiSystem& system, std::span<const OpenWindow> windows, const UiPointer& pointer,
                const model::UiModel& model, UiEvents& events) {
    // Only a released button drops the target; a pointer that is merely absent leaves the drag
    // waiting.
    if (!pointer.button) {
        system.drag_target.reset();
        return;
    }
    if (!system.drag_target || !pointer.present) return;
    const input::FoundNode found = input::find_node(windows, *system.drag_target);
    if (found.node == nullptr) return;
    const LayoutNode& node = *found.node;
    if (const auto* slider = node.widget.as<LayoutWidget::Slider>()) {
        // A reversed range has no value to drag to.
        if (!(slider->min <= slider->max)) return;
        // The divisor is at least 1, so a node of zero width causes no division by zero.
        const float f = std::clamp((pointer.x - node.x) / std::max(node.width, 1.0f), 0.0f, 1.0f);
        float v = slider->min + (slider->max - slider->min) * f;
        // Steps count from `min`, not from zero. Rounding can pass the end, so the clamp follows:
        // range 0..10 with step 4 turns 10 into 12 and then back into 10.
        if (slider->step > 0.0f) v = slider->min + std::round((v - slider->min) / slider->step) * slider->step;
        v = std::clamp(v, slider->min, slider->max);
        if (!std::isfinite(v)) return;
        send_unless_held(model, found.window->name, slider->value_path, v, events);
    } else if (const auto* handle = node.widget.as<LayoutWidget::SplitterHandle>()) {
        const bool horizontal = handle->direction == def::Direction::Row;
        const float t = horizontal ? node.width : node.height;
        const float c = horizontal ? pointer.x : pointer.y;
        const float avail = std::max(handle->parent_length - t, 1.0f);
        // Raised to at least min_first, because std::clamp needs ordered limits; when both
        // minimums do not fit, the first side wins.
        const float upper = std::max(avail - handle->min_second, handle->min_first);
        // Half the thickness is taken off so that the handle's centre follows the pointer. A
        // parent of 400 starting at 100 with a handle of 10 has 390 available; a pointer at 305
        // gives 200, or about 0.51 as a fraction.
        const float pos = std::clamp(c - handle->parent_start - t / 2.0f, handle->min_first, upper);
        const float value = handle->fraction ? std::clamp(pos / avail, 0.0f, 1.0f) : pos;
        if (!std::isfinite(value)) return;
        send_unless_held(model, found.window->name, handle->value_path, value, events);
    }
}

void repeat_numeric(UiSystem& system, std::span<const OpenWindow> windows, bool button, float dt, bool shift,
                    const model::UiModel& model, UiEvents& events) {
    if (!system.repeat_state) return;
    RepeatState& repeat = *system.repeat_state;
    const input::FoundNode found = input::find_node(windows, repeat.key);
    const auto* field = found.node ? found.node->widget.as<LayoutWidget::NumericField>() : nullptr;
    if (!button || system.pressed_node != repeat.key || field == nullptr) {
        // `repeat` refers into the state reset here, so nothing may use it afterwards.
        system.repeat_state.reset();
        return;
    }
    // A frame time that is not finite does not advance the hold (an infinite one would
    // never catch up), and one frame repeats at most `MAX_REPEATS_PER_FRAME` times.
    if (std::isfinite(dt)) repeat.held += dt;
    // With `next` at 0.45 and 0.65 seconds held, steps fall at 0.45, 0.53 and 0.61, and `next`
    // ends at 0.69.
    for (std::uint32_t n = 0; repeat.held >= repeat.next; ++n) {
        if (n == MAX_REPEATS_PER_FRAME) {
            // The rest of the backlog is dropped, or the following frames would go on working it
            // off.
            repeat.next = repeat.held + REPEAT_INTERVAL;
            break;
        }
        step_field(system, repeat.key, found.window->name, *field, (repeat.plus ? 1.0 : -1.0) * (shift ? 10.0 : 1.0),
                   model, events);
        repeat.next += REPEAT_INTERVAL;
    }
}

std::optional<NumericButtonHover> numeric_hover(std::span<const OpenWindow> windows,
                                                const std::optional<std::string>& hovered, const UiPointer& pointer) {
    // Uses the same button test as press_numeric_button, so the button reported is the one a press
    // would step.
    if (!hovered || !pointer.present) return std::nullopt;
    const input::FoundNode found = input::find_node(windows, *hovered);
    if (found.node == nullptr) return std::nullopt;
    const auto* field = found.node->widget.as<LayoutWidget::NumericField>();
    if (field == nullptr || field->look != def::NumericLook::Buttons) return std::nullopt;
    const std::optional<bool> plus = numeric_button_at(*found.node, pointer.x);
    if (!plus) return std::nullopt;
    return NumericButtonHover{*hovered, *plus};
}

}  // namespace quillon_ui::system::drag
