#pragma once
// Small laid-out windows for scripted input frames.

#include "quillon_ui/system/input/hit.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillon_ui::system::input::testing {

/// A laid-out node of `widget` at `rect`, clipped to `clip` when given.
inline layout::LayoutNode make_node(std::string key, layout::LayoutWidget::Kinds widget, Rect rect,
                                    std::optional<Rect> clip = std::nullopt) {
    layout::LayoutNode node;
    node.key = std::move(key);
    node.widget.data = std::move(widget);
    node.x = rect.x;
    node.y = rect.y;
    node.width = rect.width;
    node.height = rect.height;
    node.clip = clip;
    return node;
}

inline OpenWindow make_window(std::string name, Rect rect, std::vector<layout::LayoutNode> nodes) {
    OpenWindow window;
    window.name = std::move(name);
    window.layout.x = rect.x;
    window.layout.y = rect.y;
    window.layout.width = rect.width;
    window.layout.height = rect.height;
    window.layout.nodes = std::move(nodes);
    return window;
}

}  // namespace quillon_ui::system::input::testing
