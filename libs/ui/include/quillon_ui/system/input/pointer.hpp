#pragma once
// The input step of a UI frame: the pointer, touches, keys and queued requests of one frame
// turned into changes of the UI system's retained state and into events, in a fixed order:
// an open overlay takes everything; else modal blocking, hit testing (toasts first, then
// windows from the top), window drags, the press (toast and popup dismissal, text focus,
// numeric buttons, drag targets, raising the window), the release (tab drop or click),
// value drags, sticks, numeric repeat, the wheel, tooltip timing, text editing (Escape
// dismisses the topmost closable window when nothing is edited, and with nothing to close
// drops the focus), focus navigation (without the commands of a frame that edited a
// field) and the queued requests. The model is only read.

#include "quillon_ui/model.hpp"
#include "quillon_ui/system.hpp"
#include "quillon_ui/system/input/frame_input.hpp"
#include "quillon_ui/system/input/hit.hpp"
#include "quillon_ui/system/input/keys.hpp"
#include "quillon_ui/system/overlay_record.hpp"

#include <span>

namespace quillon_ui::system::input {

/// Seconds within which a second click on the same row activates it.
inline constexpr float DOUBLE_CLICK_SECONDS = 0.5f;

/// What one input step reads.
struct UiInputState {
    UiSystem& system;
    /// The frame's windows after layout, bottom to top, toasts last.
    std::span<const OpenWindow> windows;
    /// The overlay built this frame for the open field, or null.
    const OverlayRecord* overlay = nullptr;
    UiPointer pointer{};
    /// The caller's frame time in seconds, unclamped.
    float dt = 0.0f;
    const UiKeyboardInput& keyboard;
    std::span<const UiTouchPoint> touches{};
    const model::UiModel& model;
};

/// Runs one input step and returns its events and flags.
UiFrameOutput handle_ui_input(const UiInputState& state);

}  // namespace quillon_ui::system::input
