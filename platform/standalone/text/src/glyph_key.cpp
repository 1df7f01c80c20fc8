/*
 * Turns a laid-out glyph into a whole-pixel position and a key: `raster_position` scales the
 * glyph, splits x through `split_subpixel` and drops y's fraction, and `GlyphKey::hash` mixes the
 * key's fields.
 */
#include "quillon_text/glyph_key.hpp"

#include <quillon_base/hash_mix.hpp>

#include <algorithm>
#include <cmath>

namespace quillon_text {
namespace {

constexpr float POSITION_LIMIT = 1073741824.0f;  // 2^30 pixels

float clamp_position(float position) {
    // `std::clamp` would let NaN through, and converting NaN to an integer is undefined.
    if (std::isnan(position)) return 0;
    return std::clamp(position, -POSITION_LIMIT, POSITION_LIMIT);
}

}  // namespace

std::size_t GlyphKey::hash(std::uint64_t seed) const {
    std::uint64_t h = quillon::splitmix64(seed ^ (std::uint64_t{face} << 32 | glyph_id));
    h = quillon::splitmix64(
        h ^ (std::uint64_t{size_bits} << 24 | std::uint64_t{x_bin} << 16 | std::uint64_t{y_bin} << 8 | flags));
    return static_cast<std::size_t>(h);
}

SubpixelPosition split_subpixel(float position) {
    const double quarters = std::floor(static_cast<double>(clamp_position(position)) * SUBPIXEL_BINS + 0.5);
    const auto q = static_cast<std::int64_t>(quarters);
    // Integer division cuts toward zero, so negatives are floored by hand: q = -1 gives whole -1
    // and bin SUBPIXEL_BINS - 1, keeping the bin non-negative.
    const std::int64_t whole = q >= 0 ? q / SUBPIXEL_BINS : -((-q + SUBPIXEL_BINS - 1) / SUBPIXEL_BINS);
    return {static_cast<std::int32_t>(whole), static_cast<std::uint8_t>(q - whole * SUBPIXEL_BINS)};
}

RasterGlyph raster_position(const LayoutGlyph& glyph, float baseline_y, float scale) {
    const SubpixelPosition x = split_subpixel((glyph.x + glyph.x_offset) * scale);
    // Cut toward zero, 10.7 to 10 and -0.5 to 0, so `y_bin` stays 0 and vertical fractions add no
    // keys.
    const float y = std::trunc(clamp_position((baseline_y - glyph.y_offset) * scale));
    RasterGlyph out;
    out.key.face = glyph.face;
    out.key.glyph_id = glyph.glyph_id;
    out.key.size_bits = std::bit_cast<std::uint32_t>(glyph.font_size * scale);
    out.key.x_bin = x.bin;
    out.key.y_bin = 0;
    out.key.flags = glyph.flags;
    out.x = x.whole;
    out.y = static_cast<std::int32_t>(y);
    return out;
}

}  // namespace quillon_text
