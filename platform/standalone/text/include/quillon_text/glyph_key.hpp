#pragma once
// `GlyphKey`: what makes one rasterised glyph image: the face, the glyph, the size in
// raster pixels, the subpixel position (a quarter of a pixel on each axis) and the glyph
// flags. Two glyphs with equal keys render to identical images. `raster_position` turns a
// laid-out glyph into its key and the whole raster pixel it is drawn at.

#include "quillon_text/layout.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace quillon_text {

/// Subpixel positions per raster pixel on each axis.
inline constexpr std::uint8_t SUBPIXEL_BINS = 4;

struct GlyphKey {
    std::uint32_t face = 0;
    std::uint32_t glyph_id = 0;
    /// The bits of the 32-bit float font size in raster pixels.
    std::uint32_t size_bits = 0;
    /// Subpixel bins, 0 to `SUBPIXEL_BINS` - 1: the image is shifted right (x) and down
    /// (y) by bin / `SUBPIXEL_BINS` of a pixel.
    std::uint8_t x_bin = 0;
    std::uint8_t y_bin = 0;
    /// `glyph_flags` bits.
    std::uint8_t flags = 0;

    /// The font size in raster pixels.
    float size() const { return std::bit_cast<float>(size_bits); }

    friend bool operator==(const GlyphKey&, const GlyphKey&) = default;

    /// A hash of every field, mixed with `seed`.
    std::size_t hash(std::uint64_t seed) const;
};

/// A position split into a whole pixel and a subpixel bin: `whole` + `bin` /
/// `SUBPIXEL_BINS` is the position rounded to the nearest bin. Positions beyond ±2^30
/// pixels are clamped there.
struct SubpixelPosition {
    std::int32_t whole = 0;
    std::uint8_t bin = 0;
};
SubpixelPosition split_subpixel(float position);

/// A glyph's key and the raster pixel its image is placed from.
struct RasterGlyph {
    GlyphKey key;
    /// The whole raster pixel of the pen position (x) and of the baseline (y).
    std::int32_t x = 0;
    std::int32_t y = 0;
};

/// The raster placement of `glyph` on a line whose baseline is `baseline_y` layout units
/// below the block's top, at `scale` raster pixels per layout unit: x = (x + x offset) x
/// scale split into a pixel and a bin; y = (baseline - y offset) x scale truncated to a
/// whole pixel (vertical bin 0); size = font size x scale.
RasterGlyph raster_position(const LayoutGlyph& glyph, float baseline_y, float scale);

}  // namespace quillon_text
