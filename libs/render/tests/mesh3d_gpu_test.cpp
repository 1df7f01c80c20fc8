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

TEST_F(Mesh3dPixelTest, FogBlendsTowardsItsColourWithDistance) {
    // An unlit white cube whose front face is 4 units from the eye, in blue fog.
    mesh3d::Material3d unlit;
    unlit.shading = mesh3d::Shading3d::Unlit;
    struct Case {
        mesh3d::FogMode3d mode;
        float visibility;
    };
    const Case cases[] = {
        {mesh3d::FogLinear{0.0f, 10.0f}, 0.6f},
        {mesh3d::FogLinear{2.0f, 6.0f}, 0.5f},
        {mesh3d::FogExponential{0.25f}, 0.36787944f},
        // Start equal to end: a span of 1e-4, so everything beyond the end is fog.
        {mesh3d::FogLinear{3.0f, 3.0f}, 0.0f},
    };
    for (const Case& c : cases) {
        RenderScene scene;
        scene.camera3d = look_at({0, 0, 5});
        scene.draws3d.push_back(draw_of(cube_mesh(), placed({0, 0, 0}), unlit));
        scene.fog3d = mesh3d::Fog3d{{0, 0, 1}, c.mode};
        const CaptureImage image = draw(scene, testing::black_settings(), SIZE, SIZE);
        const int red = static_cast<int>(std::lround(c.visibility * 255.0f));
        EXPECT_TRUE(near(pixel(image, SIZE / 2, SIZE / 2), {red, red, 255, 255})) << c.visibility;
    }
    // A material without fog keeps its colour in the same fog.
    RenderScene scene;
    scene.camera3d = look_at({0, 0, 5});
    unlit.fog = false;
    scene.draws3d.push_back(draw_of(cube_mesh(), placed({0, 0, 0}), unlit));
    scene.fog3d = mesh3d::Fog3d{{0, 0, 1}, mesh3d::FogExponential{0.25f}};
    EXPECT_EQ(pixel(draw(scene, testing::black_settings(), SIZE, SIZE), SIZE / 2, SIZE / 2), testing::WHITE);
}

TEST_F(Mesh3dPixelTest, TheSunCastsACubesShadowOnAPlane) {
    RenderScene scene;
    scene.camera3d = look_at({0, 8, 6});
    scene.lighting3d = plain_lighting({0, -1, 0}, 0.8f, 0.2f);
    scene.draws3d.push_back(
        draw_of(testing::primitive_mesh(mesh3d::defs::primitive::Plane{{10, 10}}), placed({0, 0, 0})));
    scene.draws3d.push_back(draw_of(cube_mesh(1.0f), placed({0, 1.5f, 0})));
    RenderSettings settings = testing::black_settings();
    settings.shadow_resolution = 1;
    const auto under = project(*scene.camera3d, {0, 0, 0}, SIZE, SIZE);
    const auto beside = project(*scene.camera3d, {3, 0, 2}, SIZE, SIZE);
    const CaptureImage shadowed = draw(scene, settings, SIZE, SIZE);
    EXPECT_TRUE(near(pixel(shadowed, under[0], under[1]), {51, 51, 51, 255}));
    EXPECT_TRUE(near(pixel(shadowed, beside[0], beside[1]), {255, 255, 255, 255}));
    // A caster that casts no shadow, or a receiver that takes none, leaves the plane lit.
    scene.draws3d[1].cast_shadow = false;
    EXPECT_TRUE(near(pixel(draw(scene, settings, SIZE, SIZE), under[0], under[1]), {255, 255, 255, 255}));
    scene.draws3d[1].cast_shadow = true;
    scene.draws3d[0].receive_shadow = false;
    EXPECT_TRUE(near(pixel(draw(scene, settings, SIZE, SIZE), under[0], under[1]), {255, 255, 255, 255}));
    // Shadows off.
    scene.draws3d[0].receive_shadow = true;
    settings.shadow_resolution = 0;
    EXPECT_TRUE(near(pixel(draw(scene, settings, SIZE, SIZE), under[0], under[1]), {255, 255, 255, 255}));
}

TEST_F(Mesh3dPixelTest, TexturesComeFromTheAtlasAndUntexturedDrawsFromWhite) {
    RenderScene scene;
    testing::solid_texture(scene, "bricks", 4, 4, testing::GREEN);
    scene.camera3d = look_at({0, 0, 5});
    mesh3d::Material3d textured;
    textured.shading = mesh3d::Shading3d::Unlit;
    textured.base_texture = "bricks";
    mesh3d::Material3d plain = textured;
    plain.base_texture.reset();
    plain.base_color = {1, 0, 0, 1};
    scene.draws3d.push_back(draw_of(cube_mesh(1.0f), placed({-1, 0, 0}), textured));
    scene.draws3d.push_back(draw_of(cube_mesh(1.0f), placed({1, 0, 0}), plain));
    const CaptureImage image = draw(scene, testing::black_settings(), SIZE, SIZE);
    const auto left = project(*scene.camera3d, {-1, 0, 0.5f}, SIZE, SIZE);
    const auto right = project(*scene.camera3d, {1, 0, 0.5f}, SIZE, SIZE);
    EXPECT_EQ(pixel(image, left[0], left[1]), testing::GREEN);
    EXPECT_EQ(pixel(image, right[0], right[1]), testing::RED);
}

TEST_F(Mesh3dPixelTest, BlendedDrawsAreDrawnFarthestFirstOverTheOpaqueOnes) {
    RenderScene scene;
    scene.camera3d = look_at({0, 0, 5});
    mesh3d::Material3d glass;
    glass.shading = mesh3d::Shading3d::Unlit;
    glass.alpha_mode = mesh3d::AlphaBlend{};
    mesh3d::Material3d red = glass;
    red.base_color = {1, 0, 0, 0.5f};
    mesh3d::Material3d blue = glass;
    blue.base_color = {0, 0, 1, 0.5f};
    // Listed nearest first; drawn blue (far) then red (near).
    scene.draws3d.push_back(draw_of(cube_mesh(1.0f), placed({0, 0, 1}), red));
    scene.draws3d.push_back(draw_of(cube_mesh(1.0f), placed({0, 0, -1}), blue));
    const CaptureImage image = draw(scene, testing::black_settings(), SIZE, SIZE);
    // Black, then blue at half (and its back face culled), then red at half over that.
    EXPECT_TRUE(near(pixel(image, SIZE / 2, SIZE / 2), {128, 0, 64, 255}));
}

}  // namespace
}  // namespace quillon_render::gpu
