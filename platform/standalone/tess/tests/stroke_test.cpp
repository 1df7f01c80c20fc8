/*
 * Strokes small paths into a recording mesh and compares the summed triangle area with values
 * worked out by hand. Because that sum counts overlaps twice, it reveals doubled triangles as well
 * as missing ones. The last test covers refused options and coordinates, and a builder that runs
 * out of vertices.
 */
#include "quillon_tess/stroke.hpp"

#include "mesh.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace quillon_tess {
namespace {

using testing::circle;
using testing::Mesh;
using testing::polygon;

// A failed stroke is recorded as a test failure but does not stop the test, so the mesh still
// comes back, possibly incomplete.
Mesh stroked(const Path& path, StrokeOptions options) {
    Mesh mesh;
    auto done = stroke(path, options, mesh);
    EXPECT_TRUE(done.has_value()) << (done ? "" : done.error().message);
    EXPECT_FALSE(mesh.has_repeated_index());
    return mesh;
}

// Both ends get the same cap. The miter limit is 4 and the tolerance 0.01; at the default width of
// 2 the half width is 1, which keeps the expected areas simple.
StrokeOptions with(LineCap cap, LineJoin join, float width = 2.0f) {
    return StrokeOptions{width, cap, cap, join, 4.0f, 0.01f};
}

TEST(StrokeTest, CapsExtendTheEndsOfAnOpenPath) {
    const Path line = polygon({{0, 0}, {10, 0}}, false);
    EXPECT_NEAR(stroked(line, with(LineCap::Butt, LineJoin::Miter)).area(), 20.0, 1e-9);
    // Each square cap adds one half width, so the band is 12 x 2 = 24.
    EXPECT_NEAR(stroked(line, with(LineCap::Square, LineJoin::Miter)).area(), 24.0, 1e-9);
    const double round = stroked(line, with(LineCap::Round, LineJoin::Miter)).area();
    // Two half discs of radius 1 add π at most; flat triangles inside the arcs fall just short of
    // it.
    EXPECT_LT(round, 20.0 + std::numbers::pi);
    EXPECT_GT(round, 20.0 + std::numbers::pi - 0.05);
}

TEST(StrokeTest, JoinsMeetWithoutOverlap) {
    // An L of two 10-unit segments, width 2: the band covers exactly 40 with a miter.
    const Path corner = polygon({{0, 0}, {10, 0}, {10, 10}}, false);
    EXPECT_NEAR(stroked(corner, with(LineCap::Butt, LineJoin::Miter)).area(), 40.0, 1e-5);
    // The two 10 x 2 legs share a 1 x 1 square on the inner side, leaving 39. On the outer side a
    // miter adds the full unit square (40), a bevel half of it (39.5) and a round join a quarter
    // disc (39 + π/4).
    EXPECT_NEAR(stroked(corner, with(LineCap::Butt, LineJoin::Bevel)).area(), 39.5, 1e-5);
    const double round = stroked(corner, with(LineCap::Butt, LineJoin::Round)).area();
    EXPECT_NEAR(round, 39.0 + std::numbers::pi / 4.0, 0.01);
    // The same corner turning the other way.
    const Path mirrored = polygon({{0, 0}, {10, 0}, {10, -10}}, false);
    EXPECT_NEAR(stroked(mirrored, with(LineCap::Butt, LineJoin::Miter)).area(), 40.0, 1e-5);
    // A closed square outline: 12 x 12 minus 8 x 8.
    const Path square = polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    EXPECT_NEAR(stroked(square, with(LineCap::Butt, LineJoin::Miter)).area(), 80.0, 1e-5);
}

TEST(StrokeTest, CircleOutlinesAreOneBand) {
    const Path ring = circle(0, 0, 50, 64);
    const double area = stroked(ring, with(LineCap::Butt, LineJoin::Round)).area();
    // Circumference 2π * 50 times width 2; the 1% margin absorbs the difference between 64
    // straight sides and a true circle.
    EXPECT_NEAR(area, 4.0 * std::numbers::pi * 50.0, 4.0 * std::numbers::pi * 50.0 * 0.01);
}

TEST(StrokeTest, SharpMitersFallBackToBevels) {
    // Directions 160 degrees apart: the miter would be 5.8 half widths long.
    const float x = float(10 * std::cos(20 * std::numbers::pi / 180));
    const float y = float(10 * std::sin(20 * std::numbers::pi / 180));
    const Path spike = polygon({{0, 0}, {10, 0}, {10 - x, y}}, false);
    const double miter = stroked(spike, with(LineCap::Butt, LineJoin::Miter)).area();
    const double bevel = stroked(spike, with(LineCap::Butt, LineJoin::Bevel)).area();
    // A miter's length is 1 / cos(80°), about 5.76 half widths, which is over the limit of 4, so
    // both joins must give the same area. Raising the limit to 10 lets the tip through.
    EXPECT_DOUBLE_EQ(miter, bevel);
    StrokeOptions long_miter = with(LineCap::Butt, LineJoin::Miter);
    long_miter.miter_limit = 10.0f;
    EXPECT_GT(stroked(spike, long_miter).area(), bevel + 1.0);
}

TEST(StrokeTest, PointsAndRepeatsAreHandled) {
    const Path dot = polygon({{3, 3}, {3, 3}}, false);
    // With no direction to follow, a butt cap has nothing to draw, while square caps make a 2 x 2
    // square and round caps a disc of radius 1.
    EXPECT_EQ(stroked(dot, with(LineCap::Butt, LineJoin::Miter)).triangles(), 0u);
    EXPECT_NEAR(stroked(dot, with(LineCap::Square, LineJoin::Miter)).area(), 4.0, 1e-9);
    const double disc = stroked(dot, with(LineCap::Round, LineJoin::Miter)).area();
    EXPECT_NEAR(disc, std::numbers::pi, 0.05);
    // A repeated point inside a path is dropped, and a closing point equal to the first too.
    const Path repeated = polygon({{0, 0}, {5, 0}, {5, 0}, {10, 0}}, false);
    EXPECT_NEAR(stroked(repeated, with(LineCap::Butt, LineJoin::Miter)).area(), 20.0, 1e-9);
    const Path closed_twice = polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});
    EXPECT_NEAR(stroked(closed_twice, with(LineCap::Butt, LineJoin::Miter)).area(), 80.0, 1e-5);
    // Turning straight back.
    const Path back = polygon({{0, 0}, {10, 0}, {5, 0}}, false);
    const double reversed = stroked(back, with(LineCap::Butt, LineJoin::Round)).area();
    // The legs alone give 10 * 2 + 5 * 2 = 30, since the overlap counts twice; the excess comes
    // from the round join at the turn.
    EXPECT_GT(reversed, 30.0);
}

TEST(StrokeTest, ReportsBadOptionsAndBuilderFailures) {
    const Path line = polygon({{0, 0}, {10, 0}}, false);
    Mesh mesh;
    EXPECT_EQ(stroke(line, with(LineCap::Butt, LineJoin::Miter, 0.0f), mesh).error().message,
              "stroke width must be finite and positive");
    StrokeOptions tolerance = with(LineCap::Butt, LineJoin::Miter);
    tolerance.tolerance = NAN;
    EXPECT_EQ(stroke(line, tolerance, mesh).error().message, "stroke tolerance must be finite and positive");
    EXPECT_EQ(
        stroke(polygon({{0, 0}, {INFINITY, 0}}, false), with(LineCap::Butt, LineJoin::Miter), mesh).error().message,
        "path coordinates must be finite");
    // The same mesh went through all three refusals, so a zero here shows that options and
    // coordinates are checked before any geometry begins.
    EXPECT_EQ(mesh.begun, 0);
    Mesh full;
    full.limit = 2;
    EXPECT_EQ(stroke(line, with(LineCap::Round, LineJoin::Miter), full).error().message, "too many vertices");
    // Here the failure comes from the third vertex, after output has started, so the builder must
    // be told to abort.
    EXPECT_EQ(full.aborted, 1);
}

}  // namespace
}  // namespace quillon_tess
