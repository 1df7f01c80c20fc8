/*
 * Filters single input events and appends them to a queue. Events with unusable numbers or
 * characters are dropped, oversized amounts are cut to their limits, and runs of pointer moves are
 * merged.
 */
#include "quillon_input/state/event.hpp"

#include <algorithm>
#include <cmath>

namespace quillon_input::state {

namespace {

bool finite(float value) { return std::isfinite(value); }
float clamp(float value, float limit) { return std::clamp(value, -limit, limit); }

}  // namespace

std::optional<InputEvent> checked_event(InputEvent event) {
    if (auto* move = std::get_if<PointerMoved>(&event)) {
        // std::clamp would let NaN through, so finiteness is tested first. A pointer position out
        // of range is dropped rather than clamped, because a clamped one would be a false
        // position.
        if (!finite(move->x) || !finite(move->y)) return std::nullopt;
        if (std::max(std::fabs(move->x), std::fabs(move->y)) > MAX_POINTER_COORDINATE) return std::nullopt;
    } else if (auto* wheel = std::get_if<WheelScrolled>(&event)) {
        if (!finite(wheel->x) || !finite(wheel->y)) return std::nullopt;
        wheel->x = clamp(wheel->x, MAX_SCROLL);
        wheel->y = clamp(wheel->y, MAX_SCROLL);
    } else if (auto* pan = std::get_if<PanGestureInput>(&event)) {
        if (!finite(pan->x) || !finite(pan->y)) return std::nullopt;
        pan->x = clamp(pan->x, MAX_SCROLL);
        pan->y = clamp(pan->y, MAX_SCROLL);
    } else if (auto* pinch = std::get_if<PinchGestureInput>(&event)) {
        if (!finite(pinch->amount)) return std::nullopt;
        pinch->amount = clamp(pinch->amount, MAX_PINCH);
    } else if (auto* axis = std::get_if<GamepadAxisInput>(&event)) {
        if (!finite(axis->value)) return std::nullopt;
        axis->value = clamp(axis->value, 1.0f);
    } else if (const auto* text = std::get_if<TextEntered>(&event)) {
        // Surrogates and values past U+10FFFF have no UTF-8 form.
        if (text->ch > 0x10FFFF || (text->ch >= 0xD800 && text->ch <= 0xDFFF)) return std::nullopt;
    }
    return event;
}

void queue_event(EventQueue& queue, const InputEvent& event) {
    if (const auto* move = std::get_if<PointerMoved>(&event); move != nullptr && !queue.empty()) {
        // Only an unbroken run of moves collapses. Positions are absolute, so going from 10 to 12
        // to 15 still yields a total delta of 5, while a click between two moves keeps both and
        // sees the right position.
        if (auto* last = std::get_if<PointerMoved>(&queue.back())) {
            *last = *move;
            return;
        }
    }
    queue.push_back(event);
}

}  // namespace quillon_input::state
