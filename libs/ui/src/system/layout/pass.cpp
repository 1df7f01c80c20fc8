#include "quillon_ui/system/layout/pass.hpp"

#include "quillon_ui/system/bindings.hpp"
#include "quillon_ui/system/layout/dispatch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillon_ui::system::layout {

namespace engine = quillon_layout;
using def::NodeDef;

namespace {

// The node a `Responsive` stands for: its first case whose breakpoint is active, else its
// base, repeated while that is itself responsive.
const NodeDef& resolve_responsive(const NodeDef& node, std::span<const std::string_view> active) {
    const NodeDef* current = &node;
    while (const auto* responsive = current->as<def::Responsive>()) {
        const NodeDef* chosen = responsive->base.get();
        for (const def::ResponsiveCaseDef& option : responsive->cases) {
            if (std::find(active.begin(), active.end(), std::string_view(option.when)) != active.end()) {
                chosen = option.node.get();
                break;
            }
        }
        current = chosen;
    }
    return *current;
}

// The kinds whose `enabled` binding takes effect.
bool has_enabled_binding(def::NodeKind kind) {
    using K = def::NodeKind;
    return kind == K::Button || kind == K::TextInput || kind == K::Toggle || kind == K::Slider ||
           kind == K::VirtualStick || kind == K::Select;
}

// The kinds that show a tooltip.
bool has_tooltip(def::NodeKind kind) {
    using K = def::NodeKind;
    return kind == K::Label || kind == K::Button || kind == K::TextInput || kind == K::ProgressBar ||
           kind == K::Image || kind == K::Toggle || kind == K::Slider || kind == K::VirtualStick;
}

// The style's remaining size fields, applied after the builder's style.
void apply_size_post_pass(engine::Style& style, const ComputedStyle& computed, float viewport_width) {
    if (computed.min_width) {
        style.min_size.width = engine::Dimension::length(*computed.min_width);
    } else if (computed.min_width_vw) {
        style.min_size.width = engine::Dimension::length(*computed.min_width_vw * viewport_width);
    }
    if (computed.min_height) style.min_size.height = engine::Dimension::length(*computed.min_height);
    if (computed.max_width) {
        style.max_size.width = engine::Dimension::length(*computed.max_width);
    } else if (computed.max_width_vw) {
        style.max_size.width = engine::Dimension::length(*computed.max_width_vw * viewport_width);
    }
    if (computed.max_height) style.max_size.height = engine::Dimension::length(*computed.max_height);
    if (computed.grow > 0.0f) style.flex_grow = computed.grow;
    if (!computed.width) {
        if (computed.width_pct) {
            style.size.width = engine::Dimension::percent(*computed.width_pct);
        } else if (computed.width_vw) {
            style.size.width = engine::Dimension::length(*computed.width_vw * viewport_width);
        }
    }
    if (!computed.height && computed.height_pct) style.size.height = engine::Dimension::percent(*computed.height_pct);
}

// The own opacity of a laid-out node.
float own_opacity(const LayoutWidget& widget) {
    if (const auto* text = widget.as<LayoutWidget::Text>()) return text->opacity;
    if (const auto* image = widget.as<LayoutWidget::Image>()) return image->opacity;
    if (widget.as<LayoutWidget::Link>()) return 1.0f;
    const ComputedStyle* style = widget.style();
    return style ? style->opacity : 1.0f;
}

// The link nodes of a text node's link areas.
std::vector<LayoutNode> link_nodes(const LayoutWidget::Text& text, const LayoutNode& node) {
    std::vector<LayoutNode> out;
    const auto* markup = std::get_if<MarkupLayout>(&text.content);
    if (markup == nullptr) return out;
    const float free = std::max(node.width - markup->width, 0.0f);
    const float offset = text.alignment == 2 ? free : text.alignment == 1 ? free * 0.5f : 0.0f;
    for (const MarkupLinkArea& area : markup->links) {
        if (area.boxes.empty()) continue;
        float min_x = std::numeric_limits<float>::infinity();
        float min_y = std::numeric_limits<float>::infinity();
        float max_x = 0.0f;
        float max_y = 0.0f;
        for (const Rect& box : area.boxes) {
            min_x = std::min(min_x, box.x);
            min_y = std::min(min_y, box.y);
            max_x = std::max(max_x, box.x + box.width);
            max_y = std::max(max_y, box.y + box.height);
        }
        LayoutWidget::Link link{.target = area.target, .boxes = {}};
        link.boxes.reserve(area.boxes.size());
        for (const Rect& box : area.boxes) link.boxes.push_back({box.x - min_x, box.y - min_y, box.width, box.height});
        LayoutNode record;
        record.key = fmt::format("{}.link{}", node.key, area.link_index);
        record.widget.data = std::move(link);
        record.x = node.x + offset + min_x;
        record.y = node.y + min_y;
        record.width = max_x - min_x;
        record.height = max_y - min_y;
        record.opacity = node.opacity;
        out.push_back(std::move(record));
    }
    return out;
}

// The number of records the read-back of `node` appends: its nodes and their link nodes.
std::size_t record_count(const LayoutTreeNode& node) {
    std::size_t count = 1;
    if (const auto* text = node.widget.as<LayoutWidget::Text>()) {
        if (const auto* markup = std::get_if<MarkupLayout>(&text->content)) count += markup->links.size();
    }
    for (const LayoutTreeNode& child : node.children) count += record_count(child);
    return count;
}

}  // namespace

quillon::Expected<std::optional<LayoutTreeNode>, std::string> build_layout_tree(const NodeDef& definition,
                                                                                std::string path_key,
                                                                                const LayoutContext& context,
                                                                                engine::LayoutTree& tree,
                                                                                const SizeOverride& size) {
    const NodeDef& node = resolve_responsive(definition, context.active_breakpoints);
    if (!binding_visible(context.model, node.visible(), context.missing_bindings)) return std::nullopt;

    bool enabled = true;
    if (has_enabled_binding(node.kind()))
        enabled = binding_enabled(context.model, node.enabled(), context.missing_bindings);
    std::optional<std::string> state =
        enabled ? node_state(context.model, node, context.missing_bindings) : std::optional<std::string>("disabled");

    const def::OptionalText& node_style = node.style();
    std::string_view state_view = state ? std::string_view(*state) : std::string_view();
    const StyleRef style = resolve_style(context, node.builtin_style(),
                                         node_style ? std::optional<std::string_view>(*node_style) : std::nullopt,
                                         std::span<const std::string_view>(&state_view, state ? 1 : 0));

    std::string key = node.id() ? *node.id() : std::move(path_key);
    Built built = dispatch_node_layout(node, NodeBuild{key, style, state, context, tree, size});
    if (!built) return quillon::unexpected(std::move(built).error());
    DispatchResult& result = *built;
    result.widget.set_enabled(enabled);
    apply_size_post_pass(result.style, *style, context.viewport_width);

    auto engine_node = insert_node(tree, result.style, result.children);
    if (!engine_node) return quillon::unexpected(std::move(engine_node).error());

    LayoutTreeNode out;
    out.label = std::move(result.label);
    if (has_tooltip(node.kind()) && node.tooltip()) out.tooltip = resolve(context, *node.tooltip());
    out.key = std::move(key);
    out.widget = std::move(result.widget);
    out.engine = *engine_node;
    out.children = std::move(result.children);
    return std::optional<LayoutTreeNode>(std::move(out));
}

void read_layout_back(LayoutTreeNode&& node, const engine::LayoutTree& tree, float parent_x, float parent_y,
                      std::vector<LayoutNode>& out, float parent_opacity) {
    const engine::Layout& box = tree.layout(node.engine);
    LayoutNode record;
    record.x = parent_x + box.location.x;
    record.y = parent_y + box.location.y;
    record.width = box.size.width;
    record.height = box.size.height;
    record.opacity = own_opacity(node.widget) * parent_opacity;
    if (const auto* text = node.widget.as<LayoutWidget::Text>()) {
        const float text_height = text->text_height();
        if (!std::isnan(text_height)) record.height = std::max(record.height, text_height);
    }
    record.key = node.key;
    record.label = std::move(node.label);
    record.tooltip = std::move(node.tooltip);
    record.widget = std::move(node.widget);
    const std::size_t index = out.size();
    out.push_back(std::move(record));
    if (const auto* text = out[index].widget.as<LayoutWidget::Text>()) {
        std::vector<LayoutNode> links = link_nodes(*text, out[index]);
        for (LayoutNode& link : links) out.push_back(std::move(link));
    }

    const float x = out[index].x;
    const float y = out[index].y;
    const float width = out[index].width;
    const float height = out[index].height;
    const float opacity = out[index].opacity;
    for (LayoutTreeNode& child : node.children) {
        const std::size_t child_index = out.size();
        read_layout_back(std::move(child), tree, x, y, out, opacity);
        if (auto* handle = out[child_index].widget.as<LayoutWidget::SplitterHandle>()) {
            const bool horizontal = handle->direction == def::Direction::Row;
            handle->parent_start = horizontal ? x : y;
            handle->parent_length = horizontal ? width : height;
        }
    }

    if (auto* bar = out[index].widget.as<LayoutWidget::TabBar>()) {
        const float start = bar->horizontal ? x : y;
        float end = start;
        for (std::size_t i = index + 1; i < out.size(); ++i) {
            if (out[i].widget.as<LayoutWidget::TabArrow>()) continue;
            end = std::max(end, bar->horizontal ? out[i].x + out[i].width : out[i].y + out[i].height);
        }
        bar->content_extent = end - start;
        bar->end = out.size();
    } else if (auto* scroll = out[index].widget.as<LayoutWidget::Scroll>()) {
        const float padding = scroll->style ? scroll->style->padding : 0.0f;
        if (scroll->virtual_rows) {
            const VirtualRows& rows = *scroll->virtual_rows;
            scroll->content_height =
                (rows.row_extent + rows.gap) * static_cast<float>(rows.count) - rows.gap + 2.0f * padding;
        } else {
            float bottom = y;
            for (std::size_t i = index + 1; i < out.size(); ++i) bottom = std::max(bottom, out[i].y + out[i].height);
            scroll->content_height = (bottom - y) + padding;
        }
        scroll->end = out.size();
    }
}

std::array<float, 2> place_window(def::WindowAnchor anchor, std::array<float, 2> offset, float width, float height,
                                  float viewport_width, float viewport_height, float dx, float dy,
                                  std::array<float, 2> origin) {
    using A = def::WindowAnchor;
    const float w = width;
    const float h = height;
    float x = offset[0];
    float y = offset[1];
    switch (anchor) {
        case A::Top:
        case A::Center:
        case A::Bottom: x = offset[0] + (viewport_width - w) * 0.5f; break;
        case A::TopRight:
        case A::Right:
        case A::BottomRight: x = viewport_width - w - offset[0]; break;
        default: break;
    }
    switch (anchor) {
        case A::Left:
        case A::Center:
        case A::Right: y = offset[1] + (viewport_height - h) * 0.5f; break;
        case A::BottomLeft:
        case A::Bottom:
        case A::BottomRight: y = viewport_height - h - offset[1]; break;
        default: break;
    }
    const float lo = 32.0f - w;
    const float hi = std::max(viewport_width - 32.0f, lo);
    x = std::min(hi, std::max(lo, x + dx));
    y = std::min(std::max(viewport_height - 32.0f, 0.0f), std::max(0.0f, y + dy));
    return {std::round(origin[0] + x), std::round(origin[1] + y)};
}

quillon::Expected<WindowLayout, std::string> layout_pass(const def::UiWindowDef& window, const WindowGeometry& geometry,
                                                         const LayoutContext& outer_context,
                                                         std::array<float, 2> origin) {
    // Nodes of one window share the styles they resolve alike.
    StyleCache styles;
    LayoutContext context = outer_context;
    if (context.style_cache == nullptr) context.style_cache = &styles;
    const float viewport_width = context.viewport_width;
    const float viewport_height = context.viewport_height;
    const auto extent_length = [](const def::Dim& dim, float viewport) -> std::optional<float> {
        if (const auto* px = std::get_if<def::Dim::Px>(&dim.value)) return px->value;
        if (const auto* fraction = std::get_if<def::Dim::Fraction>(&dim.value)) {
            return std::clamp(fraction->value, 0.0f, 1.0f) * viewport;
        }
        return std::nullopt;
    };

    engine::LayoutTree tree;
    SizeOverride size;
    if (geometry.size) {
        size.width = (*geometry.size)[0];
        size.height = (*geometry.size)[1];
    } else {
        size.width = window.width ? window.width : extent_length(window.extent.width, viewport_width);
        size.height = extent_length(window.extent.height, viewport_height);
    }

    auto root = build_layout_tree(window.root, "0", context, tree, size);
    if (!root) return quillon::unexpected(std::move(root).error());
    if (!*root) return WindowLayout{};
    LayoutTreeNode& root_node = **root;

    if (!geometry.size) {
        engine::Style style = tree.style(root_node.engine);
        if (auto v = extent_length(window.min_extent.width, viewport_width)) {
            style.min_size.width = engine::Dimension::length(*v);
        }
        if (auto v = extent_length(window.min_extent.height, viewport_height)) {
            style.min_size.height = engine::Dimension::length(*v);
        }
        if (auto v = extent_length(window.max_extent.width, viewport_width)) {
            style.max_size.width = engine::Dimension::length(*v);
        }
        if (auto v = extent_length(window.max_extent.height, viewport_height)) {
            style.max_size.height = engine::Dimension::length(*v);
        }
        tree.set_style(root_node.engine, style);
    }

    const auto computed = tree.compute_layout(
        root_node.engine, {engine::AvailableSpace::max_content(), engine::AvailableSpace::max_content()});
    if (!computed) return quillon::unexpected(computed.error().message());

    const engine::Layout& box = tree.layout(root_node.engine);
    WindowLayout out;
    out.width = box.size.width;
    out.height = box.size.height;
    const auto [x, y] = place_window(window.anchor, window.offset, out.width, out.height, viewport_width,
                                     viewport_height, geometry.dx, geometry.dy, origin);
    out.x = x;
    out.y = y;
    out.nodes.reserve(record_count(root_node));
    read_layout_back(std::move(root_node), tree, x, y, out.nodes, 1.0f);
    return out;
}

}  // namespace quillon_ui::system::layout
