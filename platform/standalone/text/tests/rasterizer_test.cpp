/*
 * Checks glyph rasterization against numbers worked out from DejaVu Sans metrics. Most cases shape
 * a short text to get a real glyph key, alter the key if needed, rasterize it with the same font
 * system, then inspect the returned image's size, position and ink. Keys without a drawable image
 * must give an empty optional. The last case checks pixel conversion alone, on fixed bytes.
 */
#include "quillon_text/rasterizer.hpp"

#include "dejavu.hpp"
#include "quillon_text/font_system.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace quillon_text {
namespace {

using testing::dejavu;

class Rasterizer : public ::testing::Test {
protected:
    // The font must be loaded before any layout, because key_for asks for it by family name.
    // GoogleTest builds a new fixture for each test, so the call counter starts afresh too.
    Rasterizer() { fonts_.load_font_data(dejavu("DejaVuSans.ttf")); }

    // Shapes the text and keys its first glyph; at(0) throws if layout gives none. The flags go
    // only into the key, so styled and plain keys name the same glyph.
    GlyphKey key_for(std::string_view text, float size, std::uint8_t flags = 0) {
        LaidOutText out;
        fonts_.layout(text, TextStyle{.family = "DejaVu Sans", .font_size = size, .line_height = size}, out);
        const LayoutGlyph& glyph = out.glyphs.at(0);
        return GlyphKey{.face = glyph.face,
                        .glyph_id = glyph.glyph_id,
                        .size_bits = std::bit_cast<std::uint32_t>(size),
                        .flags = flags};
    }

    // Total ink of a mask. The 0u start makes the sum unsigned, so it does not wrap at 255.
    static unsigned coverage(const GlyphImage& image) {
        return std::accumulate(image.data.begin(), image.data.end(), 0u);
    }

    FontSystem fonts_;
    GlyphRasterizer rasterizer_;
};

TEST_F(Rasterizer, OutlinesBecomeCoverageMasksOnTheBaseline) {
    const auto image = rasterizer_.rasterize(fonts_, key_for("H", 32));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->format, ImageFormat::Mask);
    // Cap height 1493 of 2048 units at 32 pixels: 23.3 pixels, sitting on the baseline.
    EXPECT_GE(image->height, 23u);
    EXPECT_LE(image->height, 25u);
    EXPECT_NEAR(image->top, static_cast<std::int32_t>(image->height), 1);
    // The left bearing is 201 * 32 / 2048, about 3.1 pixels.
    EXPECT_GE(image->left, 1);
    EXPECT_LE(image->left, 4);
    // Stem to stem: 1540 advance minus two side bearings of 201 units, about 18 pixels.
    EXPECT_NEAR(static_cast<float>(image->width), 18.0f, 2.0f);
    // One byte per pixel, with rows packed without padding.
    EXPECT_EQ(image->data.size(), std::size_t{image->width} * image->height);
    EXPECT_EQ(*std::max_element(image->data.begin(), image->data.end()), 255);  // the stems are solid
}

TEST_F(Rasterizer, GlyphsWithoutPixelsAndUnrenderableKeysGiveNothing) {
    EXPECT_FALSE(rasterizer_.rasterize(fonts_, key_for(" ", 16)).has_value());
    // A drawable key; each variant below spoils one field, so that field alone explains the
    // failure.
    GlyphKey key = key_for("a", 16);
    GlyphKey unknown_face = key;
    unknown_face.face = 7;
    GlyphKey unknown_glyph = key;
    unknown_glyph.glyph_id = 1'000'000;
    for (const GlyphKey& bad : {unknown_face, unknown_glyph})
        EXPECT_FALSE(rasterizer_.rasterize(fonts_, bad).has_value());
    for (const float size :
         {0.0f, -3.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 20000.0f}) {
        key.size_bits = std::bit_cast<std::uint32_t>(size);
        EXPECT_FALSE(rasterizer_.rasterize(fonts_, key).has_value()) << size;
    }
    // Failed calls count too: one space, two bad keys and five sizes.
    EXPECT_EQ(rasterizer_.calls(), 8u);
}

TEST_F(Rasterizer, SubpixelBinsShiftTheImage) {
    GlyphKey key = key_for("l", 16);
    const auto at_zero = rasterizer_.rasterize(fonts_, key);
    key.x_bin = 2;
    const auto at_half = rasterizer_.rasterize(fonts_, key);
    // Stops here on an empty result, before the optionals are dereferenced.
    ASSERT_TRUE(at_zero && at_half);
    EXPECT_NE(at_zero->data, at_half->data);
    // Half a pixel to the right moves the ink, not the amount of it (within rounding).
    EXPECT_NEAR(static_cast<double>(coverage(*at_half)), static_cast<double>(coverage(*at_zero)),
                coverage(*at_zero) * 0.02);
}

TEST_F(Rasterizer, SyntheticStylesChangeTheOutline) {
    const auto plain = rasterizer_.rasterize(fonts_, key_for("l", 32));
    const auto bold = rasterizer_.rasterize(fonts_, key_for("l", 32, glyph_flags::SYNTHETIC_BOLD));
    const auto italic = rasterizer_.rasterize(fonts_, key_for("l", 32, glyph_flags::SYNTHETIC_ITALIC));
    ASSERT_TRUE(plain && bold && italic);
    EXPECT_GT(coverage(*bold), coverage(*plain) * 5 / 4);
    // The shift is about 0.2 * 24 = 4.8 pixels, so more than 3 leaves room for rounding.
    EXPECT_GT(italic->width, plain->width + 3);  // 0.2 slant over a 24-pixel stem
    EXPECT_EQ(italic->height, plain->height);
}

TEST_F(Rasterizer, ColourPixelsLoseTheirPremultiplication) {
    // Blue, green, red, alpha in; red, green, blue, alpha out.
    std::uint8_t pixels[] = {
        0,   0,   128, 128,  // half-transparent pure red
        255, 255, 255, 255,  // opaque white
        10,  20,  30,  0,    // transparent (colour dropped)
        40,  80,  120, 160,
    };
    // Each colour becomes colour * 255 / alpha, rounded to nearest: 120 at alpha 160 gives 191.25,
    // so 191, and 80 gives 127.5, so 128.
    bgra_premultiplied_to_rgba(pixels, 4);
    const std::uint8_t expected[] = {
        255, 0, 0, 128, 255, 255, 255, 255, 0, 0, 0, 0, 191, 128, 64, 160,
    };
    EXPECT_TRUE(std::equal(std::begin(pixels), std::end(pixels), std::begin(expected)));
    EXPECT_EQ(bytes_per_pixel(ImageFormat::Mask), 1u);
    EXPECT_EQ(bytes_per_pixel(ImageFormat::SubpixelMask), 3u);
    EXPECT_EQ(bytes_per_pixel(ImageFormat::Color), 4u);
}

}  // namespace
}  // namespace quillon_text
