#pragma once
// `GlyphRasterizer`: renders glyph images with FreeType. Outlines are rendered as
// antialiased coverage masks (light hinting, subpixel-shifted, synthetic bold and italic
// applied as the key's flags say); colour glyphs (colour bitmap strikes and colour layers)
// come out as RGBA, their strikes scaled to the asked size. It renders from the faces of
// the `FontSystem` it is given and counts what it renders.

#include "quillon_text/glyph_key.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace quillon_text {

class FontSystem;

/// How the bytes of a `GlyphImage` are laid out.
enum class ImageFormat : std::uint8_t {
    /// One coverage byte per pixel.
    Mask,
    /// Three coverage bytes per pixel (red, green, blue subpixels).
    SubpixelMask,
    /// Four bytes per pixel: red, green, blue, alpha, not premultiplied.
    Color,
};

/// A rendered glyph.
struct GlyphImage {
    ImageFormat format = ImageFormat::Mask;
    /// Placement of the image's top-left pixel from the glyph's raster position: `left`
    /// to the right, `top` upwards from the baseline.
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    /// Rows top to bottom, no padding between rows.
    std::vector<std::uint8_t> data;
};

/// Bytes per pixel of `format`.
std::uint32_t bytes_per_pixel(ImageFormat format);

/// Premultiplied blue, green, red, alpha pixels (FreeType's colour format) to
/// straight red, green, blue, alpha, in place.
void bgra_premultiplied_to_rgba(std::uint8_t* pixels, std::size_t count);

class GlyphRasterizer {
public:
    /// The image of `key`'s glyph, or nothing for a glyph without pixels (a space) and
    /// for one the face cannot render (a damaged glyph, an unknown face, or a size that
    /// is not finite, not positive or above 16,384 pixels).
    std::optional<GlyphImage> rasterize(FontSystem& fonts, const GlyphKey& key);

    /// Number of `rasterize` calls so far.
    std::uint64_t calls() const { return calls_; }

private:
    std::uint64_t calls_ = 0;
};

}  // namespace quillon_text
