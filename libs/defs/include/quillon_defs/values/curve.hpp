#pragma once
// Curves: a list of points joined by straight lines, mapping one number to another.
// Definitions carry them as the component "CurveDef", written
//
//     CurveDef(points: [CurvePoint(x: 0, y: 10), (x: 1, y: 20)])
//
// (struct names optional, every field required, no other field). A curve is only ever made
// through the checks of `CurveDef::validate_points`: at least two points, finite
// coordinates, x strictly increasing with finite differences. Sampling clamps to the end
// values and interpolates linearly in between, bit-exactly.

#include "quillon_defs/diagnostic.hpp"
#include "quillon_defs/registry.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_ron/schema.hpp>
#include <span>
#include <string_view>
#include <vector>

namespace quillon_defs::values {

/// One point of a curve.
struct CurvePoint {
    /// The input coordinate.
    double x = 0.0;
    /// The output value at `x`.
    double y = 0.0;
    friend bool operator==(const CurvePoint&, const CurvePoint&) = default;
};

/// A point's text form: `CurvePoint(x: 0, y: 1)`, the name optional, both fields required.
constexpr auto ron_schema(quillon_ron::Tag<CurvePoint>) {
    using namespace quillon_ron;
    return record<CurvePoint>("CurvePoint", field<&CurvePoint::x>("x"), field<&CurvePoint::y>("y"));
}

/// A valid curve; immutable once built.
class CurveDef {
public:
    static constexpr std::string_view type_path = "quillon_defs::values::CurveDef";

    /// Checks a point list (first failure wins): fewer than two points ("points", "curve
    /// needs at least two points"); a non-finite coordinate ("points[i]", "curve coordinates
    /// must be finite"); an x not above the previous one by a finite positive step
    /// ("points[i].x", "curve x coordinates must increase with finite intervals").
    static quillon::Expected<void, FieldError> validate_points(std::span<const CurvePoint> points);

    /// A curve holding exactly `points` when they pass the checks, else the check's error.
    static quillon::Expected<CurveDef, FieldError> create(std::vector<CurvePoint> points);

    /// The curve's points, in written order.
    const std::vector<CurvePoint>& points() const { return points_; }

    /// The output at `input`: the first y at or below the first x, the last y above the
    /// last x, linear in between (t·y1 + (1−t)·y0). Fails with "input" / "curve input must
    /// be finite" for a NaN or infinite input and "output" / "curve output overflow" when
    /// the interpolated value is not finite.
    quillon::Expected<double, FieldError> sample(double input) const;

    friend bool operator==(const CurveDef&, const CurveDef&) = default;

private:
    explicit CurveDef(std::vector<CurvePoint> points) : points_(std::move(points)) {}
    std::vector<CurvePoint> points_;
};

}  // namespace quillon_defs::values

/// The factory of "CurveDef": reads the text, checks the points, builds the curve.
template <>
struct quillon_defs::registry::DefFactory<quillon_defs::values::CurveDef> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
