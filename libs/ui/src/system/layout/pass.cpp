/*
 * Turns a window's definition tree into a flat list of placed records. `build_layout_tree`
 * resolves one node, lets the dispatcher make its widget, style and finished children, then puts a
 * box for it in the engine tree. `layout_pass` does this in a tree that lives for one call and
 * moves the results out; `layout_pass_kept` does it in the tree of a `RetainedLayout` and
 * refreshes the records held there. Both compute the boxes and place the window before reading
 * back, since record positions start from the window's corner.
 */
#include "quillon_ui/system/layout/pass.hpp"

#include "system/bindings.hpp"
#include "system/layout/dispatch.hpp"

#include "retained.hpp"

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
    // The order of the cases decides, not the order of `active`: with cases a and b and both
    // active, a is taken. The chosen node is dereferenced on the next turn, so the base and each
    // chosen case must hold a node.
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
    // Differs from the list above at both ends: a Select takes `enabled` but shows no tooltip,
    // while Label, ProgressBar and Image are the reverse.
    return kind == K::Label || kind == K::Button || kind == K::TextInput || kind == K::ProgressBar ||
           kind == K::Image || kind == K::Toggle || kind == K::Slider || kind == K::VirtualStick;
}

// The style's remaining size fields, applied after the builder's style.
void apply_size_post_pass(engine::Style& style, const ComputedStyle& computed, float viewport_width) {
    // A fixed length goes before a share of the viewport, and a field that is unset leaves what
    // the builder wrote. The share is a fraction: 0.5 with a viewport 1200 wide gives 600.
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
    // Zero does not overwrite a growth the builder may have set.
    if (computed.grow > 0.0f) style.flex_grow = computed.grow;
    // A fixed `width` leaves the size that came in alone; else the percentage goes before the
    // viewport share.
    if (!computed.width) {
        if (computed.width_pct) {
            style.size.width = engine::Dimension::percent(*computed.width_pct);
        } else if (computed.width_vw) {
            style.size.width = engine::Dimension::length(*computed.width_vw * viewport_width);
        }
    }
    if (!computed.height && computed.height_pct) style.size.height = engine::Dimension::percent(*computed.height_pct);
}

}  // namespace

// An empty optional means a hidden node, and an error means the build failed; callers have to test
// both. The steps feed each other: state picks the style, the style goes to the dispatcher, and
// the children it returns already have engine nodes, so boxes are inserted from the leaves up.
quillon::Expected<std::optional<LayoutTreeNode>, std::string> build_layout_tree(const NodeDef& definition,
                                                                                std::string path_key,
                                                                                const LayoutContext& context,
                                                                                engine::LayoutTree& tree,
                                                                                const SizeOverride& size) {
    const NodeDef& node = resolve_responsive(definition, context.active_breakpoints);
    // Tested on the resolved node, so a `visible` set on the `Responsive` around it is not read
    // here. Leaving now means that no state, style or child of a hidden node is evaluated.
    if (!binding_visible(context.model, node.visible(), context.missing_bindings)) return std::nullopt;

    bool enabled = true;
    // Other kinds stay enabled without their binding being evaluated, so nothing is reported
    // missing for it.
    if (has_enabled_binding(node.kind()))
        enabled = binding_enabled(context.model, node.enabled(), context.missing_bindings);
    // "disabled" stands in for the model's state, which is then not read at all.
    std::optional<std::string> state =
        enabled ? node_state(context.model, node, context.missing_bindings) : std::optional<std::string>("disabled");

    const def::OptionalText& node_style = node.style();
    std::string_view state_view = state ? std::string_view(*state) : std::string_view();
    // The states are a span of one or no element over the local `state_view`, which in turn points
    // into `state`; both must stay alive and unchanged through this call.
    const StyleRef style = resolve_style(context, node.builtin_style(),
                                         node_style ? std::optional<std::string_view>(*node_style) : std::nullopt,
                                         std::span<const std::string_view>(&state_view, state ? 1 : 0));

    // An id goes before the path the parent made up, so a node with an id keeps its key when its
    // place among its siblings changes.
    std::string key = node.id() ? *node.id() : std::move(path_key);
    Built built = dispatch_node_layout(node, NodeBuild{key, style, state, context, tree, size});
    if (!built) return quillon::unexpected(std::move(built).error());
    DispatchResult& result = *built;
    result.widget.set_enabled(enabled);
    apply_size_post_pass(result.style, *style, context.viewport_width);
    // Set after the post pass so that the caller's limits win over the node's own. `size.width`
    // and `size.height` are not applied here; they only reach the dispatcher through `NodeBuild`.
    if (size.min_width) result.style.min_size.width = engine::Dimension::length(*size.min_width);
    if (size.min_height) result.style.min_size.height = engine::Dimension::length(*size.min_height);
    if (size.max_width) result.style.max_size.width = engine::Dimension::length(*size.max_width);
    if (size.max_height) result.style.max_size.height = engine::Dimension::length(*size.max_height);

    // The retained branch inserts into its own tree and ignores `tree`, so a caller with
    // `context.retained` set must pass that same tree. The node it returns may be an old one whose
    // computed box is still good.
    auto engine_node = context.retained ? context.retained->insert_node(result.style, result.children)
                                        : insert_node(tree, result.style, result.children);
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

// Works out each axis by itself. The offset counts from the left or top edge, inward from the
// right or bottom edge, or as a shift from the middle. With a viewport of 1000, a window of 200
// and an offset of 10, x is 10 for a left anchor, 410 for a middle one and 790 for a right one.
// The drag is added after that and the result clamped.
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
    // Leaves a strip of 32 of the window in view at either side: 200 wide in a viewport of 1000, x
    // runs from -168 to 968. The `max` keeps the range from turning over in a very narrow
    // viewport.
    const float lo = 32.0f - w;
    const float hi = std::max(viewport_width - 32.0f, lo);
    x = std::min(hi, std::max(lo, x + dx));
    // The top edge never goes above 0 and stops 32 short of the bottom: at a height of 600, y =
    // 590 becomes 568. A viewport lower than 32 pins it to 0.
    y = std::min(std::max(viewport_height - 32.0f, 0.0f), std::max(0.0f, y + dy));
    // Rounded after the origin is added, so the corner is whole even when the origin is not.
    return {std::round(origin[0] + x), std::round(origin[1] + y)};
}

namespace {

// The size a window's root is given: the user-set size, else the window's width or extent,
// with its minimum and maximum extents.
SizeOverride root_size(const def::UiWindowDef& window, const WindowGeometry& geometry, float viewport_width,
                       float viewport_height) {
    // A fraction is clamped first, so 1.5 means the full viewport and 0.25 of 800 gives 200. Any
    // other kind of extent gives no value and so no constraint.
    const auto extent_length = [](const def::Dim& dim, float viewport) -> std::optional<float> {
        if (const auto* px = std::get_if<def::Dim::Px>(&dim.value)) return px->value;
        if (const auto* fraction = std::get_if<def::Dim::Fraction>(&dim.value)) {
            return std::clamp(fraction->value, 0.0f, 1.0f) * viewport;
        }
        return std::nullopt;
    };
    SizeOverride size;
    // A user-set size also drops the window's minimum and maximum extents; limits from the root's
    // own style still apply in `build_layout_tree`.
    if (geometry.size) {
        size.width = (*geometry.size)[0];
        size.height = (*geometry.size)[1];
        return size;
    }
    size.width = window.width ? window.width : extent_length(window.extent.width, viewport_width);
    size.height = extent_length(window.extent.height, viewport_height);
    size.min_width = extent_length(window.min_extent.width, viewport_width);
    size.min_height = extent_length(window.min_extent.height, viewport_height);
    size.max_width = extent_length(window.max_extent.width, viewport_width);
    size.max_height = extent_length(window.max_extent.height, viewport_height);
    return size;
}

// Computes the root's subtree with max-content space and places the window: its size and
// corner go into `out`.
quillon::Expected<void, std::string> compute_window(engine::LayoutTree& tree, const LayoutTreeNode& root,
                                                    const def::UiWindowDef& window, const WindowGeometry& geometry,
                                                    const LayoutContext& context, std::array<float, 2> origin,
                                                    WindowLayout& out) {
    // Max-content space on both axes lets the content and the root's own size decide, not the
    // viewport. The size has to be known before placing, as middle, right and bottom anchors
    // subtract it.
    const auto computed = tree.compute_layout(
        root.engine, {engine::AvailableSpace::max_content(), engine::AvailableSpace::max_content()});
    if (!computed) return quillon::unexpected(computed.error().message());
    const engine::Layout& box = tree.layout(root.engine);
    out.width = box.size.width;
    out.height = box.size.height;
    const auto [x, y] = place_window(window.anchor, window.offset, out.width, out.height, context.viewport_width,
                                     context.viewport_height, geometry.dx, geometry.dy, origin);
    out.x = x;
    out.y = y;
    return {};
}

}  // namespace

quillon::Expected<WindowLayout, std::string> layout_pass(const def::UiWindowDef& window, const WindowGeometry& geometry,
                                                         const LayoutContext& outer_context,
                                                         std::array<float, 2> origin) {
    // Nodes of one window share the styles they resolve alike.
    StyleCache styles;
    // The retained layout is taken out because this pass inserts into its own `tree`. A style
    // cache the caller brought is used as it is; else `context` points at `styles`, which has to
    // outlive it.
    LayoutContext context = without_retained(outer_context);
    if (context.style_cache == nullptr) context.style_cache = &styles;
    engine::LayoutTree tree;
    auto root = build_layout_tree(window.root, "0", context, tree,
                                  root_size(window, geometry, context.viewport_width, context.viewport_height));
    if (!root) return quillon::unexpected(std::move(root).error());
    WindowLayout out;
    // A hidden root is a success: the caller gets a default layout.
    if (!*root) return out;
    if (auto placed = compute_window(tree, **root, window, geometry, context, origin, out); !placed) {
        return quillon::unexpected(std::move(placed).error());
    }
    // Records hold absolute positions, so this needs the corner `compute_window` has just written.
    take_records(std::move(**root), tree, out.x, out.y, out.nodes);
    return out;
}

// The order of calls matters: `begin` opens the last build for lookup, the build moves units out
// of it, `finish` removes what was left and stores the new root, and only then are boxes computed.
// An error on the way leaves the old tree partly emptied. `context.retained` has to point at
// `kept`, or nothing is taken over.
quillon::Expected<void, std::string> layout_pass_kept(const def::UiWindowDef& window, const WindowGeometry& geometry,
                                                      const LayoutContext& context, std::array<float, 2> origin,
                                                      RetainedLayout& kept) {
    kept.begin();
    auto root = build_layout_tree(window.root, "0", context, kept.tree(),
                                  root_size(window, geometry, context.viewport_width, context.viewport_height));
    if (!root) return quillon::unexpected(std::move(root).error());
    kept.finish(std::move(*root));
    // The records are changed in place unless someone still holds the last ones.
    std::shared_ptr<WindowLayout>& layout = kept.layout();
    // Our own pointer counts as one, so more than one means a reader still holds the records. It
    // keeps its version, and the copy still has the last records that the in-place read-back
    // compares against.
    if (!layout) {
        layout = std::make_shared<WindowLayout>();
    } else if (layout.use_count() > 1) {
        layout = std::make_shared<WindowLayout>(*layout);
    }
    // Emptying the records makes `refresh_records` fill them anew once the root shows again.
    if (kept.root() == nullptr) {
        *layout = WindowLayout{};
        return {};
    }
    if (auto placed = compute_window(kept.tree(), *kept.root(), window, geometry, context, origin, *layout); !placed) {
        return placed;
    }
    // When the window has moved, nodes taken over no longer match their records, so their
    // positions are rewritten in place while keys and widgets stay.
    refresh_records(*kept.root(), kept.tree(), layout->x, layout->y, layout->nodes);
    return {};
}

}  // namespace quillon_ui::system::layout
