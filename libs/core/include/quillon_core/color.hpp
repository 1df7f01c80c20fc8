#pragma once
// Colour transfer functions between sRGB-encoded and linear-light RGBA colours of four
// f32 values (red, green, blue, alpha). They apply the sRGB transfer curve of
// IEC 61966-2-1 channel by channel in f32 arithmetic, without clamping: negative values
// take the linear segment, values above 1 the power segment. Alpha is never converted.
// Results are bit-exact on every machine (no fused multiply-add, no fast-math).

#include <array>

namespace quillon_core::color {

/// An RGBA colour: red, green, blue and alpha, in that order.
using Rgba = std::array<float, 4>;

/// One sRGB-encoded channel in linear light: c <= 0.04045 gives c / 12.92, otherwise
/// ((c + 0.055) / 1.055) ^ 2.4. NaN stays NaN.
float srgb_channel_to_linear(float c);

/// One linear-light channel encoded in sRGB: c <= 0.0031308 gives c * 12.92, otherwise
/// 1.055 * c ^ (1 / 2.4) - 0.055 with the exponent the f32 constant 0.41666666. NaN stays NaN.
float linear_channel_to_srgb(float c);

/// The colour (r, g, b, a) given in sRGB, with red, green and blue in linear light and
/// alpha unchanged.
Rgba srgb_to_linear_rgba(float r, float g, float b, float a);

/// `srgb_to_linear_rgba` of a colour held as one value.
Rgba srgb_to_linear_rgba(const Rgba& srgb);

/// A linear-light colour with red, green and blue encoded in sRGB and alpha unchanged.
Rgba linear_to_srgb_color(const Rgba& linear);

}  // namespace quillon_core::color
