// The narrowphase: separation and normal for each pair of kinds, both argument orders.
#include "quillon_collision/narrow.hpp"

#include "placed_shapes.hpp"
#include "quillon_collision/manifold.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace quillon_collision::narrow;
using quillon_collision::shape::Capsule;
using quillon_collision::shape::Circle;
using quillon_collision::shape::ColliderShape;
using quillon_collision::shape::ConvexPolygon;
using quillon_collision::shape::Rect;
using quillon_collision::test::at;

// Checks the narrowphase in two ways. Tables of hand-worked cases pin down the separation, the
// normal and the choices made on ties, for whole shapes and for bare point sets. A plain reference
// measure then recomputes the same result axis by axis, and thousands of generated pairs must
// match it bit for bit, both from the contact function and from the manifold built within a
// margin. The reference borrows the closest-points function for pairs that an axis parts, so the
// table for that function supports the comparison too.
WorldShape triangle_at(float x, float y) {
    return at(ConvexPolygon::create(std::vector<Vec2>{{-1, -1}, {1, -1}, {0, 1}}).value(), x, y);
}

TEST(ShapeContact, SeparationAndNormalForEachPairOfKinds) {
    struct Case {
        std::string name;
        WorldShape a;
        WorldShape b;
        float separation;
        Vec2 normal;
        // With coinciding centres nothing tells one side from the other, so swapping the arguments
        // keeps the normal: two circles at (2, 2) give (1, 0) both ways. Elsewhere the swap must
        // negate it.
        bool symmetric = false;  // a tie that no argument order breaks: both orders agree
    };
    // Separation is negative for overlap, and the normal points from the first shape to the
    // second. For the circle near a box corner, (1, 1) to (4, 5) is (3, 4), 5 long; less the
    // radius 1 that leaves 4 along (0.6, 0.8).
    const std::vector<Case> cases = {
        {"circles 1.5 apart", at(Circle{1}, 0, 0), at(Circle{1}, 1.5f, 0), -0.5f, {1, 0}},
        {"circles apart", at(Circle{1}, 0, 0), at(Circle{0.5f}, 0, 4), 2.5f, {0, 1}},
        {"circles on one centre", at(Circle{1}, 2, 2), at(Circle{1}, 2, 2), -2.0f, {1, 0}, true},
        {"unit squares touching", at(Rect{{0.5f, 0.5f}}, 0.5f, 0.5f), at(Rect{{0.5f, 0.5f}}, 1.5f, 0.5f), 0.0f, {1, 0}},
        {"unit squares overlapping by 0.25",
         at(Rect{{0.5f, 0.5f}}, 0.5f, 0.5f),
         at(Rect{{0.5f, 0.5f}}, 1.25f, 0.5f),
         -0.25f,
         {1, 0}},
        {"a square above another", at(Rect{{1, 1}}, 0, 0), at(Rect{{1, 1}}, 0.5f, 1.5f), -0.5f, {0, 1}},
        {"boxes centred on each other: the first smallest axis, positive",
         at(Rect{{2, 1}}, 0, 0),
         at(Rect{{2, 1}}, 0, 0),
         -2.0f,
         {0, -1},
         true},
        {"a circle beside a box: the true distance", at(Rect{{1, 1}}, 0, 0), at(Circle{1}, 3, 0), 1.0f, {1, 0}},
        {"a circle near a box corner", at(Rect{{1, 1}}, 0, 0), at(Circle{1}, 4, 5), 4.0f, {0.6f, 0.8f}},
        {"a circle whose centre is inside a box", at(Rect{{2, 2}}, 0, 0), at(Circle{1}, 1.5f, 0), -1.5f, {1, 0}},
        {"a circle centred on a box edge", at(Rect{{1, 1}}, 0, 0), at(Circle{0.5f}, 1, 0.25f), -0.5f, {1, 0}},
        {"a point on a capsule's segment",
         at(Capsule{1, 0.5f}, 0, 0),
         at(Circle{0.25f}, 0, 0.5f),
         -0.75f,
         {-1, 0},
         true},
        {"a circle beside a capsule", at(Capsule{1, 0.5f}, 0, 0), at(Circle{0.5f}, 2, 0.5f), 1.0f, {1, 0}},
        {"a capsule resting on a box", at(Rect{{2, 1}}, 0, 0), at(Capsule{0.5f, 0.5f}, 0, 1.9f), -0.1f, {0, 1}},
        {"a triangle above a box", at(Rect{{1, 1}}, 0, 0), triangle_at(0, 3), 1.0f, {0, 1}},
    };
    for (const Case& c : cases) {
        const ShapeContact forward = shape_contact(c.a, c.b);
        EXPECT_NEAR(forward.separation, c.separation, 1e-5f) << c.name;
        EXPECT_NEAR(forward.normal.x, c.normal.x, 1e-5f) << c.name;
        EXPECT_NEAR(forward.normal.y, c.normal.y, 1e-5f) << c.name;
        const ShapeContact backward = shape_contact(c.b, c.a);
        const float sign = c.symmetric ? 1.0f : -1.0f;
        EXPECT_NEAR(backward.separation, c.separation, 1e-5f) << c.name << " (swapped)";
        EXPECT_NEAR(backward.normal.x, sign * c.normal.x, 1e-5f) << c.name << " (swapped)";
        EXPECT_NEAR(backward.normal.y, sign * c.normal.y, 1e-5f) << c.name << " (swapped)";
    }
}

TEST(PolygonClosestPoints, DistancesBetweenPointsSegmentsAndPolygons) {
    struct Case {
        const char* name;
        std::vector<Vec2> a;
        std::vector<Vec2> b;
        ClosestPoints expected;
    };
    // At distance 0 the points give no direction, so the normal runs between the means: from (0,
    // 0) to (1, 1.5), normalized, is (0.5547, 0.8321). If the means coincide as well, it falls
    // back to (1, 0).
    const Case cases[] = {
        {"two points", {{0, 0}}, {{3, 4}}, {5, {0.6f, 0.8f}}},
        {"a point and a segment", {{1, 2}}, {{0, 0}, {2, 0}}, {2, {0, -1}}},
        {"parallel segments", {{0, 0}, {2, 0}}, {{1, 3}, {5, 3}}, {3, {0, 1}}},
        {"a segment starting on the other: the means decide",
         {{-1, 0}, {1, 0}},
         {{0, 0}, {2, 3}},
         {0, {0.5547002f, 0.8320503f}}},
        {"one point: the means coincide", {{1, 1}}, {{1, 1}}, {0, {1, 0}}},
        {"a square and a point off its corner", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{4, 5}}, {5, {0.6f, 0.8f}}},
    };
    for (const Case& c : cases) {
        const ClosestPoints found = polygon_closest_points(c.a, c.b);
        EXPECT_FLOAT_EQ(found.distance, c.expected.distance) << c.name;
        EXPECT_FLOAT_EQ(found.normal.x, c.expected.normal.x) << c.name;
        EXPECT_FLOAT_EQ(found.normal.y, c.expected.normal.y) << c.name;
    }
}

// The separating-axis measure written out axis by axis, each shape's points projected on
// every axis of both in turn: what `shape_contact` gives, and, with `widest_gap`, what a
// pair without radius that an axis parts gets within a touch margin (the widest gap).
ShapeContact axis_by_axis(const WorldShape& a, const WorldShape& b, bool widest_gap) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Axis {
        Vec2 normal;
        quillon_collision::shape::Extent on_a;
        quillon_collision::shape::Extent on_b;
    };
    std::vector<Axis> axes;
    // The axes of `a` come before those of `b`, and this order matters: the strict comparisons
    // below keep the first of equal axes, so another order could change the normal on a tie.
    for (const WorldShape* owner : {&a, &b}) {
        for (std::size_t i = 0; i < quillon_collision::shape::MAX_SHAPE_POINTS; ++i) {
            // `axes` is a bit mask: bit i says whether normal i is to be tested.
            if ((owner->axes >> i & 1u) == 0) continue;
            const Vec2 n = owner->normals[i];
            axes.push_back(
                {n, quillon_collision::shape::project(a.used(), n), quillon_collision::shape::project(b.used(), n)});
        }
    }
    bool separated = false;
    float best = -inf;
    Vec2 normal{1, 0};
    for (const Axis& axis : axes) {
        // Strict, so extents that just touch are not parted and stay in the overlap measure with
        // an overlap of 0. Stopping early leaves `best` and `normal` half worked out, which is
        // harmless because both branches for separated pairs replace them.
        if (axis.on_b.min > axis.on_a.max || axis.on_a.min > axis.on_b.max) {
            separated = true;
            break;
        }
        const float a_into_b = axis.on_a.max - axis.on_b.min;
        const float b_into_a = axis.on_b.max - axis.on_a.min;
        // The shorter way out along this axis. With `a` on [0, 1] and `b` on [0.75, 1.75],
        // a_into_b is 0.25 and b_into_a is 1.75, so the overlap is 0.25 and the normal stays as it
        // is; were b_into_a the smaller, the normal would be negated to keep pointing from `a` to
        // `b`.
        const float overlap = b_into_a < a_into_b ? b_into_a : a_into_b;
        if (-overlap > best) {
            best = -overlap;
            normal = b_into_a >= a_into_b ? axis.normal : Vec2{-axis.normal.x, -axis.normal.y};
        }
    }
    if (separated && widest_gap && a.radius == 0.0f && b.radius == 0.0f) {
        float widest = -inf;
        Vec2 gap_normal{1, 0};
        // Goes over every axis again, as the first loop stopped at the first one that parts the
        // pair. The widest gap can be less than the true distance: unit boxes 0.3 apart in x and
        // 0.5 in y give 0.5, while their corners lie about 0.583 apart.
        for (const Axis& axis : axes) {
            const float ahead = axis.on_b.min - axis.on_a.max;
            const float behind = axis.on_a.min - axis.on_b.max;
            const float gap = ahead >= behind ? ahead : behind;
            if (gap > widest) {
                widest = gap;
                gap_normal = ahead >= behind ? axis.normal : Vec2{-axis.normal.x, -axis.normal.y};
            }
        }
        return {gap_normal, widest};
    }
    // Without axes the loop never ran and `best` is still minus infinity, so such pairs need the
    // point distance as well.
    if (separated || axes.empty()) {
        const ClosestPoints closest = polygon_closest_points(a.used(), b.used());
        best = closest.distance;
        normal = closest.normal;
    }
    // Everything above measured the bare points; the radii come off only here. Two circles of
    // radius 1 with centres 1.5 apart give 1.5 − 2 = −0.5.
    return {normal, best - (a.radius + b.radius)};
}

std::array<std::uint32_t, 3> bits_of(const ShapeContact& c) {
    // Comparing bits tells +0 from −0, which == treats as equal.
    return {std::bit_cast<std::uint32_t>(c.separation), std::bit_cast<std::uint32_t>(c.normal.x),
            std::bit_cast<std::uint32_t>(c.normal.y)};
}

// Shapes of every kind and size, turned, mirrored and placed apart, touching (on a grid,
// so that gaps and overlaps of exactly ±0 occur) or overlapping.
TEST(ShapeContact, AgreesToTheBitWithTheAxisByAxisMeasure) {
    // A fixed seed makes the engine give the same sequence on each run, so a failing round can be
    // reproduced.
    std::mt19937 random(17);
    const auto uniform = [&](float low, float high) {
        return std::uniform_real_distribution<float>(low, high)(random);
    };
    const auto any_shape = [&](std::size_t kind) -> ColliderShape {
        if (kind == 0) return Circle{uniform(0.1f, 1.0f)};
        if (kind == 1) return Capsule{uniform(0.0f, 1.0f), uniform(0.1f, 0.5f)};
        if (kind == 2) return Rect{{0.5f, 0.5f}};
        if (kind == 3) return Rect{{uniform(0.1f, 2.0f), uniform(0.1f, 2.0f)}};
        const std::size_t n = 3 + random() % 14;  // 3 to 16 points on an ellipse
        const float rx = uniform(0.3f, 1.5f);
        const float ry = uniform(0.3f, 1.5f);
        std::vector<Vec2> points;
        for (std::size_t i = 0; i < n; ++i) {
            // i stops short of n, so the angle never reaches the full turn and the first point is
            // not repeated.
            const float t = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
            points.push_back({rx * std::cos(t), ry * std::sin(t)});
        }
        return ConvexPolygon::create(points).value();
    };
    const auto placed = [&](const ColliderShape& shape, bool on_grid) {
        // Grid positions are 0, 1 or 2 with quarter turns; as only unit squares are placed there,
        // neighbours share an edge or corner and equal cells coincide.
        const float x = on_grid ? static_cast<float>(random() % 3) : uniform(-1.5f, 1.5f);
        const float y = on_grid ? static_cast<float>(random() % 3) : uniform(-1.5f, 1.5f);
        const float turn = on_grid ? 1.5707964f * static_cast<float>(random() % 4) : uniform(-3.0f, 3.0f);
        // About one shape in four is mirrored in x, which reverses the winding of its points.
        const float mirror = random() % 4 == 0 ? -1.0f : 1.0f;
        return quillon_collision::shape::build_world_shape(
            quillon_collision::Collider{.shape = shape, .rotation = turn},
            quillon_core::transform::GlobalTransform2d{mirror, 0, 0, 1, x, y});
    };
    std::size_t compared = 0;
    std::size_t apart = 0;
    for (int round = 0; round < 6000; ++round) {
        const bool on_grid = round % 3 == 0;
        const auto a = placed(any_shape(on_grid ? 2 : random() % 5), on_grid);
        const auto b = placed(any_shape(on_grid ? 2 : random() % 5), on_grid);
        // A shape that could not be built skips the round; the count of compared rounds keeps this
        // from hiding the test.
        if (!a || !b) continue;
        ++compared;
        const ShapeContact expected = axis_by_axis(*a, *b, false);
        ASSERT_EQ(bits_of(shape_contact(*a, *b)), bits_of(expected)) << "round " << round;
        // −0 also passes >= 0, so pairs that exactly touch count as apart.
        if (expected.separation >= 0.0f) ++apart;
        // Within a margin the pair gets its manifold's normal and depth from the same measure.
        const auto within = quillon_collision::manifold::contact_manifold_within(*a, *b, 0.5f);
        const ShapeContact near = axis_by_axis(*a, *b, true);
        // The margin is exclusive: a gap of exactly 0.5 gets no manifold.
        ASSERT_EQ(within.has_value(), near.separation < 0.5f) << "round " << round;
        if (within) {
            // Depth is the separation negated, so negating it again restores the same bits, the
            // sign of a zero included.
            ASSERT_EQ(bits_of(ShapeContact{within->normal, -within->depth}), bits_of(near)) << "round " << round;
        }
    }
    // Guards against a run that proves little: most rounds must yield two shapes, and both
    // outcomes, apart and overlapping, must occur often.
    EXPECT_GT(compared, 5000u);
    EXPECT_GT(apart, 500u);
    EXPECT_GT(compared - apart, 500u);
}

}  // namespace
