/*
 * Draws the open overlay: its panel box, then a list of rows, a calendar with time fields or a
 * colour picker, depending on the type its content holds. Rects and measured texts come ready in
 * the record, while highlight, focus and picked values are read from the UI system's own overlay
 * state. That state may be absent or of another type, in which case the list and calendar are
 * drawn without highlights and the picker stops after the panel. Sub-layers keep the order, from
 * the panel at 0 through the fills to outlines and cursors at 3.
 */
#include "system/paint/overlay.hpp"

#include "system/color.hpp"
#include "system/paint/boxes.hpp"

#include <algorithm>
#include <cmath>

namespace quillon_ui::system::paint {

namespace {

constexpr Rgba WHITE{1.0f, 1.0f, 1.0f, 1.0f};

void draw(PaintContext& ctx, const OverlayText& text, float x, float y, const Rgba& color) {
    if (text.measured) paint_text_quads(ctx, text.measured->glyphs, x, y, color);
}

// Unmeasured text counts as zero-sized, so callers can place it without a test; `draw` then pushes
// nothing.
float width_of(const OverlayText& text) { return text.measured ? text.measured->width : 0.0f; }
float height_of(const OverlayText& text) { return text.measured ? text.measured->height : 0.0f; }

// The offset is not clamped, so text larger than the rect hangs over equally on both sides.
void draw_centred(PaintContext& ctx, const OverlayText& text, const Rect& rect, const Rgba& color) {
    draw(ctx, text, rect.x + (rect.width - width_of(text)) / 2.0f, rect.y + (rect.height - height_of(text)) / 2.0f,
         color);
}

// Null both when no overlay is open and when the open one holds another kind of state, so callers
// need a single test.
template <typename State>
const State* overlay_state(const UiSystem& system) {
    return system.overlay ? std::get_if<State>(&system.overlay->state) : nullptr;
}

void paint_select(const UiSystem& system, const OverlayRecord& overlay, const SelectOverlay& select,
                  PaintContext& ctx) {
    const ComputedStyle& style = overlay.style;
    const auto* state = overlay_state<SelectOverlayState>(system);
    for (std::size_t i = 0; i < select.rows.size(); ++i) {
        const SelectOverlayRow& row = select.rows[i];
        // A row without a rect is skipped but keeps its index, which is what `highlighted` and
        // `pressed` refer to.
        if (!row.rect) continue;
        std::optional<Rgba> fill;
        // The highlight takes precedence over the selection. Its pressed fill needs the press to
        // be on the same row; a press that began on another row shows the hover fill.
        if (state && state->highlighted == i) {
            fill = style.pressed_background && state->pressed == i ? style.pressed_background : style.hover_background;
        } else if (row.selected) {
            fill = style.pressed_background;
        }
        if (fill) paint_clipped_rect(ctx, *row.rect, *fill, 1);
        draw(ctx, row.label, row.rect->x + style.padding,
             row.rect->y + (row.rect->height - height_of(row.label)) / 2.0f, style.color);
    }
    const std::uint64_t count = select.rows.size();
    const std::uint64_t visible = select.visible_rows;
    // Also keeps the divisor `count - visible` below above zero.
    if (count > visible) {
        const Rect& panel = overlay.panel;
        const float first = state ? static_cast<float>(state->first) : 0.0f;
        // With 10 of 40 rows visible in a panel 200 high the thumb is 50. A first row of 15 out of
        // 30 possible then places it at 75, and 30 places it at the bottom. The minimum of 8 keeps
        // it visible in long lists.
        const float thumb = std::max(static_cast<float>(visible) * panel.height / static_cast<float>(count), 8.0f);
        paint_clipped_rect(
            ctx,
            {panel.x + panel.width - 4.0f,
             panel.y + (panel.height - thumb) * first / static_cast<float>(count - visible), 4.0f, thumb},
            {1.0f, 1.0f, 1.0f, 0.35f}, 2);
    }
}

void paint_date(const UiSystem& system, const OverlayRecord& overlay, const DateOverlay& date, PaintContext& ctx) {
    const ComputedStyle& style = overlay.style;
    const Rect& panel = overlay.panel;
    for (const DateOverlayPart& button : date.buttons) {
        paint_clipped_rect(ctx, button.rect, {1.0f, 1.0f, 1.0f, 0.08f}, 1);
        draw_centred(ctx, button.text, button.rect, style.color);
    }
    // The title is centred in a band 24 high that starts 8 below the panel's top: a title 16 high
    // begins 12 down.
    draw(ctx, date.title, panel.x + (panel.width - width_of(date.title)) / 2.0f,
         panel.y + 8.0f + (24.0f - height_of(date.title)) / 2.0f, style.color);
    for (const DateOverlayPart& weekday : date.weekdays) {
        draw_centred(ctx, weekday.text, weekday.rect, with_alpha(style.color, 0.65f));
    }
    for (const DateOverlayDay& day : date.days) {
        std::optional<Rgba> fill;
        // The cursor's fill takes precedence over that of the current day and falls back to the
        // pressed fill, so the cursor still shows in a style without a hover fill.
        if (day.cursor) {
            fill = style.hover_background ? style.hover_background : style.pressed_background;
        } else if (day.current) {
            fill = style.pressed_background;
        }
        if (fill) {
            // Shrunk by 1 on each side, so two filled days that touch keep a gap of 2 between
            // them.
            paint_clipped_rect(
                ctx, {day.rect.x + 1.0f, day.rect.y + 1.0f, day.rect.width - 2.0f, day.rect.height - 2.0f}, *fill, 1);
        }
        // Being out of range outweighs belonging to another month, so such a day gets 0.25 and not
        // 0.45.
        const float alpha = !day.in_range ? 0.25f : day.other_month ? 0.45f : 1.0f;
        draw_centred(ctx, day.text, day.rect, with_alpha(style.color, alpha));
    }
    const auto* state = overlay_state<DateOverlayState>(system);
    // `part` is the number that `state->focused` uses for the field: 1 for the hour, 2 for the
    // minute.
    const auto paint_time = [&](const DateOverlayPart& field, std::uint8_t part) {
        const bool focused = state && state->focused == part;
        const std::optional<Rgba> fill = focused && style.hover_background ? style.hover_background : style.background;
        if (fill) paint_clipped_rect(ctx, field.rect, *fill, 1);
        draw_centred(ctx, field.text, field.rect, style.color);
        // `focused` can only be true when `state` is not null, so the access needs no further
        // test.
        if (focused && state->digits) {
            paint_clipped_rect(
                ctx, {field.rect.x + 5.0f, field.rect.y + field.rect.height - 3.0f, field.rect.width - 10.0f, 1.5f},
                style.color, 2);
        }
    };
    if (date.hour) paint_time(*date.hour, 1);
    if (date.minute) paint_time(*date.minute, 2);
    if (date.hour) {
        draw(ctx, date.colon, date.hour->rect.x + date.hour->rect.width + 5.0f,
             date.hour->rect.y + (date.hour->rect.height - height_of(date.colon)) / 2.0f, style.color);
    }
}

void paint_color(const UiSystem& system, const OverlayRecord& overlay, const ColorOverlay& color, PaintContext& ctx) {
    const auto* state = overlay_state<ColorOverlayState>(system);
    // The pad, the bars and the focus marks all depend on this state, so without it only the panel
    // box is shown.
    if (state == nullptr) return;
    const ComputedStyle& style = overlay.style;
    const Rect& pad = color.pad;
    for (int i = 0; i < 13; ++i) {
        for (int j = 0; j < 17; ++j) {
            const float fi = static_cast<float>(i);
            const float fj = static_cast<float>(j);
            // Each cell takes the colour at its centre: saturation grows to the right from 0.5/17,
            // about 0.03, and value falls downwards from 1 - 0.5/13, about 0.96.
            Rgba cell = unpack_color(hsv_to_rgb(state->hue, (fj + 0.5f) / 17.0f, 1.0f - (fi + 0.5f) / 13.0f));
            cell[3] = 1.0f;
            // The extra 0.5 makes neighbours overlap, so no gap shows where a cell edge falls
            // between pixels. The hue and alpha strips below do the same.
            paint_clipped_rect(ctx,
                               {pad.x + pad.width * fj / 17.0f, pad.y + pad.height * fi / 13.0f,
                                pad.width / 17.0f + 0.5f, pad.height / 13.0f + 0.5f},
                               cell, 1);
        }
    }
    paint_outline(ctx, pad, style.color, state->focused == 0);
    // Clamped so that the centre of the cross stays on the pad even when the state is outside
    // 0..1; value runs upwards, hence the subtraction.
    const float mx = pad.x + pad.width * std::clamp(state->saturation, 0.0f, 1.0f);
    const float my = pad.y + pad.height * (1.0f - std::clamp(state->value, 0.0f, 1.0f));
    paint_clipped_rect(ctx, {mx - 4.0f, my - 0.75f, 8.0f, 1.5f}, WHITE, 3);
    paint_clipped_rect(ctx, {mx - 0.75f, my - 4.0f, 1.5f, 8.0f}, WHITE, 3);

    const Rect& hue = color.hue;
    for (int i = 0; i < 32; ++i) {
        const float fi = static_cast<float>(i);
        // A strip takes the hue of its left edge, so strip 8 is 90 degrees.
        paint_clipped_rect(ctx, {hue.x + fi * hue.width / 32.0f, hue.y, hue.width / 32.0f + 0.5f, hue.height},
                           unpack_color(hsv_to_rgb(fi * 360.0f / 32.0f, 1.0f, 1.0f)), 1);
    }
    paint_outline(ctx, hue, style.color, state->focused == 1);
    // `fmod` keeps the sign, so -30 stays -30 and needs the added turn to become 330. An infinite
    // or NaN hue gives NaN, which is set to 0 so that the marker has a position. A hue of 360
    // wraps to the left end.
    float wrapped = std::fmod(state->hue, 360.0f);
    if (wrapped < 0.0f) wrapped += 360.0f;
    if (!std::isfinite(wrapped)) wrapped = 0.0f;
    paint_clipped_rect(ctx, {hue.x + wrapped / 360.0f * hue.width - 1.0f, hue.y - 2.0f, 2.0f, hue.height + 4.0f}, WHITE,
                       3);

    if (color.alpha) {
        const Rect& bar = *color.alpha;
        const Rgba current = unpack_color(hsv_to_rgb(state->hue, state->saturation, state->value));
        for (int i = 0; i < 16; ++i) {
            const float fi = static_cast<float>(i);
            const Rect square{bar.x + bar.width * fi / 16.0f, bar.y, bar.width / 16.0f + 0.5f, bar.height};
            // Alternating greys lie under the colour so that its opacity can be seen; the colour
            // above rises from 0.5/16 to 15.5/16 across the strips.
            const float grey = i % 2 == 0 ? 0.35f : 0.75f;
            paint_clipped_rect(ctx, square, {grey, grey, grey, 1.0f}, 1);
            paint_clipped_rect(ctx, square, {current[0], current[1], current[2], (fi + 0.5f) / 16.0f}, 2);
        }
        paint_outline(ctx, bar, style.color, state->focused == 2);
        paint_clipped_rect(
            ctx,
            {bar.x + std::clamp(state->alpha, 0.0f, 1.0f) * bar.width - 1.0f, bar.y - 2.0f, 2.0f, bar.height + 4.0f},
            WHITE, 3);
    }
    if (style.background) {
        // Lies under the preview at a lower sub-layer, so a translucent picked colour blends with
        // the style's background.
        paint_clipped_rect(ctx, color.hex_field, *style.background, 1);
        paint_clipped_rect(ctx, color.preview, *style.background, 1);
    }
    paint_clipped_rect(ctx, color.preview, unpack_color(color.color), 2);
    const Rect& hex = color.hex_field;
    paint_outline(ctx, hex, style.color, state->focused == 3);
    draw(ctx, color.hex, hex.x + 5.0f, hex.y + (hex.height - height_of(color.hex)) / 2.0f, style.color);
    if (state->hex)
        paint_clipped_rect(ctx, {hex.x + 5.0f, hex.y + hex.height - 3.0f, hex.width - 10.0f, 1.5f}, style.color, 3);
    for (const ColorOverlaySwatch& swatch : color.swatches) {
        paint_clipped_rect(ctx, swatch.rect, unpack_color(swatch.color), 2);
        paint_outline(ctx, swatch.rect, style.color, false);
    }
}

}  // namespace

// The four edges are 1 thick and lie inside the rect, so an outline does not widen its field.
// Sub-layer 3 keeps them above the fills at 1 and 2.
void paint_outline(PaintContext& ctx, const Rect& rect, const Rgba& color, bool active) {
    const Rgba shown = active ? color : with_alpha(color, 0.45f);
    paint_clipped_rect(ctx, {rect.x, rect.y, rect.width, 1.0f}, shown, 3);
    paint_clipped_rect(ctx, {rect.x, rect.y + rect.height - 1.0f, rect.width, 1.0f}, shown, 3);
    paint_clipped_rect(ctx, {rect.x, rect.y, 1.0f, rect.height}, shown, 3);
    paint_clipped_rect(ctx, {rect.x + rect.width - 1.0f, rect.y, 1.0f, rect.height}, shown, 3);
}

void paint_overlay(const UiSystem& system, const OverlayRecord& overlay, PaintContext& ctx) {
    // The background is passed separately because `paint_box` does not read it from the style.
    paint_box(ctx, overlay.panel, overlay.style, overlay.style.background, 0);
    std::visit(
        [&](const auto& content) {
            using C = std::decay_t<decltype(content)>;
            if constexpr (std::is_same_v<C, SelectOverlay>) paint_select(system, overlay, content, ctx);
            if constexpr (std::is_same_v<C, DateOverlay>) paint_date(system, overlay, content, ctx);
            if constexpr (std::is_same_v<C, ColorOverlay>) paint_color(system, overlay, content, ctx);
        },
        overlay.content);
}

}  // namespace quillon_ui::system::paint
