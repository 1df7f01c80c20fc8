#pragma once
// Which laid-out node the pointer is over. A frame lays every open window out into an
// `OpenWindow` (bottom to top, toasts last); input takes part only from the topmost shown
// modal window up, finds the first window under the pointer from the top (decorative
// windows and toasts let it through) and, in it, the last interactive node hit (the node
// painted last wins). Nodes are addressed across the UI by their node address: the window
// name and the node's key joined by '/', split again at the first '/'.

#include "quillon_ui/model.hpp"
#include "quillon_ui/system.hpp"
#include "quillon_ui/system/layout/node.hpp"
#include "quillon_ui/system/node_rules.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillon_ui::system::input {

/// One window of the current frame after layout.
struct OpenWindow {
    /// The window's name, or a toast's instance name.
    std::string name{};
    layout::WindowLayout layout{};
    /// Set for toasts: they never take window hits or the focus scope.
    bool toast = false;
};

using layout::node_address;

/// A node address split at its first '/'.
struct AddressParts {
    std::string_view window{};
    std::string_view key{};
};

/// The window and key of `address`; none when it holds no '/'.
std::optional<AddressParts> split_address(std::string_view address);

/// A node found by its address, and its window.
struct FoundNode {
    const OpenWindow* window = nullptr;
    const layout::LayoutNode* node = nullptr;
};

/// The first window of `windows` named by `address` and in it the first node with its key;
/// nulls when either is missing (or the address holds no '/').
FoundNode find_node(std::span<const OpenWindow> windows, std::string_view address);

/// The state the kind's rules read (`KindTraits`): whether a table head's column sorts, for
/// every other kind whether it is enabled (false for kinds without the flag).
bool kind_state(const layout::LayoutWidget& widget);

/// Whether one of the kind's rules holds for `widget`, reading its state only when the rule
/// depends on it (most nodes are panels and labels, whose rules never do).
inline bool rule_holds_for(KindRule rule, const layout::LayoutWidget& widget) {
    return rule == KindRule::Always || (rule != KindRule::Never && kind_state(widget));
}

/// Whether the node can be hovered and clicked. Clipping is not looked at here.
bool interactive(const layout::LayoutNode& node);

/// Whether the node can take keyboard focus: rows of virtual tables and trees always; any
/// other node only when it is visible inside its clip, and then by kind (text inputs and
/// virtual sticks never).
bool focusable(const layout::LayoutNode& node);

/// Whether a focus request or an activation can start typing into the node: an enabled
/// text input visible inside its clip (keys never reach one).
bool takes_typing_focus(const layout::LayoutNode& node);

/// Whether the point lies on the node: inside its rect, cut by its clip when it has one
/// (which must leave a positive area); a link area inside its clip and one of its boxes.
bool node_hit(const layout::LayoutNode& node, float x, float y);

/// Whether a window's root is shown: its `visible` binding is absent, not a Bool, or true.
bool window_root_shown(const model::UiModel& model, const def::UiWindowDef& def);

/// The index of the first window taking part in input: the topmost modal window whose root
/// is shown, or 0 when there is none.
std::size_t input_range_start(std::span<const OpenWindow> windows, const WindowMap& defs, const model::UiModel& model);

/// What lies under the pointer.
struct PointerHit {
    /// The window under the pointer, an index into the frame's windows.
    std::optional<std::size_t> window{};
    /// The interactive node hit in that window, an index into its nodes.
    std::optional<std::size_t> node{};
};

/// Hit-tests windows[first..] from the top down at (x, y): the first window whose rect
/// contains the point, skipping toasts and windows whose definition is decorative (a window
/// without definition is not skipped); in it, the nodes from the last to the first, the
/// first that is interactive and hit.
PointerHit hit_test(std::span<const OpenWindow> windows, std::size_t first, const WindowMap& defs, float x, float y);

}  // namespace quillon_ui::system::input
