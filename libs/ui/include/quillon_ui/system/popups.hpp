#pragma once
// Popups and toasts: the two transient windows game code shows. A popup is the window
// "core:ui_popup" opened at a screen point (the frame keeps it there, clamped into the
// screen); a toast is a short-lived copy of "core:ui_toast" whose model paths read under a
// prefix the game filled first. At most five toasts are kept; pushing a sixth drops the
// oldest. Escape and dismiss requests close the topmost dismissable window.

#include "quillon_ui/def/node.hpp"
#include "quillon_ui/model.hpp"
#include "quillon_ui/system.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillon_ui::system {

/// The popup window's definition name.
inline constexpr std::string_view POPUP_WINDOW = "core:ui_popup";
/// The toast window's definition name.
inline constexpr std::string_view TOAST_WINDOW = "core:ui_toast";
/// The most toasts kept at once.
inline constexpr std::size_t MAX_TOASTS = 5;
/// Seconds a toast lives.
inline constexpr float TOAST_LIFETIME = 6.0f;

/// Opens (or raises) the popup window with its top-left corner at the screen pixel (x, y),
/// stored in UI units of the last frame. False, and nothing changed, when no popup window
/// is loaded.
bool open_popup(UiSystem& ui, float x, float y);

/// Shows a new toast whose model paths (all but empty and "@." ones) read under `prefix`
/// (unchanged when `prefix` is empty). False, and nothing changed, when no toast window is
/// loaded.
bool push_toast(UiSystem& ui, std::string_view prefix);

/// The topmost dismissable window, an index into `ui.open_windows`: from the top down to
/// the topmost shown modal window (all windows when there is none), skipping decorative
/// windows and windows whose root is hidden, the first that is a popup or closes on Escape.
std::optional<std::size_t> top_dismissable_window(const UiSystem& ui, const model::UiModel& model);

/// Closes the topmost dismissable window and returns its name.
std::optional<std::string> dismiss_top_window(UiSystem& ui, const model::UiModel& model);

/// Whether the root of the loaded window `name` is shown (its `visible` binding is absent,
/// not a Bool, or true). The window must be loaded.
bool window_root_visible(const WindowMap& defs, std::string_view name, const model::UiModel& model);

/// The `visible` path of a node; none for nodes without one (and `Responsive`, `Use`, `Slot`).
std::optional<std::string> node_visible_path(const def::NodeDef& node);

}  // namespace quillon_ui::system
