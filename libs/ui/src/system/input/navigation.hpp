#pragma once
// The geometry and ordering rules of keyboard navigation over one window's focusable nodes
// (F, in node order):
//
//   - direction: from the focused node's centre, a node is a candidate when its centre lies
//     more than 0.5 units ahead along the command's axis; the lowest primary + 2 × |secondary|
//     wins, ties keeping the earlier node; nothing ahead keeps the focus (no wrap-around);
//   - tab bars: Left/Up and Right/Down step through the heads of the same bar (its value
//     path), First and Last go to its ends, and the ends stop;
//   - virtual rows: a key "{container}.{index}" names a row of a scroll container with
//     virtual rows whether or not that row is laid out.

#include "quillon_ui/system/input/keys.hpp"
#include "quillon_ui/system/layout/node.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quillon_ui::system::input {

/// The focusable nodes of a window, in node order.
using Focusables = std::span<const layout::LayoutNode* const>;

/// The index in `focusables` of the node a directional `command` moves to from
/// `focusables[current]`, or none. Up and Previous look up, Down and Next down, Right
/// right, and Left (and anything else) left; UI y grows downwards.
std::optional<std::size_t> find_in_direction(Focusables focusables, std::size_t current, NavCommand command);

/// A row of a scroll container with virtual rows.
struct VirtualRowKey {
    std::string_view container{};
    std::uint64_t index = 0;
    friend bool operator==(const VirtualRowKey&, const VirtualRowKey&) = default;
};

/// The container and row `key` names: for each scroll container with virtual rows in
/// `nodes`, in order, the key must begin with the container's key and a '.', followed by a
/// decimal index (one optional '+'; up to the next '.' or the end; no sign otherwise, no
/// overflow of 64 bits) below the container's row count. The first container that gives a
/// row wins. `container` views the node's key.
std::optional<VirtualRowKey> parse_virtual_row_key(std::span<const layout::LayoutNode> nodes, std::string_view key);

/// The positions in `focusables` of the tab heads of the same bar (equal value path) as the
/// tab head `tab`, in order.
std::vector<std::size_t> same_bar_tabs(Focusables focusables, const layout::LayoutNode& tab);

/// The position in `focusables` of the tab a bar command moves the focused tab head
/// `focusables[current]` to: Left and Up the previous head of its bar, Right and Down the
/// next, First and Last its ends. None at an end of the bar, when the target is the
/// current head, or for any other command.
std::optional<std::size_t> tab_bar_target(Focusables focusables, std::size_t current, NavCommand command);

}  // namespace quillon_ui::system::input
