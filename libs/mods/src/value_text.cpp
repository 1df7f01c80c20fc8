/*
 * Turns a parsed TOML value into the short phrase that type errors print. describe_value asks the
 * value for one kind after another and formats the first that answers. Floats go through
 * float_text, which takes fmt's shortest digits and places the decimal point itself, so no
 * exponent is left in the text.
 */
#include "value_text.hpp"

#include "quillon_base/error.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>

namespace quillon_mods::manifest {

std::string float_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // fmt's shortest form is "digits[.digits][e±exp]"; lay its digits out positionally.
    const std::string shortest = fmt::format("{}", value);
    // The sign is read from the text, not by comparing the value with zero, so -0.0 keeps its
    // minus.
    const bool negative = shortest.front() == '-';
    const std::size_t exponent_at = shortest.find('e');
    // With no exponent, exponent_at is npos and the count stays huge, so substr stops at the end
    // of the text.
    const std::string mantissa = shortest.substr(negative ? 1 : 0, exponent_at - (negative ? 1 : 0));
    const long exponent =
        exponent_at == std::string::npos ? 0 : std::strtol(shortest.c_str() + exponent_at + 1, nullptr, 10);
    const std::size_t point = mantissa.find('.');
    std::string digits = mantissa;
    if (point != std::string::npos) digits.erase(point, 1);
    // How many digits stand left of the point. 1.5e-07 gives 1 - 7 = -6, so six zeros go between
    // "0." and "15"; 1e+20 gives 1 + 20 = 21, so twenty zeros follow the single digit.
    long integer_digits = static_cast<long>(point == std::string::npos ? mantissa.size() : point) + exponent;

    std::string out = negative ? "-" : "";
    if (integer_digits <= 0) {
        out += "0." + std::string(static_cast<std::size_t>(-integer_digits), '0') + digits;
        return out;
    }
    if (static_cast<std::size_t>(integer_digits) >= digits.size()) {
        out += digits + std::string(static_cast<std::size_t>(integer_digits) - digits.size(), '0') + ".0";
        return out;
    }
    out += digits.substr(0, static_cast<std::size_t>(integer_digits)) + "." +
           digits.substr(static_cast<std::size_t>(integer_digits));
    return out;
}

std::string describe_value(const quillon_toml::Value& value) {
    if (const bool* flag = value.boolean()) return fmt::format("boolean `{}`", *flag ? "true" : "false");
    if (const quillon_toml::Integer* integer = value.integer()) {
        if (integer->fits_i64() || integer->fits_u64()) return fmt::format("integer `{}`", integer->to_string());
        return fmt::format("integer `{}` as {}", integer->to_string(), integer->negative ? "i128" : "u128");
    }
    if (const double* number = value.floating()) return fmt::format("floating point `{}`", float_text(*number));
    if (const std::string* text = value.string()) return "string " + quillon::debug_quoted(*text);
    if (value.array() != nullptr) return "sequence";
    return "map";
}

}  // namespace quillon_mods::manifest
