#pragma once
// Queued UI requests: other parts of the program drive the UI by key (focus a node,
// activate it, step or set its value, dismiss the topmost closable layer). The input step
// takes the whole queue once per frame and carries each request out as the user would;
// requests whose window or node is missing, hidden, disabled or clipped away are dropped
// silently. While an overlay is open the requests address the overlay instead.

#include "quillon_ui/model.hpp"
#include "quillon_ui/system.hpp"
#include "quillon_ui/system/events.hpp"
#include "quillon_ui/system/input/hit.hpp"
#include "quillon_ui/system/overlay_record.hpp"

#include <span>

namespace quillon_ui::system::input {

/// Carries out and empties `system.ui_requests`. `windows` are those taking part in input,
/// bottom to top. Focus, Activate, Step and Set find the window whose name and '/' is the
/// longest prefix of the target and in it the first focusable node with the rest as key,
/// raise that window and focus the node; Activate then activates it, Step and Set change a
/// numeric field or slider. Dismiss closes the topmost closable window, moving the focus to
/// the node remembered for the window now on top.
void apply_ui_requests(UiSystem& system, std::span<const OpenWindow> windows, const model::UiModel& model,
                       UiEvents& events);

/// The overlay form: on a select list, Focus highlights the option named "{list key}.{i}",
/// Activate chooses it, Step moves the highlight; Dismiss closes any overlay; everything
/// else is ignored. The queue is emptied.
void apply_overlay_requests(UiSystem& system, const OverlayRecord& overlay, UiEvents& events);

}  // namespace quillon_ui::system::input
