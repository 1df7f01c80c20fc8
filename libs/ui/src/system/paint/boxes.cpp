/*
 * Turns boxes, circles, shadows and arcs into flat rects and textured or rotated quads pushed
 * through the paint context. A box with neither border nor radius is drawn directly in UI units,
 * while one with either is scaled to pixels and given to BoxPainter, which splits it into rows and
 * each row into edge pixels, border runs and a middle span. Coverage between 0 and 1 becomes
 * alpha, which smooths the edges. Circles take the same route as boxes whose radius is half their
 * size. Gradient layers are drawn from textures that must already be in the context under their
 * layer hash, except where a pixel is mixed and its colour is computed here.
 */
#include "system/paint/boxes.hpp"

#include <quillon_base/math.hpp>
#include <quillon_save/siphash.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

namespace quillon_ui::system::paint {

namespace {

// Coverage or alpha up to this counts as nothing, and two coverages closer than this count as
// equal. The 0.996 in row_is_solid is the same tolerance measured from 1.
constexpr float EDGE = 0.004f;
constexpr Rgba TRANSPARENT{0.0f, 0.0f, 0.0f, 0.0f};

// Converting a float outside the integer's range is undefined in C++, so huge coordinates stick to
// the ends of the range and NaN becomes row 0. The upper literal rounds to 2147483648 as a float,
// hence the >= test.
std::int32_t saturating_row(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// The box in pixel space.
struct BoxShape {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float radius = 0.0f;
    float border = 0.0f;
    float scale = 1.0f;
    // False when the border meets itself in the middle, so that the inner coverage is 0 everywhere
    // and the whole shape takes the border colour.
    bool has_inner = true;
};

// Everything the row painter of one box reads.
struct BoxPainter {
    // The context, style and fill are held by reference, so a painter must not outlive the call
    // that builds it.
    PaintContext& ctx;
    BoxShape shape;
    // The same box in UI units. Gradients are measured against this rect, coverage against the
    // pixel shape.
    Rect rect;
    const ComputedStyle& style;
    const std::optional<Rgba>& fill;
    std::int32_t sub_layer = 0;
    bool bordered = false;
    Rgba border_color{};
    // True while the fill colour depends on y alone, which lets a whole span share one sampled
    // colour. A layer running left or right clears it.
    bool all_vertical = true;

    // The share of pixel row i between the top and bottom edges, ignoring corners. With y = 2.25
    // and height 3, row 2 gets 0.75, rows 3 and 4 get 1 and row 5 gets 0.25.
    float vertical_coverage(std::int32_t i) const {
        const float row = static_cast<float>(i);
        return std::clamp(std::min(row + 1.0f, shape.y + shape.height) - std::max(shape.y, row), 0.0f, 1.0f);
    }

    // The same share for the area inside the border. Without a border it equals the vertical
    // coverage, which paint_span relies on to treat such rows as pure fill.
    float row_inner_coverage(std::int32_t i) const {
        if (!bordered) return vertical_coverage(i);
        if (!shape.has_inner) return 0.0f;
        const float row = static_cast<float>(i);
        return std::clamp(
            std::min(row + 1.0f, shape.y + shape.height - shape.border) - std::max(shape.y + shape.border, row), 0.0f,
            1.0f);
    }

    // A solid row lies clear of the corners and of the top and bottom borders, so its columns look
    // the same as in any other solid row. For y = 0, height 20 and radius 4 without a border these
    // are rows 4 to 15; a border of 6 narrows them to 6 to 13.
    bool row_is_solid(std::int32_t i) const {
        const float row = static_cast<float>(i);
        return row - shape.y >= shape.radius && (shape.y + shape.height) - (row + 1.0f) >= shape.radius &&
               vertical_coverage(i) >= 0.996f && row_inner_coverage(i) >= 0.996f;
    }

    // Coverage from the distance to a rounded rectangle, given its centre and half sizes. The edge
    // itself yields 0.5 and the ramp is one pixel wide. For half sizes and radius 10, a point 10
    // right of the centre has qx = 10 and qy = 0, so d = 10 and the result is 10 - 10 + 0.5 = 0.5.
    static float rounded_coverage(float px, float py, float cx, float cy, float hw, float hh, float radius) {
        const float qx = std::fabs(px - cx) - hw + radius;
        const float qy = std::fabs(py - cy) - hh + radius;
        // Distances here are a few hundred pixels at most: the plain root needs no overflow guard.
        const float ox = std::max(qx, 0.0f);
        const float oy = std::max(qy, 0.0f);
        const float d = std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f);
        return std::clamp(radius - d + 0.5f, 0.0f, 1.0f);
    }

    float outer_coverage(float px, float py) const {
        return rounded_coverage(px, py, shape.x + shape.width / 2.0f, shape.y + shape.height / 2.0f, shape.width / 2.0f,
                                shape.height / 2.0f, shape.radius);
    }

    // The inner outline is the outer one shrunk by the border on every side, with the corner
    // radius reduced by the same amount. A border thicker than the radius therefore gives square
    // inner corners.
    float inner_coverage(float px, float py) const {
        if (!bordered) return outer_coverage(px, py);
        if (!shape.has_inner) return 0.0f;
        return rounded_coverage(px, py, shape.x + shape.width / 2.0f, shape.y + shape.height / 2.0f,
                                std::max(shape.width / 2.0f - shape.border, 0.0f),
                                std::max(shape.height / 2.0f - shape.border, 0.0f),
                                std::max(shape.radius - shape.border, 0.0f));
    }

    // Takes pixel coordinates and divides by the scale, because the gradient is laid out over the
    // UI rect. A colour pair needs a fill to show at all, whereas layers also paint without one
    // and use a present fill just for its alpha.
    Rgba fill_color_at(float px, float py) const {
        const Gradient& gradient = style.gradient;
        if (gradient.is_none()) return fill ? *fill : TRANSPARENT;
        if (gradient.pair())
            return fill ? gradient_pair_color(style, *fill, rect.y, rect.height, py / shape.scale) : TRANSPARENT;
        Rgba acc = TRANSPARENT;
        for (const def::GradientLayerDef& layer : *gradient.layers()) {
            float t = 0.0f;
            const float ux = px / shape.scale;
            const float uy = py / shape.scale;
            switch (layer.direction) {
                case def::GradientDirection::TopToBottom: t = (uy - rect.y) / std::max(rect.height, 1e-6f); break;
                case def::GradientDirection::BottomToTop:
                    t = (rect.y + rect.height - uy) / std::max(rect.height, 1e-6f);
                    break;
                case def::GradientDirection::LeftToRight: t = (ux - rect.x) / std::max(rect.width, 1e-6f); break;
                case def::GradientDirection::RightToLeft:
                    t = (rect.x + rect.width - ux) / std::max(rect.width, 1e-6f);
                    break;
            }
            Rgba c = stops_at(layer, std::clamp(t, 0.0f, 1.0f));
            if (fill) c[3] *= (*fill)[3];
            // Places this layer over those before it, with colours not premultiplied. Two layers
            // of alpha 0.5 give covered = 0.25 and alpha = 0.75, so the earlier colour weighs 1/3
            // and the later 2/3.
            const float covered = acc[3] * (1.0f - c[3]);
            const float alpha = c[3] + covered;
            // Two fully transparent colours would otherwise divide by zero below.
            if (alpha <= 0.0f) {
                acc = TRANSPARENT;
                continue;
            }
            for (int k = 0; k < 3; ++k) acc[k] = acc[k] * covered / alpha + c[k] * c[3] / alpha;
            acc[3] = alpha;
        }
        return acc;
    }

    Rgba pixel_color(float px, float py) const {
        const float co = outer_coverage(px, py);
        const float ci = inner_coverage(px, py);
        const Rgba f = fill_color_at(px, py);
        // Border and fill occupy separate parts of the pixel, so their weights are added rather
        // than blended over each other. With both opaque, outer coverage 1 and inner 0.25, the
        // border weighs 0.75 and the fill 0.25.
        const float wb = bordered ? std::max(co - ci, 0.0f) * border_color[3] : 0.0f;
        const float wf = f[3] * ci;
        const float u = wb + wf;
        // Written as a negation so that a NaN weight also ends here instead of reaching the
        // division.
        if (!(u > 0.0f)) return TRANSPARENT;
        Rgba out{};
        for (int k = 0; k < 3; ++k) out[k] = (f[k] * wf + border_color[k] * wb) / u;
        out[3] = u;
        return out;
    }

    // The height and the sampling centre are separate arguments because the strip may be many
    // solid rows tall while its colour is sampled in one row.
    void paint_pixel(std::int32_t column, float y_ui, float height_ui, float centre_y) {
        const Rgba color = pixel_color(static_cast<float>(column) + 0.5f, centre_y);
        if (color[3] <= EDGE) return;
        paint_clipped_rect(ctx, {static_cast<float>(column) / shape.scale, y_ui, 1.0f / shape.scale, height_ui}, color,
                           sub_layer);
    }

    // Fills columns from `from` up to but not including `to`; an empty or reversed range draws
    // nothing.
    void paint_columns(std::int32_t from, std::int32_t to, float y_ui, float height_ui, const Rgba& color) {
        if (to <= from) return;
        paint_clipped_rect(
            ctx, {static_cast<float>(from) / shape.scale, y_ui, static_cast<float>(to - from) / shape.scale, height_ui},
            color, sub_layer);
    }

    // Paints one row, or a block of equal rows, by walking inward from both sides. vc and ic are
    // the coverages of the row away from its left and right edges, for the outer and inner
    // outline, so a column below them is still on a side edge or corner. The walk leaves [l1, l2)
    // and [r2 + 1, r1 + 1) as plain border and [l3, r3) as the middle.
    void paint_span(float y_ui, float height_ui, float vc, float ic, float centre_y) {
        const float mid = shape.x + shape.width / 2.0f;
        const auto at = [](std::int32_t c) { return static_cast<float>(c) + 0.5f; };
        std::int32_t c = saturating_row(std::floor(shape.x));
        // Columns on the outer edge are painted one at a time until the outer coverage reaches
        // that of the row. Stopping at the middle keeps the two walks from painting a column
        // twice.
        for (float coverage; at(c) < mid && (coverage = outer_coverage(at(c), centre_y)) < vc - EDGE; ++c) {
            if (coverage > EDGE) paint_pixel(c, y_ui, height_ui, centre_y);
        }
        const std::int32_t l1 = c;
        while (at(c) < mid && inner_coverage(at(c), centre_y) <= EDGE) ++c;
        const std::int32_t l2 = c;
        // Columns where border and fill meet need a mixed colour each. In a row with no inner
        // area, ic is about 0 and this loop does not run.
        while (at(c) < mid && inner_coverage(at(c), centre_y) < ic - EDGE) {
            paint_pixel(c, y_ui, height_ui, centre_y);
            ++c;
        }
        const std::int32_t l3 = c;

        // The mirror of the left walk, counting down from the last column. A column centred
        // exactly on the middle is taken by neither walk: at x = 0 and width 11, column 5 has its
        // centre at 5.5, both walks stop there, and it becomes the span [5, 6).
        c = saturating_row(std::ceil(shape.x + shape.width)) - 1;
        for (float coverage; at(c) > mid && (coverage = outer_coverage(at(c), centre_y)) < vc - EDGE; --c) {
            if (coverage > EDGE) paint_pixel(c, y_ui, height_ui, centre_y);
        }
        const std::int32_t r1 = c;
        while (at(c) > mid && inner_coverage(at(c), centre_y) <= EDGE) --c;
        const std::int32_t r2 = c;
        while (at(c) > mid && inner_coverage(at(c), centre_y) < ic - EDGE) {
            paint_pixel(c, y_ui, height_ui, centre_y);
            --c;
        }
        // Turns the last column into an exclusive end, to match l3.
        const std::int32_t r3 = c + 1;

        if (bordered) {
            const Rgba color{border_color[0], border_color[1], border_color[2], border_color[3] * vc};
            paint_columns(l1, l2, y_ui, height_ui, color);
            paint_columns(r2 + 1, r1 + 1, y_ui, height_ui, color);
        }
        if (r3 <= l3) return;
        const float m = (static_cast<float>(l3) + static_cast<float>(r3)) / 2.0f;
        // In small or very round shapes even the centre of the span may not reach the coverage of
        // the row; then no single colour fits and each column is painted by itself.
        const bool mixed = inner_coverage(m, centre_y) < ic - EDGE || outer_coverage(m, centre_y) < vc - EDGE;
        // Pure rows show either border alone or fill alone. With a border of 1.5 pixels on a box
        // starting at y = 0, row 1 has vc = 1 and ic = 0.5: it holds both and is not pure.
        const bool pure = ic <= EDGE || vc - ic <= EDGE;
        if (mixed || (!pure && !all_vertical)) {
            for (std::int32_t column = l3; column < r3; ++column) paint_pixel(column, y_ui, height_ui, centre_y);
            return;
        }
        const Rect span{static_cast<float>(l3) / shape.scale, y_ui, static_cast<float>(r3 - l3) / shape.scale,
                        height_ui};
        if (pure && ic > EDGE) {
            // The coverage of the row is applied through the context's opacity, since fill_rect
            // takes no coverage of its own. The old value must be restored, or later painting
            // would inherit the reduced one.
            const float opacity = ctx.opacity;
            ctx.opacity *= ic;
            fill_rect(ctx, rect, span, style, fill, sub_layer);
            ctx.opacity = opacity;
        } else if (pure) {
            if (bordered) {
                paint_clipped_rect(ctx, span, {border_color[0], border_color[1], border_color[2], border_color[3] * vc},
                                   sub_layer);
            }
        } else {
            // The row mixes border and fill, but its colour does not change along x here, so one
            // sample serves the whole span.
            const Rgba color = pixel_color(m, centre_y);
            if (color[3] > EDGE) paint_clipped_rect(ctx, span, color, sub_layer);
        }
    }

    void paint_row(std::int32_t i) {
        paint_span(static_cast<float>(i) / shape.scale, 1.0f / shape.scale, std::min(vertical_coverage(i), 1.0f),
                   row_inner_coverage(i), static_cast<float>(i) + 0.5f);
    }

    // Paints the rows of the shape; only the rows that reach into the clip are walked.
    void paint_rows() {
        const std::int32_t first = saturating_row(std::floor(shape.y));
        const std::int32_t end = saturating_row(std::ceil(shape.y + shape.height));
        // Finds the block [top, bottom) of solid rows. If there is none, top and bottom both equal
        // end, so the first loop below covers the whole shape and the block is skipped.
        std::int32_t top = first;
        while (top < end && !row_is_solid(top)) ++top;
        std::int32_t bottom = top;
        for (std::int32_t i = end - 1; i >= top; --i) {
            if (row_is_solid(i)) {
                bottom = i + 1;
                break;
            }
        }
        std::int32_t visible_first = first;
        std::int32_t visible_end = end;
        // A clip with a NaN position or height is ignored here and all rows are walked. The clip
        // is in UI units and is scaled to pixel rows, with one spare row at the end.
        if (ctx.clip && !std::isnan(ctx.clip->y) && !std::isnan(ctx.clip->height)) {
            visible_first = std::max(first, saturating_row(std::floor(ctx.clip->y * shape.scale)));
            visible_end = std::min(end, saturating_row(std::ceil((ctx.clip->y + ctx.clip->height) * shape.scale)) + 1);
        }
        for (std::int32_t i = std::max(first, visible_first); i < std::min(top, visible_end); ++i) paint_row(i);
        for (std::int32_t i = std::max(bottom, visible_first); i < std::min(end, visible_end); ++i) paint_row(i);
        // Solid rows have equal column coverage, so the block is painted as one tall span sampled
        // at its first row. It is not cut to the visible rows, as it costs one call whatever its
        // height.
        if (top < bottom) {
            paint_span(static_cast<float>(top) / shape.scale, static_cast<float>(bottom - top) / shape.scale,
                       std::min(vertical_coverage(top), 1.0f), row_inner_coverage(top), static_cast<float>(top) + 0.5f);
        }
    }

    static void fill_rect(PaintContext& ctx, const Rect& box, const Rect& span, const ComputedStyle& style,
                          const std::optional<Rgba>& fill, std::int32_t sub_layer);
};

// Fills `span`, a part of `box`, with the style's layers, colour pair or plain fill. The gradient
// belongs to `box`, so a pair's colour is chosen by where the middle of the span lies within it.
void BoxPainter::fill_rect(PaintContext& ctx, const Rect& box, const Rect& span, const ComputedStyle& style,
                           const std::optional<Rgba>& fill, std::int32_t sub_layer) {
    if (const auto* layers = style.gradient.layers()) {
        Rect visible = span;
        if (ctx.clip) {
            visible = clip_rect(span, *ctx.clip);
            // The negated tests also drop a span whose clipped size is NaN.
            if (!(visible.height > 0.0f) || !(visible.width > 0.0f)) return;
        }
        const float alpha = fill ? (*fill)[3] : 1.0f;
        for (const def::GradientLayerDef& layer : *layers) {
            // A layer whose texture is not in the map is skipped and the others are still drawn.
            const auto texture = ctx.gradients.find(gradient_layer_hash(layer));
            if (texture == ctx.gradients.end()) continue;
            const bool vertical = layer.direction == def::GradientDirection::TopToBottom ||
                                  layer.direction == def::GradientDirection::BottomToTop;
            push_textured_quad(ctx, texture->second,
                               vertical ? std::array<std::uint32_t, 2>{1, 256} : std::array<std::uint32_t, 2>{256, 1},
                               box, visible, {1.0f, 1.0f, 1.0f, alpha}, ctx.layer + sub_layer);
        }
        return;
    }
    if (!fill) return;
    paint_clipped_rect(ctx, span, gradient_pair_color(style, *fill, box.y, box.height, span.y + span.height / 2.0f),
                       sub_layer);
}

// A circle as a box shape: a disc (no border) or a ring (a border of `line_width`).
void paint_circle(PaintContext& ctx, float cx, float cy, float radius, const std::optional<Rgba>& fill,
                  const std::optional<Rgba>& ring, float line_width, std::int32_t sub_layer) {
    const float s = ctx.view.ui_scale;
    // Rejects zero, negative and NaN radii as well as an unusable scale, before any of them
    // reaches the row arithmetic.
    if (!(2.0f * radius > 0.0f) || !(s > 0.0f) || !std::isfinite(s)) return;
    const Rect rect{cx - radius, cy - radius, 2.0f * radius, 2.0f * radius};
    if (ctx.clip && !overlaps(rect, *ctx.clip)) return;
    static const ComputedStyle PLAIN{};
    BoxPainter painter{ctx, {}, rect, PLAIN, fill, sub_layer};
    painter.shape = {rect.x * s, rect.y * s, rect.width * s, rect.height * s, radius * s, 0.0f, s, true};
    if (ring) {
        painter.bordered = true;
        painter.border_color = *ring;
        painter.shape.border = line_width * s;
        // The line grows inward from the radius. With radius 3 and line width 3, 6 > 6 is false
        // and the ring becomes a full disc in the ring colour.
        painter.shape.has_inner = 2.0f * radius > 2.0f * line_width;
    }
    painter.paint_rows();
}

}  // namespace

// Blends the two stops around t, and holds the first and last colours beyond the ends. Stops must
// be in ascending order of position. For stops at 0.2 and 0.6, t = 0.5 gives f = 0.75.
Rgba stops_at(const def::GradientLayerDef& layer, float t) {
    const auto& stops = layer.stops;
    if (stops.empty()) return TRANSPARENT;
    if (t <= stops.front().position) return stops.front().color;
    std::size_t i = 0;
    for (std::size_t k = 0; k < stops.size(); ++k) {
        // Keeps the last stop at or before t, so two stops at the same position make a hard change
        // of colour, with the later one winning at that point.
        if (stops[k].position <= t) i = k;
    }
    if (i + 1 >= stops.size()) return stops[i].color;
    const def::GradientStop& a = stops[i];
    const def::GradientStop& b = stops[i + 1];
    if (!(b.position > a.position)) return b.color;
    const float f = (t - a.position) / (b.position - a.position);
    Rgba out{};
    for (int k = 0; k < 4; ++k) out[k] = a.color[k] + (b.color[k] - a.color[k]) * f;
    return out;
}

// Splits the height into 1 to 16 equal bands and returns the colour at the centre of the band that
// holds y. For height 32 and y 4.5 below the top, t * 16 = 2.25 selects band 2 and f = 2.5 / 16 =
// 0.15625. The fill contributes its alpha alone, unless the style has no pair, when it is returned
// unchanged.
Rgba gradient_pair_color(const ComputedStyle& style, const Rgba& fill, float top, float height, float y) {
    const auto* pair = style.gradient.pair();
    if (pair == nullptr) return fill;
    const float t = std::max((y - top) / std::max(height, 1.0f), 0.0f);
    const float rounded = std::round(height);
    std::uint64_t n = !(rounded > 0.0f)          ? 0
                      : rounded >= 1.8446744e19f ? UINT64_MAX
                                                 : static_cast<std::uint64_t>(rounded);
    n = std::clamp<std::uint64_t>(n, 1, 16);
    const auto step = static_cast<std::uint64_t>(std::floor(std::min(t, 1.0f) * static_cast<float>(n)));
    // At the bottom edge t = 1 gives step = n, one past the last band, so the step is limited to n
    // - 1.
    const float f = (static_cast<float>(std::min(step, n - 1)) + 0.5f) / static_cast<float>(n);
    Rgba out{};
    for (int k = 0; k < 4; ++k) out[k] = pair->first[k] + (pair->second[k] - pair->first[k]) * f;
    out[3] *= fill[3];
    return out;
}

// The key under which fill_rect looks up a layer's texture. It covers the direction and the exact
// bits of each stop, so whatever fills the map must use this same function, and a change in any
// colour or position gives a different key.
std::uint64_t gradient_layer_hash(const def::GradientLayerDef& layer) {
    quillon_save::SipHasher13 hasher(0, 0);
    hasher.write_u64_le(static_cast<std::uint64_t>(layer.direction));
    for (const def::GradientStop& stop : layer.stops) {
        hasher.write_u32_le(std::bit_cast<std::uint32_t>(stop.position));
        for (const float channel : stop.color) hasher.write_u32_le(std::bit_cast<std::uint32_t>(channel));
    }
    return hasher.finish();
}

void paint_box(PaintContext& ctx, const Rect& rect, const ComputedStyle& style, const std::optional<Rgba>& fill,
               std::int32_t sub_layer) {
    // A box wholly outside the clip paints nothing: skip its work.
    if (ctx.clip && !overlaps(rect, *ctx.clip)) return;
    const float bw = style.border_width;
    const float r = style.radius;
    if (!(bw > 0.0f) && !(r > 0.0f)) {
        const auto* pair = style.gradient.pair();
        if (pair && fill) {
            const float rounded = std::round(rect.height);
            // The same band count as in gradient_pair_color, so each rect here matches one band
            // and its midpoint picks that band's colour. A NaN height counts as one band.
            const int n = static_cast<int>(std::clamp(std::isnan(rounded) ? 1.0f : rounded, 1.0f, 16.0f));
            for (int i = 0; i < n; ++i) {
                const float top = rect.y + static_cast<float>(i) * rect.height / static_cast<float>(n);
                // Computed by the same expression as the next band's top, so neighbouring bands
                // meet without a gap.
                const float bottom = rect.y + static_cast<float>(i + 1) * rect.height / static_cast<float>(n);
                const Rgba color = gradient_pair_color(style, *fill, rect.y, rect.height, top + (bottom - top) / 2.0f);
                paint_clipped_rect(ctx, {rect.x, top, rect.width, bottom - top}, color, sub_layer);
            }
        } else {
            BoxPainter::fill_rect(ctx, rect, rect, style, fill, sub_layer);
        }
        paint_inset_shadow(ctx, rect, style, sub_layer);
        return;
    }

    const float s = ctx.view.ui_scale;
    if (rect.height > 0.0f && rect.width > 0.0f && s > 0.0f && std::isfinite(s)) {
        const float half = std::min(rect.width, rect.height) / 2.0f;
        // No corner can exceed half the shorter side: a 100 by 20 box with radius 50 is drawn with
        // radius 10. The border has the same limit, and at 10 it leaves no inner area.
        const float radius = std::clamp(r, 0.0f, half);
        const float border = bw > 0.0f ? std::clamp(bw, 0.0f, half) : 0.0f;
        BoxPainter painter{ctx, {}, rect, style, fill, sub_layer};
        painter.shape = {rect.x * s,
                         rect.y * s,
                         rect.width * s,
                         rect.height * s,
                         std::min({radius * s, rect.width * s / 2.0f, rect.height * s / 2.0f}),
                         border * s,
                         s,
                         2.0f * border < rect.height && 2.0f * border < rect.width};
        painter.bordered = bw > 0.0f;
        painter.border_color = style.border_color;
        if (const auto* layers = style.gradient.layers()) {
            painter.all_vertical = std::none_of(layers->begin(), layers->end(), [](const def::GradientLayerDef& layer) {
                return layer.direction == def::GradientDirection::LeftToRight ||
                       layer.direction == def::GradientDirection::RightToLeft;
            });
        }
        painter.paint_rows();
    }
    paint_inset_shadow(ctx, rect, style, sub_layer);
}

// Stacks up to seven rects, from the widest to the unwidened one, so that their overlap darkens
// towards the centre. With n = 2 they carry 1/9, 2/9 and 3/9 of the shadow's alpha from the
// outside in; with no blur, a single rect carries all of it.
void paint_drop_shadow(PaintContext& ctx, const Rect& rect, const Shadow& shadow) {
    const int n = std::min<int>(shadow.blur, 6);
    for (int k = n; k >= 0; --k) {
        const float grow = static_cast<float>(k);
        const float alpha = shadow.color[3] * static_cast<float>(n - k + 1) / static_cast<float>((n + 1) * (n + 1));
        paint_clipped_rect(ctx,
                           {rect.x + shadow.offset_x - grow, rect.y + shadow.offset_y - grow, rect.width + 2.0f * grow,
                            rect.height + 2.0f * grow},
                           {shadow.color[0], shadow.color[1], shadow.color[2], alpha}, -1);
    }
}

// Draws strips just inside the border along the edge the shadow comes from: left for a positive x
// offset, right for a negative one, and likewise top and bottom for y. An axis with offset 0 has
// no strips.
void paint_inset_shadow(PaintContext& ctx, const Rect& rect, const ComputedStyle& style, std::int32_t sub_layer) {
    if (!style.inset_shadow) return;
    const Shadow& shadow = *style.inset_shadow;
    const float bw = style.border_width;
    const float left = rect.x + bw;
    const float top = rect.y + bw;
    const float right = rect.x + rect.width - bw;
    const float bottom = rect.y + rect.height - bw;
    const float inner_width = rect.width - 2.0f * bw;
    const float inner_height = rect.height - 2.0f * bw;
    const int n = std::min<int>(shadow.blur, 6);
    for (const bool horizontal : {true, false}) {
        const float offset = horizontal ? shadow.offset_x : shadow.offset_y;
        if (offset == 0.0f) continue;
        const float along = horizontal ? inner_width : inner_height;
        const float across = horizontal ? inner_height : inner_width;
        const float a = std::min(std::fabs(offset), along);
        // Shortens the strips at both ends to keep them out of rounded corners, by the radius or
        // the shadow's full depth, whichever is smaller.
        const float e = std::min(style.radius, a + static_cast<float>(n));
        const float length = std::max(across - 2.0f * e, 0.0f);
        for (int i = 0; i <= n; ++i) {
            // The first strip is as deep as the offset and has full alpha; the n after it are one
            // unit deep and fade. Offset 2 with blur 3 gives 0 to 2 at full alpha, then 2 to 3 at
            // 3/4, 3 to 4 at 2/4 and 4 to 5 at 1/4.
            const float from = i == 0 ? 0.0f : a + static_cast<float>(i - 1);
            const float to = i == 0 ? a : a + static_cast<float>(i);
            const float alpha =
                i == 0 ? shadow.color[3] : shadow.color[3] * static_cast<float>(n - i + 1) / static_cast<float>(n + 1);
            const Rgba color{shadow.color[0], shadow.color[1], shadow.color[2], alpha};
            const float depth = to - from;
            if (horizontal) {
                const float x = offset > 0.0f ? left + from : right - to;
                paint_clipped_rect(ctx, {x, top + e, depth, length}, color, sub_layer);
            } else {
                const float y = offset > 0.0f ? top + from : bottom - to;
                paint_clipped_rect(ctx, {left + e, y, length, depth}, color, sub_layer);
            }
        }
    }
}

void paint_disc(PaintContext& ctx, float cx, float cy, const Rgba& color, std::int32_t sub_layer, float radius) {
    paint_circle(ctx, cx, cy, radius, color, std::nullopt, 0.0f, sub_layer);
}

// The radius is that of the outer edge, and with no fill passed the inside stays unpainted.
void paint_ring(PaintContext& ctx, float cx, float cy, const Rgba& color, float radius, float line_width,
                std::int32_t sub_layer) {
    paint_circle(ctx, cx, cy, radius, std::nullopt, color, line_width, sub_layer);
}

// Draws the first `count` of `total` equal segments of a circle, each as a straight quad turned to
// its angle. A count above the total is cut to one full turn.
void paint_arc_segments(PaintContext& ctx, float cx, float cy, std::uint32_t count, std::uint32_t total,
                        const Rgba& color, float radius, float start_angle, float thickness) {
    if (total == 0) return;
    const float step = 2.0f * std::numbers::pi_v<float> / static_cast<float>(total);
    // The extra length makes neighbouring quads overlap a little, which covers the gaps between
    // straight pieces on a curve.
    const float length = radius * step + 0.75f;
    for (std::uint32_t i = 0; i < std::min(count, total); ++i) {
        // Angles are taken at the middle of a segment, start at the top and run clockwise, as y
        // grows downwards. With total 4 and start angle 0, segment 0 sits at 45 degrees, to the
        // upper right.
        const float angle = (static_cast<float>(i) + 0.5f) * step + start_angle;
        const float x = cx + radius * quillon::math::sin(angle);
        const float y = cy - radius * quillon::math::cos(angle);
        push_rotated_quad(ctx, x, y, length, thickness, angle, color, ctx.layer);
    }
}

}  // namespace quillon_ui::system::paint
