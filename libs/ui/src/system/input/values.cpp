/*
 * Turns typed text and raw numbers into values a numeric field can hold, and queues the resulting
 * edits. set_number and step_number take the same path: the range is checked and reported first,
 * the number is snapped, and an event is pushed if the result differs from the model. The model is
 * only read here, so the new value travels in the event.
 */
#include "system/input/values.hpp"

#include <quillon_base/panic.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quillon_ui::system::input {

// Returns the first problem found. The finite check has to come first because NaN compares false
// with everything and would pass the min and max test. Equal min and max are accepted and leave a
// single value.
std::optional<std::string> numeric_range_problem(const NumericParams& params) {
    if (!std::isfinite(params.min) || !std::isfinite(params.max) || !std::isfinite(params.step)) {
        return std::string("min, max and step must be finite");
    }
    if (params.min > params.max) return fmt::format("min {} is above max {}", params.min, params.max);
    if (!(params.step > 0.0)) return fmt::format("step {} is not positive", params.step);
    if (params.decimals > MAX_FIXED_DIGITS) {
        return fmt::format("{} decimals are more than {}", params.decimals, MAX_FIXED_DIGITS);
    }
    return std::nullopt;
}

std::optional<double> snap_number(const NumericParams& params, double value) {
    if (!std::isfinite(value) || numeric_range_problem(params)) return std::nullopt;
    // With min 0, max 10 and step 3, the value 8 gives k = 3 and 9, while 11 gives k = 4, hence
    // 12, clamped to 10. So max can be reached even when it is off the grid.
    const double k = std::round((value - params.min) / params.step);
    const double snapped = std::clamp(params.min + k * params.step, params.min, params.max);
    // Rounding removes the noise of the multiplication: three steps of 0.1 give
    // 0.30000000000000004, which one decimal turns into 0.3. The cap of 9 keeps a large decimals
    // count from making the scale infinite.
    const double scale = std::pow(10.0, static_cast<double>(std::min<std::uint64_t>(params.decimals, 9)));
    const double rounded = std::round(snapped * scale) / scale;
    // A value too large to scale by 10^decimals keeps its snapped value.
    return std::isfinite(rounded) ? rounded : snapped;
}

std::string format_fixed(double value, std::uint64_t digits) {
    // The limit also guarantees that the cast to int below cannot overflow.
    if (digits > MAX_FIXED_DIGITS) quillon::panic("format_fixed: {} digits are more than {}", digits, MAX_FIXED_DIGITS);
    return fmt::format("{:.{}f}", value, static_cast<int>(digits));
}

std::optional<double> parse_decimal(std::string_view text) {
    constexpr std::string_view SPACE = " \t\n\r\f\v";
    const std::size_t begin = text.find_first_not_of(SPACE);
    // Text of white space alone must leave here, since substr throws when it starts at npos.
    if (begin == std::string_view::npos) return std::nullopt;
    text = text.substr(begin, text.find_last_not_of(SPACE) - begin + 1);
    // from_chars takes no leading plus, so it is removed here; the test below then keeps "+-5"
    // from being read as -5.
    const bool plus = text.starts_with('+');
    if (plus) text.remove_prefix(1);
    if (text.empty() || (plus && text.starts_with('-'))) return std::nullopt;
    // Digits, a point, an exponent and the sign; `from_chars` would also take "inf" and
    // "nan" and hexadecimal forms, which a number field does not.
    if (text.find_first_not_of("0123456789.eE+-") != std::string_view::npos) return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end test refuses text that parses only in part, such as "1-2" or "1.2.3", and the error
    // test refuses "1e400", which is out of range.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

bool check_numeric_range(const NumericParams& params, std::string_view address, TextSet& diagnostics) {
    const std::optional<std::string> problem = numeric_range_problem(params);
    if (!problem) return true;
    // The text holds both address and problem, so repeated edits of one field add one entry, and a
    // different problem adds another.
    std::string message = fmt::format("numeric field '{}': {}; the edit is skipped", address, *problem);
    if (!diagnostics.contains(message)) diagnostics.insert(std::move(message));
    return false;
}

std::optional<double> model_number(const model::UiModel& model, std::string_view path) {
    const model::UiValue* value = model::model_get(model, path);
    if (value == nullptr) return std::nullopt;
    const auto* number = value->as<model::UiValue::Number>();
    return number ? std::optional(number->value) : std::nullopt;
}

void set_number(const NumericTarget& target, const NumericParams& params, const model::UiModel& model, double value,
                TextSet& diagnostics, UiEvents& events) {
    if (!check_numeric_range(params, target.address, diagnostics)) return;
    const std::optional<double> snapped = snap_number(params, value);
    if (!snapped) return;
    // An absent or non-numeric value compares as none and differs from a snapped number, so the
    // event is sent.
    if (model_number(model, target.path) == snapped) return;
    events.push_back({UiEvent::NumberSet{*snapped, std::string(target.window), std::string(target.path)}});
}

void step_number(const NumericTarget& target, const NumericParams& params, const model::UiModel& model, double delta,
                 TextSet& diagnostics, UiEvents& events) {
    if (!check_numeric_range(params, target.address, diagnostics)) return;
    // With min 0, max 10 and step 2, a step up from 9 asks for 11 and sends 10; another step up
    // from 10 snaps back to 10 and sends nothing.
    const double current = model_number(model, target.path).value_or(params.min);
    const std::optional<double> snapped = snap_number(params, current + delta * params.step);
    if (!snapped || *snapped == current) return;
    events.push_back({UiEvent::NumberSet{*snapped, std::string(target.window), std::string(target.path)}});
}

}  // namespace quillon_ui::system::input
