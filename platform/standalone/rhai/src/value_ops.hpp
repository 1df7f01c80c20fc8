#pragma once
// Helpers on builtin values that need no engine: float and string formatting and the
// type-strict identity used by `switch`.

#include "quillon_rhai/value.hpp"

#include <string>
#include <string_view>

namespace quillon_rhai::detail {

/// Display text of a float: "1.0", "0.25", "1e20", "NaN", "inf".
std::string format_float(double value);
/// `text` with every `from` replaced by `to` (unchanged when `from` is empty).
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);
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

/// Two arrays, or two maps, compared element by element (entry by entry) with `same`.
template <typename Same>
bool containers_equal(const Value& a, const Value& b, Same&& same) {
    if (a.is_array()) {
        const Array& x = a.as_array();
        const Array& y = b.as_array();
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (!same(x[i], y[i])) return false;
        }
        return true;
    }
    const Map& x = a.as_map();
    const Map& y = b.as_map();
    if (x.size() != y.size()) return false;
    for (const Map::Entry& entry : x.entries()) {
        const Value* other = y.find(entry.key);
        if (other == nullptr || !same(entry.value, *other)) return false;
    }
    return true;
}

/// Same type and equal (arrays and maps element by element; floats by IEEE equality).
bool values_identical(const Value& a, const Value& b);

/// The value of `range(from, to, step)` over floats (a custom value that `for` iterates):
/// `from`, then `from + step`, … while before `to` in the step's direction.
struct FloatStepRange {
    double from = 0;
    double to = 0;
    double step = 1;
    /// The item after `x`, false when the range ends (also when the step no longer moves it).
    bool next(double* x) const {
        const double after = *x + step;
        if (after == *x) return false;
        *x = after;
        return holds(after);
    }
    bool holds(double x) const { return step > 0 ? x < to : x > to; }
};

}  // namespace quillon_rhai::detail
