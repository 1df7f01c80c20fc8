#pragma once
// Every visible thing the UI paints leaves as one renderer sprite record (`SpriteDraw`)
// appended to the frame's sprite list. These are the operations that write them: solid
// rects, textured quads with texel source rects, images, glyph quads and rotated strokes,
// each clipped by the paint context's clip rect and converted from UI units to world units.
//
//     PaintContext ctx{white, sprites, view, gradients, 1000, 1.0f, std::nullopt};
//     paint_clipped_rect(ctx, {10, 10, 100, 20}, {1, 1, 1, 1}, 0);
//
// Layers: each window, the overlay and the tooltip have a base layer; painting adds a
// sub-layer: -1 drop shadows, 0 fills and borders, 1 glyphs and underlines, 2 marks, 3 hover
// and pressed borders and outlines, 4 focus rings. Glyphs always go to base + 1.

#include "quillon_ui/system/rect.hpp"

#include <quillon_render/atlas.hpp>
#include <quillon_render/batch.hpp>
#include <quillon_render/text.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace quillon_ui::system::paint {

using quillon_render::atlas::TextureHandle;
using quillon_render::batch::SpriteDraw;
using Rgba = std::array<float, 4>;

/// The mapping from UI units to world units of one frame.
struct UiView {
    /// World position of the view centre, and pixels per world unit.
    float centre_x = 0.0f;
    float centre_y = 0.0f;
    float world_scale = 1.0f;
    /// Carried with the camera values; painting does not use it.
    float fourth = 0.0f;
    /// The viewport in UI units, and pixels per UI unit.
    float viewport_width = 0.0f;
    float viewport_height = 0.0f;
    float ui_scale = 1.0f;
    friend bool operator==(const UiView&, const UiView&) = default;
};

/// The textures of gradient layers by the layer's hash (boxes.hpp).
using GradientTextures = std::map<std::uint64_t, TextureHandle>;

/// The state carried through painting one window, the overlay or the tooltip. Paint
/// operations change only `opacity`, and only for the length of a call.
struct PaintContext {
    /// The white texture every solid quad uses.
    TextureHandle white{};
    std::vector<SpriteDraw>& sprites;
    const UiView& view;
    const GradientTextures& gradients;
    /// Base layer.
    std::int32_t layer = 0;
    /// Multiplies the alpha of every quad.
    float opacity = 1.0f;
    /// Only the part of each quad inside it is drawn.
    std::optional<Rect> clip{};
};

/// Text-local bounds (x0, y0, x1, y1) outside which glyphs are dropped whole.
struct GlyphBounds {
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
};

/// Bounds that drop nothing.
GlyphBounds open_bounds();

/// Appends one record for `rect` (UI units) at the absolute `layer`; nothing for an empty
/// rect. The alpha is the colour's times the context opacity.
void push_ui_quad(PaintContext& ctx, TextureHandle texture, std::optional<quillon_render::atlas::PixelRect> source,
                  const Rect& rect, const Rgba& color, std::int32_t layer);

/// A solid rect clipped by the context clip, at base layer + `sub_layer`.
void paint_clipped_rect(PaintContext& ctx, const Rect& rect, const Rgba& color, std::int32_t sub_layer);

/// The `visible` part of a textured quad whose whole is `full`, with the texel rect of a
/// `size` texture that it shows (at least one texel wide and high).
void push_textured_quad(PaintContext& ctx, TextureHandle texture, std::array<std::uint32_t, 2> size, const Rect& full,
                        const Rect& visible, const Rgba& tint, std::int32_t layer);

/// An image over `rect` at the base layer, clipped (a partly clipped image whose texture
/// size is unknown is skipped).
void paint_image(PaintContext& ctx, const quillon_render::atlas::TextureAtlas& textures, TextureHandle texture,
                 const Rect& rect, const Rgba& tint);

/// The glyphs of a laid-out text with its origin at (x, y), rounded to whole pixels of the
/// view's UI scale (whole units at one pixel per unit), at base layer + 1.
void paint_text_quads(PaintContext& ctx, std::span<const quillon_render::text::GlyphQuad> glyphs, float x, float y,
                      const Rgba& color);

/// The same, dropping every glyph not wholly inside `bounds` (text-local), and cutting the
/// rest by the context clip.
void paint_text_quads_bounded(PaintContext& ctx, std::span<const quillon_render::text::GlyphQuad> glyphs, float x,
                              float y, const Rgba& color, const GlyphBounds& bounds);

/// A white-texture quad of `length` × `thickness` centred on (cx, cy) and turned by `angle`
/// radians (arc segments and strokes). Skipped when either size is not above 0 or, with a
/// context clip, when its axis-aligned bounds miss the clip; never cut by the clip.
void push_rotated_quad(PaintContext& ctx, float cx, float cy, float length, float thickness, float angle,
                       const Rgba& color, std::int32_t layer);

/// `color` with its alpha multiplied by `factor`.
inline Rgba with_alpha(const Rgba& color, float factor) { return {color[0], color[1], color[2], color[3] * factor}; }

}  // namespace quillon_ui::system::paint
