/*
 * Turns laid-out widgets into coloured boxes, bars, arcs, images and glyph quads. `paint_widget`
 * picks the painter by the type held in the node's widget variant, and `paint_minor_widget` covers
 * kinds that need no more than a box. A painter takes its geometry from the node, its colours from
 * the computed style and its live state (edit buffer, hover, scroll, animation progress) from the
 * UI system, looked up by the widget's address. The integer given to the box and rect helpers is a
 * sub-layer, which puts marks over the background they sit on. Painters that measure text while
 * painting can fail, and their error goes back through `paint_widget`; the others only draw.
 */
#include "system/paint/parts.hpp"

#include "quillon_ui/system/paint/node.hpp"
#include "system/color.hpp"
#include "system/paint/boxes.hpp"

#include <quillon_base/utf8.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace quillon_ui::system::paint {

using layout::LayoutNode;
using layout::LayoutWidget;
using model::UiValue;

namespace {

constexpr float TWO_PI = 2.0f * std::numbers::pi_v<float>;
// Stands for an open side in `GlyphBounds`: used plain or negated, it is a limit that glyph
// positions do not reach.
constexpr float BIG = std::numeric_limits<float>::max();
constexpr Rgba WHITE_035{1.0f, 1.0f, 1.0f, 0.35f};

// A missing text measures zero, so callers can add up widths and heights without checking for null
// first.
float text_width(const SharedText& text) { return text ? text->width : 0.0f; }
float text_height(const SharedText& text) { return text ? text->height : 0.0f; }

// Null text draws nothing, which lets the painters pass optional labels straight through.
void draw_text(PaintContext& ctx, const SharedText& text, float x, float y, const Rgba& color) {
    if (text) paint_text_quads(ctx, text->glyphs, x, y, color);
}

// The horizontal offset of content `content` wide in a node `width` wide with padding `p`:
// start p; end and centre within the padding (centre also when the alignment is unset).
float content_offset(const ComputedStyle& style, float width, float p, float content) {
    // The test on `style.text_align` keeps an unset alignment from being taken as start; it falls
    // through to the centre case instead.
    if (style.text_align && text_alignment(style) == 0) return p;
    // With width 100, padding 10 and content 40, `avail` is 40: end gives 50 and centre gives 30.
    // Content of 90 makes `avail` -10, which the callers' clamps below turn into an offset of
    // plain padding, so content that is too wide overflows on the end side only.
    const float avail = std::max(width - 2.0f * p, 0.0f) - content;
    if (text_alignment(style) == 2) return std::max(avail, 0.0f) + p;
    return std::max(avail / 2.0f, 0.0f) + p;
}

// Segments of an arc at radius r: ceil(2 pi r scale / 3), within 16..=64.
std::uint32_t arc_segments(float radius, float scale) {
    // Radius 20 at scale 1 gives 125.7 / 3, rounded up to 42 segments. Scale is included so that
    // arcs stay smooth when the interface is enlarged.
    const float n = std::ceil(TWO_PI * radius * scale / 3.0f);
    // `std::clamp` hands NaN back unchanged, and converting NaN to an integer is undefined, so NaN
    // is replaced before the cast. An infinite count simply clamps to 64.
    return static_cast<std::uint32_t>(std::clamp(std::isnan(n) ? 16.0f : n, 16.0f, 64.0f));
}

// A copy of a style with another radius and border width.
ComputedStyle reshaped(const ComputedStyle& style, float radius, float border_width) {
    // Working on a copy matters because the style belongs to the layout node, and the painters
    // hold it by const reference.
    ComputedStyle copy = style;
    copy.radius = radius;
    copy.border_width = border_width;
    return copy;
}

// Measures a text while painting, with the node's style.
quillon::Expected<SharedText, std::string> measure_now(const WidgetPaint& paint, const ComputedStyle& style,
                                                       std::string_view text) {
    // Serves text that is known only at paint time, such as edit buffers and list items; other
    // labels arrive from the layout already measured. The call goes through the system's text
    // cache, and a failure is returned to the caller instead of being drawn around.
    UiSystem& system = paint.system;
    const TextStyle text_style = make_text_style(style, system.default_font_family, paint.text, system.ui_diagnostics);
    return measure_text(paint.text, system.text_cache, text_style, text, std::nullopt, system.pixels_per_unit, 0,
                        style.font_bold, false);
}

// The prefix of `text` holding its first `characters` characters.
std::string_view prefix_of(std::string_view text, std::uint64_t characters) {
    // The caret counts characters while the view is cut in bytes, so the offset advances one whole
    // UTF-8 character at a time. For "aéb" and 2 characters the result is the first 3 bytes. A
    // count past the end yields the whole text.
    std::size_t offset = 0;
    for (std::uint64_t i = 0; i < characters && offset < text.size(); ++i) quillon::next_utf8(text, &offset);
    return text.substr(0, offset);
}

// True only when an edit is open and belongs to this widget. Callers read `system.text_edit` only
// after this has returned true, since the optional may be empty.
bool edits(const UiSystem& system, std::string_view address) {
    return system.text_edit && system.text_edit->key == address;
}

// The pill sits against the right padding edge, and a radius of half its height rounds its ends.
// `badge_width` must come from the caller and include the side room: both callers pass the text
// width rounded up plus 8, so a text 13.2 wide gets a pill of 22 and starts 4.4 inside it. The
// clamp to 4 keeps at least 2 units on the left if a narrower width is passed.
void paint_badge(PaintContext& ctx, const LayoutNode& node, const ComputedStyle& style, const SharedText& badge,
                 float badge_width) {
    const float line = style_line_height(style);
    const float pill_height = std::max(line - 4.0f, 12.0f);
    const Rect pill{node.x + node.width - style.padding - badge_width, node.y + (node.height - pill_height) / 2.0f,
                    badge_width, pill_height};
    paint_box(ctx, pill, reshaped(style, pill_height / 2.0f, 0.0f), style.fill, 1);
    draw_text(ctx, badge, pill.x + std::max(badge_width - text_width(badge), 4.0f) / 2.0f,
              node.y + (node.height - text_height(badge)) / 2.0f, style.color);
}

// Treats icon, gap and text column as one block that `content_offset` places horizontally. The
// label and the detail line share a left edge and are centred vertically as a stack.
void paint_button(const WidgetPaint& paint, const LayoutWidget::Button& button) {
    PaintContext& ctx = paint.ctx;
    const LayoutNode& node = paint.node;
    const ComputedStyle& style = *button.style;
    paint_box(ctx, node.rect(), style, effective_background(paint.system, paint.address, style), 0);
    const float p = style.padding;
    const float icon = button.icon ? style_line_height(style) : 0.0f;
    const SharedText detail = button.detail ? button.detail->text : nullptr;
    // The wider of the two lines decides the block's width, so a long detail moves a short label
    // along with it.
    const float column = std::max(text_width(button.text), text_width(detail));
    // The gap exists only between an icon and some text; a button with just an icon is centred on
    // the icon alone.
    const float gap = button.icon && column > 0.0f ? std::max(style.gap, 6.0f) : 0.0f;
    const float offset = content_offset(style, node.width, p, icon + gap + column);
    if (button.icon) {
        paint_image(ctx, paint.textures, *button.icon,
                    {node.x + offset, node.y + (node.height - icon) / 2.0f, icon, icon}, button.icon_tint);
    }
    const float text_x = node.x + offset + icon + gap;
    const float text_y = node.y + (node.height - (text_height(button.text) + text_height(detail))) / 2.0f;
    // Glyph bounds are measured from the text's own origin, not from the node. The right bound is
    // therefore the distance left from `text_x` to the padding edge, held at 0 when the text
    // starts beyond it.
    const GlyphBounds bounds{-BIG, -BIG, std::max(node.x + node.width - p - text_x, 0.0f), BIG};
    const auto draw = [&](const SharedText& text, float y, const Rgba& color) {
        if (!text) return;
        // The right bound is applied only when a clip is in force; without one the glyphs are
        // drawn in full, even past the padding edge.
        if (ctx.clip) {
            paint_text_quads_bounded(ctx, text->glyphs, text_x, y, color, bounds);
        } else {
            paint_text_quads(ctx, text->glyphs, text_x, y, color);
        }
    };
    draw(button.text, text_y, style.color);
    // The detail line starts directly under the label's measured height and takes its own style's
    // colour. If its text is null, the lambda returns without drawing.
    if (button.detail) draw(detail, text_y + text_height(button.text), button.detail->style->color);
}

void paint_progress_bar(const WidgetPaint& paint, const LayoutWidget::ProgressBar& bar) {
    PaintContext& ctx = paint.ctx;
    const LayoutNode& node = paint.node;
    const ComputedStyle& style = *bar.style;
    const float x = node.x;
    const float y = node.y;
    const float w = node.width;
    const float h = node.height;
    if (bar.shape == def::ProgressShape::Circular) {
        // Thickness is held between 1 and half the shorter side, and the radius lies half a
        // thickness inside that half side. A 40 by 60 node with thickness 4 gives `d` 20 and `r`
        // 18.
        const float d = std::min(w, h) / 2.0f;
        const float t = std::max(std::min(style.thickness, d), 1.0f);
        const float r = d - t / 2.0f;
        // With a half side of 0.5 the thickness is raised to 1 and the radius becomes 0, so there
        // is no ring to draw. Writing the test as a negation also stops on NaN. The label further
        // down is left out too.
        if (!(r > 0.0f)) return;
        const float cx = x + w / 2.0f;
        const float cy = y + h / 2.0f;
        const std::uint32_t n = arc_segments(r, ctx.view.ui_scale);
        paint_ring(ctx, cx, cy, style.background ? *style.background : style.fill, r, t);
        if (bar.indeterminate) {
            // The phase is kept per address, so each bar turns on its own. One whole unit of phase
            // is one full turn, and the moving arc covers a quarter of the segments, for example
            // 10 of 42.
            const float q = advance_phase(paint.system, paint.address, 0.7f);
            paint_arc_segments(ctx, cx, cy, n / 4, n, style.fill, r, q * TWO_PI, t);
        } else {
            // Progress moves in whole segments. With 42 segments a fraction of 0.5 fills 21, while
            // 0.01 rounds to 0 and draws no arc at all.
            const auto k =
                static_cast<std::uint32_t>(std::round(std::clamp(bar.fraction, 0.0f, 1.0f) * static_cast<float>(n)));
            if (k > 0) paint_arc_segments(ctx, cx, cy, k, n, style.fill, r, 0.0f, t);
        }
    } else {
        const bool horizontal = bar.direction == def::ProgressDirection::Horizontal;
        paint_box(ctx, node.rect(), style, style.background, 0);
        if (bar.indeterminate) {
            const float q = advance_phase(paint.system, paint.address, 0.7f);
            const float u = q - std::trunc(q);
            const float length = horizontal ? w : h;
            const float s = 0.4f * length;
            // The moving block is 0.4 of the bar's length and runs from just before the start to
            // just past the end. For length 100 it starts at -40 when `u` is 0, is at 30 when `u`
            // is 0.5 and nears 100 as `u` nears 1, so it slides fully out before it comes in
            // again.
            const float position = (length + s) * u - s;
            if (horizontal) {
                // The parts of the block outside the node are cut off here by hand, and nothing is
                // drawn while it is wholly outside.
                const float from = std::max(x + position, x);
                const float to = std::min(x + position + s, x + w);
                if (to > from) paint_clipped_rect(ctx, {from, y, to - from, h}, style.fill, 0);
            } else {
                // A vertical bar runs from the bottom upwards, so the position is subtracted from
                // the lower edge. With height 100, position 30 and a block of 40, the block covers
                // 30 to 70 from the top.
                const float from = std::max(y + h - position - s, y);
                const float to = std::min(y + h - position, y + h);
                if (to > from) paint_clipped_rect(ctx, {x, from, w, to - from}, style.fill, 0);
            }
        } else if (bar.fraction > 0.0f) {
            // Fractions above 1 count as full, while zero and negative ones never get here. A
            // vertical fill grows from the bottom: 0.25 of a height of 100 starts at 75 and is 25
            // high.
            const float g = std::min(bar.fraction, 1.0f);
            const Rect filled = horizontal ? Rect{x, y, g * w, h} : Rect{x, y + h - g * h, w, g * h};
            paint_clipped_rect(ctx, filled, style.fill, 0);
        }
    }
    if (bar.label_text) {
        draw_text(ctx, bar.label_text, x + (w - text_width(bar.label_text)) / 2.0f,
                  y + (h - text_height(bar.label_text)) / 2.0f, style.color);
    }
}

void paint_spinner(const WidgetPaint& paint, const LayoutWidget::Spinner& spinner) {
    // A speed of zero means the spinner is not shown at all; it does not stand still on screen,
    // and its phase is not advanced.
    if (spinner.speed == 0.0f) return;
    const LayoutNode& node = paint.node;
    const float d = std::min(node.width, node.height) / 2.0f;
    // Same sizing as the circular progress bar: the thickness is kept between 1 and half the
    // shorter side, and the radius is drawn in by half of it.
    const float t = std::max(std::min(spinner.style->thickness, d), 1.0f);
    const float r = d - t / 2.0f;
    if (!(r > 0.0f)) return;
    const float q = advance_phase(paint.system, paint.address, spinner.speed);
    const std::uint32_t n = arc_segments(r, paint.ctx.view.ui_scale);
    paint_arc_segments(paint.ctx, node.x + node.width / 2.0f, node.y + node.height / 2.0f, n / 4, n,
                       spinner.style->color, r, q * TWO_PI, t);
}

void paint_radio_option(const WidgetPaint& paint, const LayoutWidget::RadioOption& option) {
    PaintContext& ctx = paint.ctx;
    const LayoutNode& node = paint.node;
    const ComputedStyle& style = *option.style;
    paint_box(ctx, node.rect(), style, effective_background(paint.system, paint.address, style), 0);
    // The option's circle is sized from the line height, not from the node, so it matches the
    // label beside it. A line height of 18 gives a ring of radius 8 and, when selected, a disc of
    // radius 5.
    const float dot = style_line_height(style);
    const float p = style.padding;
    const float ring = dot / 2.0f - 1.0f;
    if (ring > 0.0f) {
        const float cx = node.x + p + dot / 2.0f;
        const float cy = node.y + node.height / 2.0f;
        paint_ring(ctx, cx, cy, style.color, ring, 1.5f);
        // The disc keeps 3 units from the ring's radius, so a ring of 3 or less shows no selection
        // mark.
        if (option.selected && ring - 3.0f > 0.0f) paint_disc(ctx, cx, cy, style.color, 0, ring - 3.0f);
    }
    draw_text(ctx, option.label_text, node.x + p + dot + style.gap,
              node.y + (node.height - text_height(option.label_text)) / 2.0f, style.color);
}

// Paints the box and the two buttons first and the number afterwards. A failed measurement
// therefore returns an error with the background already in the context.
PaintResult paint_numeric_field(const WidgetPaint& paint, const LayoutWidget::NumericField& field) {
    PaintContext& ctx = paint.ctx;
    UiSystem& system = paint.system;
    const LayoutNode& node = paint.node;
    const ComputedStyle& style = *field.style;
    const ComputedStyle& button_style = *field.button_style;
    const float x = node.x;
    const float y = node.y;
    const float w = node.width;
    const float h = node.height;
    paint_box(ctx, node.rect(), style, style.background, 0);
    float area_x = x;
    float area_width = w;
    if (field.look == def::NumericLook::Buttons) {
        // The buttons are as wide as the field is high, but never wider than half of it, so they
        // cannot overlap. A 100 by 30 field gets two buttons of 30 and a text area of 40; a 40 by
        // 30 field gets two of 20 and no text area.
        const float b = std::min(w / 2.0f, h);
        area_x = x + b;
        area_width = std::max(w - 2.0f * b, 0.0f);
        for (const bool plus : {false, true}) {
            const Rect button{plus ? x + w - b : x, y, b, h};
            std::optional<Rgba> fill;
            // A button being held outranks one that is merely hovered. Both states name the field
            // and the side, so the other button keeps its normal look. The held look falls back to
            // the hover background, then to the plain one below.
            if (system.repeat_state && system.repeat_state->key == paint.address && system.repeat_state->plus == plus) {
                fill =
                    button_style.pressed_background ? button_style.pressed_background : button_style.hover_background;
            } else if (system.numeric_button_hover && system.numeric_button_hover->key == paint.address &&
                       system.numeric_button_hover->plus == plus) {
                fill = button_style.hover_background;
            }
            if (!fill) fill = button_style.background;
            paint_box(ctx, button, button_style, fill, 1);
            // The sign's bars are half a button long and an eighth thick, at least 1.5: a button
            // of 30 has bars of 15 by 3.75. Minus is the horizontal bar alone, and plus adds the
            // upright one. Sub-layer 2 puts them over the button's box.
            const float t = std::max(b * 0.125f, 1.5f);
            const float cx = button.x + b / 2.0f;
            const float cy = button.y + h / 2.0f;
            paint_clipped_rect(ctx, {cx - b / 4.0f, cy - t / 2.0f, b / 2.0f, t}, button_style.color, 2);
            if (plus) paint_clipped_rect(ctx, {cx - t / 2.0f, cy - b / 4.0f, t, b / 2.0f}, button_style.color, 2);
        }
    }
    const bool editing = edits(system, paint.address);
    // While the field is being edited, the raw buffer is shown instead of the formatted value, so
    // the user sees just what was typed. The view points into whichever string is chosen, so
    // neither may change before the painting below is done.
    const std::string_view shown =
        editing ? std::string_view(system.text_edit->text) : std::string_view(field.display_text);
    auto text = measure_now(paint, style, shown);
    if (!text) return quillon::unexpected(std::move(text).error());
    // Text narrower than the area is centred. Wider text starts at the area's left edge and is cut
    // at the area's width.
    const float text_x = area_x + std::max(area_width - (*text)->width, 0.0f) / 2.0f;
    // No left bound: the text never scrolls, and a first glyph may overhang its start.
    paint_text_quads_bounded(ctx, (*text)->glyphs, text_x, y + (h - (*text)->height) / 2.0f, style.color,
                             {-BIG, -BIG, area_width, BIG});
    if (editing) {
        // The caret's place is the measured width of the text before it, which includes whatever
        // the font does to spacing.
        auto before = measure_now(paint, style, prefix_of(shown, system.text_edit->caret));
        if (!before) return quillon::unexpected(std::move(before).error());
        // The caret is inset by the padding, but by no more than a quarter of the height, so it
        // keeps at least half of the field's height.
        const float m = std::min(h / 4.0f, style.padding);
        paint_clipped_rect(ctx, {text_x + (*before)->width, y + m, 1.5f, h - 2.0f * m}, style.color, 2);
    }
    return {};
}

PaintResult paint_list(const WidgetPaint& paint, const LayoutWidget::List& list) {
    PaintContext& ctx = paint.ctx;
    const LayoutNode& node = paint.node;
    const ComputedStyle& style = *list.style;
    paint_box(ctx, node.rect(), style, style.background, 0);
    // Rows are read from the model at paint time. A missing value, or one that is not a list,
    // leaves just the empty box and is not an error.
    const UiValue* value = model::model_get(paint.model, list.items);
    const auto* items = value ? value->as<UiValue::List>() : nullptr;
    if (items == nullptr) return {};
    const std::uint64_t count = items->items.size();
    const auto scrolled = paint.system.list_scroll.find(paint.address);
    const std::uint64_t stored = scrolled == paint.system.list_scroll.end() ? 0 : scrolled->second;
    // The stored scroll position may be stale after the list has shrunk, so it is limited here to
    // the last full page; the stored value itself is not changed. With 20 items, 5 rows and a
    // stored 18, the first row is item 15. The comparison before the subtraction prevents unsigned
    // wraparound for short lists.
    const std::uint64_t first = std::min(stored, count > list.rows ? count - list.rows : 0);
    const float p = style.padding;
    // Only the visible rows are measured, so the cost follows the row count and not the list's
    // length. If one fails, the rows before it have already been drawn.
    for (std::uint64_t i = 0; i < list.rows && first + i < count; ++i) {
        auto text = measure_now(paint, style, items->items[first + i]);
        if (!text) return quillon::unexpected(std::move(text).error());
        // Each row loses 6 units on the right beyond the padding, room for the 4-unit scroll
        // thumb. The room is kept even when no thumb is shown, so the cut does not move when the
        // list grows.
        paint_text_quads_bounded(ctx, (*text)->glyphs, node.x + p,
                                 node.y + static_cast<float>(i) * list.row_height + style.gap / 2.0f, style.color,
                                 {-BIG, -BIG, std::max(node.width - 2.0f * p - 6.0f, 0.0f), BIG});
    }
    if (list.rows < count) {
        const float rows = static_cast<float>(list.rows);
        // The thumb's length is the visible share of the list, at least 8. At height 100 with 5 of
        // 20 rows it is 25 long, and the last page, first item 15, puts it at 75, flush with the
        // bottom. The condition above also keeps the divisor `count - list.rows` from being zero.
        const float thumb = std::max(rows * node.height / static_cast<float>(count), 8.0f);
        paint_clipped_rect(
            ctx,
            {node.x + node.width - 4.0f,
             node.y + (node.height - thumb) * static_cast<float>(first) / static_cast<float>(count - list.rows), 4.0f,
             thumb},
            WHITE_035, 0);
    }
    return {};
}

// Draws either a sliding switch or a square box with a mark, then the label. For a switch with a
// transition it also advances the stored animation, so each call for the same address in a frame
// moves the knob one more step.
void paint_toggle(const WidgetPaint& paint, const LayoutWidget::Toggle& toggle) {
    PaintContext& ctx = paint.ctx;
    UiSystem& system = paint.system;
    const LayoutNode& node = paint.node;
    const ComputedStyle& style = *toggle.style;
    const float x = node.x;
    const float y = node.y;
    const float h = node.height;
    const float bw = toggle.box_width;
    const float bh = toggle.box_height;
    if (toggle.look == def::ToggleLook::Switch) {
        float k = toggle.value ? 1.0f : 0.0f;
        if (style.transition > 0.0f) {
            auto found = system.toggle_progress.find(paint.address);
            // Progress starts at 0 whatever the value is, so a switch that is already on slides
            // over when it is first painted.
            if (found == system.toggle_progress.end())
                found = system.toggle_progress.emplace(std::string(paint.address), 0.0f).first;
            // A frame of 0.016 against a transition of 0.16 moves the knob by a tenth, so the
            // slide takes ten frames. With animations off, the step of 1 reaches the end at once.
            // The division relies on the check above that the transition is greater than zero.
            const float step = system.animations_off ? 1.0f : system.frame_dt / style.transition;
            found->second = toggle.value ? std::min(found->second + step, 1.0f) : std::max(found->second - step, 0.0f);
            k = found->second;
        }
        // Without a radius in the style, the track gets fully rounded ends.
        const ComputedStyle track_style =
            reshaped(style, style.radius > 0.0f ? style.radius : bh / 2.0f, style.border_width);
        const std::optional<Rgba> background = effective_background(system, paint.address, style);
        // A missing background counts as transparent black, so the track fades in from nothing as
        // the knob moves. All four channels, alpha included, are mixed by the knob's progress.
        const Rgba from = background ? *background : Rgba{0.0f, 0.0f, 0.0f, 0.0f};
        Rgba track{};
        for (int c = 0; c < 4; ++c) track[c] = from[c] + (style.fill[c] - from[c]) * k;
        paint_box(ctx, {x, y + (h - bh) / 2.0f, bw, bh}, track_style, track, 0);
        // The knob's margin is 12% of the track's height, rounded, at least 1. For a track of 36
        // by 20 the margin is 2 and the knob 16, so it travels 16: from 2 to 18, where its right
        // edge at 34 again leaves 2.
        const float m = std::max(std::round(0.12f * bh), 1.0f);
        const float s = std::max(bh - 2.0f * m, 1.0f);
        paint_box(ctx, {x + m + (bw - s - 2.0f * m) * k, y + (h - s) / 2.0f, s, s},
                  reshaped(track_style, s / 2.0f, 0.0f), style.color, 1);
    } else {
        // The box is a square of side `box_width`; the height from the layout is not used here.
        // Minimum radius and border keep its outline visible even if the style sets neither.
        const float radius = std::max(style.radius, 3.0f);
        const Rect box{x, y + (h - bw) / 2.0f, bw, bw};
        paint_box(ctx, box, reshaped(style, radius, std::max(style.border_width, 1.5f)),
                  effective_background(system, paint.address, style), 0);
        if (toggle.value) {
            // The mark is inset by 28% of the side, rounded, at least 3: a box of 18 has an inset
            // of 5 and a mark of 8.
            const float m = std::max(std::round(0.28f * bw), 3.0f);
            paint_box(ctx, {x + m, box.y + m, bw - 2.0f * m, bw - 2.0f * m},
                      reshaped(style, std::max(radius - 1.0f, 0.0f), 0.0f), style.fill, 1);
        }
    }
    draw_text(ctx, toggle.text, x + bw + std::max(style.gap, 8.0f), y + (h - text_height(toggle.text)) / 2.0f,
              style.color);
}

void paint_slider(const WidgetPaint& paint, const LayoutWidget::Slider& slider) {
    PaintContext& ctx = paint.ctx;
    const LayoutNode& node = paint.node;
    // The track has a fixed look: radius 3 and no border, whatever the style says. Other style
    // values are kept.
    const ComputedStyle track = reshaped(*slider.style, 3.0f, 0.0f);
    // Used without a clamp, so the layout must deliver a value from 0 to 1; beyond that, the fill
    // and the thumb would leave the track.
    const float f = slider.fraction;
    const float track_y = node.y + (node.height - 6.0f) / 2.0f;
    paint_box(ctx, {node.x, track_y, node.width, 6.0f}, track, slider.style->background, 0);
    paint_box(ctx, {node.x, track_y, node.width * f, 6.0f}, track, slider.style->fill, 1);
    const float t = std::min(node.height, 18.0f);
    // The drag target is checked as well as the hover state, so the thumb stays lit while it is
    // dragged with the pointer off the slider.
    const bool active = node_interaction(paint.system, paint.address).hot ||
                        (paint.system.drag_target && *paint.system.drag_target == paint.address);
    const Rgba color = active && slider.style->hover_background ? *slider.style->hover_background : slider.style->color;
    // The thumb travels the width less its own size, which keeps it inside the node. At width 200
    // and size 18, half way puts it at 91 and the end at 182. For fractions from 0 to 1 the end of
    // the fill always lies underneath it.
    paint_box(ctx, {node.x + f * (node.width - t), node.y + (node.height - t) / 2.0f, t, t},
              reshaped(track, t / 2.0f, 0.0f), color, 2);
}

void paint_virtual_stick(const WidgetPaint& paint, const LayoutWidget::VirtualStick& stick) {
    PaintContext& ctx = paint.ctx;
    const LayoutNode& node = paint.node;
    const ComputedStyle& style = *stick.style;
    paint_box(ctx, node.rect(), style, style.background, 0);
    // Without stored state the stick rests in the middle of its node. Stored state replaces the
    // centre with its own absolute position, while the handle's offset is relative to that centre.
    std::array<float, 2> centre{node.x + node.width / 2.0f, node.y + node.height / 2.0f};
    std::array<float, 2> offset{0.0f, 0.0f};
    if (const auto state = paint.system.stick_states.find(paint.address); state != paint.system.stick_states.end()) {
        centre = state->second.centre;
        offset = state->second.offset;
    }
    const float t = std::max(style.thickness, 1.0f);
    // The ring is drawn at `stick.radius`, and the clamp serves to drop it once the radius is no
    // more than half the thickness. Radius 50 and thickness 4 give 48 here and 50 again in the
    // call.
    const float o = std::max(stick.radius - t / 2.0f, 0.0f);
    if (o > 0.0f) paint_ring(ctx, centre[0], centre[1], style.color, o + t / 2.0f, t, 1);
    if (stick.handle > 0.0f) paint_disc(ctx, centre[0] + offset[0], centre[1] + offset[1], style.fill, 2, stick.handle);
}

// Shows the edit buffer while this input is edited, otherwise the model's text, otherwise the
// placeholder. Horizontal scrolling is worked out afresh from the caret on each paint and is not
// stored anywhere.
PaintResult paint_text_input(const WidgetPaint& paint, const LayoutWidget::TextInput& input) {
    PaintContext& ctx = paint.ctx;
    UiSystem& system = paint.system;
    const LayoutNode& node = paint.node;
    const ComputedStyle& style = *input.style;
    const bool editing = edits(system, paint.address);
    std::optional<Rgba> fill;
    if (editing) {
        fill = style.hover_background ? style.hover_background : style.background;
    } else {
        fill = effective_background(system, paint.address, style);
    }
    paint_box(ctx, node.rect(), style, fill, 0);

    std::string_view shown;
    Rgba color = style.color;
    bool clear = false;
    if (editing) {
        shown = system.text_edit->text;
        // The clear mark appears only when there is text to clear; a placeholder does not count.
        clear = !shown.empty() && input.clearable;
    } else {
        const UiValue* value = model::model_get(paint.model, input.value_path);
        const auto* text = value ? value->as<UiValue::Text>() : nullptr;
        if (text && !text->text.empty()) {
            shown = text->text;
            clear = input.clearable;
        } else {
            shown = input.placeholder ? std::string_view(*input.placeholder) : std::string_view();
            color = with_alpha(color, 0.5f);
        }
    }
    const float p = style.padding;
    // Room for the clear mark is kept whenever the input is clearable, even while it is empty, so
    // the visible width does not jump at the first character.
    const float c = input.clearable ? style_line_height(style) : 0.0f;
    const float visible = std::max(node.width - 2.0f * p - c, 0.0f);
    float caret = 0.0f;
    if (editing) {
        auto before = measure_now(paint, style, prefix_of(shown, system.text_edit->caret));
        if (!before) return quillon::unexpected(std::move(before).error());
        caret = (*before)->width;
    }
    // Scrolls just far enough to keep the caret in view, with 2 units left for its 1.5-wide bar.
    // With 100 visible and the caret at 130, the text shifts by 32 and the caret lands at 98; the
    // glyph window then covers 32 to 132 of the text. A caret at 50 needs no shift.
    const float scroll = std::max(caret - visible + 2.0f, 0.0f);
    auto text = measure_now(paint, style, shown);
    if (!text) return quillon::unexpected(std::move(text).error());
    // Unscrolled, nothing lies left of the text but a first glyph's overhang, which stays.
    paint_text_quads_bounded(ctx, (*text)->glyphs, node.x + p - scroll, node.y + (node.height - (*text)->height) / 2.0f,
                             color, {scroll > 0.0f ? scroll : -BIG, -BIG, visible + scroll, BIG});
    if (editing) {
        const float m = std::min(node.height / 4.0f, p);
        // The caret subtracts the same scroll as the text, so the two stay aligned.
        paint_clipped_rect(ctx, {node.x + p + caret - scroll, node.y + m, 1.5f, node.height - 2.0f * m}, style.color,
                           2);
    }
    if (clear) {
        const float cx = node.x + node.width - p - c / 2.0f;
        const float cy = node.y + node.height / 2.0f;
        const Rgba stroke = with_alpha(style.color, 0.6f);
        // Two bars crossing at plus and minus 45 degrees form the mark, centred in the room kept
        // for it. `push_rotated_quad` is given a full layer number, hence `ctx.layer + 1` where
        // the rect helpers take just the sub-layer.
        for (const float angle : {std::numbers::pi_v<float> / 4.0f, -std::numbers::pi_v<float> / 4.0f}) {
            push_rotated_quad(ctx, cx, cy, 0.55f * c, 1.5f, angle, stroke, ctx.layer + 1);
        }
    }
    return {};
}

void paint_tab(const WidgetPaint& paint, const LayoutWidget::Tab& tab) {
    PaintContext& ctx = paint.ctx;
    const LayoutNode& node = paint.node;
    const ComputedStyle& style = *tab.style;
    paint_box(ctx, node.rect(), style, effective_background(paint.system, paint.address, style), 0);
    if (tab.active) paint_clipped_rect(ctx, {node.x, node.y + node.height - 2.0f, node.width, 2.0f}, style.fill, 1);
    const float p = style.padding;
    const float icon = tab.icon ? style_line_height(style) : 0.0f;
    const float gap = tab.icon ? std::max(style.gap, 6.0f) : 0.0f;
    // This width is both kept free beside the title and passed on to `paint_badge`, so the two
    // must stay the same value.
    const float badge = tab.badge_text ? std::ceil(tab.badge_text->width) + 8.0f : 0.0f;
    // The free space is what remains after padding, badge and content. For width 120, padding 8,
    // badge 22 and a title of 50 it is 32, so a centred title starts at 24 and an end-aligned one
    // at 40. When it is negative, the content starts at the padding.
    const float avail = std::max(node.width - 2.0f * p - badge, 0.0f) - (icon + gap + text_width(tab.title_text));
    const std::uint8_t alignment = text_alignment(style);
    const float offset = alignment == 1   ? p + std::max(avail / 2.0f, 0.0f)
                         : alignment == 2 ? p + std::max(avail, 0.0f)
                                          : p;
    if (tab.icon) {
        paint_image(ctx, paint.textures, *tab.icon, {node.x + offset, node.y + (node.height - icon) / 2.0f, icon, icon},
                    style.color);
    }
    draw_text(ctx, tab.title_text, node.x + offset + icon + gap,
              node.y + (node.height - text_height(tab.title_text)) / 2.0f, style.color);
    if (tab.badge_text) paint_badge(ctx, node, style, tab.badge_text, badge);
}

void paint_tab_arrow(const WidgetPaint& paint, const LayoutWidget::TabArrow& arrow) {
    PaintContext& ctx = paint.ctx;
    const LayoutNode& node = paint.node;
    paint_box(ctx, node.rect(), *arrow.style, effective_background(paint.system, paint.address, *arrow.style), 0);
    const float cx = node.x + node.width / 2.0f;
    const float cy = node.y + node.height / 2.0f;
    const bool forward = arrow.which == 1;
    // Three touching bars, 7, 5 and 3 long and 2 thick, make a stepped triangle around the centre.
    // Forward places them at -3, -1 and 1, so the short end points right or down; backward places
    // them at 1, -1 and -3, which turns it round.
    for (int i = 0; i < 3; ++i) {
        const float length = 7.0f - 2.0f * static_cast<float>(i);
        const float along = forward ? -3.0f + 2.0f * static_cast<float>(i) : 3.0f - 2.0f * static_cast<float>(i) - 2.0f;
        const Rect bar = arrow.horizontal ? Rect{cx + along, node.y + (node.height - length) / 2.0f, 2.0f, length}
                                          : Rect{node.x + (node.width - length) / 2.0f, cy + along, length, 2.0f};
        paint_clipped_rect(ctx, bar, arrow.style->color, 1);
    }
}

void paint_tab_close(const WidgetPaint& paint, const LayoutWidget::TabClose& close) {
    const LayoutNode& node = paint.node;
    const ComputedStyle& style = *close.style;
    const bool hot = node_interaction(paint.system, paint.address).hot;
    const Rgba color = hot && style.hover_background ? *style.hover_background : style.color;
    // The cross is built from upright steps and not from rotated quads: one stair goes down from
    // the top left, the other up from the bottom left. In a 12 by 12 node the steps are 4 wide,
    // with tops at 0, 4, 8 and 10.5, 6.5, 2.5. The extra 0.5 of width makes neighbouring steps
    // overlap so that no gap shows between them.
    const float g = node.width / 3.0f;
    for (int i = 0; i < 3; ++i) {
        const float fi = static_cast<float>(i);
        paint_clipped_rect(paint.ctx, {node.x + g * fi, node.y + fi * node.height / 3.0f, g + 0.5f, 1.5f}, color, 1);
        paint_clipped_rect(paint.ctx,
                           {node.x + g * fi, node.y + node.height - fi * node.height / 3.0f - 1.5f, g + 0.5f, 1.5f},
                           color, 1);
    }
}

void paint_section_header(const WidgetPaint& paint, const LayoutWidget::SectionHeader& header) {
    PaintContext& ctx = paint.ctx;
    const LayoutNode& node = paint.node;
    const ComputedStyle& style = *header.style;
    paint_box(ctx, node.rect(), style, effective_background(paint.system, paint.address, style), 0);
    const float line = style_line_height(style);
    const float p = style.padding;
    paint_chevron(ctx, {node.x + p, node.y, 0.7f * line, node.height}, header.open, style.color);
    // The title follows a chevron column of 0.7 line heights. With padding 8, line height 20 and
    // gap 4 it starts at 26; an icon pushes it on by its own size and at least 6 more, to 52.
    float title_x = node.x + p + 0.7f * line + std::max(style.gap, 4.0f);
    if (header.icon) {
        paint_image(ctx, paint.textures, *header.icon, {title_x, node.y + (node.height - line) / 2.0f, line, line},
                    style.color);
        title_x += line + std::max(style.gap, 6.0f);
    }
    draw_text(ctx, header.title, title_x, node.y + (node.height - text_height(header.title)) / 2.0f, style.color);
    if (header.badge) paint_badge(ctx, node, style, header.badge, std::ceil(header.badge->width) + 8.0f);
}

void paint_header_cell(const WidgetPaint& paint, const LayoutWidget::TableHeaderCell& cell) {
    PaintContext& ctx = paint.ctx;
    const LayoutNode& node = paint.node;
    const ComputedStyle& style = *cell.style;
    const std::optional<Rgba> fill =
        cell.sortable ? effective_background(paint.system, paint.address, style) : style.background;
    paint_box(ctx, node.rect(), style, fill, 0);
    // The factor is the share of free width placed before the title. The clamp below makes a title
    // wider than the cell start at its left edge, whatever the alignment.
    const float a = cell.align == def::Align::End ? 1.0f : cell.align == def::Align::Center ? 0.5f : 0.0f;
    draw_text(ctx, cell.title, node.x + std::max(node.width - text_width(cell.title), 0.0f) * a,
              node.y + (node.height - text_height(cell.title)) / 2.0f, style.color);
    if (cell.sortable) {
        paint_clipped_rect(ctx, {node.x + node.width - 8.0f, node.y + node.height / 2.0f - 1.0f, 5.0f, 2.0f},
                           style.color, 1);
    }
}

void paint_tree_chevron(const WidgetPaint& paint, const LayoutWidget::TreeChevron& chevron) {
    // A leaf row draws nothing here, not even the background box.
    if (!chevron.has_children) return;
    const Rect rect = paint.node.rect();
    paint_box(paint.ctx, rect, *chevron.style, effective_background(paint.system, paint.address, *chevron.style), 0);
    paint_chevron(paint.ctx, rect, chevron.expanded, chevron.style->color);
}

// The fill of a select, date or colour field: pressed while its overlay is open.
std::optional<Rgba> field_fill(const WidgetPaint& paint, const ComputedStyle& style) {
    // The overlay names the field that opened it, so just that field keeps the pressed look for as
    // long as it is open, wherever the pointer is.
    if (paint.system.overlay && paint.system.overlay->key == paint.address) {
        return style.pressed_background ? style.pressed_background : style.background;
    }
    return effective_background(paint.system, paint.address, style);
}

void paint_field_text(const WidgetPaint& paint, const ComputedStyle& style, const SharedText& text, bool placeholder) {
    const LayoutNode& node = paint.node;
    draw_text(paint.ctx, text, node.x + style.padding, node.y + (node.height - text_height(text)) / 2.0f,
              placeholder ? with_alpha(style.color, 0.55f) : style.color);
}

void paint_select_field(const WidgetPaint& paint, const LayoutWidget::SelectField& field) {
    const LayoutNode& node = paint.node;
    const ComputedStyle& style = *field.style;
    paint_box(paint.ctx, node.rect(), style, field_fill(paint, style), 0);
    paint_field_text(paint, style, field.text, field.placeholder);
    const float ox = node.x + node.width - style.padding - 8.0f;
    const float oy = node.y + node.height / 2.0f - 2.0f;
    // Bars of 8, 5.5 and 3, each centred in the same 8 units and 2 lower than the last, form a
    // small triangle pointing down.
    for (int i = 0; i < 3; ++i) {
        const float width = 8.0f - 2.5f * static_cast<float>(i);
        paint_clipped_rect(paint.ctx, {ox + (8.0f - width) / 2.0f, oy + 2.0f * static_cast<float>(i), width, 1.5f},
                           style.color, 2);
    }
}

void paint_date_field(const WidgetPaint& paint, const LayoutWidget::DateField& field) {
    PaintContext& ctx = paint.ctx;
    const LayoutNode& node = paint.node;
    const ComputedStyle& style = *field.style;
    paint_box(ctx, node.rect(), style, field_fill(paint, style), 0);
    paint_field_text(paint, style, field.text, field.placeholder);
    const float ox = node.x + node.width - style.padding - 10.0f;
    const float oy = node.y + node.height / 2.0f - 5.0f;
    // Four thin bars frame a 10 by 10 calendar icon; the offset 8.5 is 10 less the bar's thickness
    // of 1.5. The loops below add two rows of three dots.
    for (const Rect& bar : {Rect{ox, oy, 10.0f, 1.5f}, Rect{ox, oy + 8.5f, 10.0f, 1.5f}, Rect{ox, oy, 1.5f, 10.0f},
                            Rect{ox + 8.5f, oy, 1.5f, 10.0f}}) {
        paint_clipped_rect(ctx, bar, style.color, 2);
    }
    for (int k = 0; k < 2; ++k) {
        for (int j = 0; j < 3; ++j) {
            paint_clipped_rect(
                ctx, {ox + 2.5f + 2.5f * static_cast<float>(j), oy + 3.0f + 3.0f * static_cast<float>(k), 1.3f, 1.3f},
                style.color, 2);
        }
    }
}

void paint_color_field(const WidgetPaint& paint, const LayoutWidget::ColorField& field) {
    PaintContext& ctx = paint.ctx;
    const LayoutNode& node = paint.node;
    const ComputedStyle& style = *field.style;
    paint_box(ctx, node.rect(), style, field_fill(paint, style), 0);
    const float p = style.padding;
    // The swatch is one line high if that fits between the paddings, and at least 8. With height
    // 30, padding 6 and line height 20, it is limited to 18.
    const float s = std::max(std::min(style_line_height(style), node.height - 2.0f * p), 8.0f);
    const float sx = node.x + p;
    const float sy = node.y + (node.height - s) / 2.0f;
    const Rgba dark{0.35f, 0.35f, 0.35f, 1.0f};
    const Rgba light{0.75f, 0.75f, 0.75f, 1.0f};
    const float half = s / 2.0f;
    // A two-by-two checkerboard lies beneath the colour so that a translucent one can be
    // recognised. The order depends on the sub-layers: board 1, colour 2, frame 3. With no colour
    // set, the bare board stays visible.
    paint_clipped_rect(ctx, {sx, sy, half, half}, dark, 1);
    paint_clipped_rect(ctx, {sx + half, sy, half, half}, light, 1);
    paint_clipped_rect(ctx, {sx, sy + half, half, half}, light, 1);
    paint_clipped_rect(ctx, {sx + half, sy + half, half, half}, dark, 1);
    if (field.has_color) paint_clipped_rect(ctx, {sx, sy, s, s}, unpack_color(field.color), 2);
    for (const Rect& edge : {Rect{sx, sy, s, 1.0f}, Rect{sx, sy + s - 1.0f, s, 1.0f}, Rect{sx, sy, 1.0f, s},
                             Rect{sx + s - 1.0f, sy, 1.0f, s}}) {
        paint_clipped_rect(ctx, edge, style.color, 3);
    }
    draw_text(ctx, field.text, sx + s + std::max(style.gap, 4.0f),
              node.y + (node.height - text_height(field.text)) / 2.0f, style.color);
    const float ox = node.x + node.width - p - 7.0f;
    const float oy = node.y + node.height / 2.0f - 2.0f;
    for (int i = 0; i < 3; ++i) {
        const float fi = static_cast<float>(i);
        // Moving each bar in by 1 while shortening it by 2 keeps the three centred: 7 at 0, 5 at 1
        // and 3 at 2.
        paint_clipped_rect(ctx, {ox + fi, oy + 2.0f * fi, 7.0f - 2.0f * fi, 1.5f}, style.color, 2);
    }
}

}  // namespace

// Stacks three touching bars of 7, 5 and 3 into a triangle that points down when `down` is set and
// right otherwise. It starts 2 units before the middle of `rect` and does not scale with it; the
// rect only sets the centre. The bars go on sub-layer 1, above a box painted on 0.
void paint_chevron(PaintContext& ctx, const Rect& rect, bool down, const Rgba& color) {
    for (int i = 0; i < 3; ++i) {
        const float fi = static_cast<float>(i);
        const float length = 7.0f - 2.0f * fi;
        const Rect bar = down ? Rect{rect.x + (rect.width - length) / 2.0f,
                                     rect.y + rect.height / 2.0f - 2.0f + 1.8f * fi, length, 1.8f}
                              : Rect{rect.x + rect.width / 2.0f - 2.0f + 1.8f * fi,
                                     rect.y + (rect.height - length) / 2.0f, 1.8f, length};
        paint_clipped_rect(ctx, bar, color, 1);
    }
}

void paint_minor_widget(const WidgetPaint& paint) {
    const LayoutWidget& widget = paint.node.widget;
    const ComputedStyle* style = widget.style();
    using K = LaidOutKind;
    // The style pointer is dereferenced only in the listed kinds, so a kind added here must have a
    // style. Separators and splitters take a background that depends on interaction; the
    // containers always use the plain one. Other kinds draw nothing.
    switch (widget.kind()) {
        case K::Tabs:
        case K::Grid:
        case K::Table:
        case K::TableCell:
        case K::Tree:
        case K::TableRow: paint_box(paint.ctx, paint.node.rect(), *style, style->background, 0); break;
        case K::Separator:
        case K::Splitter:
            paint_box(paint.ctx, paint.node.rect(), *style, effective_background(paint.system, paint.address, *style),
                      0);
            break;
        default: break;
    }
}

PaintResult paint_widget(const WidgetPaint& paint) {
    // For each type in the variant only the matching branch is compiled. Painters that can fail
    // return their result directly, and the rest fall through to the empty success. A type with no
    // branch still compiles and succeeds without drawing, so a new widget must be added here by
    // hand.
    return std::visit(
        [&](const auto& widget) -> PaintResult {
            using W = std::decay_t<decltype(widget)>;
            if constexpr (std::is_same_v<W, LayoutWidget::Button>) paint_button(paint, widget);
            if constexpr (std::is_same_v<W, LayoutWidget::ProgressBar>) paint_progress_bar(paint, widget);
            if constexpr (std::is_same_v<W, LayoutWidget::Spinner>) paint_spinner(paint, widget);
            if constexpr (std::is_same_v<W, LayoutWidget::RadioOption>) paint_radio_option(paint, widget);
            if constexpr (std::is_same_v<W, LayoutWidget::NumericField>) return paint_numeric_field(paint, widget);
            if constexpr (std::is_same_v<W, LayoutWidget::List>) return paint_list(paint, widget);
            if constexpr (std::is_same_v<W, LayoutWidget::Toggle>) paint_toggle(paint, widget);
            if constexpr (std::is_same_v<W, LayoutWidget::Slider>) paint_slider(paint, widget);
            if constexpr (std::is_same_v<W, LayoutWidget::VirtualStick>) paint_virtual_stick(paint, widget);
            if constexpr (std::is_same_v<W, LayoutWidget::TextInput>) return paint_text_input(paint, widget);
            if constexpr (std::is_same_v<W, LayoutWidget::Tab>) paint_tab(paint, widget);
            if constexpr (std::is_same_v<W, LayoutWidget::TabArrow>) paint_tab_arrow(paint, widget);
            if constexpr (std::is_same_v<W, LayoutWidget::TabClose>) paint_tab_close(paint, widget);
            if constexpr (std::is_same_v<W, LayoutWidget::SectionHeader>) paint_section_header(paint, widget);
            if constexpr (std::is_same_v<W, LayoutWidget::TableHeaderCell>) paint_header_cell(paint, widget);
            if constexpr (std::is_same_v<W, LayoutWidget::TreeChevron>) paint_tree_chevron(paint, widget);
            if constexpr (std::is_same_v<W, LayoutWidget::SelectField>) paint_select_field(paint, widget);
            if constexpr (std::is_same_v<W, LayoutWidget::DateField>) paint_date_field(paint, widget);
            if constexpr (std::is_same_v<W, LayoutWidget::ColorField>) paint_color_field(paint, widget);
            return {};
        },
        paint.node.widget.data);
}

}  // namespace quillon_ui::system::paint
