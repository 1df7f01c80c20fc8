// Collider shapes: building convex polygons and checking shapes, with the error texts.
#include "quillon_collision/shape.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace {

using namespace quillon_collision::shape;

// These tests pin down which `ShapeError` a bad shape gets, not just that it is refused.
// `ConvexPolygon::create` checks the number of points, then that they are finite, then convexity,
// while `validate` finishes with one field of a shape before it looks at the next. Several cases
// therefore carry two faults at once, and the expected error shows which check ran first.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

TEST(ShapeError, MessagesAreTheFixedTexts) {
    EXPECT_EQ(shape_error_message(ShapeError::NonFinite), "shape value is not finite");
    EXPECT_EQ(shape_error_message(ShapeError::NonPositive), "radius/half size must be positive");
    EXPECT_EQ(shape_error_message(ShapeError::VertexCount), "polygon needs 3..=16 vertices");
    EXPECT_EQ(shape_error_message(ShapeError::NotConvex), "polygon is not convex (or has zero area / repeated points)");
    // Fixes the number behind the last of the four errors, so inserting or reordering enumerators
    // ahead of it is noticed.
    EXPECT_EQ(static_cast<int>(ShapeError::NotConvex), 3);
}

TEST(ConvexPolygon, RefusesBadPointListsWithTheFirstFailingCheck) {
    // Breaks two rules together, too many points and none of them finite, to show that the count
    // is checked first.
    std::vector<Vec2> seventeen(17, Vec2{NaN, NaN});
    struct Case {
        const char* name;
        std::vector<Vec2> points;
        ShapeError error;
    };
    // Convexity is a matter of the turn at each corner. At (1,1) the hexagon goes from (-1,0) to
    // (0,1), a cross product of -1 among positive ones. The bow tie turns right twice and left
    // twice, and its signed area is 0. The dent of 0.02 gives -0.04, too much for the tolerance
    // that lets a dent of 0.000002 through in the next test.
    const Case cases[] = {
        {"two points", {{0, 0}, {1, 0}}, ShapeError::VertexCount},
        {"seventeen NaNs: the count comes first", seventeen, ShapeError::VertexCount},
        {"no points", {}, ShapeError::VertexCount},
        {"a NaN", {{0, 0}, {1, NaN}, {0, 1}}, ShapeError::NonFinite},
        {"an infinity", {{0, 0}, {1, 0}, {-INF, 1}}, ShapeError::NonFinite},
        {"three collinear points", {{0, 0}, {1, 1}, {2, 2}}, ShapeError::NotConvex},
        {"a repeated consecutive vertex", {{0, 0}, {1, 0}, {1, 0}, {0, 1}}, ShapeError::NotConvex},
        {"all points equal", {{3, 3}, {3, 3}, {3, 3}}, ShapeError::NotConvex},
        {"an L-shaped hexagon", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, ShapeError::NotConvex},
        {"a dent of 0.02", {{0, 0}, {1, 0.02f}, {2, 0}, {2, 2}, {0, 2}}, ShapeError::NotConvex},
        {"a bow tie", {{0, 0}, {2, 2}, {2, 0}, {0, 2}}, ShapeError::NotConvex},
    };
    for (const Case& c : cases) {
        const auto polygon = ConvexPolygon::create(c.points);
        ASSERT_FALSE(polygon.has_value()) << c.name;
        EXPECT_EQ(polygon.error(), c.error) << c.name;
    }
}

TEST(ConvexPolygon, StoresCounterClockwiseVerticesAndZeroesTheRest) {
    struct Case {
        const char* name;
        std::vector<Vec2> points;
        std::vector<Vec2> stored;
    };
    // A list that already runs counter-clockwise keeps its starting point; a clockwise one is
    // reversed as a whole and so starts with its last point. Collinear points are accepted along
    // an edge as long as the polygon has an area, so a straight corner is not an error in itself.
    const Case cases[] = {
        {"a triangle", {{0, 0}, {1, 0}, {0, 1}}, {{0, 0}, {1, 0}, {0, 1}}},
        {"a clockwise square is reversed", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, {{1, 0}, {1, 1}, {0, 1}, {0, 0}}},
        {"a dent within the tolerance",
         {{0, 0}, {1, 0.000002f}, {2, 0}, {2, 2}, {0, 2}},
         {{0, 0}, {1, 0.000002f}, {2, 0}, {2, 2}, {0, 2}}},
        {"collinear points along an edge", {{0, 0}, {1, 0}, {2, 0}, {2, 2}}, {{0, 0}, {1, 0}, {2, 0}, {2, 2}}},
    };
    for (const Case& c : cases) {
        const auto polygon = ConvexPolygon::create(c.points);
        ASSERT_TRUE(polygon.has_value()) << c.name;
        EXPECT_EQ(std::vector<Vec2>(polygon->vertices().begin(), polygon->vertices().end()), c.stored) << c.name;
        EXPECT_EQ(polygon->count(), c.stored.size());
        // Slots past the count must be zero, not left over from the input.
        for (std::size_t i = c.stored.size(); i < MAX_POLYGON_VERTICES; ++i) EXPECT_EQ(polygon->slots()[i], Vec2{});
    }
    std::vector<Vec2> sixteen;
    for (int i = 0; i < 16; ++i) {
        // 0.39269908 is a sixteenth of a full turn, so the 16 points go round the circle exactly
        // once, counter-clockwise.
        const float angle = static_cast<float>(i) * 0.39269908f;
        sixteen.push_back({std::cos(angle), std::sin(angle)});
    }
    EXPECT_TRUE(ConvexPolygon::create(sixteen).has_value()) << "16 vertices is the most";
}

TEST(ColliderShape, ValidateChecksFinitenessBeforeTheBoundInFieldOrder) {
    const ConvexPolygon triangle = ConvexPolygon::create(std::vector<Vec2>{{0, 0}, {1, 0}, {0, 1}}).value();
    struct Case {
        const char* name;
        ColliderShape shape;
        // Empty means that the shape is valid.
        std::optional<ShapeError> error;
    };
    // For a rectangle, x is checked completely before y: (-1, NaN) fails on the sign of x and the
    // NaN is never reached. A capsule's radius is checked before its half height, although it is
    // the second field. A half height of 0 is allowed, a radius of 0 is not, and -0.0 counts as 0.
    const Case cases[] = {
        {"circle", Circle{1}, std::nullopt},
        {"circle of radius 0", Circle{0}, ShapeError::NonPositive},
        {"circle of radius -0.0", Circle{-0.0f}, ShapeError::NonPositive},
        {"circle of NaN radius", Circle{NaN}, ShapeError::NonFinite},
        {"rect", Rect{{1, 2}}, std::nullopt},
        {"rect (NaN, 5)", Rect{{NaN, 5}}, ShapeError::NonFinite},
        {"rect (0, 5)", Rect{{0, 5}}, ShapeError::NonPositive},
        {"rect (5, inf)", Rect{{5, INF}}, ShapeError::NonFinite},
        {"rect (-1, NaN): x decides", Rect{{-1, NaN}}, ShapeError::NonPositive},
        {"capsule of half height 0", Capsule{0, 1}, std::nullopt},
        {"capsule of half height -1", Capsule{-1, 1}, ShapeError::NonPositive},
        {"capsule of radius 0: before the half height", Capsule{NaN, 0}, ShapeError::NonPositive},
        {"capsule of infinite half height", Capsule{INF, 1}, ShapeError::NonFinite},
        {"polygon", triangle, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto valid = validate(c.shape);
        if (c.error) {
            ASSERT_FALSE(valid.has_value()) << c.name;
            EXPECT_EQ(valid.error(), *c.error) << c.name;
        } else {
            EXPECT_TRUE(valid.has_value()) << c.name;
        }
    }
}

}  // namespace
