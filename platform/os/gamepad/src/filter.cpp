/*
 * Reduces one event at a time to what has really changed on a pad. `filter_event` drops jitter and
 * repeated values, applies dead zones and derives button events from analog axes; `filter_dpad` is
 * a separate step that turns d-pad axes into buttons. Both compare with the `PadState` but leave
 * it alone, so the caller has to apply each output to it before the next event is filtered. Raw
 * positions live apart in `RawAxes`, because the state holds values already rescaled by the dead
 * zone.
 */
#include "quillon_gamepad/filter.hpp"

#include <algorithm>
#include <cmath>

namespace quillon_gamepad {

bool PadLayout::has_dpad_buttons() const {
    return is_digital(Button::DPadUp) || is_digital(Button::DPadDown) || is_digital(Button::DPadLeft) ||
           is_digital(Button::DPadRight);
}

// Zero is exempt so that a stick can settle at the centre: with a minimum of 0.01, a move from
// 0.005 to 0 passes while 0.505 after 0.5 is dropped.
bool is_small_change(float value, float stored, float min_change) {
    return value != 0.0f && std::fabs(value - stored) < min_change;
}

std::pair<float, float> radial_dead_zone(float x, float y, float threshold) {
    // Corner positions reach beyond 1, as (0.9, 0.9) does with 1.27; the cap makes the factor 1
    // there.
    const float magnitude = std::min(1.0f, std::hypot(x, y));
    // Returning here also keeps zero out of both divisors below: a centred stick has magnitude 0,
    // and a threshold of 1 is never exceeded.
    if (magnitude <= threshold) return {0.0f, 0.0f};
    const float factor = (magnitude - threshold) / (1.0f - threshold) / magnitude;
    return {std::clamp(x * factor, -1.0f, 1.0f), std::clamp(y * factor, -1.0f, 1.0f)};
}

float axial_dead_zone(float value, float threshold) {
    const float magnitude = std::min(1.0f, std::fabs(value));
    if (magnitude <= threshold) return 0.0f;
    const float factor = (magnitude - threshold) / (1.0f - threshold) / magnitude;
    return std::clamp(value * factor, -1.0f, 1.0f);
}

// The gap between the two thresholds is hysteresis: a value inside it keeps the button as it is,
// so a trigger held near one edge does not flicker. No value means no change.
std::optional<bool> threshold_crossing(float value, bool pressed, const FilterSettings& settings) {
    if (!pressed && value >= settings.press_threshold) return true;
    if (pressed && value <= settings.release_threshold) return false;
    return std::nullopt;
}

std::optional<Axis> stick_partner(Axis axis) {
    switch (axis) {
        case Axis::LeftStickX: return Axis::LeftStickY;
        case Axis::LeftStickY: return Axis::LeftStickX;
        case Axis::RightStickX: return Axis::RightStickY;
        case Axis::RightStickY: return Axis::RightStickX;
        default: return std::nullopt;
    }
}

namespace {

// The analog buttons that follow `axis`, with their new values.
void follow_axis(Filtered& out, Axis axis, float value, const PadState& state, const PadLayout& layout,
                 const FilterSettings& settings) {
    for (std::size_t i = 0; i < BUTTON_COUNT; ++i) {
        if (layout.analog_source[i] != axis) continue;
        const auto button = static_cast<Button>(i);
        const float button_value = std::clamp(value, 0.0f, 1.0f);
        // An unchanged value skips the threshold test too, so a press or release comes only
        // together with a new value.
        if (button_value == state.button_value(button)) continue;
        out.push(ButtonChanged{button, button_value});
        if (const auto crossing = threshold_crossing(button_value, state.is_pressed(button), settings)) {
            if (*crossing)
                out.push(ButtonPressed{button});
            else
                out.push(ButtonReleased{button});
        }
    }
}

}  // namespace

Filtered filter_event(const EventKind& event, const PadState& state, const PadLayout& layout, RawAxes& raw,
                      const FilterSettings& settings) {
    Filtered out;
    if (const auto* moved = std::get_if<AxisChanged>(&event); moved != nullptr && moved->axis != Axis::Unknown) {
        const Axis axis = moved->axis;
        const std::size_t slot = index_of(axis);
        // Recorded before anything can be dropped, so the partner's dead zone works with the true
        // position even when this move is not passed on.
        raw.latest[slot] = moved->value;
        if (axis == Axis::DPadX || axis == Axis::DPadY) {
            // The d-pad's positions are whole steps. On a pad without d-pad buttons the user
            // keeps button states instead of these axes, so repeats are told from the last
            // position passed.
            if (moved->value == raw.passed[slot]) return out;
            raw.passed[slot] = moved->value;
            out.push(event);
            return out;
        }
        // Compared with the last position passed, not the latest one, so slow drift adds up: from
        // 0.5 with a minimum of 0.01, 0.504 and 0.508 are dropped but 0.512 passes.
        if (is_small_change(moved->value, raw.passed[slot], settings.axis_change)) return out;
        raw.passed[slot] = moved->value;

        const std::optional<float> threshold = layout.thresholds[slot];
        const std::optional<Axis> partner = stick_partner(axis);
        float value = moved->value;
        bool inside = false;
        if (threshold && partner) {
            const auto [own, other] = radial_dead_zone(moved->value, raw.latest[index_of(*partner)], *threshold);
            value = own;
            inside = own == 0.0f && other == 0.0f;
        } else if (threshold) {
            value = axial_dead_zone(moved->value, *threshold);
        }
        if (value != state.axis_value(axis)) out.push(AxisChanged{axis, value});
        // The partner may still hold a value from when the stick was outside the zone, and no
        // event of its own need follow to reset it. `inside` is set only where a partner exists.
        if (inside && state.axis_value(*partner) != 0.0f) out.push(AxisChanged{*partner, 0.0f});
        follow_axis(out, axis, value, state, layout, settings);
        return out;
    }
    if (const auto* changed = std::get_if<ButtonChanged>(&event);
        changed != nullptr && changed->button != Button::Unknown) {
        if (changed->value != state.button_value(changed->button)) out.push(event);
        return out;
    }
    out.push(event);
    return out;
}

Filtered filter_dpad(const EventKind& event, const PadState& state, const PadLayout& layout) {
    Filtered out;
    const auto* moved = std::get_if<AxisChanged>(&event);
    if (moved == nullptr || (moved->axis != Axis::DPadX && moved->axis != Axis::DPadY) || layout.has_dpad_buttons()) {
        out.push(event);
        return out;
    }
    const bool horizontal = moved->axis == Axis::DPadX;
    const Button negative = horizontal ? Button::DPadLeft : Button::DPadDown;
    const Button positive = horizontal ? Button::DPadRight : Button::DPadUp;
    const auto release = [&](Button button) {
        if (!state.is_pressed(button)) return;
        out.push(ButtonReleased{button});
        out.push(ButtonChanged{button, 0.0f});
    };
    const auto press = [&](Button button) {
        if (state.is_pressed(button)) return;
        out.push(ButtonPressed{button});
        out.push(ButtonChanged{button, 1.0f});
    };
    // The opposite direction is released first, so a jump from one side to the other never shows
    // both held.
    if (moved->value > 0.0f) {
        release(negative);
        press(positive);
    } else if (moved->value < 0.0f) {
        release(positive);
        press(negative);
    } else {
        release(negative);
        release(positive);
    }
    return out;
}

}  // namespace quillon_gamepad
