/*
 * Turns rectangles given in UI units into sprite draws in world space and appends them to the
 * context's sprite list. Axis-aligned quads are first cut to the context's clip, textured ones
 * then get a matching window of texels, and push_ui_quad does the scaling and moving. Rotated
 * quads build their draw themselves, because the clip only drops them whole. Each draw has its
 * alpha multiplied by the context's opacity, and text goes one layer above the context's base
 * layer.
 */
#include "quillon_ui/system/paint/quads.hpp"

#include <quillon_base/math.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillon_ui::system::paint {

using quillon_render::atlas::PixelRect;
using quillon_render::text::GlyphQuad;

namespace {

// A texel coordinate: negatives and NaN give 0, values past u32 saturate.
std::uint32_t texel(float value) {
    // The negated test also catches NaN. Both ends are handled before the cast, since casting NaN
    // or a value of 2^32 and above to a 32-bit integer is undefined.
    if (!(value > 0.0f)) return 0;
    if (value >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

// The clip of the context applied to `rect`, or none when nothing of it is left.
std::optional<Rect> clipped(const PaintContext& ctx, const Rect& rect) {
    if (!ctx.clip) return rect;
    const Rect visible = clip_rect(rect, *ctx.clip);
    // Rectangles that don't meet give a negative extent here, not an empty one, and the negated
    // tests count NaN as nothing left too.
    if (!(visible.height > 0.0f) || !(visible.width > 0.0f)) return std::nullopt;
    return visible;
}

// A text origin (UI units) on the nearest whole pixel at `ui_scale` pixels per unit: glyph
// images are sampled texel for pixel only from quads that start on a pixel's edge, and
// lose a row or a column in between (at 1 pixel per unit, the nearest whole unit).
float on_whole_pixels(float at, float ui_scale) {
    if (!(ui_scale > 0.0f) || !std::isfinite(ui_scale)) return std::round(at);
    // At 1.5 pixels per unit, 10.3 units are 15.45 pixels, which round to 15 and give 10.0 units
    // back.
    return std::round(at * ui_scale) / ui_scale;
}

}  // namespace

// Limits that hold for glyphs at finite positions, so clipped text without bounds of its own can
// go through paint_text_quads_bounded.
GlyphBounds open_bounds() {
    constexpr float big = std::numeric_limits<float>::max();
    return {-big, -big, big, big};
}

void push_ui_quad(PaintContext& ctx, TextureHandle texture, std::optional<PixelRect> source, const Rect& rect,
                  const Rgba& color, std::int32_t layer) {
    // Empty, negative and NaN extents add no sprite, so callers needn't test for them.
    if (!(rect.width > 0.0f) || !(rect.height > 0.0f)) return;
    const UiView& view = ctx.view;
    // World units per UI unit. The middle of the viewport lands on the view's centre: with
    // ui_scale 2 and world_scale 4, k is 0.5, and in a viewport 800 wide an x of 500 ends up (500
    // - 400) * 0.5 = 50 to the right of centre_x.
    const float k = view.ui_scale / view.world_scale;
    SpriteDraw& draw = ctx.sprites.emplace_back();
    draw.texture = texture;
    draw.color = {color[0], color[1], color[2], color[3] * ctx.opacity};
    draw.position = {(rect.x - view.viewport_width / 2.0f) * k + view.centre_x,
                     (rect.y - view.viewport_height / 2.0f) * k + view.centre_y};
    draw.size = {rect.width * k, rect.height * k};
    draw.layer = layer;
    draw.rect = source;
}

void paint_clipped_rect(PaintContext& ctx, const Rect& rect, const Rgba& color, std::int32_t sub_layer) {
    const auto visible = clipped(ctx, rect);
    if (visible) push_ui_quad(ctx, ctx.white, std::nullopt, *visible, color, ctx.layer + sub_layer);
}

void push_textured_quad(PaintContext& ctx, TextureHandle texture, std::array<std::uint32_t, 2> size, const Rect& full,
                        const Rect& visible, const Rgba& tint, std::int32_t layer) {
    // An uncut quad shows its whole texture, so it needs no texel window and is drawn even when
    // the size is zero.
    if (visible == full) {
        push_ui_quad(ctx, texture, std::nullopt, visible, tint, layer);
        return;
    }
    // The lambda below computes texels - 1, which would wrap around for a size of zero.
    if (size[0] == 0 || size[1] == 0) return;
    // Rounds outwards, so texels that are only partly visible stay in. With 2 texels per unit, an
    // offset of 5.25 and an extent of 10 run from floor(10.5) = 10 to ceil(30.5) = 31, which is 21
    // texels. Holding start to texels - 1 leaves at least one texel and keeps the clamp's lower
    // bound from passing its upper one.
    const auto span = [](float offset, float extent, float texels_per_unit, std::uint32_t texels) {
        const std::uint32_t start = std::min(texel(std::floor(offset * texels_per_unit)), texels - 1);
        const std::uint32_t end =
            std::clamp(texel(std::ceil(offset * texels_per_unit + texels_per_unit * extent)), start + 1, texels);
        return std::array<std::uint32_t, 2>{start, end - start};
    };
    const float sx = static_cast<float>(size[0]) / full.width;
    const float sy = static_cast<float>(size[1]) / full.height;
    const auto [x, width] = span(visible.x - full.x, visible.width, sx, size[0]);
    const auto [y, height] = span(visible.y - full.y, visible.height, sy, size[1]);
    push_ui_quad(ctx, texture, PixelRect{x, y, width, height}, visible, tint, layer);
}

void paint_image(PaintContext& ctx, const quillon_render::atlas::TextureAtlas& textures, TextureHandle texture,
                 const Rect& rect, const Rgba& tint) {
    const auto visible = clipped(ctx, rect);
    if (!visible) return;
    if (*visible == rect) {
        push_ui_quad(ctx, texture, std::nullopt, rect, tint, ctx.layer);
        return;
    }
    const auto size = textures.texture_size(texture);
    // A partly visible image can't be cut without its texture's size, so nothing is drawn; a whole
    // one never needs this lookup.
    if (!size) return;
    push_textured_quad(ctx, texture, {size->first, size->second}, rect, *visible, tint, ctx.layer);
}

void paint_text_quads(PaintContext& ctx, std::span<const GlyphQuad> glyphs, float x, float y, const Rgba& color) {
    if (ctx.clip) {
        paint_text_quads_bounded(ctx, glyphs, x, y, color, open_bounds());
        return;
    }
    // Only the origin is snapped. Glyph offsets are added afterwards, so the spacing within the
    // text stays as it was shaped.
    const float ox = on_whole_pixels(x, ctx.view.ui_scale);
    const float oy = on_whole_pixels(y, ctx.view.ui_scale);
    for (const GlyphQuad& glyph : glyphs) {
        push_ui_quad(ctx, glyph.texture, std::nullopt, {ox + glyph.x, oy + glyph.y, glyph.width, glyph.height}, color,
                     ctx.layer + 1);
    }
}

void paint_text_quads_bounded(PaintContext& ctx, std::span<const GlyphQuad> glyphs, float x, float y, const Rgba& color,
                              const GlyphBounds& bounds) {
    const float ox = on_whole_pixels(x, ctx.view.ui_scale);
    const float oy = on_whole_pixels(y, ctx.view.ui_scale);
    for (const GlyphQuad& glyph : glyphs) {
        // The bounds are relative to the text's origin. A glyph that crosses them is left out
        // whole, whereas one that crosses the context's clip is cut further down.
        if (!(glyph.x >= bounds.x0 && glyph.y >= bounds.y0 && glyph.x + glyph.width <= bounds.x1 &&
              glyph.y + glyph.height <= bounds.y1)) {
            continue;
        }
        const Rect rect{ox + glyph.x, oy + glyph.y, glyph.width, glyph.height};
        if (!ctx.clip) {
            push_ui_quad(ctx, glyph.texture, std::nullopt, rect, color, ctx.layer + 1);
            continue;
        }
        const auto visible = clipped(ctx, rect);
        if (!visible) continue;
        const float scale = ctx.view.ui_scale;
        // Glyph images hold one texel per screen pixel, so the size comes from the quad itself:
        // 7.5 units at scale 2 are 15 texels. The minimum of 1 keeps tiny glyphs from being
        // dropped as an empty texture.
        const std::array<std::uint32_t, 2> size{std::max(1u, texel(std::round(glyph.width * scale))),
                                                std::max(1u, texel(std::round(glyph.height * scale)))};
        push_textured_quad(ctx, glyph.texture, size, rect, *visible, color, ctx.layer + 1);
    }
}

void push_rotated_quad(PaintContext& ctx, float cx, float cy, float length, float thickness, float angle,
                       const Rgba& color, std::int32_t layer) {
    if (!(length > 0.0f) || !(thickness > 0.0f)) return;
    const float sin = std::fabs(quillon::math::sin(angle));
    const float cos = std::fabs(quillon::math::cos(angle));
    if (ctx.clip) {
        // Half the extents of the upright box around the rotated quad. A length of 10 and a
        // thickness of 2 turned by 90 degrees give half_w 1 and half_h 5.
        const float half_w = (thickness * sin + length * cos) / 2.0f;
        const float half_h = (thickness * cos + length * sin) / 2.0f;
        // A quad that overlaps the clip only in part is still drawn in full.
        if (!overlaps({cx - half_w, cy - half_h, 2.0f * half_w, 2.0f * half_h}, *ctx.clip)) return;
    }
    const UiView& view = ctx.view;
    const float k = view.ui_scale / view.world_scale;
    SpriteDraw& draw = ctx.sprites.emplace_back();
    draw.texture = ctx.white;
    draw.color = {color[0], color[1], color[2], color[3] * ctx.opacity};
    draw.position = {(cx - view.viewport_width / 2.0f) * k + view.centre_x,
                     (cy - view.viewport_height / 2.0f) * k + view.centre_y};
    draw.size = {length * k, thickness * k};
    // The position is the quad's centre here, not its top left corner as in push_ui_quad, so the
    // origin moves to the middle and the rotation turns around it.
    draw.origin = {0.5f, 0.5f};
    draw.rotation = angle;
    draw.layer = layer;
}

}  // namespace quillon_ui::system::paint
