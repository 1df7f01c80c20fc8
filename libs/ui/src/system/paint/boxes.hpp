#pragma once
// Styled boxes as quads: a rect with an optional corner radius and border, a fill (a plain
// colour, a vertical two-colour pair in at most 16 bands, or stacked gradient layers drawn
// from the frame's gradient textures), a drop shadow behind it and an inset shadow inside.
//
// Square borderless boxes are one quad (or a few bands). Rounded or bordered boxes are
// rasterised row by row in pixel space: rows whose whole width is solid merge into one
// block, and within a row the anti-aliased edge pixels become one-pixel quads whose alpha
// is their coverage while the border bands and the solid middle become one quad each.
// Discs and rings use the same rasteriser. A box wholly outside the context clip is
// skipped, and only its rows inside the clip are walked.

#include "quillon_ui/def/style.hpp"
#include "quillon_ui/system/computed_style.hpp"
#include "quillon_ui/system/paint/quads.hpp"

#include <cstdint>
#include <optional>

namespace quillon_ui::system::paint {

/// Paints a box over `rect` with `style`'s radius, border, gradient and inset shadow and
/// the caller's `fill` (the style's own background is not read).
void paint_box(PaintContext& ctx, const Rect& rect, const ComputedStyle& style, const std::optional<Rgba>& fill,
               std::int32_t sub_layer);

/// The drop shadow of `rect`: blur + 1 square rects (blur at most 6), offset and growing,
/// each fainter, at sub-layer -1.
void paint_drop_shadow(PaintContext& ctx, const Rect& rect, const Shadow& shadow);

/// The inset shadow of `style` inside `rect` (within its border), at `sub_layer`.
void paint_inset_shadow(PaintContext& ctx, const Rect& rect, const ComputedStyle& style, std::int32_t sub_layer);

/// A filled circle.
void paint_disc(PaintContext& ctx, float cx, float cy, const Rgba& color, std::int32_t sub_layer, float radius);

/// A circle outline of `line_width` whose outer radius is `radius`.
void paint_ring(PaintContext& ctx, float cx, float cy, const Rgba& color, float radius, float line_width,
                std::int32_t sub_layer = 0);

/// `count` of `total` arc segments around (cx, cy) at `radius`, from `start_angle` (0 at the
/// top, clockwise), each a rotated stroke of `thickness` at the base layer.
void paint_arc_segments(PaintContext& ctx, float cx, float cy, std::uint32_t count, std::uint32_t total,
                        const Rgba& color, float radius, float start_angle, float thickness);

/// The colour of a pair gradient's band at `y` of a box from `top` of `height` (the fill's
/// alpha applied), or `fill` itself when the style's gradient is not a pair.
Rgba gradient_pair_color(const ComputedStyle& style, const Rgba& fill, float top, float height, float y);

/// The colour of a layer's stops at `t` (0..=1): the first stop's before it, interpolated
/// between stops, the last's after it; transparent without stops.
Rgba stops_at(const def::GradientLayerDef& layer, float t);

/// The 64-bit key of a gradient layer's texture: SipHash-1-3 under two zero keys of its
/// direction (8 bytes little-endian) and, per stop, the bits of its position, red, green,
/// blue and alpha (4 bytes little-endian each).
std::uint64_t gradient_layer_hash(const def::GradientLayerDef& layer);

}  // namespace quillon_ui::system::paint
