/*
 * Answers which window and node lie under a point and which nodes may take the pointer, the focus
 * or typing. Windows are ordered bottom to top, so the searches for the topmost one run backwards.
 * `input_range_start` gives the lowest window still open to input, and `hit_test` takes such an
 * index as its lower bound. Whether a kind of widget responds comes from its `kind_traits` rules;
 * clipping is tested here.
 */
#include "quillon_ui/system/input/hit.hpp"

#include <algorithm>

namespace quillon_ui::system::input {

using layout::LayoutNode;
using layout::LayoutWidget;

// Splits at the first slash, so `main/list/3` gives window `main` and key `list/3`. Both parts are
// views into `address` and must not outlive it.
std::optional<AddressParts> split_address(std::string_view address) {
    const std::size_t slash = address.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    return AddressParts{address.substr(0, slash), address.substr(slash + 1)};
}

FoundNode find_node(std::span<const OpenWindow> windows, std::string_view address) {
    const std::optional<AddressParts> parts = split_address(address);
    if (!parts) return {};
    for (const OpenWindow& window : windows) {
        if (window.name != parts->window) continue;
        for (const LayoutNode& node : window.layout.nodes) {
            if (node.key == parts->key) return {&window, &node};
        }
        // The window is still reported when only the node is missing, so callers can tell the two
        // cases apart.
        return {&window, nullptr};
    }
    return {};
}

// A widget without an enabled state counts as false.
bool kind_state(const LayoutWidget& widget) {
    if (const auto* head = widget.as<LayoutWidget::TableHeaderCell>()) return head->sortable;
    return widget.enabled().value_or(false);
}

bool interactive(const LayoutNode& node) {
    return rule_holds_for(kind_traits(node.widget.kind()).pointer, node.widget);
}

namespace {

bool visible_inside_clip(const LayoutNode& node) { return !node.clip || overlaps(node.rect(), *node.clip); }

/// A row of virtual rows: the list holds it while it is scrolled out of view.
bool virtual_row(const LayoutWidget& widget) {
    if (const auto* row = widget.as<LayoutWidget::TableRow>()) return row->container.has_value();
    if (const auto* row = widget.as<LayoutWidget::TreeRow>()) return row->container.has_value();
    return false;
}

}  // namespace

bool focusable(const LayoutNode& node) {
    const KindTraits& traits = kind_traits(node.widget.kind());
    // Clipping is ignored for virtual rows, so a focused row does not lose the focus by being
    // scrolled out of view.
    if (traits.row && virtual_row(node.widget)) return true;
    return rule_holds_for(traits.focus, node.widget) && visible_inside_clip(node);
}

bool takes_typing_focus(const LayoutNode& node) {
    const auto* input = node.widget.as<LayoutWidget::TextInput>();
    return input != nullptr && input->enabled && visible_inside_clip(node);
}

namespace {

// The right and bottom edges are outside, so a point on the border of two adjoining boxes belongs
// to one of them.
bool inside(float left, float top, float right, float bottom, float x, float y) {
    return x >= left && y >= top && x < right && y < bottom;
}

}  // namespace

bool node_hit(const LayoutNode& node, float x, float y) {
    if (const auto* link = node.widget.as<LayoutWidget::Link>()) {
        if (node.clip && !node.clip->contains(x, y)) return false;
        // A link may have several boxes, placed relative to the node; the gaps between them do not
        // hit.
        for (const Rect& box : link->boxes) {
            const float left = node.x + box.x;
            const float top = node.y + box.y;
            if (inside(left, top, left + box.width, top + box.height, x, y)) return true;
        }
        return false;
    }
    if (!node.clip) return node.rect().contains(x, y);
    const Rect& clip = *node.clip;
    const float left = std::max(node.x, clip.x);
    const float top = std::max(node.y, clip.y);
    const float right = std::min(node.x + node.width, clip.x + clip.width);
    const float bottom = std::min(node.y + node.height, clip.y + clip.height);
    // No overlap with the clip means no hit. The negated form also rejects sizes that are not a
    // number.
    if (!(right - left > 0.0f) || !(bottom - top > 0.0f)) return false;
    return inside(left, top, right, bottom, x, y);
}

// Hidden only by a model value that is a false boolean; a missing value or one of another type
// leaves the window shown.
bool window_root_shown(const model::UiModel& model, const def::UiWindowDef& def) {
    const def::OptionalText& visible = def.root.visible();
    if (!visible) return true;
    const model::UiValue* value = model::model_get(model, *visible);
    if (value == nullptr) return true;
    const auto* flag = value->as<model::UiValue::Bool>();
    return flag == nullptr || flag->value;
}

// With windows A, B, C and a shown modal B, the result is 1, so A gets no input. A modal whose
// root is hidden blocks nothing.
std::size_t input_range_start(std::span<const OpenWindow> windows, const WindowMap& defs, const model::UiModel& model) {
    for (std::size_t i = windows.size(); i-- > 0;) {
        const auto entry = defs.find(windows[i].name);
        if (entry == defs.end() || !entry->second.def.modal) continue;
        if (window_root_shown(model, entry->second.def)) return i;
    }
    return 0;
}

PointerHit hit_test(std::span<const OpenWindow> windows, std::size_t first, const WindowMap& defs, float x, float y) {
    PointerHit hit;
    for (std::size_t i = windows.size(); i-- > first;) {
        const OpenWindow& window = windows[i];
        if (window.toast || !window.layout.rect().contains(x, y)) continue;
        const auto entry = defs.find(window.name);
        if (entry != defs.end() && entry->second.def.decorative) continue;
        hit.window = i;
        const std::vector<LayoutNode>& nodes = window.layout.nodes;
        for (std::size_t n = nodes.size(); n-- > 0;) {
            if (interactive(nodes[n]) && node_hit(nodes[n], x, y)) {
                hit.node = n;
                break;
            }
        }
        // The topmost eligible window ends the search even when none of its nodes is hit, so a
        // click on its empty area does not reach a window below.
        break;
    }
    return hit;
}

}  // namespace quillon_ui::system::input
