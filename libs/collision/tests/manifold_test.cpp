// Contact manifolds: clipped face pairs, single points, both argument orders, and the
// building blocks.
#include "quillon_collision/manifold.hpp"

#include "placed_shapes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace quillon_collision::manifold;
using quillon_collision::Collider;
using quillon_collision::shape::build_world_shape;
using quillon_collision::shape::Capsule;
using quillon_collision::shape::Circle;
using quillon_collision::shape::ColliderShape;
using quillon_collision::shape::ConvexPolygon;
using quillon_collision::shape::Rect;
using quillon_collision::test::at;
using quillon_core::transform::GlobalTransform2d;

// The box from (x0, y0) to (x1, y1).
WorldShape box(float x0, float y0, float x1, float y1) {
    return at(ConvexPolygon::create(std::vector<Vec2>{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}).value(), 0, 0);
}

WorldShape polygon(std::vector<Vec2> points) { return at(ConvexPolygon::create(points).value(), 0, 0); }

// `shape` at (x, y), its local axes turned so that local y runs along (−sin, cos).
WorldShape turned(const ColliderShape& shape, float x, float y, float cos, float sin) {
    return build_world_shape(Collider{.shape = shape}, GlobalTransform2d{cos, sin, -sin, cos, x, y}).value();
}

// A capsule lying along x (turned a quarter, exactly).
WorldShape lying(const ColliderShape& shape, float x, float y) { return turned(shape, x, y, 0, 1); }

TEST(ContactManifold, PointsNormalAndDepthForEachPairOfKinds) {
    struct Case {
        std::string name;
        WorldShape a;
        WorldShape b;
        Vec2 normal;
        float depth;
        std::vector<Vec2> points;
        std::vector<float> depths;  // of each point
    };
    const std::vector<Case> cases = {
        {"circles: halfway between the surfaces",
         at(Circle{1}, 0, 0),
         at(Circle{1}, 1.5f, 0),
         {1, 0},
         0.5f,
         {{0.75f, 0}},
         {0.5f}},
        {"a unit box sunk into a wide box's top",
         box(-2, -1, 3, 1),
         box(0, 0.9f, 1, 1.9f),
         {0, 1},
         0.1f,
         {{0, 0.9f}, {1, 0.9f}},
         {0.1f, 0.1f}},
        {"the same, swapped: the unit box's face is the reference",
         box(0, 0.9f, 1, 1.9f),
         box(-2, -1, 3, 1),
         {0, -1},
         0.1f,
         {{1, 1}, {0, 1}},
         {0.1f, 0.1f}},
        {"aligned boxes of one size: the incident face's ends",
         box(0, 0, 2, 2),
         box(0, 1.5f, 2, 3.5f),
         {0, 1},
         0.5f,
         {{0, 1.5f}, {2, 1.5f}},
         {0.5f, 0.5f}},
        {"a corner sunk into a face keeps one clipped point",
         box(-4, -1, 4, 0),
         polygon({{0, -0.25f}, {2, 1.75f}, {-2, 1.75f}}),
         {0, 1},
         0.25f,
         {{0, -0.25f}},
         {0.25f}},
        {"a tilted face: each point as deep as it lies below the reference face",
         box(-4, -1, 4, 0),
         polygon({{0, -0.1f}, {2, -0.02f}, {2, 1}, {0, 1}}),
         {0, 1},
         0.1f,
         {{0, -0.1f}, {2, -0.02f}},
         {0.1f, 0.02f}},
        {"a capsule standing on a box: one point between the surfaces",
         box(-2, -1, 2, 1),
         at(Capsule{1, 0.5f}, 1.5f, 2.4f),
         {0, 1},
         0.1f,
         {{1.5f, 0.95f}},
         {0.1f}},
        {"a capsule lying on a box: two points, under the ends of its segment",
         box(-2, -1, 2, 1),
         lying(Capsule{1, 0.25f}, 0, 1.2f),
         {0, 1},
         0.05f,
         {{-1, 0.95f}, {1, 0.95f}},
         {0.05f, 0.05f}},
        {"a capsule lying over a box's corner: its segment clipped at the corner",
         box(-2, -1, 2, 1),
         lying(Capsule{1, 0.25f}, 2, 1.2f),
         {0, 1},
         0.05f,
         {{1, 0.95f}, {2, 0.95f}},
         {0.05f, 0.05f}},
        {"a box lying on a capsule: the capsule's side is the reference",
         lying(Capsule{2, 0.25f}, 0, 0),
         box(-1, 0.2f, 1, 1.2f),
         {0, 1},
         0.05f,
         {{-1, 0.2f}, {1, 0.2f}},
         {0.05f, 0.05f}},
        {"a capsule lying against a box's side: two points",
         box(-2, -1, 2, 1),
         at(Capsule{0.5f, 0.25f}, 2.2f, 0),
         {1, 0},
         0.05f,
         {{1.95f, 0.5f}, {1.95f, -0.5f}},
         {0.05f, 0.05f}},
        {"a capsule tilted on a box: one point, under its lower end",
         box(-2, -1, 2, 1),
         turned(Capsule{1, 0.25f}, 0, 1.8f, 0.6f, 0.8f),
         {0, 1},
         0.05f,
         {{0.8f, 0.975f}},
         {0.05f}},
        {"a steep capsule's end just past a box's corner: one point at their distance, not one clipped on "
         "the face",
         box(-2, -1, 2, 1),
         turned(Capsule{1, 0.25f}, 1.83435182f, 2.18480775f, 0.98480775f, 0.17364818f),
         {0.039968038f, 0.99920096f},
         0.049840064f,
         {{1.999004f, 0.97509988f}},
         {0.049840064f}},
        {"a capsule's end on a box's corner: one point on the line between them",
         box(-2, -1, 2, 1),
         lying(Capsule{1, 0.25f}, 3.1f, 1.1f),
         {0.70710677f, 0.70710677f},
         0.10857864f,
         {{1.9616116f, 0.9616116f}},
         {0.10857864f}},
        {"a circle against a capsule's side",
         at(Capsule{1, 0.5f}, 0, 0),
         at(Circle{0.5f}, 0.8f, 0),
         {1, 0},
         0.2f,
         {{0.4f, 0}},
         {0.2f}},
        {"parallel capsules: two points, the overlap of their segments",
         at(Capsule{1, 0.25f}, 0, 0),
         at(Capsule{1, 0.25f}, 0.4f, 0.5f),
         {1, 0},
         0.1f,
         {{0.15f, 1}, {0.15f, -0.5f}},
         {0.1f, 0.1f}},
        {"lying capsules on each other",
         lying(Capsule{1, 0.25f}, 0, 0),
         lying(Capsule{1, 0.25f}, 0.5f, 0.45f),
         {0, 1},
         0.05f,
         {{-0.5f, 0.2f}, {1, 0.2f}},
         {0.05f, 0.05f}},
        {"crossed capsules: one point",
         lying(Capsule{1, 0.25f}, 0, 0),
         at(Capsule{1, 0.25f}, 0.5f, 1.4f),
         {0, 1},
         0.1f,
         {{0.5f, 0.2f}},
         {0.1f}},
        {"a circle resting on a long ground: the point under its centre",
         box(-21, -1, 21, 0),
         at(Circle{0.4f}, 0.3f, 0.35f),
         {0, 1},
         0.05f,
         {{0.3f, -0.025f}},
         {0.05f}},
        {"a circle on a box corner",
         box(-1, -1, 1, 1),
         at(Circle{1}, 1.5f, 1.5f),
         {0.70710677f, 0.70710677f},
         0.29289323f,
         {{0.8964466f, 0.8964466f}},
         {0.29289323f}},
    };
    for (const Case& c : cases) {
        const auto m = contact_manifold(c.a, c.b);
        ASSERT_TRUE(m.has_value()) << c.name;
        EXPECT_NEAR(m->normal.x, c.normal.x, 1e-6f) << c.name;
        EXPECT_NEAR(m->normal.y, c.normal.y, 1e-6f) << c.name;
        EXPECT_NEAR(m->depth, c.depth, 1e-6f) << c.name;
        ASSERT_EQ(m->count, c.points.size()) << c.name;
        for (std::size_t i = 0; i < c.points.size(); ++i) {
            EXPECT_NEAR(m->points[i].x, c.points[i].x, 1e-6f) << c.name << " point " << i;
            EXPECT_NEAR(m->points[i].y, c.points[i].y, 1e-6f) << c.name << " point " << i;
            EXPECT_NEAR(m->point_depths[i], c.depths[i], 1e-6f) << c.name << " point " << i;
        }
        if (m->count == 1) {
            EXPECT_EQ(m->points[1], Vec2{}) << c.name;
            EXPECT_EQ(m->point_depths[1], 0.0f) << c.name;
        } else {
            EXPECT_NE(m->features[0], m->features[1]) << c.name;
        }
        // Swapped: the same depth along the reversed normal.
        const auto swapped = contact_manifold(c.b, c.a);
        ASSERT_TRUE(swapped.has_value()) << c.name;
        EXPECT_NEAR(swapped->normal.x, -c.normal.x, 1e-6f) << c.name << " (swapped)";
        EXPECT_NEAR(swapped->normal.y, -c.normal.y, 1e-6f) << c.name << " (swapped)";
        EXPECT_NEAR(swapped->depth, c.depth, 1e-6f) << c.name << " (swapped)";
    }
}

TEST(ContactManifold, ShapesThatOnlyTouchOrAreApartHaveNone) {
    EXPECT_FALSE(contact_manifold(at(Circle{1}, 0, 0), at(Circle{1}, 2, 0)).has_value());
    EXPECT_FALSE(contact_manifold(box(0, 0, 1, 1), box(1, 0, 2, 1)).has_value());
    EXPECT_FALSE(contact_manifold(box(0, 0, 1, 1), at(Circle{0.5f}, 3, 3)).has_value());
}

TEST(ContactManifold, SwappingTheShapesReversesTheNormal) {
    const WorldShape a = at(Rect{{1, 0.5f}}, 0, 0);
    const WorldShape b = at(Circle{0.5f}, 0.3f, 0.8f);
    const auto forward = contact_manifold(a, b);
    const auto backward = contact_manifold(b, a);
    ASSERT_TRUE(forward && backward);
    EXPECT_EQ(backward->normal, (Vec2{-forward->normal.x, -forward->normal.y}));
    EXPECT_EQ(backward->depth, forward->depth);
}

// Within a margin, shapes that touch or lie apart get a manifold too, their gap as a
// negative depth; overlapping shapes get what `contact_manifold` gives, and also keep the
// points that lie within the margin above the reference face: a face that rounding tilts
// a hair rests on both ends, not on the one below.
TEST(ContactManifold, WithinAMarginShapesApartGetTheirGap) {
    const WorldShape floor = box(0, 0, 4, 1);
    struct Case {
        std::string name;
        WorldShape other;
        float margin;
        std::optional<float> depth;
        std::vector<float> point_depths;
    };
    const std::vector<Case> cases = {
        {"touching", box(1, 1, 2, 2), 0.01f, 0.0f, {0, 0}},
        {"a small gap", box(1, 1.004f, 2, 2.004f), 0.01f, -0.004f, {-0.004f, -0.004f}},
        {"a gap wider than the margin", box(1, 1.011f, 2, 2.011f), 0.01f, std::nullopt, {}},
        {"a circle just above", at(Circle{0.5f}, 2, 1.505f), 0.01f, -0.005f, {-0.005f}},
        {"overlapping", box(1, 0.9f, 2, 1.9f), 0.01f, 0.1f, {0.1f, 0.1f}},
        {"overlapping by a hair, one corner a hair above the face",
         polygon({{1, 0.9999f}, {2, 1.0001f}, {2, 2}, {1, 2}}),
         0.01f,
         0.0001f,
         {0.0001f, -0.0001f}},
        {"a corner far above the face", polygon({{1, 0.9999f}, {2, 1.1f}, {2, 2}, {1, 2}}), 0.01f, 0.0001f, {0.0001f}},
        {"touching without a margin", box(1, 1, 2, 2), 0.0f, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        const auto m = contact_manifold_within(floor, c.other, c.margin);
        ASSERT_EQ(m.has_value(), c.depth.has_value()) << c.name;
        if (!m) continue;
        EXPECT_NEAR(m->depth, *c.depth, 1e-6f) << c.name;
        EXPECT_NEAR(m->normal.y, 1.0f, 1e-6f) << c.name;
        ASSERT_EQ(m->count, c.point_depths.size()) << c.name;
        for (std::size_t i = 0; i < m->count; ++i) EXPECT_NEAR(m->point_depths[i], c.point_depths[i], 1e-6f) << c.name;
        // Without a margin, only the points below the face.
        if (*c.depth > 0.0f) {
            const ContactManifold overlap = *contact_manifold(floor, c.other);
            EXPECT_EQ(overlap.count, std::ranges::count_if(c.point_depths, [](float d) { return d >= 0; })) << c.name;
            EXPECT_EQ(overlap.points[0], m->points[0]) << c.name;
        }
    }
}

// A point keeps its feature id whichever face is the reference: the same end of the same
// two edges, whether an incident corner or a clip at a reference corner places it.
TEST(ContactManifold, FeatureIdsNameTheTouchingEdgesAndTheEndOfTheirContact) {
    const WorldShape wide = box(-2, -1, 3, 1);
    const WorldShape unit = box(0, 0.9f, 1, 1.9f);
    const auto wide_first = contact_manifold(wide, unit);  // the wide top face is the reference
    const auto unit_first = contact_manifold(unit, wide);  // the unit bottom face is the reference
    ASSERT_TRUE(wide_first && unit_first);
    ASSERT_EQ(wide_first->count, 2);
    ASSERT_EQ(unit_first->count, 2);
    // Edge 2 (the top) of the wide box against edge 0 (the bottom) of the unit box; the
    // point at x = 0 lies at the far end of the wide box's top edge, which runs to −x.
    EXPECT_EQ(wide_first->features[0], clipped_feature(2, 0, true));
    EXPECT_EQ(wide_first->features[1], clipped_feature(2, 0, false));
    // Swapped, the points come in the other order: (1, 1), then (0, 1).
    EXPECT_EQ(unit_first->features[1], swapped_feature(wide_first->features[0]));
    EXPECT_EQ(unit_first->features[0], swapped_feature(wide_first->features[1]));
    EXPECT_EQ(swapped_feature(swapped_feature(wide_first->features[0])), wide_first->features[0]);

    // Seen from the other side: normal negated, features swapped, points and depths kept.
    const ContactManifold back = reversed(*wide_first);
    EXPECT_EQ(back.normal, (Vec2{-wide_first->normal.x, -wide_first->normal.y}));
    EXPECT_EQ(back.points, wide_first->points);
    EXPECT_EQ(back.point_depths, wide_first->point_depths);
    EXPECT_EQ(back.features[0], swapped_feature(wide_first->features[0]));

    // The same for lying capsules, whose segments are edges there and back: from the lower
    // one, the upper one's bottom (its edge 1) clipped to the lower one's top (its edge 0).
    const WorldShape lower = lying(Capsule{1, 0.25f}, 0, 0);
    const WorldShape upper = lying(Capsule{1, 0.25f}, 0.5f, 0.45f);
    const auto up = contact_manifold(lower, upper);
    const auto down = contact_manifold(upper, lower);
    ASSERT_TRUE(up && down);
    ASSERT_EQ(up->count, 2);
    ASSERT_EQ(down->count, 2);
    EXPECT_EQ(up->features[0], clipped_feature(0, 1, true));
    EXPECT_EQ(up->features[1], clipped_feature(0, 1, false));
    // From the upper one the points come at x = 1, then x = −0.5.
    EXPECT_EQ(down->features[1], swapped_feature(up->features[0]));
    EXPECT_EQ(down->features[0], swapped_feature(up->features[1]));

    // Single points have no features of their own.
    const auto round = contact_manifold(wide, at(Circle{0.5f}, 0, 1.4f));
    ASSERT_TRUE(round.has_value());
    EXPECT_EQ(round->features[0], SINGLE_POINT_FEATURE);
    EXPECT_EQ(reversed(*round).features[0], SINGLE_POINT_FEATURE);
}

// Two points of a manifold never share a feature id. A needle's long edge is the incident
// edge, nearly perpendicular to the reference face and across the line of its first corner;
// rounding put its first point behind that line, and naming each end by the corner that
// clipped it gave both points the same end.
TEST(ContactManifold, TwoPointsNeverShareAFeatureId) {
    struct Case {
        std::string name;
        WorldShape a;
        WorldShape b;
        float margin;
    };
    const std::vector<Case> cases = {
        {"an incident edge nearly perpendicular to the reference face",
         polygon({{-2.73157096f, -3.08844972f}, {0.566013336f, -0.824396133f}, {0, 0}, {-3.2975843f, -2.26405358f}}),
         polygon(
             {{-0.000626822992f, 0.000912965334f}, {-0.0604840815f, 0.0880948007f}, {-0.0604840852f, 0.0880948007f}}),
         0.2f},
        {"a box on a box", box(-2, -1, 3, 1), box(0, 0.9f, 1, 1.9f), 0},
        {"lying capsules on each other", lying(Capsule{1, 0.25f}, 0, 0), lying(Capsule{1, 0.25f}, 0.5f, 0.45f), 0},
    };
    for (const Case& c : cases) {
        for (const bool swap : {false, true}) {
            const auto m = contact_manifold_within(swap ? c.b : c.a, swap ? c.a : c.b, c.margin);
            ASSERT_TRUE(m.has_value()) << c.name;
            ASSERT_EQ(m->count, 2) << c.name;
            EXPECT_NE(m->features[0], m->features[1]) << c.name << (swap ? " (swapped)" : "");
        }
    }
}

TEST(ManifoldBlocks, BestEdgeEdgeNormalAndClipping) {
    const std::vector<Vec2> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_EQ(best_edge(square, {0, -1}), 0u);
    EXPECT_EQ(best_edge(square, {1, 0.1f}), 1u);
    EXPECT_EQ(best_edge(square, {-1, 1}), 2u) << "a tie keeps the first edge";
    EXPECT_EQ(best_edge({}, {1, 0}), 0u);
    EXPECT_EQ(edge_normal(square, 3), (Vec2{-1, 0}));
    const std::vector<Vec2> repeated{{2, 2}, {2, 2}, {3, 2}};
    EXPECT_EQ(edge_normal(repeated, 0), (Vec2{1, 0})) << "a zero-length edge";

    Segment both_behind{{0, 0}, {1, 0}};
    EXPECT_FALSE(clip_segment(both_behind, {2, 0}, {1, 0}));
    Segment first_behind{{0, 0}, {4, 0}};
    EXPECT_TRUE(clip_segment(first_behind, {1, 5}, {1, 0}));
    EXPECT_EQ(first_behind, (Segment{{1, 0}, {4, 0}}));
    Segment second_behind{{0, 0}, {4, 2}};
    EXPECT_TRUE(clip_segment(second_behind, {2, 0}, {-1, 0}));
    EXPECT_EQ(second_behind, (Segment{{0, 0}, {2, 1}}));
    Segment untouched{{0, 0}, {4, 2}};
    EXPECT_TRUE(clip_segment(untouched, {-1, 0}, {1, 0}));
    EXPECT_EQ(untouched, (Segment{{0, 0}, {4, 2}}));
}

TEST(ManifoldBlocks, SupportSegmentAndPointAtTangent) {
    const std::vector<Vec2> square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_EQ(support_segment(square, {0, 1}), (Segment{{1, 1}, {0, 1}}));
    EXPECT_EQ(support_segment(square, {1, 1}), (Segment{{1, 1}, {1, 1}})) << "one support point";
    // Within 0.0001 of the top counts as support.
    const std::vector<Vec2> tilted{{0, 0}, {1, 0.99995f}, {0, 1}};
    EXPECT_EQ(support_segment(tilted, {0, 1}), (Segment{{1, 0.99995f}, {0, 1}}));
    // Two points at the same tangent coordinate: the later wins.
    const std::vector<Vec2> stacked{{0, 1}, {0, 1}};
    EXPECT_EQ(support_segment(stacked, {0, 1}).first, (Vec2{0, 1}));

    EXPECT_EQ(point_at_tangent({{0, 0}, {4, 0}}, {1, 0}, 1), (Vec2{1, 0}));
    EXPECT_EQ(point_at_tangent({{0, 0}, {4, 0}}, {1, 0}, 9), (Vec2{4, 0})) << "clamped";
    EXPECT_EQ(point_at_tangent({{0, 0}, {0, 4}}, {1, 0}, 3), (Vec2{0, 2})) << "perpendicular: the midpoint";
}

}  // namespace
