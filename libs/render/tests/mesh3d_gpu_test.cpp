#include "quillon_render/mesh3d_gpu.hpp"

#include "gpu_fixture.hpp"
#include "scene3d_fixture.hpp"

#include <gtest/gtest.h>

namespace quillon_render::gpu {
namespace {

using testing::cube_mesh;
using testing::draw_of;
using testing::look_at;
using testing::pixel;
using testing::placed;
using testing::plain_lighting;
using testing::project;
using testing::turned;

constexpr std::uint32_t SIZE = 64;

/// Each channel of `actual` within `tolerance` of `expected`.
::testing::AssertionResult near(std::array<std::uint8_t, 4> actual, std::array<int, 4> expected, int tolerance = 2) {
    for (int i = 0; i < 4; ++i) {
        if (std::abs(int(actual[i]) - expected[i]) > tolerance) {
            return ::testing::AssertionFailure() << "pixel (" << int(actual[0]) << ", " << int(actual[1]) << ", "
                                                 << int(actual[2]) << ", " << int(actual[3]) << ") is not near ("
                                                 << expected[0] << ", " << expected[1] << ", " << expected[2] << ", "
                                                 << expected[3] << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

class Mesh3dPixelTest : public testing::PixelTest {};

TEST_F(Mesh3dPixelTest, ALitCubeShowsTheSunOnEachFaceByItsAngle) {
    RenderScene scene;
    scene.camera3d = look_at({0, 0, 5});
    scene.lighting3d = plain_lighting({0, 0, -1}, 0.5f, 0.1f);
    // Turned 45° about y: the camera sees two faces, each at 45° to the sun.
    scene.draws3d.push_back(draw_of(cube_mesh(), turned(0.7853982f)));
    const CaptureImage image = draw(scene, testing::black_settings(), SIZE, SIZE);
    const int lit = static_cast<int>(std::lround((0.1f + 0.5f * 0.70710677f) * 255.0f));
    EXPECT_TRUE(near(pixel(image, SIZE / 2 - 6, SIZE / 2), {lit, lit, lit, 255}));
    EXPECT_TRUE(near(pixel(image, SIZE / 2 + 6, SIZE / 2), {lit, lit, lit, 255}));
    EXPECT_EQ(pixel(image, 2, 2), testing::BLACK);
    // Facing the sun squarely: ambient plus the whole intensity.
    scene.draws3d[0].model = placed({0, 0, 0});
    const CaptureImage square = draw(scene, testing::black_settings(), SIZE, SIZE);
    EXPECT_TRUE(near(pixel(square, SIZE / 2, SIZE / 2), {153, 153, 153, 255}));
}

}  // namespace
}  // namespace quillon_render::gpu
