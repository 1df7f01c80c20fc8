/*
 * Turns touches and the pointer into knob offsets and sends the resulting value pairs as UI
 * events. Both input paths share the states in `system.stick_states`, keyed by node address, where
 * `source` tells who holds the stick. start_stick and drive_stick write the offset,
 * update_stick_value makes a pair of it and send_stick_pair drops repeats. Letting go only changes
 * the source and sends (0, 0); the offset stays for touch_sticks to spring back, so that step has
 * to run in frames without touches too.
 */
#include "system/input/sticks.hpp"

#include <quillon_base/math.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace quillon_ui::system::input {

using layout::LayoutNode;
using layout::LayoutWidget;
using Stick = LayoutWidget::VirtualStick;

namespace {

bool is_inactive(const StickState& state) { return std::holds_alternative<StickSource::Inactive>(state.source.value); }

bool driven_by_touch(const StickState& state, std::uint64_t id) {
    const auto* touch = std::get_if<StickSource::Touch>(&state.source.value);
    return touch != nullptr && touch->id == id;
}

std::array<float, 2> node_centre(const LayoutNode& node) {
    return {node.x + node.width / 2.0f, node.y + node.height / 2.0f};
}

/// (dx, dy) shortened to `radius` when longer.
std::array<float, 2> limit_to_radius(float dx, float dy, float radius) {
    const float length = std::sqrt(dx * dx + dy * dy);
    // With radius 25, (30, 40) has length 50 and scale 0.5, giving (15, 20): the direction stays,
    // only the length is cut.
    if (length > radius && length > 0.0f) {
        const float scale = radius / length;
        return {dx * scale, dy * scale};
    }
    return {dx, dy};
}

/// Moves the knob of the stick at `key` towards (x, y) and sends the value.
void drive_stick(UiSystem& system, const std::string& key, const LayoutNode& node, float x, float y, UiEvents& events) {
    // at() throws for an unknown key, so the state must exist already; the callers take their keys
    // from `stick_states` itself.
    StickState& state = system.stick_states.at(key);
    state.offset = limit_to_radius(x - state.centre[0], y - state.centre[1], node.widget.as<Stick>()->radius);
    update_stick_value(system, key, node, events);
}

bool over_toast(const UiSystem& system, float x, float y) {
    return std::any_of(system.toasts.begin(), system.toasts.end(),
                       [&](const Toast& toast) { return toast.last_rect && toast.last_rect->contains(x, y); });
}

}  // namespace

std::optional<FoundStick> find_stick_node(std::span<const OpenWindow> windows, std::string_view key) {
    const std::optional<AddressParts> parts = split_address(key);
    if (!parts) return std::nullopt;
    for (const OpenWindow& window : windows) {
        if (window.name != parts->window) continue;
        for (const LayoutNode& node : window.layout.nodes) {
            if (node.key == parts->key && node.widget.as<Stick>()) return FoundStick{&window, &node};
        }
        // The search ends at the first window of that name, even if a later one has the same name
        // and holds the key.
        return std::nullopt;
    }
    return std::nullopt;
}

void start_stick(UiSystem& system, std::string_view key, std::string_view window, const LayoutNode& node, float x,
                 float y, StickSource source, UiEvents& events) {
    const Stick& stick = *node.widget.as<Stick>();
    // A stick grabbed before may still have its entry. Reusing it keeps `last`, so the repeat
    // check in send_stick_pair holds across grabs.
    auto [entry, inserted] = system.stick_states.try_emplace(std::string(key));
    StickState& state = entry->second;
    if (inserted) state.centre = node_centre(node);
    state.source = source;
    // Window and path are copied into the state so that (0, 0) can still be sent after the node is
    // gone.
    state.window = std::string(window);
    state.path = stick.value_path;
    state.centre = stick.floating ? std::array<float, 2>{x, y} : node_centre(node);
    state.offset = limit_to_radius(x - state.centre[0], y - state.centre[1], stick.radius);
    update_stick_value(system, key, node, events);
}

void update_stick_value(UiSystem& system, std::string_view key, const LayoutNode& node, UiEvents& events) {
    const auto entry = system.stick_states.find(key);
    if (entry == system.stick_states.end()) return;
    StickState& state = entry->second;
    const Stick& stick = *node.widget.as<Stick>();
    const float dx = state.offset[0];
    const float dy = state.offset[1];
    // A stick without extent cannot be tilted.
    float m = stick.radius > 0.0f ? std::sqrt(dx * dx + dy * dy) / stick.radius : 0.0f;
    // The negated test also sends a NaN magnitude to (0, 0).
    if (!(m > stick.deadzone)) {
        send_stick_pair(state, 0.0f, 0.0f, events);
        return;
    }
    // Rescales what lies beyond the dead zone to 0..1, so the value rises from 0 at its edge
    // instead of jumping. Radius 50, dead zone 0.2 and offset (34, 0) give 0.68, then 0.48 / 0.8 =
    // 0.6; a quantize of 0.25 rounds 2.4 steps to 2, so 0.5.
    m = std::min((m - stick.deadzone) / (1.0f - stick.deadzone), 1.0f);
    if (stick.quantize && *stick.quantize > 0.0f) {
        m = std::clamp(std::round(m / *stick.quantize) * *stick.quantize, 0.0f, 1.0f);
    }
    float angle = quillon::math::atan2(dy, dx);
    // `snap` is in the unit of the angle: with 0.785, an angle of 1.0 is 1.27 steps and becomes
    // 0.785.
    if (stick.snap && *stick.snap > 0.0f) angle = std::round(angle / *stick.snap) * *stick.snap;
    send_stick_pair(state, quillon::math::cos(angle) * m, quillon::math::sin(angle) * m, events);
}

void send_stick_pair(StickState& state, float x, float y, UiEvents& events) {
    if (state.last[0] == x && state.last[1] == y) return;
    state.last = {x, y};
    events.push_back({UiEvent::PairSet{x, y, state.window, state.path}});
}

void release_stick(UiSystem& system, std::string_view key, UiEvents& events) {
    const auto entry = system.stick_states.find(key);
    if (entry == system.stick_states.end()) return;
    StickState& state = entry->second;
    state.source = StickSource{StickSource::Inactive{}};
    send_stick_pair(state, 0.0f, 0.0f, events);
}

void pointer_sticks(UiSystem& system, std::span<const OpenWindow> windows, const UiPointer& pointer, bool pressed,
                    bool released, const std::optional<std::string>& hovered, UiEvents& events) {
    if (pressed && pointer.present && hovered) {
        const std::optional<FoundStick> found = find_stick_node(windows, *hovered);
        if (found) {
            const Stick& stick = *found->node->widget.as<Stick>();
            const auto state = system.stick_states.find(*hovered);
            // A stick held by a touch is not idle, so the pointer cannot take it over.
            const bool idle = state == system.stick_states.end() || is_inactive(state->second);
            if (idle && stick.mouse) {
                start_stick(system, *hovered, found->window->name, *found->node, pointer.x, pointer.y,
                            StickSource{StickSource::Pointer{}}, events);
            }
        }
    }
    std::vector<std::string> keys;
    // This includes a stick grabbed just above, so a press and release within one frame starts it
    // and lets it go.
    for (const auto& [key, state] : system.stick_states) {
        if (std::holds_alternative<StickSource::Pointer>(state.source.value)) keys.push_back(key);
    }
    for (const std::string& key : keys) {
        if (!pointer.present || released) {
            release_stick(system, key, events);
        } else if (const std::optional<FoundStick> found = find_stick_node(windows, key)) {
            drive_stick(system, key, *found->node, pointer.x, pointer.y, events);
        }
    }
}

void touch_sticks(UiSystem& system, std::span<const OpenWindow> windows, std::size_t first,
                  std::span<const UiTouchPoint> touches, bool windows_take_input, float dt, UiFrameOutput& output) {
    UiEvents& events = output.events;
    // Sticks whose node vanished or was disabled are let go and forgotten.
    std::vector<std::string> keys;
    // The keys are copied because the loop below erases entries from this map.
    for (const auto& entry : system.stick_states) keys.push_back(entry.first);
    for (const std::string& key : keys) {
        const std::optional<FoundStick> found = find_stick_node(windows, key);
        if (found && found->node->widget.as<Stick>()->enabled) continue;
        StickState& state = system.stick_states.at(key);
        if (!is_inactive(state)) {
            state.source = StickSource{StickSource::Inactive{}};
            // Must come before the erase, as the event's window and path are read from the state.
            send_stick_pair(state, 0.0f, 0.0f, events);
        }
        system.stick_states.erase(key);
    }

    bool began_over_ui = false;
    for (const UiTouchPoint& touch : touches) {
        if (touch.phase == TOUCH_BEGAN) {
            if (over_toast(system, touch.x, touch.y)) {
                began_over_ui = true;
                continue;
            }
            const PointerHit hit = hit_test(windows, first, system.window_defs, touch.x, touch.y);
            // Noted before the checks below, so a touch on a window counts as over the UI even
            // when windows take no input or no stick lies there.
            if (hit.window) began_over_ui = true;
            if (!windows_take_input || !hit.node) continue;
            const OpenWindow& window = windows[*hit.window];
            const LayoutNode& node = window.layout.nodes[*hit.node];
            const Stick* stick = node.widget.as<Stick>();
            if (stick == nullptr || !stick->enabled) continue;
            const std::string key = node_address(window.name, node.key);
            const auto state = system.stick_states.find(key);
            // A second finger on a held stick is ignored; the first holder keeps it.
            if (state != system.stick_states.end() && !is_inactive(state->second)) continue;
            start_stick(system, key, window.name, node, touch.x, touch.y, StickSource{StickSource::Touch{touch.id}},
                        events);
            continue;
        }
        // Later phases go by touch id and not by position, so a finger may leave the stick and
        // still drive it.
        const auto state = std::find_if(system.stick_states.begin(), system.stick_states.end(),
                                        [&](const auto& entry) { return driven_by_touch(entry.second, touch.id); });
        if (state == system.stick_states.end()) continue;
        const std::string key = state->first;
        if (touch.phase == TOUCH_MOVED) {
            if (const std::optional<FoundStick> found = find_stick_node(windows, key)) {
                drive_stick(system, key, *found->node, touch.x, touch.y, events);
            }
        } else {
            release_stick(system, key, events);
        }
    }

    // Idle knobs spring back; a knob home puts a floating stick's base home too.
    for (auto& [key, state] : system.stick_states) {
        if (!is_inactive(state) || (state.offset[0] == 0.0f && state.offset[1] == 0.0f)) continue;
        const std::optional<FoundStick> found = find_stick_node(windows, key);
        const float spring = found ? found->node->widget.as<Stick>()->spring : 0.0f;
        // The decay follows elapsed time, not the number of frames: spring 10 and dt 0.016 give
        // about 0.85, so an offset of 40 becomes about 34. A factor of 0 brings the knob home in
        // this frame.
        const float factor = system.animations_off ? 0.0f : quillon::math::exp(-spring * dt);
        state.offset[0] *= factor;
        state.offset[1] *= factor;
        // Decay alone only creeps towards zero, so a knob within half a unit on both axes is put
        // home. The exact zero then lets the test above skip it.
        if (std::max(std::abs(state.offset[0]), std::abs(state.offset[1])) < 0.5f) {
            state.offset = {0.0f, 0.0f};
            if (found) state.centre = node_centre(*found->node);
        }
    }

    // A flag that is already set stays set. A held stick keeps it up in later frames, when
    // `began_over_ui` is false again.
    if (output.pointer_over_ui) return;
    output.pointer_over_ui = began_over_ui || std::any_of(system.stick_states.begin(), system.stick_states.end(),
                                                          [](const auto& entry) { return !is_inactive(entry.second); });
}

}  // namespace quillon_ui::system::input
