#pragma once
// Virtual sticks: a touch or the pointer grabs a stick's knob, the knob follows it within
// the stick's radius, and the knob offset becomes the stick's value pair (dead zone,
// quantized magnitude and snapped angle applied; y grows downwards); on release the pair
// goes back to (0, 0) at once and the knob springs back home over the next frames. One
// source drives a stick at a time. Every change of the pair leaves as `PairSet`.

#include "quillon_ui/system.hpp"
#include "quillon_ui/system/events.hpp"
#include "quillon_ui/system/input/frame_input.hpp"
#include "quillon_ui/system/input/hit.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace quillon_ui::system::input {

/// A virtual stick found by its node address.
struct FoundStick {
    const OpenWindow* window = nullptr;
    const layout::LayoutNode* node = nullptr;
};

/// The first window named by `key`'s window part and in it the first virtual stick whose key
/// is the rest; none when either is missing.
std::optional<FoundStick> find_stick_node(std::span<const OpenWindow> windows, std::string_view key);

/// Grabs the stick `node` of `window` at (x, y) with `source`: the centre is the grab point
/// for a floating stick, else the node's centre; the knob goes to the grab point (within the
/// radius) and the value is sent.
void start_stick(UiSystem& system, std::string_view key, std::string_view window, const layout::LayoutNode& node,
                 float x, float y, StickSource source, UiEvents& events);

/// Recomputes the value pair of the stick at `key` from its knob offset and sends it.
void update_stick_value(UiSystem& system, std::string_view key, const layout::LayoutNode& node, UiEvents& events);

/// Sends `PairSet` {x, y} unless (x, y) is the pair sent last.
void send_stick_pair(StickState& state, float x, float y, UiEvents& events);

/// Lets the stick go: inactive, and (0, 0) sent once. The knob springs back later.
void release_stick(UiSystem& system, std::string_view key, UiEvents& events);

/// The pointer's part, each frame: a press (`pressed`) on the hovered stick `hovered` (a node
/// address) that is idle and follows the mouse grabs it; every stick the pointer drives
/// follows it, or is released when the pointer is gone or the button came up (`released`).
void pointer_sticks(UiSystem& system, std::span<const OpenWindow> windows, const UiPointer& pointer, bool pressed,
                    bool released, const std::optional<std::string>& hovered, UiEvents& events);

/// The touch step, once per frame: forgets sticks that vanished or were disabled (sending
/// (0, 0) when active), starts sticks under touches that began (only when
/// `windows_take_input`; toasts swallow touches), moves and releases them, springs idle
/// knobs back (at once with animations off), and sets `output.pointer_over_ui` while a
/// stick is driven or a touch began over the UI. `windows` are the frame's windows, of which
/// `windows[first..]` take part in input.
void touch_sticks(UiSystem& system, std::span<const OpenWindow> windows, std::size_t first,
                  std::span<const UiTouchPoint> touches, bool windows_take_input, float dt, UiFrameOutput& output);

}  // namespace quillon_ui::system::input
