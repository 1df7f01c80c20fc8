#include "quillon_tess/fill.hpp"

#include "coverage.hpp"
#include "mesh.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace quillon_tess {
namespace {

using testing::circle;
using testing::cover_count;
using testing::Mesh;
using testing::polygon;
using testing::winding;

double shoelace(const std::vector<Point>& pts) {
    double sum = 0.0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const Point a = pts[i], b = pts[(i + 1) % pts.size()];
        sum += double(a.x) * b.y - double(b.x) * a.y;
    }
    return 0.5 * std::abs(sum);
}

// Even-odd inside test of a point against every sub-path.
bool inside(const Path& path, double x, double y) { return (winding(path, x, y) & 1) != 0; }

// Every triangle's centroid lies inside the path (no triangle outside the fill).
void expect_triangles_inside(const Mesh& mesh, const Path& path) {
    for (std::size_t t = 0; t < mesh.triangles(); ++t) {
        double x = 0, y = 0;
        for (int k = 0; k < 3; ++k) {
            x += mesh.vertices[mesh.indices[3 * t + k]].x / 3.0;
            y += mesh.vertices[mesh.indices[3 * t + k]].y / 3.0;
        }
        EXPECT_TRUE(inside(path, x, y)) << "triangle " << t << " centroid " << x << "," << y;
    }
}

Mesh filled(const Path& path, FillRule rule = FillRule::EvenOdd) {
    Mesh mesh;
    auto done = fill(path, FillOptions{rule}, mesh);
    EXPECT_TRUE(done.has_value());
    EXPECT_EQ(mesh.begun, 1);
    EXPECT_EQ(mesh.ended, 1);
    EXPECT_FALSE(mesh.has_repeated_index());
    return mesh;
}

TEST(FillTest, SimplePolygonsKeepTheirArea) {
    struct Case {
        Path path;
        double area;
        std::size_t vertices;
        std::size_t triangles;
    };
    const Case cases[] = {
        {polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}), 100.0, 4, 2},
        {polygon({{0, 0}, {4, 0}, {2, 3}}), 6.0, 3, 1},
        // An L: two slabs, the upper one wider.
        {polygon({{0, 0}, {2, 0}, {2, 3}, {5, 3}, {5, 5}, {0, 5}}), 16.0, 7, 4},
    };
    for (const Case& c : cases) {
        const Mesh mesh = filled(c.path);
        EXPECT_NEAR(mesh.area(), c.area, 1e-9);
        EXPECT_EQ(mesh.vertices.size(), c.vertices);
        EXPECT_EQ(mesh.triangles(), c.triangles);
        expect_triangles_inside(mesh, c.path);
    }
}

TEST(FillTest, StarShapedPolygonsOfManyEdges) {
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int round = 0; round < 20; ++round) {
        std::vector<Point> pts;
        const int n = 5 + round * 3;
        for (int i = 0; i < n; ++i) {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            const double r = 2.0 + double(state >> 40) / double(1 << 24) * 8.0;
            const double a = 2.0 * 3.14159265358979323846 * i / n;
            pts.push_back({float(r * std::cos(a)), float(r * std::sin(a))});
        }
        Path path;
        path.begin(pts[0]);
        for (int i = 1; i < n; ++i) path.line_to(pts[i]);
        path.end(true);
        const Mesh mesh = filled(path);
        EXPECT_NEAR(mesh.area(), shoelace(pts), 1e-3) << "round " << round;
        expect_triangles_inside(mesh, path);
    }
}

TEST(FillTest, EvenOddCutsHolesAndNonZeroJoinsOverlaps) {
    // A ring: the inner circle is a hole under even-odd.
    Path ring = circle(0, 0, 100, 32);
    ring = circle(0, 0, 40, 12, ring);
    std::vector<Point> outer = ring.sub_paths()[0].points, inner = ring.sub_paths()[1].points;
    const Mesh holed = filled(ring);
    EXPECT_NEAR(holed.area(), shoelace(outer) - shoelace(inner), 1e-2);
    expect_triangles_inside(holed, ring);

    // Two overlapping squares drawn the same way round.
    Path squares = polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    squares.begin({5, 5});
    for (const Point p : {Point{15, 5}, Point{15, 15}, Point{5, 15}}) squares.line_to(p);
    squares.end(true);
    EXPECT_NEAR(filled(squares, FillRule::EvenOdd).area(), 150.0, 1e-9);
    EXPECT_NEAR(filled(squares, FillRule::NonZero).area(), 175.0, 1e-9);
}

TEST(FillTest, SelfCrossingOutlinesAreSplitWhereTheyCross) {
    // A bow tie: two triangles of 25 meeting at (5, 5).
    const Path bow = polygon({{0, 0}, {10, 10}, {10, 0}, {0, 10}});
    const Mesh mesh = filled(bow);
    EXPECT_NEAR(mesh.area(), 50.0, 1e-9);
    expect_triangles_inside(mesh, bow);
    // The crossing is a vertex.
    bool found = false;
    for (const Point v : mesh.vertices) found = found || (v.x == 5.0f && v.y == 5.0f);
    EXPECT_TRUE(found);
    // A pentagram: even-odd leaves the centre pentagon empty, non-zero fills it.
    std::vector<Point> star;
    for (int i = 0; i < 5; ++i) {
        const double a = 2.0 * 3.14159265358979323846 * (i * 2 % 5) / 5 - 3.14159265358979323846 / 2;
        star.push_back({float(10 * std::cos(a)), float(10 * std::sin(a))});
    }
    Path pentagram;
    pentagram.begin(star[0]);
    for (int i = 1; i < 5; ++i) pentagram.line_to(star[i]);
    pentagram.end(true);
    const double even_odd = filled(pentagram, FillRule::EvenOdd).area();
    const double non_zero = filled(pentagram, FillRule::NonZero).area();
    EXPECT_GT(non_zero, even_odd + 10.0);
}

TEST(FillTest, DegenerateOutlinesGiveNothing) {
    const Path cases[] = {
        polygon({{0, 0}, {1, 1}, {2, 2}}),  // collinear
        polygon({{3, 3}, {3, 3}, {3, 3}}),  // one point
        polygon({{0, 0}, {5, 0}, {2, 0}}),  // horizontal
        polygon({{0, 0}, {0, 5}}),          // there and back
        Path{},
    };
    for (const Path& path : cases) {
        const Mesh mesh = filled(path);
        EXPECT_EQ(mesh.triangles(), 0u);
        EXPECT_EQ(mesh.vertices.size(), 0u);
    }
}

// How many triangles of `mesh` hold the point inside; nothing on a triangle's edge.
std::optional<int> covered(const Mesh& mesh, double x, double y) {
    return cover_count(mesh.vertices, mesh.indices, x, y);
}

TEST(FillTest, RandomSelfCrossingOutlinesCoverTheirInsideOnce) {
    // Random polygons cross themselves many times; on a grid of sample points (off the
    // lattice the outline uses), every point inside by the even-odd rule lies in exactly
    // one triangle and every point outside in none.
    std::uint64_t state = 0x2545F4914F6CDD1Dull;
    const auto next = [&state](int range) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return int((state >> 33) % std::uint64_t(range));
    };
    for (int round = 0; round < 12; ++round) {
        Path path;
        for (int ring = 0; ring < 1 + round % 3; ++ring) {
            const int n = 4 + next(12);
            path.begin({float(next(41)), float(next(41))});
            for (int i = 1; i < n; ++i) path.line_to({float(next(41)), float(next(41))});
            path.end(true);
        }
        const Mesh mesh = filled(path);
        int inside_points = 0;
        for (double y = 0.173; y < 40; y += 0.5) {
            for (double x = 0.311; x < 40; x += 0.5) {
                const auto count = covered(mesh, x, y);
                if (!count) continue;
                const int expected = inside(path, x, y) ? 1 : 0;
                inside_points += expected;
                ASSERT_EQ(*count, expected) << "round " << round << " at " << x << "," << y;
            }
        }
        EXPECT_GT(inside_points, 0) << "round " << round;
    }
}

TEST(FillTest, SamplesOnATrapezoidsDiagonalAreCoveredOnEitherSide) {
    // In the slab from y = 11 to 28 (a boundary the second sub-path makes) the triangle
    // (0,0) (9,11) (30,30) becomes one trapezoid, cut by its diagonal (9,11)-(28,28), which
    // passes exactly through the sample (10.311, 12.173): both triangles leave that point
    // out, while the points beside it lie in one of them.
    struct Case {
        const char* name;
        Path path;
    };
    Path separate = polygon({{0, 0}, {9, 11}, {30, 30}});
    separate.begin({35, 28});
    for (const Point p : {Point{40, 28}, Point{40, 35}}) separate.line_to(p);
    separate.end(true);
    // As the fuzz target found it: the boundary at 28 is where two edges of the second
    // sub-path cross, and points repeat.
    Path found = polygon({{30, 30}, {30, 30}, {30, 30}, {30, 30}, {30, 30}, {30, 30}, {0, 0}, {9, 11}});
    found.begin({1, 0});
    for (const Point p :
         {Point{0, 40}, Point{0, 40}, Point{0, 0}, Point{3, 10}, Point{0, 30}, Point{11, 0}, Point{30, 0}})
        found.line_to(p);
    found.end(true);
    const Case cases[] = {{"a lone shape beside", separate}, {"crossing edges and repeated points", found}};
    for (const Case& c : cases) {
        const Mesh mesh = filled(c.path);
        EXPECT_EQ(covered(mesh, 10.311, 12.173), std::nullopt) << c.name;
        for (const double dx : {-1e-4, 1e-4}) EXPECT_EQ(covered(mesh, 10.311 + dx, 12.173), 1) << c.name;
        for (double y = 0.173; y < 40; y += 0.5) {
            for (double x = 0.311; x < 40; x += 0.5) {
                const auto count = covered(mesh, x, y);
                if (!count) continue;
                ASSERT_EQ(*count, inside(c.path, x, y) ? 1 : 0) << c.name << " at " << x << "," << y;
            }
        }
    }
}

TEST(FillTest, OverlappingAndRepeatedOutlinesCancelInPairs) {
    struct Case {
        const char* name;
        Path path;
        double area;
    };
    Path twice = polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    for (const Point p : {Point{0, 0}, Point{10, 0}, Point{10, 10}, Point{0, 10}}) twice.line_to(p);
    twice.end(true);
    Path same_ring_twice = polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    same_ring_twice.begin({0, 10});
    for (const Point p : {Point{10, 10}, Point{10, 0}, Point{0, 0}}) same_ring_twice.line_to(p);
    same_ring_twice.end(true);
    // Two squares sharing an edge: one rectangle.
    Path neighbours = polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    neighbours.begin({10, 0});
    for (const Point p : {Point{20, 0}, Point{20, 10}, Point{10, 10}}) neighbours.line_to(p);
    neighbours.end(true);
    // A spike of no width on a square.
    const Path spike = polygon({{0, 0}, {10, 0}, {10, 5}, {30, 5}, {10, 5}, {10, 10}, {0, 10}});
    const Case cases[] = {
        {"outline walked twice in one sub-path", twice, 0.0},
        {"the same ring twice, either direction", same_ring_twice, 0.0},
        {"squares sharing an edge", neighbours, 200.0},
        {"zero-width spike", spike, 100.0},
        {"huge coordinates", polygon({{-1e30f, -1e30f}, {1e30f, -1e30f}, {0, 1e30f}}), 2e60},
    };
    for (const Case& c : cases) {
        const Mesh mesh = filled(c.path);
        EXPECT_NEAR(mesh.area(), c.area, c.area * 1e-6 + 1e-9) << c.name;
    }
}

TEST(FillTest, FailuresAbortTheGeometry) {
    Mesh mesh;
    EXPECT_EQ(fill(polygon({{0, 0}, {NAN, 1}, {1, 1}}), {}, mesh).error().message, "path coordinates must be finite");
    EXPECT_EQ(mesh.begun, 0);
    Mesh full;
    full.limit = 3;
    EXPECT_EQ(fill(polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}), {}, full).error().message, "too many vertices");
    EXPECT_EQ(full.begun, 1);
    EXPECT_EQ(full.aborted, 1);
    EXPECT_EQ(full.ended, 0);
}

}  // namespace
}  // namespace quillon_tess
