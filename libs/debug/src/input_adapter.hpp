#pragma once
// The overlay's window-event adapter: it queues the window's events between GUI frames
// and feeds them to ImGui at the start of each frame. ImGui samples key, button and
// pointer states once per frame, so a frame takes events in order only up to the first
// one that would undo a change made in the same frame (a key pressed and released, a
// button clicked, a move after a button change, text after Enter or Tab) or that
// needs a frame of its own (a button change after a move, as ImGui finds the hovered
// window a frame after the pointer arrives); the rest wait for the next frame, and
// nothing typed or clicked is lost.

#include "gui.hpp"

#include "quillon_debug/overlay.hpp"

#include <imgui.h>

#include <bitset>
#include <deque>

namespace quillon_debug::overlay {

class InputAdapter {
public:
    /// The ImGui key map onto our key codes; Escape is never given to ImGui (its text
    /// fields would revert on it), the overlay reads it from the frame's presses.
    static void configure(ImGuiIO& io);

    /// True for the events the GUI takes: keys, text, the pointer, buttons, the wheel,
    /// focus changes.
    static bool takes(const quillon_window::WindowEvent& event);

    /// Queues an event for the next frame.
    void push(const quillon_window::WindowEvent& event) { queue_.push_back(event); }

    /// Moves this frame's share of the queue into `io` (pointer positions divided by
    /// `pixels_per_point`) and records the keys that went down in `frame`.
    void begin_frame(ImGuiIO& io, float pixels_per_point, gui::Frame& frame);

    /// Events not yet given to ImGui.
    std::size_t queued() const { return queue_.size(); }

private:
    std::deque<quillon_window::WindowEvent> queue_;
    std::bitset<quillon_window::KEY_CODE_COUNT> keys_down_;
};

}  // namespace quillon_debug::overlay
