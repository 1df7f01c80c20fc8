/*
 * Translates window events into the engine's input events. Focus changes are handled first and the
 * rest is dropped while the input record is unfocused; what remains is dispatched by type and
 * pushed into `Input`. Pointer and touch positions pass through the record's viewport, and touches
 * also update its contact map, from which pan and pinch gestures are derived.
 */
#include "window_input.hpp"

#include <quillon_base/math.hpp>
#include <quillon_base/overloaded.hpp>
#include <quillon_base/utf8.hpp>

#include <array>
#include <cmath>

namespace quillon::runtime {

namespace {

namespace input = quillon_input::state;
namespace native = quillon_input::native;
using quillon_input::mapping::Key;
namespace w = quillon_window;

/// Largest touch coordinate magnitude accepted.
constexpr double MAX_TOUCH_COORDINATE = 1e12;

/// The engine key of each window key code, matched by name once.
const std::array<std::optional<Key>, w::KEY_CODE_COUNT>& key_table() {
    // Built on the first call and kept for the program's life, so later lookups are a plain array
    // read.
    static const auto table = [] {
        std::array<std::optional<Key>, w::KEY_CODE_COUNT> t{};
        // Relies on key codes running from 0 to `KEY_CODE_COUNT` - 1, since the index is cast
        // straight to a code. A name the parser doesn't know leaves the entry empty.
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = quillon_input::mapping::parse_key_name(w::key_code_name(static_cast<w::KeyCode>(i)));
        return t;
    }();
    return table;
}

quillon_input::mapping::MouseButton engine_button(const w::MouseButton& button) {
    using Kind = w::MouseButton::Kind;
    using quillon_input::mapping::MouseButton;
    switch (button.kind) {
        case Kind::Left: return MouseButton::left();
        case Kind::Right: return MouseButton::right();
        case Kind::Middle: return MouseButton::middle();
        case Kind::Back: return MouseButton::back();
        case Kind::Forward: return MouseButton::forward();
        case Kind::Other: break;
    }
    // Reached only for `Other`, whose number tells such buttons apart.
    return MouseButton::other(button.number);
}

input::TouchPhase engine_phase(w::TouchPhase phase) {
    switch (phase) {
        case w::TouchPhase::Started: return input::TouchPhase::Started;
        case w::TouchPhase::Moved: return input::TouchPhase::Moved;
        case w::TouchPhase::Ended: return input::TouchPhase::Ended;
        case w::TouchPhase::Cancelled: break;
    }
    return input::TouchPhase::Cancelled;
}

/// A window position on the game's surface, in f64 (touches keep their precision).
std::pair<double, double> to_surface(const native::NativeInput& state, double x, double y) {
    if (!state.viewport) return {x, y};
    const native::Viewport& v = *state.viewport;
    // Removes the offset, then the scale: with offset 100 and scale 2, a window x of 300 becomes
    // 100.
    return {(x - v.offset_x) / v.scale, (y - v.offset_y) / v.scale};
}

/// The control character a deleting key types: the window types none for it.
std::optional<char32_t> deleting_character(std::optional<w::KeyCode> code) {
    if (code == w::KeyCode::Backspace) return U'\b';
    if (code == w::KeyCode::Delete) return U'\x7f';
    return std::nullopt;
}

// One press can yield both text and a key event. Text comes first and is sent for repeats too,
// while the key event is sent only for the first press and the release.
void forward_key(const w::KeyboardInput& key, input::Input& in) {
    if (key.synthetic) return;
    if (key.pressed) {
        // `next_utf8` moves `at` forward past each character, so this loop has no step of its own.
        for (std::size_t at = 0; at < key.text.size();)
            in.push_event(input::TextEntered{quillon::next_utf8(key.text, &at)});
        // Backspace and Delete type their control characters, each repeat again, so that a
        // held key goes on deleting in a text field.
        const std::optional<char32_t> deleting = deleting_character(key.physical_key.code);
        // Requires empty text, so a character the window did supply isn't entered twice.
        if (key.text.empty() && deleting) in.push_event(input::TextEntered{*deleting});
    }
    if (key.repeat || !key.physical_key.code) return;
    if (auto engine = engine_key(*key.physical_key.code)) in.push_event(input::KeyInput{*engine, key.pressed});
}

void forward_touch(native::NativeInput& state, const w::Touch& touch, input::Input& in) {
    const auto [x, y] = to_surface(state, touch.x, touch.y);
    // Drops the whole event before the contact map changes, so NaN, infinite or huge positions
    // never reach the gesture arithmetic.
    if (!std::isfinite(x) || !std::isfinite(y) || std::abs(x) > MAX_TOUCH_COORDINATE ||
        std::abs(y) > MAX_TOUCH_COORDINATE)
        return;
    // Taken before the map is updated, to compare the two fingers' state on either side of this
    // one event.
    const auto before = native::two_touch_gesture(state.touches);
    switch (touch.phase) {
        case w::TouchPhase::Started: state.touches[touch.id] = {x, y}; break;
        case w::TouchPhase::Moved:
            // A move for an unknown id adds no contact; only `Started` does.
            if (auto it = state.touches.find(touch.id); it != state.touches.end()) it->second = {x, y};
            break;
        case w::TouchPhase::Ended:
        case w::TouchPhase::Cancelled: state.touches.erase(touch.id); break;
    }
    in.push_event(input::TouchInput{engine_phase(touch.phase), touch.id, static_cast<float>(x), static_cast<float>(y)});
    if (touch.phase != w::TouchPhase::Moved) return;
    const auto after = native::two_touch_gesture(state.touches);
    if (!before || !after) return;
    // The pan is the shift of the midpoint: if one finger moves 10 to the right and the other
    // rests, the centre moves by 5.
    in.push_event(input::PanGestureInput{static_cast<float>(after->centre_x - before->centre_x),
                                         static_cast<float>(after->centre_y - before->centre_y)});
    // Both distances must be positive, for the division and the logarithm. The logarithm makes
    // steps additive: going from 100 to 200 and back to 100 sums to zero.
    if (before->distance > 0.0 && after->distance > 0.0)
        in.push_event(
            input::PinchGestureInput{quillon::math::log(static_cast<float>(after->distance / before->distance))});
}

}  // namespace

// Empty when the engine has no key of that name; `forward_key` then sends no key event.
std::optional<Key> engine_key(w::KeyCode code) { return key_table()[static_cast<std::size_t>(code)]; }

void forward_window_input(native::NativeInput& state, input::Input& in, const w::WindowEvent& event) {
    // Must come before the focus test below, or the event that restores focus would itself be
    // dropped.
    if (const auto* focus = std::get_if<w::Focused>(&event)) {
        native::window_focus_changed(state, focus->focused, in);
        return;
    }
    if (!state.focused) return;
    std::visit(quillon::Overloaded{
                   [&](const w::KeyboardInput& key) { forward_key(key, in); },
                   [&](const w::CursorMoved& moved) {
                       const float x = static_cast<float>(moved.x), y = static_cast<float>(moved.y);
                       const input::Vec2 p = state.viewport ? state.viewport->to_surface(x, y) : input::Vec2{x, y};
                       in.push_event(input::PointerMoved{p.x, p.y});
                   },
                   [&](const w::CursorLeft&) { in.push_event(input::PointerLeft{}); },
                   [&](const w::MouseWheel& wheel) {
                       in.push_event(input::WheelScrolled{wheel.x, wheel.y});
                   },
                   [&](const w::MouseInput& button) {
                       in.push_event(input::MouseButtonInput{button.pressed, engine_button(button.button)});
                   },
                   [&](const w::Touch& touch) { forward_touch(state, touch, in); },
                   [](const auto&) {},
               },
               event);
}

}  // namespace quillon::runtime
