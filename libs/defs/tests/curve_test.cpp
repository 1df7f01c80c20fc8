// Curves: the point checks, sampling, and the "CurveDef" factory's texts and diagnostics.
#include "quillon_defs/values/curve.hpp"

#include "def_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using quillon_defs::FieldError;
using quillon_defs::RefContext;
using quillon_defs::diagnostic::Diagnostic;
using quillon_defs::diagnostic::SourceLocation;
using quillon_defs::registry::DefFactory;
using quillon_defs::testing::entry_of;
using quillon_defs::testing::located;
using quillon_defs::values::CurveDef;
using quillon_defs::values::CurvePoint;

using quillon_defs::testing::INF;
// A NaN makes comparisons false, so an ordering test alone is a poor way to catch it; the cases
// below want it reported as a non-finite coordinate.
constexpr double QUIET_NAN = std::numeric_limits<double>::quiet_NaN();

// Checks which point lists are valid and which path and message the first fault gets. Errors are
// compared whole, so the index in the path counts too.
TEST(CurveDef, PointChecks) {
    struct Case {
        std::vector<CurvePoint> points;
        FieldError expected;  // empty message: valid
    };
    // Each x is compared with the one before it, so the fall from 1 to 0.5 is blamed on points[2].
    // From -1e308 to 1e308 both ends are finite, but their distance of 2e308 exceeds the range of
    // a double, so the interval is refused.
    const Case cases[] = {
        {{}, {"points", "curve needs at least two points"}},
        {{{0, 0}}, {"points", "curve needs at least two points"}},
        {{{0, 0}, {0, 1}}, {"points[1].x", "curve x coordinates must increase with finite intervals"}},
        {{{0, 0}, {1, 1}, {0.5, 2}}, {"points[2].x", "curve x coordinates must increase with finite intervals"}},
        {{{-1e308, 0}, {1e308, 1}}, {"points[1].x", "curve x coordinates must increase with finite intervals"}},
        // The finiteness of a point is tested before its interval.
        {{{0, 0}, {1, 1}, {-4, QUIET_NAN}}, {"points[2]", "curve coordinates must be finite"}},
        {{{0, 0}, {INF, 1}}, {"points[1]", "curve coordinates must be finite"}},
        {{{0, -INF}, {1, 1}}, {"points[0]", "curve coordinates must be finite"}},
        {{{0, 0}, {5e-324, 1}}, {}},  // a subnormal step is a positive step
        {{{-1, 3}, {0, 2}, {10, 1}}, {}},
    };
    for (const Case& c : cases) {
        const auto checked = CurveDef::validate_points(c.points);
        if (c.expected.message.empty()) {
            EXPECT_TRUE(checked.has_value()) << checked.error().to_string();
        } else {
            ASSERT_FALSE(checked.has_value()) << c.expected.to_string();
            EXPECT_EQ(checked.error(), c.expected);
        }
    }
}

// create must keep the points and their order unchanged, and must apply the same checks as
// validate_points: a single point is refused.
TEST(CurveDef, CreateKeepsTheListAsGiven) {
    const std::vector<CurvePoint> points{{0, 1}, {2, 3}, {4, 5}};
    const auto curve = CurveDef::create(points);
    ASSERT_TRUE(curve.has_value());
    EXPECT_EQ(curve->points(), points);
    EXPECT_FALSE(CurveDef::create({{1, 1}}).has_value());
}

// Inputs beyond either end take the y of the nearest end point, and those in between are
// interpolated. On the first curve 0.25 gives 0.25 * 20 + 0.75 * 10 = 12.5.
TEST(CurveDef, SamplingClampsAndInterpolates) {
    const CurveDef two = CurveDef::create({{0, 10}, {1, 20}}).value();
    // Five points with uneven spacing, so that choosing the right segment matters. Input 6.5 lies
    // halfway between x 3 and x 10, so the result is halfway between 7 and -3, which is 2.
    const CurveDef hat = CurveDef::create({{0, 0}, {1, 1}, {2, 0}, {3, 7}, {10, -3}}).value();
    // The difference of the two y values, 3.4e308, would overflow. Weighting each end separately
    // stays finite and gives 0 in the middle.
    const CurveDef wide = CurveDef::create({{0, -1.7e308}, {1, 1.7e308}}).value();
    const CurveDef thirds = CurveDef::create({{0, 0.1}, {3, 0.7}}).value();
    struct Case {
        // Points at one of the curves above, which live until the test ends.
        const CurveDef* curve;
        double input;
        double expected;
    };
    const Case cases[] = {
        {&two, -5, 10},
        {&two, 0, 10},
        {&two, 0.25, 12.5},
        {&two, 1, 20},
        {&two, 7, 20},
        {&hat, 1.5, 0.5},
        {&hat, 1, 1},
        {&hat, 2, 0},
        {&hat, 3, 7},
        {&hat, 6.5, 2},
        {&hat, 10, -3},
        {&hat, -0.0, 0},
        {&wide, 0.5, 0.0},
        // t·y1 + (1−t)·y0 in that form: t = 1/3 rounds, and so does each product.
        {&thirds, 1, (1.0 / 3.0) * 0.7 + (1.0 - 1.0 / 3.0) * 0.1},
    };
    for (const Case& c : cases) {
        const auto y = c.curve->sample(c.input);
        ASSERT_TRUE(y.has_value()) << c.input;
        EXPECT_EQ(*y, c.expected) << c.input;  // bit-exact
    }
}

// Infinite inputs are errors and are not clamped to an end point, unlike finite inputs outside the
// curve such as -5 or 7.
TEST(CurveDef, NonFiniteInputsFail) {
    const CurveDef curve = CurveDef::create({{0, 10}, {1, 20}}).value();
    for (const double input : {INF, -INF, QUIET_NAN}) {
        const auto y = curve.sample(input);
        ASSERT_FALSE(y.has_value());
        EXPECT_EQ(y.error(), FieldError("input", "curve input must be finite"));
    }
}

// Runs the factory on whole component texts and compares complete diagnostics: path, line, column
// and message.
TEST(CurveDefFactory, TextsAndTheirDiagnostics) {
    // The component text starts at line 3, column 5 of its file.
    struct Case {
        const char* text;
        std::optional<Diagnostic> expected;  // none: builds
    };
    const Case cases[] = {
        {"(points: [(x: 0, y: 10), (x: 1, y: 20)])", {}},
        {"CurveDef(points: [CurvePoint(x: 0, y: 0), (y: 1, x: 1.5),]) // end", {}},
        {"(points: [])", located("components.CurveDef.points", 3, 5, "curve needs at least two points")},
        {"(points: [(x: 0, y: 0), (x: 0, y: 1)])",
         located("components.CurveDef.points[1].x", 3, 5, "curve x coordinates must increase with finite intervals")},
        {"(points: [(x: 0, y: 0), (x: 1, y: \"a\")])",
         located("components.CurveDef.points[1].y", 3, 39, "Expected float")},
        {"(points: [(x: 0, y: 0), (x: 1)])",
         located("components.CurveDef.points[1].y", 3, 34, "Unexpected missing field named `y` in `CurvePoint`")},
        {"(points: [], pointz: [])",
         located("components.CurveDef.pointz", 3, 18,
                 "Unexpected field named `pointz` in `CurveDef`, expected `points` instead")},
        {"(points: [], points: [])",
         located("components.CurveDef", 3, 18, "Unexpected duplicate field named `points` in `CurveDef`")},
        {"Curve(points: [])", located("components.CurveDef", 3, 5, "Expected struct `CurveDef` but found `Curve`")},
        {"(points: [(x: 0, y: 0), (x: 1, y: 1)])\n  junk",
         located("components.CurveDef", 4, 3, "Non-whitespace trailing characters")},
    };
    for (const Case& c : cases) {
        // The default context has no defs in it, which is enough because these curve texts hold no
        // references.
        const auto built = DefFactory<CurveDef>::build(entry_of("CurveDef", c.text), RefContext{});
        if (!c.expected) {
            EXPECT_TRUE(built.has_value()) << c.text << ": " << built.error().to_string();
            // Leaves before the failure checks, which would call error() on a result that has
            // none.
            continue;
        }
        ASSERT_FALSE(built.has_value()) << c.text;
        EXPECT_EQ(built.error(), *c.expected) << c.text;
    }
}

// The table above only asks whether a text builds; this test takes the curve back out of the box
// and compares its points.
TEST(CurveDefFactory, BuildsTheCurveItRead) {
    auto built =
        DefFactory<CurveDef>::build(entry_of("CurveDef", "(points: [(x: 0, y: 10), (x: 1, y: 20)])"), RefContext{});
    ASSERT_TRUE(built.has_value());
    // into_any uses up the built component, hence the move, and take returns the value only if the
    // box holds a CurveDef.
    auto curve = std::move(*built).into_any().take<CurveDef>();
    ASSERT_TRUE(curve.has_value());
    EXPECT_EQ(curve->points(), (std::vector<CurvePoint>{{0, 10}, {1, 20}}));
}

// An entry can record where single fields came from, and a diagnostic must then use the closest
// recorded place.
TEST(CurveDefFactory, FailuresMoveToTheRecordedField) {
    // The repeated x of 0 makes points[1].x the failing field.
    auto entry = entry_of("CurveDef", "(points: [(x: 0, y: 0), (x: 0, y: 1)])");
    entry.override_location = SourceLocation{"test", "defs/things.ron", "", 3, 5};
    // Neither span names points[1].x itself. The expected 6 and 7 come from points[1], its nearest
    // recorded parent, and not from points at 4 and 3 or the override at 3 and 5. The path in the
    // diagnostic still names the full field.
    entry.spans.emplace("components.CurveDef.points", SourceLocation{"test", "defs/things.ron", "", 4, 3});
    entry.spans.emplace("components.CurveDef.points[1]", SourceLocation{"test", "defs/things.ron", "", 6, 7});
    const auto built = DefFactory<CurveDef>::build(entry, RefContext{});
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error(), located("components.CurveDef.points[1].x", 6, 7,
                                     "curve x coordinates must increase with finite intervals"));
}

}  // namespace
