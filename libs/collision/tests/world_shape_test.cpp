// World shapes: how a collider is placed by its entity's transform, and when the result
// is refused.
#include "quillon_collision/world_shape.hpp"

#include <quillon_base/math.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <vector>

namespace {

using namespace quillon_collision::shape;
using quillon_collision::Collider;
using quillon_core::transform::GlobalTransform2d;

// The tests build colliders under chosen transforms and compare the resulting `WorldShape` with
// values worked out by hand: points, radius, bounds, edge normals and the extents along them. A
// transform is given as the images of the x and y axes followed by the translation, and `scale_at`
// fills in the unrotated case. Points are compared in order, because the winding and the starting
// corner are part of what is tested. The last large test needs no expected values: it builds the
// same rectangle in two ways and demands equal bits.
GlobalTransform2d scale_at(float sx, float sy, float tx = 0, float ty = 0) { return {sx, 0, 0, sy, tx, ty}; }

// Copies only the points in use, so the zeroed slots behind them do not enter the comparison.
std::vector<Vec2> points_of(const WorldShape& shape) { return {shape.used().begin(), shape.used().end()}; }

// The shoelace sum, with the modulo joining the last point to the first. The result is positive
// for counter-clockwise points and negative for clockwise ones.
float signed_area(const WorldShape& shape) {
    float sum = 0;
    for (std::size_t i = 0; i < shape.count; ++i) {
        const Vec2 a = shape.points[i];
        const Vec2 b = shape.points[(i + 1) % shape.count];
        sum += a.x * b.y - a.y * b.x;
    }
    return sum * 0.5f;
}

TEST(WorldShape, CirclesScaleByTheLongerAxisAndSitAtTheTransformedOffset) {
    const Collider circle{.shape = Circle{2}, .offset = {1, 1}};
    const auto shape = build_world_shape(circle, scale_at(2, 3, 10, 20));
    ASSERT_TRUE(shape.has_value());
    EXPECT_EQ(shape->count, 1);
    // The offset (1, 1) is scaled to (2, 3) and then moved by (10, 20). The radius takes the
    // larger scale, 2 * 3 = 6, which gives bounds of 12 ± 6 and 23 ± 6.
    EXPECT_EQ(shape->points[0], (Vec2{12, 23}));
    EXPECT_EQ(shape->radius, 6.0f);
    EXPECT_EQ(shape->bounds, (ShapeBounds{6, 17, 18, 29}));
    for (std::size_t i = 1; i < MAX_SHAPE_POINTS; ++i) EXPECT_EQ(shape->points[i], Vec2{});
}

TEST(WorldShape, RectanglesMapTheirCornersThroughRotationScaleAndTranslation) {
    // A quarter turn with scale 2 at (10, 5); the collider sits at offset (1, 0).
    const GlobalTransform2d turn{0, 2, -2, 0, 10, 5};
    // The transform maps (x, y) to (10 - 2y, 5 + 2x). The first corner (-1, -0.5) becomes (0,
    // -0.5) with the offset and lands on (11, 5); the second, (2, -0.5) with the offset, lands on
    // (11, 9).
    const auto shape = build_world_shape(Collider{.shape = Rect{{1, 0.5f}}, .offset = {1, 0}}, turn);
    ASSERT_TRUE(shape.has_value());
    EXPECT_EQ(points_of(*shape), (std::vector<Vec2>{{11, 5}, {11, 9}, {9, 9}, {9, 5}}));
    EXPECT_EQ(shape->radius, 0.0f);
    EXPECT_EQ(shape->bounds, (ShapeBounds{9, 5, 11, 9}));

    // The collider's own rotation turns the shape about its origin, before the offset.
    const auto turned = build_world_shape(Collider{.shape = Rect{{1, 0.5f}}, .offset = {3, 0}, .rotation = 1.5707964f},
                                          GlobalTransform2d{});
    // A quarter turn swaps the half sizes: x spans 3 ± 0.5 and y spans ± 1. Had the offset been
    // turned as well, the shape would sit at (0, 3). The angle is only the nearest float to a
    // quarter turn, hence the tolerance.
    ASSERT_TRUE(turned.has_value());
    EXPECT_NEAR(turned->bounds.min_x, 2.5f, 1e-6);
    EXPECT_NEAR(turned->bounds.max_x, 3.5f, 1e-6);
    EXPECT_NEAR(turned->bounds.min_y, -1.0f, 1e-6);
    EXPECT_NEAR(turned->bounds.max_y, 1.0f, 1e-6);
}

TEST(WorldShape, AMirroringTransformKeepsPolygonsCounterClockwise) {
    const auto mirrored = build_world_shape(Collider{.shape = Rect{{1, 2}}}, scale_at(-1, 1));
    ASSERT_TRUE(mirrored.has_value());
    // Negating x turns the corner order clockwise, so the list is reversed: the corner that
    // started as (-1, 2) was last and now comes first, as (1, 2).
    EXPECT_EQ(points_of(*mirrored), (std::vector<Vec2>{{1, 2}, {-1, 2}, {-1, -2}, {1, -2}}));
    EXPECT_GT(signed_area(*mirrored), 0.0f);

    const auto triangle = ConvexPolygon::create(std::vector<Vec2>{{0, 0}, {2, 0}, {0, 1}}).value();
    const auto flipped = build_world_shape(Collider{.shape = triangle}, scale_at(1, -1));
    ASSERT_TRUE(flipped.has_value());
    EXPECT_EQ(points_of(*flipped), (std::vector<Vec2>{{0, -1}, {2, 0}, {0, 0}}));
    EXPECT_GT(signed_area(*flipped), 0.0f);
}

TEST(WorldShape, CapsulesKeepTheirSegmentOrCollapseToACircle) {
    const auto capsule = build_world_shape(Collider{.shape = Capsule{1, 0.5f}}, scale_at(1, 2, 0, 3));
    ASSERT_TRUE(capsule.has_value());
    // The segment's ends (0, -1) and (0, 1) are stretched to ± 2 and moved up by 3. The radius
    // takes the larger scale, 0.5 * 2 = 1, and the bounds add it on every side.
    EXPECT_EQ(points_of(*capsule), (std::vector<Vec2>{{0, 1}, {0, 5}}));
    EXPECT_EQ(capsule->radius, 1.0f);
    EXPECT_EQ(capsule->bounds, (ShapeBounds{-1, 0, 1, 6}));

    // With a half height of 0 both ends are the same point, so one point is kept and the second
    // slot stays zero.
    const auto disc = build_world_shape(Collider{.shape = Capsule{0, 1}}, GlobalTransform2d{});
    ASSERT_TRUE(disc.has_value());
    EXPECT_EQ(disc->count, 1);
    EXPECT_EQ(disc->points[1], Vec2{});
}

TEST(WorldShape, DegenerateOrNonFiniteResultsAreRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        Collider collider;
        GlobalTransform2d transform;
    };
    // The first two colliders are valid in themselves, and only the transform takes away their
    // area or radius. The others bring in a value that is not finite through the translation, the
    // offset or the shape.
    const Case cases[] = {
        {"a rectangle squashed flat", {.shape = Rect{{1, 1}}}, scale_at(0, 1)},
        {"a circle scaled to nothing", {.shape = Circle{1}}, scale_at(0, 0)},
        {"a NaN translation", {.shape = Circle{1}}, scale_at(1, 1, nan, 0)},
        {"a NaN offset", {.shape = Rect{{1, 1}}, .offset = {0, nan}}, GlobalTransform2d{}},
        {"an infinite radius", {.shape = Circle{std::numeric_limits<float>::infinity()}}, GlobalTransform2d{}},
    };
    for (const Case& c : cases) EXPECT_FALSE(build_world_shape(c.collider, c.transform).has_value()) << c.name;
}

// An unturned collider is placed without the sine and cosine series, taking cos 0 as 1 and
// sin ±0 as ±0: the bits the series give there.
TEST(WorldShape, TheSeriesGiveTheUnturnedColliderItsExactCosineAndSine) {
    // Bits are compared because == takes -0 and +0 for equal, and the sign of the zero is part of
    // what must match.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(quillon::math::cos(0.0f)), std::bit_cast<std::uint32_t>(1.0f));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(quillon::math::cos(-0.0f)), std::bit_cast<std::uint32_t>(1.0f));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(quillon::math::sin(0.0f)), std::bit_cast<std::uint32_t>(0.0f));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(quillon::math::sin(-0.0f)), std::bit_cast<std::uint32_t>(-0.0f));
}

// The narrowphase reads the normals measured here: each polygon edge's outward unit
// normal, a capsule's segment normal and direction, nothing for a circle.
TEST(WorldShape, StoresTheUnitNormalsOfItsEdges) {
    struct Case {
        const char* name;
        Collider collider;
        GlobalTransform2d transform;
        std::vector<Vec2> normals;
        // A bit mask with one low bit set for each normal the shape stores.
        std::uint16_t axes;
    };
    const float s = 0.70710677f;
    // Normal i belongs to the edge from point i to point i + 1 and is (dy, -dx) scaled to length
    // 1, so the rectangle's bottom edge gives (0, -1). The mirrored triangle is stored reversed,
    // as (0,2), (-2,0), (0,0), and its normals follow that order. The capsule's normal is its
    // direction (0, 1) turned left, (-1, 0).
    const std::vector<Case> cases = {
        {"a rectangle", {.shape = Rect{{1, 2}}}, scale_at(1, 1, 5, 5), {{0, -1}, {1, 0}, {0, 1}, {-1, 0}}, 0b1111},
        {"a square turned an eighth",
         {.shape = Rect{{1, 1}}, .rotation = 0.78539816f},
         GlobalTransform2d{},
         {{s, -s}, {s, s}, {-s, s}, {-s, -s}},
         0b1111},
        {"a mirrored triangle",
         {.shape = ConvexPolygon::create(std::vector<Vec2>{{0, 0}, {2, 0}, {0, 2}}).value()},
         scale_at(-1, 1),
         {{-s, s}, {0, -1}, {1, 0}},
         0b111},
        {"a capsule: normal, then direction", {.shape = Capsule{1, 0.5f}}, scale_at(2, 2), {{-1, 0}, {0, 1}}, 0b11},
        {"a circle", {.shape = Circle{1}}, GlobalTransform2d{}, {}, 0},
    };
    for (const Case& c : cases) {
        const auto shape = build_world_shape(c.collider, c.transform);
        ASSERT_TRUE(shape.has_value()) << c.name;
        EXPECT_EQ(shape->axes, c.axes) << c.name;
        for (std::size_t i = 0; i < c.normals.size(); ++i) {
            EXPECT_NEAR(shape->normals[i].x, c.normals[i].x, 1e-6f) << c.name << " normal " << i;
            EXPECT_NEAR(shape->normals[i].y, c.normals[i].y, 1e-6f) << c.name << " normal " << i;
        }
        for (std::size_t i = c.normals.size(); i < MAX_SHAPE_POINTS; ++i) EXPECT_EQ(shape->normals[i], Vec2{});
        // A moved copy keeps them; each axis' extent is the shape's own projection on it.
        const WorldShape moved = translate_shape(*shape, 3, 4);
        EXPECT_EQ(moved.normals, shape->normals) << c.name;
        // No tolerance here: a stored extent has to equal a fresh projection of the shape's
        // points, also after a move. `project` gets only the points, so a capsule's extent does
        // not include its radius.
        for (std::size_t i = 0; i < c.normals.size(); ++i) {
            EXPECT_EQ(shape->extents[i], project(shape->used(), shape->normals[i])) << c.name << " axis " << i;
            EXPECT_EQ(moved.extents[i], project(moved.used(), moved.normals[i])) << c.name << " axis " << i;
        }
    }
    // The rectangle from (4, 3) to (6, 7): along −y from −7 to −3, along +x from 4 to 6.
    const WorldShape rectangle = build_world_shape(cases[0].collider, cases[0].transform).value();
    EXPECT_EQ(rectangle.extents[0], (Extent{-7, -3}));
    EXPECT_EQ(rectangle.extents[1], (Extent{4, 6}));
    // Along +x only the 3 of the move counts, taking 4 to 6 on to 7 to 9.
    EXPECT_EQ(translate_shape(rectangle, 3, 4).extents[1], (Extent{7, 9}));
}

// Every field of two shapes, bit for bit (a NaN equals itself, -0 differs from +0).
bool same_bits(const WorldShape& a, const WorldShape& b) {
    const auto same = [](float x, float y) {
        return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y);
    };
    bool equal = a.count == b.count && a.axes == b.axes && same(a.radius, b.radius) &&
                 same(a.bounds.min_x, b.bounds.min_x) && same(a.bounds.min_y, b.bounds.min_y) &&
                 same(a.bounds.max_x, b.bounds.max_x) && same(a.bounds.max_y, b.bounds.max_y);
    // Runs over all slots, not just those in use, so a stray value behind the count makes two
    // shapes differ.
    for (std::size_t i = 0; i < MAX_SHAPE_POINTS; ++i) {
        equal = equal && same(a.points[i].x, b.points[i].x) && same(a.points[i].y, b.points[i].y) &&
                same(a.normals[i].x, b.normals[i].x) && same(a.normals[i].y, b.normals[i].y) &&
                same(a.extents[i].min, b.extents[i].min) && same(a.extents[i].max, b.extents[i].max);
    }
    return equal;
}

// A rectangle is built four corners at a time; a polygon of the same four corners takes
// the loops over its count. The two must agree to the bit, refusals included, under
// turns, mirrors, shears, scales down to nothing, coordinates that overflow and NaN.
TEST(WorldShape, ARectangleIsThePolygonOfItsCornersToTheBit) {
    // A fixed start makes the sequence the same on every run, so a case number in a failure
    // message can be reproduced.
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    const auto next = [&state] {
        state = state * 6364136223846793005u + 1442695040888963407u;
        // The shift leaves the top 24 bits, which a float holds exactly. Dividing by 2^24 is exact
        // too, so the result never rounds up to 1.
        return static_cast<float>(state >> 40) / static_cast<float>(1u << 24);  // [0, 1)
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Scales and translations of every size, signed zeros, and values that overflow.
    const float scales[] = {1, -1, 0.5f, -3, 0, -0.0f, 1e-20f, 2e19f, 1e30f, inf, nan};
    const float offsets[] = {0, -0.0f, 0.25f, -1e5f, 3e38f, -3e38f, nan};
    int built = 0;
    int refused = 0;
    for (int i = 0; i < 4000; ++i) {
        // From -7 to 7, a little more than a full turn each way.
        const float angle = (next() - 0.5f) * 14.0f;
        const float c = quillon::math::cos(angle);
        const float s = quillon::math::sin(angle);
        // Mostly plain rotations and scales; one in four picks its numbers from the tables.
        const bool odd = i % 4 == 3;
        // i / 4 grows by one from each odd case to the next. The tables have 11 and 7 entries,
        // which share no factor, so the 1000 odd cases go through every pairing of scale and
        // translation.
        const float sx = odd ? scales[i / 4 % std::size(scales)] : 0.1f + next() * 4.0f;
        // About one case in five gets the opposite sign and so a mirroring transform; in the rest
        // y is scaled by 0.5 to 1.5 times as much as x.
        const float sy = next() < 0.2f ? -sx : sx * (0.5f + next());
        const float shear = next() < 0.3f ? next() - 0.5f : 0.0f;
        const float tx = odd ? offsets[i / 4 % std::size(offsets)] : (next() - 0.5f) * 2e4f;
        const float ty = (next() - 0.5f) * 200.0f;
        const GlobalTransform2d transform{c * sx, s * sx, -s * sy + shear, c * sy, tx, ty};
        // The added 0.001 keeps the half sizes above zero, so that the corners still form a
        // polygon when the random part is 0.
        const float hx = 0.001f + next() * 40.0f;
        const float hy = i % 7 == 0 ? hx : 0.001f + next() * 40.0f;
        // Half the cases have no rotation of their own, so both ways of placing a collider are
        // covered, with the sine and cosine series and without.
        const Collider rect{.shape = Rect{{hx, hy}},
                            .offset = {next() < 0.5f ? 0.0f : next() - 0.5f, 0.0f},
                            .rotation = next() < 0.5f ? 0.0f : next() * 3.0f};
        const auto corners =
            ConvexPolygon::create(std::vector<Vec2>{{-hx, -hy}, {hx, -hy}, {hx, hy}, {-hx, hy}}).value();
        // Confirms that the polygon keeps the rectangle's corners in the same order from the same
        // start. Otherwise the comparison slot by slot below would fail for equal shapes.
        ASSERT_EQ(points_of(build_world_shape(Collider{.shape = corners}, GlobalTransform2d{}).value()),
                  (std::vector<Vec2>{{-hx, -hy}, {hx, -hy}, {hx, hy}, {-hx, hy}}));
        // A copy that differs in the shape alone, so offset and rotation are the same on both
        // sides.
        Collider polygon = rect;
        polygon.shape = corners;
        const auto from_rect = build_world_shape(rect, transform);
        const auto from_polygon = build_world_shape(polygon, transform);
        ASSERT_EQ(from_rect.has_value(), from_polygon.has_value()) << "case " << i;
        // Both builds are known to agree by now, so one check covers the two; a refused pair has
        // no shapes to compare.
        if (!from_rect) {
            ++refused;
            continue;
        }
        ++built;
        EXPECT_TRUE(same_bits(*from_rect, *from_polygon)) << "case " << i;
    }
    // Both outcomes are exercised.
    EXPECT_GT(built, 3000);
    // 3000 of the 4000 cases are plain ones, so passing the limit for built shapes takes some from
    // the tables too.
    EXPECT_GT(refused, 100);
}

TEST(WorldShape, TranslateMovesPointsAndBoundsOnly) {
    const WorldShape shape = build_world_shape(Collider{.shape = Capsule{1, 0.5f}}, GlobalTransform2d{}).value();
    const WorldShape moved = translate_shape(shape, 2, -1);
    EXPECT_EQ(points_of(moved), (std::vector<Vec2>{{2, -2}, {2, 0}}));
    // The capsule's ends (0, ±1) move to (2, -2) and (2, 0), and the radius of 0.5 widens the
    // bounds around them. The extents along the normals move as well, as checked further up.
    EXPECT_EQ(moved.bounds, (ShapeBounds{1.5f, -2.5f, 2.5f, 0.5f}));
    EXPECT_EQ(moved.radius, shape.radius);
    EXPECT_EQ(moved.count, shape.count);
}

}  // namespace
