/*
 * Checks curve points, samples the curve between them and builds the curve component from text.
 * The text is first read into a plain point list, and only a list that passes validate_points
 * becomes a CurveDef. Sampling leans on those checks: it assumes at least two points and steps in
 * x that are finite and above zero.
 */
#include "quillon_defs/values/curve.hpp"

#include <quillon_ron/schema.hpp>

#include <fmt/format.h>

#include <cmath>

namespace quillon_defs::values {
namespace {

// The component's text as written, before the point checks.
struct CurveText {
    std::vector<CurvePoint> points;
};

// Reads under the name "CurveDef" although the type is CurveText, so unchecked points do not have
// to pass through a CurveDef.
constexpr auto ron_schema(quillon_ron::Tag<CurveText>) {
    using namespace quillon_ron;
    return record<CurveText>("CurveDef", field<&CurveText::points>("points"));
}

}  // namespace

quillon::Expected<void, FieldError> CurveDef::validate_points(std::span<const CurvePoint> points) {
    if (points.size() < 2) return quillon::unexpected(FieldError("points", "curve needs at least two points"));
    for (std::size_t i = 0; i < points.size(); ++i) {
        const CurvePoint& point = points[i];
        if (!std::isfinite(point.x) || !std::isfinite(point.y)) {
            return quillon::unexpected(FieldError(fmt::format("points[{}]", i), "curve coordinates must be finite"));
        }
        if (i == 0) continue;
        // Two finite coordinates can still be too far apart: from -1e308 to 1e308 the step
        // overflows to infinity and is refused. The sampler divides by this step, so it must be
        // finite and not zero.
        const double step = point.x - points[i - 1].x;
        if (!(std::isfinite(step) && step > 0.0)) {
            return quillon::unexpected(
                FieldError(fmt::format("points[{}].x", i), "curve x coordinates must increase with finite intervals"));
        }
    }
    return {};
}

quillon::Expected<CurveDef, FieldError> CurveDef::create(std::vector<CurvePoint> points) {
    if (auto checked = validate_points(points); !checked) return quillon::unexpected(std::move(checked).error());
    return CurveDef(std::move(points));
}

quillon::Expected<double, FieldError> CurveDef::sample(double input) const {
    if (!std::isfinite(input)) return quillon::unexpected(FieldError("input", "curve input must be finite"));
    const std::size_t n = points_.size();
    // k: the number of points whose x is strictly below the input (a halving search).
    std::size_t base = 0;
    std::size_t size = n;
    // With x at 0, 1, 2 and input 1.5, base moves to 1, then stays there as 2 is not below 1.5.
    // The test after the loop makes it 2, so points 1 and 2 enclose the input.
    while (size > 1) {
        const std::size_t half = size / 2;
        if (points_[base + half].x < input) base += half;
        size -= half;
    }
    if (points_[base].x < input) base += 1;
    const std::size_t k = base;
    // An input equal to the first x also lands here. One equal to the last x goes on to the
    // interpolation, where t is 1.
    if (k == 0) return points_.front().y;
    if (k == n) return points_.back().y;
    const CurvePoint& p0 = points_[k - 1];
    const CurvePoint& p1 = points_[k];
    // For points (0, 10) and (1, 20) and input 0.25, t is 0.25, the two parts are 5 and 7.5, and
    // the result is 12.5.
    const double t = (input - p0.x) / (p1.x - p0.x);
    const double a = t * p1.y;
    const double b = (1.0 - t) * p0.y;
    const double result = a + b;
    if (!std::isfinite(result)) return quillon::unexpected(FieldError("output", "curve output overflow"));
    return result;
}

}  // namespace quillon_defs::values

namespace quillon_defs::registry {

FactoryResult DefFactory<values::CurveDef>::build(const ComponentEntry& entry, const RefContext&) {
    auto text = read_component_text<values::CurveText>(entry);
    if (!text) return quillon::unexpected(std::move(text).error());
    auto curve = values::CurveDef::create(std::move(text->points));
    // The prefix is empty because the points sit directly in the component.
    if (!curve) return quillon::unexpected(report_ref_error(entry, RefError::from_field_error("", curve.error())));
    return BuiltComponent(std::move(curve).value());
}

}  // namespace quillon_defs::registry
