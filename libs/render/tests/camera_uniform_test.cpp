/*
 * Checks the uniform values and the visible world rectangle computed from a 2D camera and a
 * viewport size. Both functions take the same inputs and have to refuse the same invalid ones, so
 * the table of bad cases runs through both.
 */
#include "quillon_render/camera_uniform.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace quillon_render::gpu {
namespace {

using batch::Camera2d;

TEST(CameraUniformTest, FillsTheBlockFromPositionZoomAndRotation) {
    const Camera2d camera{{10.0f, 20.0f}, 2.0f, 0.0f};
    const auto uniform = camera2d_uniform(camera, 800, 600).value();
    // The scales are 2 * zoom / width and -2 * zoom / height, the minus turning y over; rotation
    // starts with cosine and sine. The rectangle reaches 800 / (2 * 2) = 200 sideways and 600 / (2
    // * 2) = 150 up and down from the position.
    EXPECT_EQ(uniform, (Camera2dUniform{{10.0f, 20.0f, 0.005f, -2.0f * 2.0f / 600.0f}, {1.0f, 0.0f, 0.0f, 0.0f}}));
    EXPECT_FLOAT_EQ(uniform.view[3], -0.0066666668f);
    EXPECT_EQ(camera_view_bounds(camera, 800, 600), (std::array<float, 4>{-190.0f, -130.0f, 210.0f, 170.0f}));

    const Camera2d turned{{10.0f, 20.0f}, 2.0f, std::numbers::pi_v<float> / 2};
    // A quarter turn swaps the half extents, 150 along x and 200 along y. The tolerances absorb
    // the rounding of pi / 2 to a float.
    const auto bounds = camera_view_bounds(turned, 800, 600).value();
    EXPECT_NEAR(bounds[0], 10.0f - 150.0f, 1e-3f);
    EXPECT_NEAR(bounds[2], 10.0f + 150.0f, 1e-3f);
    EXPECT_NEAR(bounds[1], 20.0f - 200.0f, 1e-3f);
    EXPECT_NEAR(bounds[3], 20.0f + 200.0f, 1e-3f);
    const auto turned_uniform = camera2d_uniform(turned, 800, 600).value();
    EXPECT_NEAR(turned_uniform.rotation[0], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(turned_uniform.rotation[1], 1.0f);
}

TEST(CameraUniformTest, RefusesEveryInvalidInputWithOneMessage) {
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float INF = std::numeric_limits<float>::infinity();
    struct Case {
        Camera2d camera;
        std::uint32_t width;
        std::uint32_t height;
    };
    const Case cases[] = {
        {{{0, 0}, 1.0f, 0.0f}, 0, 600},    {{{0, 0}, 1.0f, 0.0f}, 800, 0},     {{{0, 0}, 0.0f, 0.0f}, 800, 600},
        {{{0, 0}, -1.0f, 0.0f}, 800, 600}, {{{0, 0}, NaN, 0.0f}, 800, 600},    {{{0, 0}, INF, 0.0f}, 800, 600},
        {{{0, 0}, 1.0f, NaN}, 800, 600},   {{{NaN, 0}, 1.0f, 0.0f}, 800, 600}, {{{0, INF}, 1.0f, 0.0f}, 800, 600},
    };
    for (const Case& c : cases) {
        const auto uniform = camera2d_uniform(c.camera, c.width, c.height);
        ASSERT_FALSE(uniform);
        EXPECT_EQ(uniform.error().to_string(), "invalid camera or viewport");
        EXPECT_FALSE(camera_view_bounds(c.camera, c.width, c.height));
    }
    // Zoom has to be strictly above zero, and even the smallest denormal float satisfies that.
    const Camera2d tiny{{0, 0}, std::numeric_limits<float>::denorm_min(), 0.0f};
    EXPECT_TRUE(camera2d_uniform(tiny, 800, 600));
}

}  // namespace
}  // namespace quillon_render::gpu
