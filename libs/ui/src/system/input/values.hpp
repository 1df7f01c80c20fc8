#pragma once
// The one rule every number a user sets passes: snapped to the grid of `step` from `min`,
// clamped to [min, max] and rounded to the field's decimals; its fixed-point text; and
// the numeric steps and commits of numeric fields that leave as `NumberSet` events.
//
// A range that cannot snap (min above max, a step of zero or less, a non-finite bound or
// step, more decimals than can be formatted) is refused: the edit is skipped and the
// field's problem goes once into the UI diagnostics. Non-finite values are refused too.

#include "quillon_ui/model.hpp"
#include "quillon_ui/system.hpp"
#include "quillon_ui/system/events.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillon_ui::system::input {

/// The most digits `format_fixed` writes after the point.
inline constexpr std::uint64_t MAX_FIXED_DIGITS = 65'535;

/// The numeric parameters of a field.
struct NumericParams {
    double min = 0.0;
    double max = 0.0;
    double step = 0.0;
    std::uint64_t decimals = 0;
};

/// The model's Number at `path`; none when the path is absent or holds another kind.
std::optional<double> model_number(const model::UiModel& model, std::string_view path);

/// Why `params` cannot snap a value ("min 3 is above max 1", "step 0 is not positive",
/// "min, max and step must be finite", "70000 decimals are more than 65535"), or none.
std::optional<std::string> numeric_range_problem(const NumericParams& params);

/// round((value − min) / step) steps from min (half away from zero), clamped to
/// [min, max], rounded to min(decimals, 9) places. None when `value` is not finite or
/// the range has a problem.
std::optional<double> snap_number(const NumericParams& params, double value);

/// `value` in fixed-point notation with exactly `digits` digits after the point (none and
/// no point for 0), correctly rounded from the double's exact value, exact ties to even
/// ("2" for 2.5 with 0 digits). `digits` must be at most `MAX_FIXED_DIGITS`.
std::string format_fixed(double value, std::uint64_t digits);

/// A decimal number: surrounding white space trimmed, one optional sign, digits with an
/// optional point and exponent. None for anything else, and for infinities and NaN.
std::optional<double> parse_decimal(std::string_view text);

/// Where a numeric edit goes: the node address of its field (for diagnostics), its window
/// and value path.
struct NumericTarget {
    std::string_view address{};
    std::string_view window{};
    std::string_view path{};
};

/// Records "numeric field '{address}': {problem}; the edit is skipped" in `diagnostics`
/// and returns false when `params` has a problem; true otherwise.
bool check_numeric_range(const NumericParams& params, std::string_view address, TextSet& diagnostics);

/// Steps the field by `delta` steps from the model's Number at its path (min when absent
/// or not a number); sends `NumberSet` when the snapped value differs from that number.
void step_number(const NumericTarget& target, const NumericParams& params, const model::UiModel& model, double delta,
                 TextSet& diagnostics, UiEvents& events);

/// Sends `NumberSet` for the snapped `value` unless the model holds a Number equal to it.
void set_number(const NumericTarget& target, const NumericParams& params, const model::UiModel& model, double value,
                TextSet& diagnostics, UiEvents& events);

}  // namespace quillon_ui::system::input
