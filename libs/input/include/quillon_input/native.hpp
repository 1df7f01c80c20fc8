#pragma once
// `NativeInput`: the window-side input record that the window layer keeps beside the
// window: the gamepad library's context, the transform from window to surface
// coordinates, the touch points held and the focus flag. It exists from the creation of
// the window on; a run without a window has none. The gamepad side is gamepad.hpp.

#include "quillon_input/state/input.hpp"

#include <quillon_gamepad/gamepads.hpp>

#include <cstdint>
#include <map>
#include <optional>

namespace quillon_input::native {

/// The transform from window positions to the game's surface: ((x - offset x) / scale,
/// (y - offset y) / scale).
struct Viewport {
    float offset_x = 0.0f;
    float offset_y = 0.0f;
    float scale = 1.0f;

    /// A window position on the surface.
    state::Vec2 to_surface(float x, float y) const { return {(x - offset_x) / scale, (y - offset_y) / scale}; }
    friend bool operator==(const Viewport&, const Viewport&) = default;
};

/// A held touch point in surface coordinates.
struct TouchPosition {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const TouchPosition&, const TouchPosition&) = default;
};

/// The touch points held, by id.
using Touches = std::map<std::uint64_t, TouchPosition>;

struct NativeInput {
    /// The gamepad library's context; absent when it failed to start (no gamepads this run).
    std::optional<quillon_gamepad::Gamepads> gamepads;
    /// Written by the window layer before every frame; absent until it first is.
    std::optional<Viewport> viewport;
    /// Maintained by the window layer from touch events.
    Touches touches;
    /// While false, gamepad button and axis events are discarded instead of forwarded.
    bool focused = true;
};

/// The centre and spread of a two-finger touch.
struct TwoTouchGesture {
    double centre_x = 0.0;
    double centre_y = 0.0;
    /// The distance between the two points (computed without intermediate overflow).
    double distance = 0.0;
    friend bool operator==(const TwoTouchGesture&, const TwoTouchGesture&) = default;
};

/// The gesture of exactly two touch points (taken in ascending id), or nothing for any
/// other number of points.
std::optional<TwoTouchGesture> two_touch_gesture(const Touches& touches);

/// The window's focus changed: losing it sets `focused` false and forgets the touches;
/// regaining it first drains the gamepad events queued meanwhile (buttons and axes
/// discarded) and then sets `focused`. Either way `FocusChanged` is pushed into `input`.
void window_focus_changed(NativeInput& native, bool focused, state::Input& input);

}  // namespace quillon_input::native
