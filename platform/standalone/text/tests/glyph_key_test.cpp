/*
 * Checks how a glyph's position becomes a whole pixel plus a quarter-pixel bin, and how that bin
 * enters the key that identifies a raster image. The cases cover negative, huge and non-finite
 * positions, scaling of pen and baseline, and key equality and hashing.
 */
#include "quillon_text/glyph_key.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillon_text {
namespace {

TEST(GlyphKey, PositionsSplitIntoPixelsAndQuarterBins) {
    struct Case {
        float position;
        std::int32_t whole;
        std::uint8_t bin;
    };
    // Positions round to the nearest quarter, then split so that the bin is never negative: -1.3
    // rounds to -1.25, which is -2 plus bin 3. Likewise 0.9 rounds up to the next pixel. Huge
    // values clamp to 2^30 either way, and NaN gives 0.
    const Case cases[] = {
        {0.0f, 0, 0},
        {0.1f, 0, 0},
        {0.125f, 0, 1},
        {0.3f, 0, 1},
        {0.5f, 0, 2},
        {0.74f, 0, 3},
        {0.9f, 1, 0},
        {7.25f, 7, 1},
        {-0.1f, 0, 0},
        {-0.2f, -1, 3},
        {-0.5f, -1, 2},
        {-1.0f, -1, 0},
        {-1.3f, -2, 3},
        {1e12f, 1073741824, 0},
        {-1e12f, -1073741824, 0},
        {std::numeric_limits<float>::infinity(), 1073741824, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0, 0},
    };
    for (const Case& c : cases) {
        const SubpixelPosition split = split_subpixel(c.position);
        EXPECT_EQ(split.whole, c.whole) << c.position;
        EXPECT_EQ(split.bin, c.bin) << c.position;
    }
}

TEST(GlyphKey, RasterPositionScalesPenAndBaseline) {
    LayoutGlyph glyph;
    glyph.face = 3;
    glyph.glyph_id = 71;
    glyph.font_size = 16;
    glyph.x = 10.3f;
    glyph.x_offset = 0.2f;
    glyph.y_offset = 1.0f;
    glyph.flags = glyph_flags::SYNTHETIC_ITALIC;

    const RasterGlyph at_two = raster_position(glyph, 15.5f, 2);
    EXPECT_EQ(at_two.x, 21);  // (10.3 + 0.2) x 2 = 21.0
    EXPECT_EQ(at_two.key.x_bin, 0);
    EXPECT_EQ(at_two.y, 29);  // (15.5 - 1) x 2
    EXPECT_EQ(at_two.key.y_bin, 0);
    EXPECT_FLOAT_EQ(at_two.key.size(), 32);
    EXPECT_EQ(at_two.key.face, 3u);
    EXPECT_EQ(at_two.key.glyph_id, 71u);
    EXPECT_EQ(at_two.key.flags, glyph_flags::SYNTHETIC_ITALIC);

    // Here x keeps its fraction as a bin, while y drops its own.
    const RasterGlyph at_one = raster_position(glyph, 15.9f, 1);
    EXPECT_EQ(at_one.x, 10);
    EXPECT_EQ(at_one.key.x_bin, 2);  // 10.5
    EXPECT_EQ(at_one.y, 14);         // 14.9 truncated
}

TEST(GlyphKey, EqualKeysHashAlikeAndFieldsChangeTheHash) {
    GlyphKey key{.face = 1, .glyph_id = 2, .size_bits = std::bit_cast<std::uint32_t>(16.0f), .x_bin = 1};
    GlyphKey same = key;
    EXPECT_EQ(key, same);
    EXPECT_EQ(key.hash(42), same.hash(42));
    GlyphKey other = key;
    other.x_bin = 2;
    EXPECT_NE(key, other);
    // This holds for these particular values and seeds; unequal keys may still collide in general.
    EXPECT_NE(key.hash(42), other.hash(42));
    EXPECT_NE(key.hash(42), key.hash(43));
}

}  // namespace
}  // namespace quillon_text
