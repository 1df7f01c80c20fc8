/*
 * Checks how a 2D camera is read from text, how it turns screen points into world points, and how
 * it zooms about a point. The reading tests hand short texts to the build helpers and compare
 * either the resulting camera or the exact error text with its column and field path. The mapping
 * tests make cameras directly. The zoom test leans on the mapping: it maps one screen point before
 * and after a zoom and expects the same world point.
 */
#include "quillon_render/batch.hpp"

#include "render_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace quillon_render::batch {
namespace {

using testing::build_component;
using testing::build_error;

TEST(Camera2dTest, ReadsAnySubsetOfItsFields) {
    EXPECT_EQ(build_component<Camera2d>("Camera2d", "()").value(), Camera2d{});
    EXPECT_EQ(build_component<Camera2d>("Camera2d", "Camera2d()").value(), Camera2d{});
    EXPECT_EQ(build_component<Camera2d>("Camera2d", "(zoom: 2.5)").value(), (Camera2d{{0, 0}, 2.5f, 0}));
    // Text order is free, while the aggregate on the right goes position, zoom, rotation. A
    // negative zoom is read as written; screen_to_world is what turns it down.
    EXPECT_EQ(build_component<Camera2d>("Camera2d", "(rotation: 1, position: (3, -4), zoom: -1.0)").value(),
              (Camera2d{{3, -4}, -1.0f, 1.0f}));
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    const Case cases[] = {
        {"(position: (1.0))",
         "[mod demo] defs/a.ron:2:20 (components.Camera2d.position): Expected an array of length 2 but found one "
         "element instead"},
        {"(position: (1.0, 2.0, 3.0))",
         "[mod demo] defs/a.ron:2:27 (components.Camera2d.position): Expected closing `)`"},
        {"(zoom: 1.0, zoom: 2.0)",
         "[mod demo] defs/a.ron:2:17 (components.Camera2d): Unexpected duplicate field named `zoom` in `Camera2d`"},
        {"(scale: 1.0)",
         "[mod demo] defs/a.ron:2:6 (components.Camera2d.scale): Unexpected field named `scale` in `Camera2d`, "
         "expected one of `position`, `zoom`, or `rotation` instead"},
        {"Camera(zoom: 1.0)",
         "[mod demo] defs/a.ron:2:5 (components.Camera2d): Expected struct `Camera2d` but found `Camera`"},
    };
    for (const Case& c : cases) EXPECT_EQ(build_error<Camera2d>("Camera2d", c.text), c.expected) << c.text;
}

TEST(Camera2dTest, PositionIsAPairAndNothingFollowsTheRecord) {
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    const Case cases[] = {
        {"(position: (x: 1, y: 2))", "[mod demo] defs/a.ron:2:17 (components.Camera2d.position[0]): Expected float"},
        {"() ()", "[mod demo] defs/a.ron:2:8 (components.Camera2d): Non-whitespace trailing characters"},
    };
    for (const Case& c : cases) EXPECT_EQ(build_error<Camera2d>("Camera2d", c.text), c.expected) << c.text;
}

TEST(Camera2dTest, ScreenPointsMapAroundTheViewCentre) {
    const Camera2d camera{{0, 0}, 2.0f, 0.0f};
    // The view centre is (400, 300), so the point lies 100 pixels to its right, and zoom 2 makes
    // that 50 world units.
    EXPECT_EQ(camera.screen_to_world(500, 300, 800, 600), (std::array<float, 2>{50, 0}));
    const Camera2d turned{{0, 0}, 2.0f, std::numbers::pi_v<float> / 2};
    const auto p = turned.screen_to_world(500, 300, 800, 600).value();
    // The quarter turn carries (50, 0) to (0, 50). The cosine of a float π/2 isn't exactly zero,
    // hence the tolerance.
    EXPECT_NEAR(p[0], 0.0f, 1e-5f);
    EXPECT_NEAR(p[1], 50.0f, 1e-5f);
    for (const Camera2d c : {Camera2d{{3, 4}, 0.5f, 0.3f}, Camera2d{{-7, 1}, 8.0f, -2.0f}}) {
        // At the view centre the offset is zero, so zoom and rotation drop out and the position
        // must come back exactly.
        EXPECT_EQ(c.screen_to_world(400, 300, 800, 600), c.position);
    }
}

TEST(Camera2dTest, NoPointWithoutAUsableCameraOrView) {
    struct Case {
        Camera2d camera;
        float width, height;
    };
    const Case cases[] = {
        {{{0, 0}, 0.0f, 0.0f}, 800, 600},     {{{0, 0}, -1.0f, 0.0f}, 800, 600},     {{{0, 0}, 1.0f, NAN}, 800, 600},
        {{{NAN, 0}, 1.0f, 0.0f}, 800, 600},   {{{0, 0}, 1.0f, 0.0f}, 0, 600},        {{{0, 0}, 1.0f, 0.0f}, 800, -1},
        {{{0, 0}, INFINITY, 0.0f}, 800, 600}, {{{0, 0}, 1.0f, 0.0f}, INFINITY, 600},
    };
    for (const Case& c : cases) EXPECT_EQ(c.camera.screen_to_world(10, 10, c.width, c.height), std::nullopt);
}

TEST(Camera2dTest, ZoomAtKeepsTheWorldPointUnderTheScreenPoint) {
    Camera2d centred{{5, 5}, 1.0f, 0.0f};
    // The view centre maps to the position itself, so zooming there must not move the camera.
    ASSERT_TRUE(centred.zoom_at(400, 300, 2.0f, 800, 600));
    EXPECT_EQ(centred, (Camera2d{{5, 5}, 2.0f, 0.0f}));

    Camera2d camera{{10, -3}, 1.5f, 0.4f};
    const auto before = camera.screen_to_world(100, 50, 800, 600).value();
    ASSERT_TRUE(camera.zoom_at(100, 50, 3.0f, 800, 600));
    EXPECT_FLOAT_EQ(camera.zoom, 4.5f);
    const auto after = camera.screen_to_world(100, 50, 800, 600).value();
    EXPECT_NEAR(after[0], before[0], 1e-4f);
    EXPECT_NEAR(after[1], before[1], 1e-4f);

    // A refused factor must leave the whole camera as it was, not just return false.
    for (const float factor : {0.0f, -1.0f, NAN, INFINITY}) {
        Camera2d unchanged{{1, 2}, 1.0f, 0.0f};
        EXPECT_FALSE(unchanged.zoom_at(10, 10, factor, 800, 600));
        EXPECT_EQ(unchanged, (Camera2d{{1, 2}, 1.0f, 0.0f}));
    }
    Camera2d no_view{{1, 2}, 1.0f, 0.0f};
    EXPECT_FALSE(no_view.zoom_at(10, 10, 2.0f, 0, 0));
    EXPECT_EQ(no_view.zoom, 1.0f);
}

}  // namespace
}  // namespace quillon_render::batch
