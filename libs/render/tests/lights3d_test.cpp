/*
 * Checks how a `Light3d` is read from component text and how a matrix carries it into world space.
 * The reader tests build a light from a short text, or compare the whole error message when the
 * text is refused; the transform test works on lights made directly in code. Neither step rejects
 * a zero direction, so that value can pass through both unchanged.
 */
#include "quillon_render/lights3d.hpp"

#include "render_fixture.hpp"

#include <gtest/gtest.h>

namespace quillon_render::mesh3d::lights {
namespace {

using testing::build_component;
using testing::build_error;

Light3d light(std::string_view text) { return build_component<Light3d>("Light3d", text).value(); }

TEST(Light3dReaderTest, ReadsDefaultsAndEveryField) {
    const Light3d defaults = light("()");
    // The struct name before the parentheses is optional, and an empty body is a complete light.
    EXPECT_EQ(light("Light3d()"), defaults);
    EXPECT_EQ(defaults, (Light3d{Light3dKind::Point, {0, 0, 0}, {0, -1, 0}, {1, 1, 1}, 1.0f, 10.0f, 20.0f, 45.0f}));
    // Choosing another kind leaves the other defaults alone, so a directional light with no
    // direction written still points down -Y.
    EXPECT_EQ(light("(kind: Directional)").direction, (Vec3{0, -1, 0}));
    // A position may be a bare tuple or carry the `Vec3` name; both give the same light.
    EXPECT_EQ(light("(position: Vec3(1, 2, 3))"), light("(position: (1, 2, 3))"));
    // The comma after the last field is deliberate: a trailing comma must be accepted.
    const Light3d spot = light(
        "Light3d(kind: Spot, position: (0.0, 3.0, 0.0), direction: (0.0, -1.0, 0.5), color: (1.0, 0.85, 0.6), "
        "intensity: 2.5, range: 12.0, inner_deg: 15.0, outer_deg: 30.0,)");
    EXPECT_EQ(spot,
              (Light3d{Light3dKind::Spot, {0, 3, 0}, {0, -1, 0.5f}, {1, 0.85f, 0.6f}, 2.5f, 12.0f, 15.0f, 30.0f}));
    // Unusable values are the renderer's to refuse.
    EXPECT_EQ(light("(intensity: -1, range: 0)").range, 0.0f);
    EXPECT_EQ(light("(kind: Spot, direction: (0, 0, 0), inner_deg: 120, outer_deg: 170)").inner_deg, 120.0f);
}

TEST(Light3dReaderTest, ReportsFormErrorsAtTheirPaths) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"(kind: spot)",
         "[mod demo] defs/a.ron:2:12 (components.Light3d.kind): Unexpected variant named `spot` in enum `Light3dKind`, "
         "expected one of `Point`, `Spot`, or `Directional` instead"},
        {"(colour: (1, 0, 0))",
         "[mod demo] defs/a.ron:2:6 (components.Light3d.colour): Unexpected field named `colour` in `Light3d`, "
         "expected one of `kind`, `position`, `direction`, `color`, `intensity`, `range`, `inner_deg`, or `outer_deg` "
         "instead"},
        {"(color: (1, 0))",
         "[mod demo] defs/a.ron:2:18 (components.Light3d.color): Expected an array of length 3 but found 2 elements "
         "instead"},
        {"(color: (1, 0, 0, 1))", "[mod demo] defs/a.ron:2:23 (components.Light3d.color): Expected closing `)`"},
        {"(color: [1, 0, 0])", "[mod demo] defs/a.ron:2:13 (components.Light3d.color): Expected opening `(`"},
        {"(range: 5, range: 6)",
         "[mod demo] defs/a.ron:2:16 (components.Light3d): Unexpected duplicate field named `range` in `Light3d`"},
        {"Lamp()", "[mod demo] defs/a.ron:2:5 (components.Light3d): Expected struct `Light3d` but found `Lamp`"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(build_error<Light3d>("Light3d", text), expected) << text;
}

TEST(TransformLight3dTest, MovesPositionAndDirectionIntoWorldSpace) {
    // A quarter turn about Y, with the quaternion's w last: sin 45° = cos 45° = 0.7071068. It
    // takes +X to -Z.
    const Mat4 turned =
        math::Transform3d{.translation = {5, 0, 0}, .rotation = {0, 0.7071068f, 0, 0.7071068f}}.matrix();
    const Light3d spot{.kind = Light3dKind::Spot, .position = {0, 1, 0}, .direction = {1, 0, 0}, .range = 4.0f};
    const Light3d moved = transform_light3d(spot, turned);
    // The position lies on the rotation axis, so the turn leaves it alone and the translation adds
    // 5 to x. The direction picks up rounding and needs a tolerance.
    EXPECT_EQ(moved.position, (Vec3{5, 1, 0}));
    EXPECT_NEAR(moved.direction[0], 0.0f, 1e-6f);
    EXPECT_NEAR(moved.direction[1], 0.0f, 1e-6f);
    EXPECT_NEAR(moved.direction[2], -1.0f, 1e-6f);
    EXPECT_EQ(moved.range, 4.0f);
    // A scale does not reach the range, and the direction comes out unit length.
    const Mat4 scaled = math::Transform3d{.scale = {3, 3, 3}}.matrix();
    // The matrix makes the direction (0, -6, 0), which normalises to (0, -1, 0); the default range
    // stays 10, not 30.
    const Light3d scaled_light = transform_light3d(Light3d{.direction = {0, -2, 0}}, scaled);
    EXPECT_EQ(scaled_light.direction, (Vec3{0, -1, 0}));
    EXPECT_EQ(scaled_light.range, 10.0f);
    // A direction that cannot be normalised stays as stored.
    EXPECT_EQ(transform_light3d(Light3d{.direction = {0, 0, 0}}, turned).direction, (Vec3{0, 0, 0}));
    // Scaling x by zero collapses (1, 0, 0) to a zero vector, so the fallback returns the
    // direction as it was before the matrix.
    EXPECT_EQ(
        transform_light3d(Light3d{.direction = {1, 0, 0}}, math::Transform3d{.scale = {0, 1, 1}}.matrix()).direction,
        (Vec3{1, 0, 0}));
}

}  // namespace
}  // namespace quillon_render::mesh3d::lights
