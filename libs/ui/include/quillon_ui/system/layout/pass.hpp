#pragma once
// The layout pass of one window: the definition's node tree becomes a flat list of
// `LayoutNode` records with absolute rects in UI units.
//
//     auto laid = layout_pass(entry.def, geometry, context, {0.0f, 0.0f});
//     if (!laid) return laid.error();              // a builder's failure, unchanged
//
// Steps: a fresh engine tree; the root's size from the window's geometry, `width` or
// `extent`, with its `min_extent` and `max_extent`; `build_layout_tree` of the root
// (bindings, style, the widget builders); the engine computes with max-content space; the
// window is placed by its anchor and offset, kept 32 units reachable and its top on screen,
// then shifted by the origin and rounded; the tree is read back in pre-order.

#include "quillon_ui/def/window.hpp"
#include "quillon_ui/system/layout/context.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_layout/tree.hpp>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace quillon_ui::system::layout {

/// Lays out one window: `geometry` is its user-set size and move offset, `origin` the shift
/// of its opening animation. The viewport comes from the context.
quillon::Expected<WindowLayout, std::string> layout_pass(const def::UiWindowDef& window, const WindowGeometry& geometry,
                                                         const LayoutContext& context, std::array<float, 2> origin);

/// Builds one definition node (and through its builder its subtree) under `path_key`: none
/// when the node is hidden, else the built node with its engine node made.
quillon::Expected<std::optional<LayoutTreeNode>, std::string> build_layout_tree(const def::NodeDef& node,
                                                                                std::string path_key,
                                                                                const LayoutContext& context,
                                                                                quillon_layout::LayoutTree& engine,
                                                                                const SizeOverride& size);

/// Places a window of `width` × `height` on a `viewport_width` × `viewport_height` screen:
/// anchored with `offset`, moved by (`dx`, `dy`), 32 units kept reachable horizontally and
/// the top edge on screen, then shifted by `origin` and rounded half away from zero.
std::array<float, 2> place_window(def::WindowAnchor anchor, std::array<float, 2> offset, float width, float height,
                                  float viewport_width, float viewport_height, float dx, float dy,
                                  std::array<float, 2> origin);

/// Reads `node`'s style, lets `change` edit it and writes it back.
template <typename F>
void change_style(quillon_layout::LayoutTree& tree, quillon_layout::NodeId node, F&& change) {
    quillon_layout::Style style = tree.style(node);
    change(style);
    tree.set_style(node, style);
}

}  // namespace quillon_ui::system::layout
