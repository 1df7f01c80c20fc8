#pragma once
// Helpers on builtin values that need no engine: float and string formatting and the
// type-strict identity used by `switch`.

#include "quillon_rhai/value.hpp"

#include <string>
#include <string_view>

namespace quillon_rhai::detail {

/// Display text of a float: "1.0", "0.25", "1e20", "NaN", "inf".
std::string format_float(double value);
/// Appends `text` quoted with escapes, as debug output shows strings.
void append_quoted(std::string& out, std::string_view text, char quote);
/// True when the number `x` (an integer or a float) lies in the integer range.
inline bool range_contains(const Value& x, std::int64_t start, std::int64_t end, bool inclusive) {
    if (x.is_int()) {
        const std::int64_t v = x.as_int();
        return v >= start && (inclusive ? v <= end : v < end);
    }
    const double v = x.as_float();
    const auto s = static_cast<double>(start);
    const auto e = static_cast<double>(end);
    return v >= s && (inclusive ? v <= e : v < e);
}

/// Same type and equal (arrays and maps element by element; floats by IEEE equality).
bool values_identical(const Value& a, const Value& b);

}  // namespace quillon_rhai::detail
