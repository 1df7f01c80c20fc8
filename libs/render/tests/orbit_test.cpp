/*
 * Checks the orbit controller, which turns a camera into a target, a radius and two angles,
 * changes them by `rotate`, `zoom` and `pan`, and gives an eye or a camera back. Within a test the
 * calls build on the same controller, so their order matters to the expected numbers.
 */
#include "quillon_render/orbit.hpp"

#include <quillon_base/panic.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace quillon_render::mesh3d {
namespace {

constexpr float PI = std::numbers::pi_v<float>;

TEST(OrbitControllerTest, StartsFromTheCameraAndGivesItsEyeBack) {
    const Camera3d camera{Perspective{0.8f, 0.5f, 50.0f}, {0, 0, 10}, {0, 0, 0}, {0, 1, 0}};
    const auto orbit = OrbitController3d::from_camera(camera);
    EXPECT_FLOAT_EQ(orbit.radius, 10.0f);
    EXPECT_FLOAT_EQ(orbit.yaw, 0.0f);
    EXPECT_FLOAT_EQ(orbit.pitch, 0.0f);
    EXPECT_FLOAT_EQ(orbit.fov_y, 0.8f);
    EXPECT_FALSE(orbit.drag);
    const Vec3 eye = orbit.eye().value();
    EXPECT_NEAR(eye[0], 0.0f, 1e-6f);
    EXPECT_NEAR(eye[2], 10.0f, 1e-6f);
    // Exact equality of the whole camera: near, far and up must survive the round trip as well as
    // the eye.
    EXPECT_EQ(orbit.to_camera().value(), camera);

    const auto above =
        OrbitController3d::from_camera({Orthographic{2.0f, -5.0f, 5.0f}, {1, 7, 1}, {1, 2, 1}, {0, 0, 1}});
    // The eye is straight above the target. The pitch taken from a camera may thus exceed the 1.55
    // at which `rotate` stops.
    EXPECT_NEAR(above.pitch, PI / 2, 1e-6f);
    // An orthographic camera has no angle of view, so the controller starts with π/3, or 60
    // degrees.
    EXPECT_FLOAT_EQ(above.fov_y, 1.0471976f);
    EXPECT_TRUE(std::holds_alternative<Perspective>(above.to_camera()->projection));

    // Eye and target coincide, so there is no direction to take angles from: they become 0 and the
    // radius a small positive length.
    const auto collapsed = OrbitController3d::from_camera({Perspective{}, {1, 1, 1}, {1, 1, 1}, {0, 1, 0}});
    EXPECT_FLOAT_EQ(collapsed.radius, 0.001f);
    EXPECT_FLOAT_EQ(collapsed.yaw, 0.0f);
    EXPECT_FLOAT_EQ(collapsed.pitch, 0.0f);
}

TEST(OrbitControllerTest, ZoomAndRotateStayWithinTheirLimits) {
    auto orbit = OrbitController3d::from_camera({Perspective{}, {0, 0, 10}, {0, 0, 0}, {0, 1, 0}});
    orbit.rotate(0.0f, 10.0f);
    EXPECT_FLOAT_EQ(orbit.pitch, 1.55f);
    orbit.rotate(7.0f, -0.05f);
    EXPECT_FLOAT_EQ(orbit.yaw, 7.0f);  // not wrapped
    EXPECT_FLOAT_EQ(orbit.pitch, 1.5f);
    // One bad argument drops the whole call: otherwise the pitch would have risen to its limit of
    // 1.55.
    orbit.rotate(std::numeric_limits<float>::quiet_NaN(), 0.1f);
    EXPECT_FLOAT_EQ(orbit.pitch, 1.5f);
    orbit.zoom(1e9f);
    EXPECT_FLOAT_EQ(orbit.radius, 1e6f);
    // Factors of zero or below are ignored and leave the radius as it was.
    orbit.zoom(0.0f);
    orbit.zoom(-2.0f);
    EXPECT_FLOAT_EQ(orbit.radius, 1e6f);
    // Crossed limits make `zoom` panic, so this step comes last.
    orbit.radius_min = 5.0f;
    orbit.radius_max = 1.0f;
    EXPECT_THROW(orbit.zoom(2.0f), quillon::Panic);
}

TEST(OrbitControllerTest, PanningMovesTheTargetAgainstTheRightVector) {
    auto orbit = OrbitController3d::from_camera({Perspective{PI / 2, 0.1f, 100.0f}, {0, 0, 5}, {0, 0, 0}, {0, 1, 0}});
    orbit.pan(10.0f, 0.0f, 100.0f);
    EXPECT_NEAR(orbit.target[0], -1.0f, 1e-5f);  // 10 × tan(π/4) × 2 × 5 / 100
    EXPECT_NEAR(orbit.target[1], 0.0f, 1e-6f);
    // The vertical sign is the opposite of the horizontal one: a positive step raises the target.
    orbit.pan(0.0f, 10.0f, 100.0f);
    EXPECT_NEAR(orbit.target[1], 1.0f, 1e-5f);
    // None of the calls below may move the target, so the comparison is exact.
    const Vec3 before = orbit.target;
    orbit.pan(10.0f, 0.0f, 0.0f);
    orbit.pan(std::numeric_limits<float>::infinity(), 0.0f, 100.0f);
    orbit.pan(10.0f, 0.0f, std::numeric_limits<float>::infinity());
    EXPECT_EQ(orbit.target, before);
}

}  // namespace
}  // namespace quillon_render::mesh3d
