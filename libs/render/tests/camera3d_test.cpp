/*
 * Checks the 3D camera matrices, the box transform and the box-against-planes test with values
 * worked out by hand. A small builder supplies a valid camera, so a case states just the part it
 * changes. The matrices are indexed as sixteen floats, column by column, and points are projected
 * by hand with the same layout. Depth has to run from 0 at the near plane to 1 at the far plane.
 */
#include "quillon_render/camera3d.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace quillon_render::mesh3d {
namespace {

std::string message_of(const quillon::Expected<Mat4, RenderError>& result) {
    return result ? std::string("ok") : result.error().to_string();
}

// By default the eye looks down the negative z axis from z 5, so a point on the axis lies 5 - z in
// front of it.
Camera3d camera(Projection projection, Vec3 eye = {0, 0, 5}, Vec3 target = {0, 0, 0}, Vec3 up = {0, 1, 0}) {
    return {projection, eye, target, up};
}

TEST(Camera3dTest, ChecksTheProjectionBeforeTheViewInOrder) {
    constexpr float PI = 3.1415927f;
    // The largest float below PI has to pass while PI itself fails, so the angle limit is
    // exclusive.
    const float below_pi = std::nextafter(PI, 0.0f);
    struct Case {
        Camera3d camera;
        std::uint32_t height;
        std::string_view expected;
    };
    // Rows with two faults fix the order of the checks: a zero height, and likewise a bad angle,
    // wins over an eye that equals its target. Near 0 is refused for a perspective but accepted
    // for an orthographic camera, which may also run from 10 to -10.
    const Case cases[] = {
        {camera(Perspective{1.0f, 0.1f, 10.0f}, {0, 0, 0}, {0, 0, 0}), 0, "invalid 3d viewport"},
        {camera(Perspective{PI, 0.1f, 10.0f}), 100, "invalid 3d perspective camera"},
        {camera(Perspective{below_pi, 0.1f, 10.0f}), 100, "ok"},
        {camera(Perspective{1.0f, 0.0f, 10.0f}), 100, "invalid 3d perspective camera"},
        {camera(Perspective{1.0f, 1.0f, 1.0f}), 100, "invalid 3d perspective camera"},
        {camera(Perspective{0.0f, 0.1f, 10.0f}), 100, "invalid 3d perspective camera"},
        {camera(Orthographic{1.0f, 0.0f, 10.0f}), 100, "ok"},
        {camera(Orthographic{1.0f, 10.0f, -10.0f}), 100, "ok"},
        {camera(Orthographic{1.0f, 2.0f, 2.0f}), 100, "invalid 3d orthographic camera"},
        {camera(Orthographic{0.0f, 0.1f, 10.0f}), 100, "invalid 3d orthographic camera"},
        {camera(Perspective{PI, 0.1f, 10.0f}, {0, 0, 0}, {0, 0, 0}), 100, "invalid 3d perspective camera"},
        {camera(Perspective{}, {0, 0, 0}, {0, 0, 0}), 100, "invalid 3d camera"},
        {camera(Perspective{}, {0, 0, NAN}), 100, "invalid 3d camera"},
        {camera(Perspective{}, {0, 0, 5}, {0, 0, 0}, {0, 0, 0}), 100, "invalid 3d camera up vector"},
        {camera(Perspective{}, {0, 0, 5}, {0, 0, 0}, {0, 0, 3}), 100, "3d camera up parallel to view"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(message_of(camera3d_view_projection(c.camera, 100, c.height)), c.expected) << c.expected;
    }
}

TEST(Camera3dTest, TheViewOfACameraOnTheZAxisIsATranslation) {
    const Mat4 view = camera3d_view(camera(Perspective{})).value();
    // Elements 12 to 14 hold the translation; an eye at z 5 puts the world origin at z -5 in view
    // space.
    const Mat4 expected{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -5, 1};
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(view[i], expected[i]) << i;
}

TEST(Camera3dTest, ThePerspectiveMapsNearAndFarOntoDepthZeroAndOne) {
    const Mat4 m =
        camera3d_view_projection(camera(Perspective{std::numbers::pi_v<float> / 2, 1.0f, 10.0f}), 200, 100).value();
    const auto project = [&m](Vec3 p) {
        std::array<float, 4> clip{};
        // Column c starts at index 4 * c, and the point's w is taken as 1, so m[12 + r] is added
        // unscaled.
        for (int r = 0; r < 4; ++r) clip[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
        return clip;
    };
    const auto near = project({0, 0, 4});  // 1 unit in front of the eye at z 5
    const auto far = project({0, 0, -5});  // 10 units in front
    EXPECT_NEAR(near[2] / near[3], 0.0f, 1e-6f);
    EXPECT_NEAR(far[2] / far[3], 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(near[3], 1.0f);        // clip w is the distance in front of the eye
    const auto edge = project({2, 1, 4});  // aspect 2, 90 degrees: x 2 and y 1 at distance 1 are the edges
    EXPECT_NEAR(edge[0] / edge[3], 1.0f, 1e-6f);
    EXPECT_NEAR(edge[1] / edge[3], 1.0f, 1e-6f);
}

TEST(Camera3dTest, TransformedBoxesEncloseTheRotatedBox) {
    const float c = std::cos(std::numbers::pi_v<float> / 4);
    const float s = std::sin(std::numbers::pi_v<float> / 4);
    // Turns by 45 degrees about z, then shifts by 3 along x. The corner (1, -1) lands at x = 3 + c
    // + s, about 4.414, so the shift is subtracted before comparing with the square root of 2.
    const Mat4 rotate_z{c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1};
    const Aabb box = transform_aabb({{-1, -1, -1}, {1, 1, 1}}, rotate_z);
    EXPECT_NEAR(box.max[0] - 3.0f, std::sqrt(2.0f), 1e-6f);
    EXPECT_NEAR(box.min[0] - 3.0f, -std::sqrt(2.0f), 1e-6f);
    EXPECT_NEAR(box.max[1], std::sqrt(2.0f), 1e-6f);
    EXPECT_FLOAT_EQ(box.max[2], 1.0f);
}

TEST(Camera3dTest, BoxesPassPlanesTheyStraddleOrTouch) {
    // The slab 0 <= x <= 1 and four planes that accept everything.
    const std::array<Plane, 6> planes = {
        {{1, 0, 0, 0}, {-1, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}}};
    struct Case {
        Aabb box;
        bool inside;
    };
    // A plane (a, b, c, d) keeps points where a*x + b*y + c*z + d is at least 0. For x from 1.5 to
    // 2, the plane (-1, 0, 0, 1) gives at best -0.5, so that box fails.
    const Case cases[] = {
        {{{0.2f, 0, 0}, {0.8f, 1, 1}}, true}, {{{-1, 0, 0}, {0.5f, 1, 1}}, true},  // straddles x = 0
        {{{-1, 0, 0}, {0.0f, 1, 1}}, true},                                        // its farthest corner lies on x = 0
        {{{-2, 0, 0}, {-0.1f, 1, 1}}, false},                                      // wholly outside x >= 0
        {{{1.5f, 0, 0}, {2, 1, 1}}, false},                                        // wholly outside x <= 1
    };
    for (const Case& c : cases) EXPECT_EQ(aabb_in_frustum(planes, c.box), c.inside) << c.box.min[0];
}

}  // namespace
}  // namespace quillon_render::mesh3d
