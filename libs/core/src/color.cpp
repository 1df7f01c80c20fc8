#include "quillon_core/color.hpp"
#include "quillon_base/math.hpp"

#include <cmath>

namespace quillon_core::color {

// Kept out of line so that every caller gets the same f32 results: a compiler that
// folded a constant call at build time could round differently from the run-time powf.

float srgb_channel_to_linear(float c) {
    if (c <= 0.04045f) return c / 12.92f;
    return quillon::math::pow((c + 0.055f) / 1.055f, 2.4f);
}

float linear_channel_to_srgb(float c) {
    if (c <= 0.0031308f) return c * 12.92f;
    return 1.055f * quillon::math::pow(c, 0.41666666f) - 0.055f;
}

Rgba srgb_to_linear_rgba(float r, float g, float b, float a) {
    return {srgb_channel_to_linear(r), srgb_channel_to_linear(g), srgb_channel_to_linear(b), a};
}

Rgba srgb_to_linear_rgba(const Rgba& srgb) { return srgb_to_linear_rgba(srgb[0], srgb[1], srgb[2], srgb[3]); }

Rgba linear_to_srgb_color(const Rgba& linear) {
    return {linear_channel_to_srgb(linear[0]), linear_channel_to_srgb(linear[1]), linear_channel_to_srgb(linear[2]),
            linear[3]};
}

}  // namespace quillon_core::color
