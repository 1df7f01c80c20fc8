/*
 * Checks the conversion between sRGB and linear colour, first per channel and then for whole RGBA
 * values. Each direction has a straight segment near zero and a power segment above a threshold,
 * and the tests cover both segments, the joint between them and the trip there and back. Where the
 * exact rounding matters, results are compared by bit pattern with a local reference or a plain
 * quotient or product, which also tells -0.0 from 0.0. Alpha is not a colour channel here and has
 * to come through unchanged.
 */
#include "quillon_core/color.hpp"

#include "float_bits.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using quillon_core::color::linear_channel_to_srgb;
using quillon_core::color::linear_to_srgb_color;
using quillon_core::color::Rgba;
using quillon_core::color::srgb_channel_to_linear;
using quillon_core::color::srgb_to_linear_rgba;

using quillon_core::test::bits;

// Reference of the power branch with every f32 step rounded as the function does and the
// power computed in double, then rounded once to f32.
float reference_to_linear(float c) {
    // Valid only above the sRGB threshold; the straight segment is not modelled here.
    const float base = (c + 0.055f) / 1.055f;
    return static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(2.4f)));
}
float reference_to_srgb(float c) {
    const float power = static_cast<float>(std::pow(static_cast<double>(c), static_cast<double>(0.41666666f)));
    const float scaled = 1.055f * power;
    return scaled - 0.055f;
}

TEST(Color, EndpointsAndMidGrey) {
    EXPECT_EQ(srgb_channel_to_linear(0.0f), 0.0f);
    // Exact because 1.0f + 0.055f rounds to 1.055f itself, so the base of the power is 1.
    EXPECT_EQ(srgb_channel_to_linear(1.0f), 1.0f);
    EXPECT_EQ(linear_channel_to_srgb(0.0f), 0.0f);
    // A tolerance is needed here: 1.055f - 0.055f in float lands one step below 1.
    EXPECT_NEAR(linear_channel_to_srgb(1.0f), 1.0f, 1e-7f);
    EXPECT_NEAR(srgb_channel_to_linear(0.5f), 0.214041f, 1e-6f);
    EXPECT_NEAR(linear_channel_to_srgb(0.214041f), 0.5f, 1e-6f);
}

// Negative inputs stay on the straight segment, which keeps their sign; the power segment would
// raise a negative base to a fractional exponent and give NaN.
TEST(Color, ThresholdsSelectTheLinearSegmentInclusively) {
    // Values at or below the sRGB threshold 0.04045 and the linear threshold 0.0031308.
    const float srgb_side[] = {0.04045f, 0.0031308f, 0.0f, -0.0f, -0.5f};
    for (float c : srgb_side) EXPECT_EQ(bits(srgb_channel_to_linear(c)), bits(c / 12.92f)) << c;
    const float linear_side[] = {0.0031308f, 0.001f, 0.0f, -0.0f, -0.5f};
    for (float c : linear_side) EXPECT_EQ(bits(linear_channel_to_srgb(c)), bits(c * 12.92f)) << c;
    EXPECT_LT(srgb_channel_to_linear(-0.5f), 0.0f);
    EXPECT_LT(linear_channel_to_srgb(-0.5f), 0.0f);
    // Just above each threshold the power segment takes over, and the curve is continuous.
    const float above_srgb = std::nextafter(0.04045f, 1.0f);
    EXPECT_EQ(bits(srgb_channel_to_linear(above_srgb)), bits(reference_to_linear(above_srgb)));
    // The two segments do not meet exactly, so continuity is checked within a tolerance.
    EXPECT_NEAR(srgb_channel_to_linear(above_srgb), 0.04045f / 12.92f, 1e-6f);
    const float above_linear = std::nextafter(0.0031308f, 1.0f);
    EXPECT_EQ(bits(linear_channel_to_srgb(above_linear)), bits(reference_to_srgb(above_linear)));
    EXPECT_NEAR(linear_channel_to_srgb(above_linear), 0.0031308f * 12.92f, 1e-6f);
}

TEST(Color, PowerSegmentIsComputedInF32StepsAndIsNotClamped) {
    // Even the smallest sample, 0.05, lies above both thresholds, so the power reference applies
    // to all of them in both directions.
    const float samples[] = {0.05f, 0.2f, 0.5f, 0.73f, 0.999f, 1.5f, 4.0f};
    for (float c : samples) {
        EXPECT_EQ(bits(srgb_channel_to_linear(c)), bits(reference_to_linear(c))) << c;
        EXPECT_EQ(bits(linear_channel_to_srgb(c)), bits(reference_to_srgb(c))) << c;
    }
    // Inputs above 1 go on along the curve: 2.0 becomes about 4.95 in this direction and about
    // 1.35 in the other.
    EXPECT_GT(srgb_channel_to_linear(2.0f), 4.0f);
    EXPECT_GT(linear_channel_to_srgb(2.0f), 1.3f);
}

// Values 0 to 10 take the straight segment (10 / 255 is about 0.0392) and 11 upwards the power
// segment. An error of 2e-6 is about 0.0005 of one 8-bit step, far from the half step that would
// change the rounded value.
TEST(Color, EightBitValuesRoundTrip) {
    for (int i = 0; i <= 255; ++i) {
        const float c = static_cast<float>(i) / 255.0f;
        const float back = linear_channel_to_srgb(srgb_channel_to_linear(c));
        EXPECT_NEAR(back, c, 2e-6f) << i;
        EXPECT_EQ(std::lround(back * 255.0f), i);
    }
}

TEST(Color, AlphaPassesThroughBitForBitAndChannelsStayInPlace) {
    // A NaN with its own payload shows whether alpha was merely copied; arithmetic could alter it,
    // and == would fail on any NaN.
    const float nan_payload = std::bit_cast<float>(0x7fc01234u);
    const float alphas[] = {0.0f, -0.0f, 0.25f, 1.0f, 7.5f, -3.0f, nan_payload, std::numeric_limits<float>::infinity()};
    for (float a : alphas) {
        const Rgba linear = srgb_to_linear_rgba(0.5f, 0.0f, 1.0f, a);
        EXPECT_EQ(bits(linear[3]), bits(a));
        EXPECT_EQ(bits(linear_to_srgb_color(linear)[3]), bits(a));
        EXPECT_EQ(bits(srgb_to_linear_rgba(Rgba{0.5f, 0.0f, 1.0f, a})[3]), bits(a));
    }
    // Each channel gets a different value, so swapped channels would show up.
    const Rgba linear = srgb_to_linear_rgba(0.5f, 0.02f, 1.0f, 1.0f);
    EXPECT_EQ(bits(linear[0]), bits(srgb_channel_to_linear(0.5f)));
    EXPECT_EQ(bits(linear[1]), bits(0.02f / 12.92f));
    EXPECT_EQ(linear[2], 1.0f);
    const Rgba srgb = linear_to_srgb_color({0.001f, 0.214041f, 0.0f, 0.5f});
    EXPECT_EQ(bits(srgb[0]), bits(0.001f * 12.92f));
    EXPECT_NEAR(srgb[1], 0.5f, 1e-6f);
    EXPECT_EQ(srgb[2], 0.0f);
}

// NaN compares false with a threshold, so whichever segment is taken must carry it through its
// arithmetic.
TEST(Color, NanChannelsStayNan) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(std::isnan(srgb_channel_to_linear(nan)));
    EXPECT_TRUE(std::isnan(linear_channel_to_srgb(nan)));
}

}  // namespace
