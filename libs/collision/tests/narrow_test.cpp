// The narrowphase: separation and normal for each pair of kinds, both argument orders.
#include "quillon_collision/narrow.hpp"

#include "placed_shapes.hpp"

#include <gtest/gtest.h>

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
        bool symmetric = false;  // a tie that no argument order breaks: both orders agree
    };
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

}  // namespace
