/*
 * Chooses which node's tooltip is due and paints it. time_tooltip keeps the hovered node's address
 * and hover time in system.tooltip_target; update_tooltip reads that state, finds the node again
 * in the windows it is given, and draws once the delay has passed. Because only an address is kept
 * between the calls, the node may have vanished in the meantime, in which case nothing is drawn.
 */
#include "system/tooltip.hpp"

#include "quillon_ui/system/computed_style.hpp"

#include <algorithm>
#include <cmath>

namespace quillon_ui::system {

// Collects the breakpoints at least as wide as the viewport, widest first: at 700, widths 600, 800
// and 1200 give 1200, then 800. The views borrow the map's names, so the map must outlive them.
void active_breakpoints(const def::BreakpointMap& breakpoints, float viewport_width,
                        std::vector<std::string_view>& out) {
    out.clear();
    for (const auto& [name, width] : breakpoints) {
        if (width >= viewport_width) out.push_back(name);
    }
    // The map iterates in name order, so the stable sort keeps equal widths in name order.
    std::stable_sort(out.begin(), out.end(), [&](std::string_view a, std::string_view b) {
        return breakpoints.find(a)->second > breakpoints.find(b)->second;
    });
}

void time_tooltip(UiSystem& system, std::span<const input::OpenWindow> windows, std::optional<std::size_t> window,
                  const input::UiPointer& pointer, float dt) {
    std::optional<std::string> candidate;
    if (window && pointer.present) {
        const input::OpenWindow& open = windows[*window];
        const std::vector<layout::LayoutNode>& nodes = open.layout.nodes;
        // Going from the last node to the first lets the later of two overlapping nodes win.
        for (std::size_t n = nodes.size(); n-- > 0;) {
            if (nodes[n].tooltip && input::node_hit(nodes[n], pointer.x, pointer.y)) {
                candidate = input::node_address(open.name, nodes[n].key);
                break;
            }
        }
    }
    if (!candidate) {
        system.tooltip_target.reset();
        return;
    }
    float time = 0.0f;
    // Time accumulates only while the same node stays hovered with no button held; a new target or
    // a held button restarts it at zero. With dt 0.1, successive frames give 0, 0.1 and 0.2.
    if (system.tooltip_target && system.tooltip_target->key == *candidate && !pointer.button) {
        time = system.tooltip_target->time + dt;
    }
    system.tooltip_target = TooltipTarget{std::move(*candidate), time};
}

quillon::Expected<void, std::string> update_tooltip(UiSystem& system, std::span<const input::OpenWindow> windows,
                                                    paint::PaintContext& ctx, const input::UiPointer& pointer,
                                                    TextShaper& shaper) {
    // The negated comparison also turns away a NaN time.
    if (!system.tooltip_target || !pointer.present || !(system.tooltip_target->time >= TOOLTIP_DELAY)) return {};
    const std::optional<input::AddressParts> parts = input::split_address(system.tooltip_target->key);
    if (!parts) return {};
    const auto open = std::find_if(windows.begin(), windows.end(),
                                   [&](const input::OpenWindow& w) { return w.name == parts->window; });
    if (open == windows.end()) return {};
    const auto node = std::find_if(open->layout.nodes.begin(), open->layout.nodes.end(),
                                   [&](const layout::LayoutNode& n) { return n.key == parts->key; });
    if (node == open->layout.nodes.end() || !node->tooltip) return {};
    // From here on, only a failed measurement is an error; a target that no longer resolves has
    // already returned success above.
    const std::string text = *node->tooltip;
    const auto entry = system.window_defs.find(open->name);
    if (entry == system.window_defs.end()) return {};
    const float viewport_width = ctx.view.viewport_width;
    const float viewport_height = ctx.view.viewport_height;
    std::vector<std::string_view> breakpoints;
    active_breakpoints(entry->second.breakpoints, viewport_width, breakpoints);
    const ComputedStyle style = resolve_node_style(entry->second.styles, "tooltip", std::nullopt, {}, breakpoints);
    const TextStyle text_style = make_text_style(style, system.default_font_family, shaper, system.ui_diagnostics);
    auto measured =
        measure_text(shaper, system.text_cache, text_style, text, std::nullopt, ctx.view.ui_scale, 0, false, false);
    if (!measured) return quillon::unexpected(std::move(measured).error());
    const MeasuredText& shown = **measured;
    const float p = style.padding;
    const float w = shown.width + 2.0f * p;
    const float h = shown.height + 2.0f * p;
    // Keeps the box inside the viewport: 800 wide with a 200 wide tooltip leaves room 600, so a
    // wanted 750 becomes 600. A tooltip larger than the viewport has negative room and starts at
    // 0, keeping its beginning visible.
    const auto place = [](float wanted, float room) {
        const float limited = std::min(wanted, room);
        return std::max(std::isnan(room) ? wanted : limited, 0.0f);
    };
    const float x = place(pointer.x + TOOLTIP_OFFSET_X, viewport_width - w);
    const float y = place(pointer.y + TOOLTIP_OFFSET_Y, viewport_height - h);
    // The background goes first so that the glyphs, inset by the padding, land on top of it.
    paint::paint_clipped_rect(ctx, {x, y, w, h}, style.background.value_or(TOOLTIP_BACKGROUND), 0);
    paint::paint_text_quads(ctx, shown.glyphs, x + p, y + p, style.color);
    return {};
}

}  // namespace quillon_ui::system
