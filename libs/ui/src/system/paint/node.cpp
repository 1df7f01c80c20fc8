/*
 * Turns one laid-out node into quads, from the drop shadow through the widget's box and content to
 * the hover border and focus ring, which lie on higher sub-layers. Dispatch is by widget kind:
 * some kinds are painted here, the others are handed to the shared widget painters. Interaction is
 * worked out by comparing the node's address with the addresses the UI system holds as hovered,
 * focused, pressed or edited. Painting also advances the animation values kept there under the
 * same address, one step per call, so painting a node twice in a frame moves them twice.
 */
#include "quillon_ui/system/paint/node.hpp"

#include "system/paint/boxes.hpp"
#include "system/paint/parts.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace quillon_ui::system::paint {

using layout::LayoutNode;
using layout::LayoutWidget;
using layout::MarkupLayout;

namespace {

bool equals(const std::optional<std::string>& a, std::string_view b) { return a && *a == b; }

// Inserts 0 on first use and builds the key string only then. The reference stays valid while
// other entries are added, as map nodes do not move.
float& entry(std::map<std::string, float, std::less<>>& map, std::string_view address) {
    auto found = map.find(address);
    if (found == map.end()) found = map.emplace(std::string(address), 0.0f).first;
    return found->second;
}

void paint_scroll_bar(PaintContext& ctx, const LayoutNode& node, const LayoutWidget::Scroll& scroll) {
    const float overflow = std::max(scroll.content_height - node.height, 0.0f);
    // Guards the division by `overflow` below; the negated form also returns when the content
    // height is NaN.
    if (!(overflow > 0.0f)) return;
    const float h = node.height;
    paint_clipped_rect(ctx, {node.x + node.width - 10.0f, node.y, 10.0f, h}, {1.0f, 1.0f, 1.0f, 0.12f}, 0);
    // The thumb takes the visible share of the bar: a node 200 high with content 800 high gets 50.
    // Very long content stops at 8, or at half the bar when the node is lower than 16.
    const float thumb = std::max(std::min(h / std::max(scroll.content_height, h), 1.0f) * h, std::min(h * 0.5f, 8.0f));
    // The offset's share of the overflow is applied to the bar's free length, so an offset equal
    // to `overflow` puts the thumb's end at the bottom. With the sizes above, an offset of 300 out
    // of 600 gives 75.
    paint_clipped_rect(ctx,
                       {node.x + node.width - 10.0f, node.y + scroll.offset / overflow * (h - thumb), 10.0f, thumb},
                       scroll.style->color, 0);
}

void paint_text(PaintContext& ctx, const UiSystem& system, std::string_view window, std::string_view address,
                const LayoutNode& node, const LayoutWidget::Text& text,
                const quillon_render::atlas::TextureAtlas& textures) {
    // Clamped at 0 so that text wider than its node starts at the left edge under any alignment.
    // With a node 100 wide and text 60 wide, alignment 1 shifts by 20 and alignment 2 by 40.
    const float free = std::max(node.width - text.text_width(), 0.0f);
    const float offset = text.alignment == 1 ? free / 2.0f : text.alignment == 2 ? free : 0.0f;
    const float x = node.x + offset;
    if (const auto* measured = std::get_if<SharedText>(&text.content)) {
        if (*measured) paint_text_quads(ctx, (*measured)->glyphs, x, node.y, text.color);
        return;
    }
    const MarkupLayout& markup = std::get<MarkupLayout>(text.content);
    for (const layout::MarkupTextRun& run : markup.runs) {
        const Rgba color = resolve_run_color(markup, run.link, run.color, address, window, system).value_or(text.color);
        paint_text_quads(ctx, run.text->glyphs, x + run.x, node.y + run.y, color);
        // The thickness is 6% of the font size but at least 1: a size of 16 gives 1, a size of 50
        // gives 3.
        if (run.underline) {
            paint_clipped_rect(
                ctx, {x + run.x, node.y + run.underline_y, run.text->width, std::max(run.font_size * 0.06f, 1.0f)},
                color, 1);
        }
    }
    for (const layout::MarkupIcon& icon : markup.icons) {
        if (!icon.texture) continue;
        const Rgba color =
            resolve_run_color(markup, icon.link, icon.color, address, window, system).value_or(text.color);
        paint_image(ctx, textures, *icon.texture, {x + icon.x, node.y + icon.y, icon.width, icon.height}, color);
    }
}

// An outline copy of a style: its border only. The fill, gradient and inset shadow belong to
// the node's own box and are not painted again over its content.
ComputedStyle outline_style(const ComputedStyle& style, const Rgba& color, float width) {
    ComputedStyle outline = style;
    outline.border_color = color;
    outline.border_width = width;
    outline.gradient = {};
    outline.inset_shadow.reset();
    return outline;
}

}  // namespace

// A press shows only while the node is hovered or focused, so moving the pointer off an unfocused
// node drops the pressed look. The ring also appears on the field being edited, even if focus is
// recorded elsewhere.
NodeInteraction node_interaction(const UiSystem& system, std::string_view address) {
    NodeInteraction interaction;
    interaction.hot = equals(system.hovered_node, address) || equals(system.focused_node, address);
    interaction.pressed = interaction.hot && equals(system.pressed_node, address);
    interaction.focus_ring =
        equals(system.focused_node, address) || (system.text_edit && system.text_edit->key == address);
    return interaction;
}

// Gives the fill for the current interaction and, for a style with a transition, moves the stored
// fade by one step. It should therefore run once per node and frame.
std::optional<Rgba> effective_background(UiSystem& system, std::string_view address, const ComputedStyle& style) {
    const NodeInteraction interaction = node_interaction(system, address);
    bool active = false;
    std::optional<Rgba> target;
    if (interaction.pressed) {
        // A style without a pressed fill uses its hover fill; with neither, the node stays
        // inactive and keeps its background.
        target = style.pressed_background ? style.pressed_background : style.hover_background;
        active = target.has_value();
    } else if (interaction.hot) {
        target = style.hover_background;
        active = target.has_value();
    }
    // Without a transition the colour switches at once and no progress entry is made.
    if (!(style.transition > 0.0f)) return active ? target : style.background;

    float& progress = entry(system.transition_progress, address);
    // A transition of 0.2 with a `frame_dt` of 0.05 moves a quarter of the way per frame; with
    // animations off, one step completes it.
    const float step = system.animations_off ? 1.0f : system.frame_dt / style.transition;
    progress = active ? std::min(progress + step, 1.0f) : std::max(progress - step, 0.0f);
    // Once inactive there is no target any more, so the way back runs from the hover fill.
    const std::optional<Rgba> towards = active ? target : style.hover_background;
    const Rgba to = towards ? *towards : style.background ? *style.background : Rgba{0.0f, 0.0f, 0.0f, 0.0f};
    // A missing background becomes the target colour at alpha 0, so only the opacity fades and the
    // colour does not pass through black.
    const Rgba from = style.background ? *style.background : Rgba{to[0], to[1], to[2], 0.0f};
    Rgba out{};
    for (int k = 0; k < 4; ++k) out[k] = from[k] + (to[k] - from[k]) * progress;
    return out;
}

// The order is the run's own colour, then hover or focus, then visited, then the plain link
// colour. Nothing is returned for a run that has no colour and no known link, and `paint_text`
// then uses the text's colour.
std::optional<Rgba> resolve_run_color(const MarkupLayout& markup, std::optional<std::uint64_t> link,
                                      const std::optional<Rgba>& color, std::string_view address,
                                      std::string_view window, const UiSystem& system) {
    if (color) return color;
    if (!link) return std::nullopt;
    const auto area = std::find_if(markup.links.begin(), markup.links.end(),
                                   [&](const layout::MarkupLinkArea& a) { return a.link_index == *link; });
    if (area == markup.links.end()) return std::nullopt;
    // `paint_link_states` in the cache spells the same key; the two must change together.
    const std::string link_key = fmt::format("{}.link{}", address, *link);
    if (equals(system.hovered_node, link_key) || equals(system.focused_node, link_key)) return markup.hover_color;
    // Visits are kept per window and by target, so two links to one target both show as visited.
    if (const auto visited = system.visited_links.find(window);
        visited != system.visited_links.end() && visited->second.contains(area->target)) {
        return markup.visited_color ? markup.visited_color : markup.link_color;
    }
    return markup.link_color;
}

// Returns the value from before the step, so the first call gives 0. At a rate of 2 and a
// `frame_dt` of 0.016 the next call gives 0.032. The phase is not wrapped here.
float advance_phase(UiSystem& system, std::string_view address, float rate) {
    float& phase = entry(system.anim_phases, address);
    const float value = phase;
    phase += rate * system.frame_dt;
    return value;
}

quillon::Expected<void, std::string> paint_widget_parts(UiSystem& system, std::string_view window,
                                                        const LayoutNode& node, PaintContext& ctx,
                                                        const model::UiModel& model,
                                                        const quillon_render::atlas::TextureAtlas& textures,
                                                        TextShaper& text) {
    const std::string address = node_address(window, node.key);
    const Rect rect = node.rect();
    const ComputedStyle* style = node.widget.style();
    if (style && style->shadow) paint_drop_shadow(ctx, rect, *style->shadow);

    const WidgetPaint paint{ctx, system, node, address, model, textures, text};
    using K = LaidOutKind;
    switch (node.widget.kind()) {
        case K::Scroll: {
            const auto& scroll = *node.widget.as<LayoutWidget::Scroll>();
            paint_box(ctx, rect, *scroll.style, scroll.style->background, 0);
            paint_scroll_bar(ctx, node, scroll);
            break;
        }
        // The style is dereferenced untested here and for tree rows, so these kinds must carry
        // one.
        case K::Panel: paint_box(ctx, rect, *style, style->background, 0); break;
        case K::Label:
            paint_text(ctx, system, window, address, node, *node.widget.as<LayoutWidget::Text>(), textures);
            break;
        // Draws no content of its own, though the borders below still apply if it has a style.
        case K::Link: break;
        case K::Image: {
            const auto& image = *node.widget.as<LayoutWidget::Image>();
            if (image.texture) paint_image(ctx, textures, *image.texture, rect, image.color);
            break;
        }
        case K::Tabs:
        case K::Grid:
        case K::Separator:
        case K::Splitter:
        case K::Table:
        case K::TableRow:
        case K::TableCell:
        case K::Tree: paint_minor_widget(paint); break;
        case K::TreeRow: paint_box(ctx, rect, *style, effective_background(system, address, *style), 0); break;
        default:
            // The one step here that can fail; an error returns before the borders are drawn.
            if (auto painted = paint_widget(paint); !painted) return painted;
            break;
    }

    if (style == nullptr) return {};
    const NodeInteraction interaction = node_interaction(system, address);
    if (interaction.hot) {
        const std::optional<Rgba> color = interaction.pressed && style->pressed_border_color
                                              ? style->pressed_border_color
                                              : style->hover_border_color;
        if (color) {
            // The width is at least 1 so that a borderless style still shows its hover colour, and
            // the empty fill leaves the content underneath visible.
            paint_box(ctx, rect, outline_style(*style, *color, std::max(style->border_width, 1.0f)), std::nullopt, 3);
        }
    }
    if (interaction.focus_ring && style->focus_border_color) {
        const float w = std::max(style->focus_border_width, 1.0f);
        ComputedStyle ring = outline_style(*style, *style->focus_border_color, w);
        ring.radius = style->radius + w;
        // The rect grows by half the ring width on each side, so the ring straddles the node's
        // edge: with w = 2, a node at x = 10 and 100 wide gets a ring from x = 9 and 102 wide.
        paint_box(ctx, {rect.x - w / 2.0f, rect.y - w / 2.0f, rect.width + w, rect.height + w}, ring, std::nullopt, 4);
    }
    return {};
}

}  // namespace quillon_ui::system::paint
