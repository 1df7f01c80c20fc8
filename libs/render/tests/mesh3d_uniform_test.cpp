/*
 * Checks how scene lighting, fog, shadow and lights are packed into the camera uniform that the
 * shader reads. Filled holds one set of inputs with valid defaults; a test changes some of them,
 * calls fill and reads the result from out. The tests cover the byte layout, the neutral values of
 * absent features, which lights win the eight slots, the clamping of spot cones, and the refusal
 * of bad input. Since out outlives a call, a second fill on the same object overwrites the first
 * result.
 */
#include "mesh3d_uniform.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace quillon_render::gpu {
namespace {

using mesh3d::lights::Light3d;
using mesh3d::lights::Light3dKind;

// The defaults must stay a valid input: the refusal cases spoil one thing at a time and rely on
// everything else passing.
struct Filled {
    mesh3d::Mat4 view_proj = mesh3d::MAT4_IDENTITY;
    mesh3d::Vec3 eye{0, 0, 0};
    mesh3d::Lighting3d lighting;
    std::optional<mesh3d::Fog3d> fog;
    std::vector<Light3d> lights;
    std::optional<SunShadowFit> shadow;
    std::vector<LightChoice3d> choices;
    Mesh3dCameraUniform out;

    quillon::Expected<void, RenderError> fill() {
        return fill_mesh3d_camera_uniform(view_proj, eye, lighting, fog, lights, shadow, choices, out);
    }
    std::string error() {
        auto done = fill();
        return done ? std::string("ok") : done.error().to_string();
    }
};

// Lights on the x axis make the distance from an eye at the origin simply |x|, which the selection
// test relies on.
Light3d point_at(float x, float range = 10.0f) {
    Light3d l;
    l.kind = Light3dKind::Point;
    l.position = {x, 0, 0};
    l.range = range;
    return l;
}

TEST(Mesh3dCameraUniformTest, LaysTheMembersOutAtTheirOffsets) {
    Filled f;
    f.view_proj[0] = 2.0f;
    f.eye = {1, 2, 3};
    // Length 2 on purpose: bytes 64 to 72 expect (0, -1, 0), so the direction has to be
    // normalised. The spot direction (0, 0, -3) below is tested the same way at byte 296.
    f.lighting.sun_direction = {0, -2, 0};
    f.lighting.sun_intensity = 1.5f;
    f.lighting.sun_color = {0.9f, 0.8f, 0.7f};
    f.lighting.ambient = {0.1f, 0.2f, 0.3f};
    f.lighting.hemisphere = mesh3d::Vec3{0.4f, 0.5f, 0.6f};
    f.fog = mesh3d::Fog3d{{0.3f, 0.3f, 0.4f}, mesh3d::FogLinear{5.0f, 50.0f}};
    SunShadowFit fit;
    fit.light_view_proj[5] = 3.0f;
    // The texel reaches the uniform as two multiples, half of it (0.005 at byte 256) and one and a
    // half (0.015 at byte 260), followed by 1 / map_size and a 1 that says a shadow is present.
    fit.texel = 0.01f;
    fit.map_size = 2048;
    f.shadow = fit;
    Light3d spot;
    spot.kind = Light3dKind::Spot;
    spot.position = {4, 5, 6};
    spot.direction = {0, 0, -3};
    spot.color = {1, 0.5f, 0.25f};
    spot.intensity = 2.0f;
    spot.range = 12.0f;
    spot.inner_deg = 0.0f;
    spot.outer_deg = 90.0f;
    f.lights = {spot};
    ASSERT_TRUE(f.fill());

    // 784 bytes are 272 bytes of camera, lighting, fog and shadow members plus eight lights of 64
    // bytes each. A new member or a changed light size moves these offsets, and the shader's
    // declaration has to move with them.
    std::array<std::byte, 784> bytes{};
    std::memcpy(bytes.data(), &f.out, bytes.size());
    // Copying the four bytes out avoids reading a float through a pointer of another type, which
    // would be undefined behaviour.
    const auto at = [&](std::size_t offset) {
        float v;
        std::memcpy(&v, bytes.data() + offset, 4);
        return v;
    };
    // Offsets are in bytes. Matrix element i lies at 4 * i from the matrix start, so
    // light_view_proj[5] is at 192 + 20 = 212. The fog mode at 152 is 0 for linear fog and the 1
    // at 156 switches fog on. lights[1] begins at 272 + 64 = 336, and 780 is the last float of the
    // block.
    const std::pair<std::size_t, float> table[] = {
        {0, 2.0f},
        {20, 1.0f},
        {64, 0.0f},
        {68, -1.0f},
        {72, 0.0f},
        {76, 1.5f},
        {80, 0.9f},
        {88, 0.7f},
        {92, 0.0f},
        {96, 0.1f},
        {104, 0.3f},
        {112, 1.0f},
        {116, 2.0f},
        {120, 3.0f},
        {128, 0.3f},
        {136, 0.4f},
        {140, 0.0f},
        {144, 5.0f},
        {148, 50.0f},
        {152, 0.0f},
        {156, 1.0f},
        {160, 0.4f},
        {168, 0.6f},
        {172, 1.0f},
        {176, 1.0f},
        {180, 0.0f},
        {192, 1.0f},
        {212, 3.0f},
        {256, 0.005f},
        {260, 0.015f},
        {264, 1.0f / 2048.0f},
        {268, 1.0f},
        // lights[0]
        {272, 4.0f},
        {280, 6.0f},
        {284, 12.0f},
        {288, 0.0f},
        {296, -1.0f},
        {300, 1.0f},
        {304, 1.0f},
        {308, 0.5f},
        {316, 2.0f},
        {320, 1.0f},
        {328, 0.0f},
        // lights[1] and after: zero
        {336, 0.0f},
        {380, 0.0f},
        {780, 0.0f},
    };
    for (const auto& [offset, value] : table) EXPECT_EQ(at(offset), value) << "byte " << offset;
    // The outer cosine of 90°.
    EXPECT_NEAR(at(324), 0.0f, 1e-7f);
}

TEST(Mesh3dCameraUniformTest, WithoutFogShadowOrLightsTheirMembersAreNeutral) {
    Filled f;
    ASSERT_TRUE(f.fill());
    EXPECT_EQ(f.out.fog_params, (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(f.out.fog_color, (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(f.out.ambient_ground, (std::array<float, 4>{0, 0, 0, 0}));
    // Without a shadow the matrix is the identity, not zeros; the zero in the last shadow
    // parameter is what tells the two states apart.
    EXPECT_EQ(f.out.light_view_proj, mesh3d::MAT4_IDENTITY);
    EXPECT_EQ(f.out.shadow_params, (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(f.out.light_counts[0], 0.0f);
    EXPECT_EQ(f.out.lights, (std::array<Light3dUniform, MAX_LIGHTS3D>{}));
    f.fog = mesh3d::Fog3d{{1, 1, 1}, mesh3d::FogExponential{0.05f}};
    ASSERT_TRUE(f.fill());
    // Exponential fog puts its density where linear fog has its start, leaves the second value 0
    // and sets the mode to 1.
    EXPECT_EQ(f.out.fog_params, (std::array<float, 4>{0.05f, 0, 1, 1}));
}

TEST(Mesh3dCameraUniformTest, ChoosesDirectionalLightsThenTheNearestLocalOnes) {
    Filled f;
    f.eye = {0, 0, 0};
    // The points are pushed farthest first, so taking them in scene order would give the wrong
    // lights. With the directional light there are ten candidates for eight slots: it takes slot 0
    // although it was added last, x = 1 to 7 fill the rest, and x = 8 and 9 are dropped.
    for (int d = 9; d >= 1; --d) f.lights.push_back(point_at(static_cast<float>(d)));
    Light3d sun2;
    sun2.kind = Light3dKind::Directional;
    sun2.direction = {1, 0, 0};
    sun2.position = {NAN, 0, 0};  // not checked for a directional light
    f.lights.push_back(sun2);
    // The two farthest are dropped unchecked, even when broken.
    f.lights[0].range = -1.0f;
    f.lights[1].intensity = NAN;
    ASSERT_TRUE(f.fill());
    EXPECT_EQ(f.out.light_counts[0], 8.0f);
    // The last component is the kind: 0 for a point, 1 for a spot, 2 for a directional light.
    EXPECT_EQ(f.out.lights[0].dir_kind, (std::array<float, 4>{1, 0, 0, 2}));
    for (int i = 1; i < 8; ++i) EXPECT_EQ(f.out.lights[i].pos_range[0], static_cast<float>(i)) << i;
    EXPECT_EQ(f.out.lights[1].dir_kind, (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(f.out.lights[1].spot, (std::array<float, 4>{1, 1, 0, 0}));

    // Equal distances keep the scene's order.
    Filled tie;
    tie.lights = {point_at(2.0f), point_at(-2.0f)};
    // Both lights are at distance 2 from the eye, so the intensity is the mark that shows which
    // one came first.
    tie.lights[1].intensity = 3.0f;
    ASSERT_TRUE(tie.fill());
    EXPECT_EQ(tie.out.lights[0].color_intensity[3], 1.0f);
    EXPECT_EQ(tie.out.lights[1].color_intensity[3], 3.0f);
}

TEST(Mesh3dCameraUniformTest, ClampsSpotConesSoTheInnerCosineIsNeverBelowTheOuter) {
    Filled f;
    Light3d spot = point_at(1.0f);
    spot.kind = Light3dKind::Spot;
    spot.direction = {0, -1, 0};
    // The inner angle is limited to 89 degrees, and the outer angle of 30 is then raised to meet
    // it, so both cosines are cos 89°. An outer angle of 90 is allowed, as the layout test shows.
    spot.inner_deg = 100.0f;
    spot.outer_deg = 30.0f;
    f.lights = {spot};
    ASSERT_TRUE(f.fill());
    EXPECT_EQ(f.out.lights[0].spot[0], f.out.lights[0].spot[1]);
    EXPECT_NEAR(f.out.lights[0].spot[0], std::cos(89.0 * 3.14159265358979 / 180.0), 1e-6);
}

TEST(Mesh3dCameraUniformTest, RefusesBadLightingFogAndChosenLights) {
    struct Case {
        // A plain function pointer is enough because the lambdas capture nothing; what they change
        // comes in through the argument.
        void (*spoil)(Filled&);
        std::string_view message;
    };
    const Case cases[] = {
        {[](Filled& f) {
             f.lighting.sun_direction = {0, 0, 0};
         },
         "invalid 3d sun direction"},
        {[](Filled& f) {
             f.lighting.sun_direction = {NAN, -1, 0};
         },
         "invalid 3d sun direction"},
        {[](Filled& f) { f.lighting.sun_color[1] = INFINITY; }, "non-finite 3d lighting"},
        {[](Filled& f) { f.lighting.sun_intensity = NAN; }, "non-finite 3d lighting"},
        {[](Filled& f) { f.eye[2] = NAN; }, "non-finite 3d lighting"},
        {[](Filled& f) {
             f.lighting.hemisphere = mesh3d::Vec3{0, NAN, 0};
         },
         "non-finite 3d lighting"},
        {[](Filled& f) {
             f.fog = mesh3d::Fog3d{{NAN, 0, 0}, mesh3d::FogLinear{}};
         },
         "non-finite 3d fog color"},
        {[](Filled& f) {
             f.fog = mesh3d::Fog3d{{0, 0, 0}, mesh3d::FogExponential{INFINITY}};
         },
         "non-finite 3d fog"},
        {[](Filled& f) {
             f.fog = mesh3d::Fog3d{{0, 0, 0}, mesh3d::FogLinear{0, NAN}};
         },
         "non-finite 3d fog"},
        {[](Filled& f) { f.lights = {point_at(1, 0.0f)}; }, "invalid 3d light"},
        {[](Filled& f) {
             f.lights = {point_at(1)};
             f.lights[0].intensity = -0.5f;
         },
         "invalid 3d light"},
        {[](Filled& f) {
             f.lights = {point_at(1)};
             f.lights[0].position[1] = INFINITY;
         },
         "invalid 3d light"},
        {[](Filled& f) {
             f.lights = {point_at(1)};
             f.lights[0].kind = Light3dKind::Directional;
             f.lights[0].direction = {0, 0, 0};
         },
         "invalid 3d light direction"},
        {[](Filled& f) {
             f.lights = {point_at(1)};
             f.lights[0].kind = Light3dKind::Spot;
             f.lights[0].outer_deg = NAN;
         },
         "invalid 3d spot angles"},
        // −0 is not negative.
        {[](Filled& f) {
             f.lights = {point_at(1)};
             f.lights[0].intensity = -0.0f;
         },
         "ok"},
    };
    for (const Case& c : cases) {
        Filled f;
        c.spoil(f);
        // A refused fill must leave out exactly as it was, so a caller can keep the previous
        // uniform after an error. The check is skipped for the accepted case, where out is meant
        // to change.
        const Mesh3dCameraUniform before = f.out;
        EXPECT_EQ(f.error(), c.message);
        if (c.message != "ok") {
            EXPECT_EQ(f.out, before) << c.message;
        }
    }
}

}  // namespace
}  // namespace quillon_render::gpu
