#pragma once
// Colour values of colour fields and pickers: the packed colour (red in the lowest byte,
// then green, blue and alpha in the highest), its hex text form "#RRGGBB" or "#RRGGBBAA",
// and the conversion from hue, saturation and value.

#include "quillon_ui/def/style.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillon_ui::system {

/// The byte written by the two hexadecimal digits at `position` and `position + 1` (0-9,
/// a-f, A-F); none when either is missing or no hexadecimal digit.
std::optional<std::uint8_t> parse_hex_byte(std::string_view text, std::size_t position);

/// The colour of "#" and six hexadecimal digits (alpha 255), or, only with `alpha_allowed`,
/// "#" and eight (the last two are alpha); none for any other text.
std::optional<std::uint32_t> parse_color_hex(std::string_view text, bool alpha_allowed);

/// "#" and red, green, blue and, with `with_alpha`, alpha as two upper-case hexadecimal
/// digits each.
std::string format_color_hex(std::uint32_t color, bool with_alpha);

/// The packed colour of hue (degrees, wrapped into 0..360), saturation and value (each
/// clamped into 0..=1), alpha 255.
std::uint32_t hsv_to_rgb(float hue, float saturation, float value);

/// Hue (degrees, 0..360), saturation, value and alpha (each 0..=1) of a packed colour.
struct Hsva {
    float hue = 0.0f;
    float saturation = 0.0f;
    float value = 0.0f;
    float alpha = 1.0f;
    friend bool operator==(const Hsva&, const Hsva&) = default;
};

/// The hue, saturation, value and alpha of `color`: hue 0 and saturation 0 for greys (a
/// spread or maximum within the f32 epsilon); red is tested first when channels tie.
Hsva rgb_to_hsv(std::uint32_t color);

/// The four bytes of a packed colour divided by 255.
def::Rgba unpack_color(std::uint32_t color);

}  // namespace quillon_ui::system
