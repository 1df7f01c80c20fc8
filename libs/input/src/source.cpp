/*
 * Gives each input source variant a name, decides whether two sources match, and rescales analogue
 * values around a dead zone.
 */
#include "quillon_input/mapping/source.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace quillon_input::mapping {

std::string_view source_variant_name(const InputSource& source) {
    // Indexed by the variant's alternative, so the order must follow InputSource. An alternative
    // added without a name here would compile and yield an empty string.
    static constexpr std::array<std::string_view, std::variant_size_v<InputSource>> names = {
        "Key",           "MouseButton",   "GamepadButton", "GamepadAxis", "MouseWheelX",  "MouseWheelY",
        "PointerDeltaX", "PointerDeltaY", "PanGestureX",   "PanGestureY", "PinchGesture",
    };
    return names[source.index()];
}

bool sources_match(const InputSource& a, const InputSource& b) {
    // Equal indices guarantee that the std::get calls on b below cannot throw.
    if (a.index() != b.index()) return false;
    if (const Key* key = std::get_if<Key>(&a)) return *key == std::get<Key>(b);
    if (const MouseButton* button = std::get_if<MouseButton>(&a)) return *button == std::get<MouseButton>(b);
    if (const auto* pad_button = std::get_if<GamepadButtonSource>(&a)) {
        const auto& other = std::get<GamepadButtonSource>(b);
        return pad_button->button == other.button && selectors_match(pad_button->pad, other.pad);
    }
    if (const auto* axis = std::get_if<GamepadAxisSource>(&a)) {
        const auto& other = std::get<GamepadAxisSource>(b);
        return axis->axis == other.axis && selectors_match(axis->pad, other.pad);
    }
    return true;  // the same delta variant
}

float apply_dead_zone(float raw, float dead_zone) {
    const float sign = raw < 0.0f ? -1.0f : 1.0f;
    // Rescaling makes output start from 0 at the dead zone's edge and still reach 1 at full
    // deflection: raw -0.6 with dead zone 0.2 gives -(0.4 / 0.8) = -0.5.
    return sign * std::max(std::fabs(raw) - dead_zone, 0.0f) / (1.0f - dead_zone);
}

}  // namespace quillon_input::mapping
