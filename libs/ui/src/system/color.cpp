/*
 * Converts colours between packed 32-bit integers, hex text, float channels and HSV. The packed
 * form holds red in the lowest byte, then green, blue and alpha in the highest, and all
 * conversions here share that order.
 */
#include "system/color.hpp"

#include <algorithm>
#include <cmath>

namespace quillon_ui::system {
namespace {

std::optional<std::uint8_t> hex_digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

// Clamped into 0..=1, NaN as 0.
float unit(float v) { return v > 0.0f ? std::min(v, 1.0f) : 0.0f; }

// Clamping before scaling keeps the result within 0 to 255, so a shifted channel cannot spill into
// its neighbour.
std::uint32_t channel_byte(float channel) { return static_cast<std::uint32_t>(std::round(unit(channel) * 255.0f)); }

}  // namespace

std::optional<std::uint8_t> parse_hex_byte(std::string_view text, std::size_t position) {
    // Subtracting after the first test avoids the overflow that position + 2 could have for a huge
    // position.
    if (position >= text.size() || text.size() - position < 2) return std::nullopt;
    const auto high = hex_digit(text[position]);
    const auto low = hex_digit(text[position + 1]);
    if (!high || !low) return std::nullopt;
    return static_cast<std::uint8_t>(*high * 16 + *low);
}

// Accepts "#RRGGBB", and "#RRGGBBAA" only if alpha_allowed. The first pair lands in the lowest
// byte: "#FF8000" gives 0xFF0080FF, with full alpha filled in.
std::optional<std::uint32_t> parse_color_hex(std::string_view text, bool alpha_allowed) {
    if (text.empty() || text[0] != '#') return std::nullopt;
    if (text.size() != 7 && !(alpha_allowed && text.size() == 9)) return std::nullopt;
    std::uint32_t color = 0;
    const std::size_t bytes = text.size() == 9 ? 4 : 3;
    for (std::size_t i = 0; i < bytes; ++i) {
        const auto byte = parse_hex_byte(text, 1 + 2 * i);
        if (!byte) return std::nullopt;
        color |= static_cast<std::uint32_t>(*byte) << (8 * i);
    }
    if (bytes == 3) color |= 0xFF000000u;
    return color;
}

// Writes uppercase digits, lowest byte first, so it reverses parse_color_hex. Without with_alpha
// the alpha byte is dropped.
std::string format_color_hex(std::uint32_t color, bool with_alpha) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string text = "#";
    for (int i = 0; i < (with_alpha ? 4 : 3); ++i) {
        const std::uint32_t byte = (color >> (8 * i)) & 0xFFu;
        text.push_back(DIGITS[byte >> 4]);
        text.push_back(DIGITS[byte & 0xFu]);
    }
    return text;
}

Hsva rgb_to_hsv(std::uint32_t color) {
    constexpr float EPSILON = 1.1920929e-7f;
    const def::Rgba c = unpack_color(color);
    const float r = c[0], g = c[1], b = c[2];
    const float max = std::max({r, g, b});
    const float d = max - std::min({r, g, b});
    Hsva hsva{.value = max, .alpha = c[3]};
    // For greys the largest and smallest channels match, so no hue can be derived and hue keeps
    // its default.
    if (d > EPSILON) {
        if (max == r) {
            float sector = std::fmod((g - b) / d, 6.0f);
            // Reds leaning to blue come out negative: r = 1, g = 0, b = 0.5 gives -0.5, which
            // becomes 5.5 and a hue of 330.
            if (sector < 0.0f) sector += 6.0f;
            hsva.hue = 60.0f * sector;
        } else if (max == g) {
            hsva.hue = 60.0f * ((b - r) / d + 2.0f);
        } else {
            hsva.hue = 60.0f * ((r - g) / d + 4.0f);
        }
    }
    hsva.saturation = max > EPSILON ? d / max : 0.0f;
    return hsva;
}

std::uint32_t hsv_to_rgb(float hue, float saturation, float value) {
    float h = std::fmod(hue, 360.0f);
    if (h < 0.0f) h += 360.0f;
    // An infinite or NaN hue is NaN after fmod and is treated as 0, which keeps the integer cast
    // below defined.
    if (!std::isfinite(h)) h = 0.0f;
    const float s = unit(saturation);
    const float v = unit(value);
    const float c = v * s;
    const float sector = h / 60.0f;
    // For hue 90 with full saturation and value, sector is 1.5, c is 1 and x is 0.5, so case 1
    // gives 0xFF00FF80.
    const float x = c * (1.0f - std::fabs(std::fmod(sector, 2.0f) - 1.0f));
    const float m = v - c;
    float r = 0.0f, g = 0.0f, b = 0.0f;
    // A tiny negative hue plus 360 can round to exactly 360, which makes sector 6; the limit of 5
    // still gives red, as x is 0 there.
    switch (std::min(static_cast<int>(sector), 5)) {
        case 0: r = c, g = x; break;
        case 1: r = x, g = c; break;
        case 2: g = c, b = x; break;
        case 3: g = x, b = c; break;
        case 4: r = x, b = c; break;
        default: r = c, b = x; break;
    }
    return channel_byte(r + m) | channel_byte(g + m) << 8 | channel_byte(b + m) << 16 | 0xFF000000u;
}

def::Rgba unpack_color(std::uint32_t color) {
    def::Rgba rgba{};
    for (int i = 0; i < 4; ++i) rgba[i] = static_cast<float>((color >> (8 * i)) & 0xFFu) / 255.0f;
    return rgba;
}

}  // namespace quillon_ui::system
