/*
 * Checks two ways of describing a 3D camera in text and the step that joins them. Camera3d spells
 * out eye, target and up, while Camera3dDef gives a target and an orbit, which camera3d_from_def
 * turns into an eye position. Reading checks the form of the text, and numbers out of range pass
 * through it; the conversion then refuses orbits it can't place. The error tests compare whole
 * messages, with column and field path.
 */
#include "quillon_render/camera3d_defs.hpp"

#include "render_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>

namespace quillon_render::mesh3d {
namespace {

using defs::camera3d_from_def;
using defs::Camera3dDef;
using testing::build_component;
using testing::build_error;

// The four fields without outer brackets, so that a test can put a struct name in front or add
// fields at either end.
constexpr std::string_view CAMERA =
    "projection: Perspective(fov_y: 1.0, near: 0.1, far: 100.0), eye: (0.0, 0.0, 5.0), "
    "target: (0.0, 0.0, 0.0), up: (0.0, 1.0, 0.0)";

// Wraps the shared fields, so with("(", ")") gives a complete unnamed camera.
std::string with(std::string_view before, std::string_view after = "") {
    return std::string(before) + std::string(CAMERA) + std::string(after);
}

TEST(Camera3dReaderTest, ReadsEveryFieldAndSkipsUnknownProjectionFields) {
    const Camera3d camera = build_component<Camera3d>("Camera3d", with("Camera3d(", ")")).value();
    EXPECT_EQ(camera.projection, Projection(Perspective{1.0f, 0.1f, 100.0f}));
    EXPECT_EQ(camera.eye, (Vec3{0.0f, 0.0f, 5.0f}));
    EXPECT_EQ(build_component<Camera3d>("Camera3d", with("(", ")")).value(), camera);
    // The extra aspect inside the projection is ignored. An extra field on the camera itself is an
    // error, as the zoom case in the next test shows.
    const auto skipped = build_component<Camera3d>(
        "Camera3d",
        "(projection: Perspective(fov_y: 1.0, near: 0.1, far: 100.0, aspect: 2.0), eye: Vec3(0, 0, 5), "
        "target: (0, 0, 0), up: (0, 1, 0))");
    EXPECT_EQ(skipped.value(), camera);
    // An orthographic near plane may be negative at this stage; it is read as given.
    const auto ortho = build_component<Camera3d>(
        "Camera3d",
        "(projection: Orthographic(half_height: 5.0, near: -1.0, far: 50.0), eye: (1, 2, 3), target: (0, 0, "
        "0), up: (0, 1, 0))");
    EXPECT_EQ(ortho.value().projection, Projection(Orthographic{5.0f, -1.0f, 50.0f}));
    // Read as radians, refused later by the camera checks.
    const auto wide = build_component<Camera3d>(
        "Camera3d",
        "(projection: Perspective(fov_y: 90.0, near: 0.1, far: 10.0), eye: (0, 0, 5), target: (0, 0, 0), "
        "up: (0, 1, 0))");
    EXPECT_EQ(std::get<Perspective>(wide.value().projection).fov_y, 90.0f);
}

TEST(Camera3dReaderTest, ReportsFormErrorsAtTheirPaths) {
    // Texts start at column 5. A missing field is reported at the bracket that closes its struct:
    // column 111 is the last character of the first text.
    const std::pair<std::string, std::string_view> cases[] = {
        {"(projection: Perspective(fov_y: 1.0, near: 0.1, far: 100.0), eye: (0.0, 0.0, 5.0), target: (0.0, 0.0, 0.0))",
         "[mod demo] defs/a.ron:2:111 (components.Camera3d.up): Unexpected missing field named `up` in `Camera3d`"},
        {with("(", ", zoom: 2.0)"),
         "[mod demo] defs/a.ron:2:134 (components.Camera3d.zoom): Unexpected field named `zoom` in `Camera3d`, "
         "expected one of `projection`, `eye`, `target`, or `up` instead"},
        {"(projection: Perspective, eye: (0, 0, 5), target: (0, 0, 0), up: (0, 1, 0))",
         "[mod demo] defs/a.ron:2:29 (components.Camera3d.projection.Perspective): Expected opening `(`"},
        {"(projection: Fisheye(fov_y: 1.0, near: 0.1, far: 10.0), eye: (0, 0, 5), target: (0, 0, 0), up: (0, 1, 0))",
         "[mod demo] defs/a.ron:2:18 (components.Camera3d.projection): Unexpected variant named `Fisheye` in enum "
         "`Projection3d`, expected either `Perspective` or `Orthographic` instead"},
        {"(projection: Perspective(fov_y: 1.0, far: 10.0), eye: (0, 0, 5), target: (0, 0, 0), up: (0, 1, 0))",
         "[mod demo] defs/a.ron:2:51 (components.Camera3d.projection.Perspective.near): Unexpected missing field named "
         "`near` in `Perspective`"},
        {"(projection: Perspective(fov_y: 1.0, near: x, far: 10.0), eye: (0, 0, 5), target: (0, 0, 0), up: (0, 1, 0))",
         "[mod demo] defs/a.ron:2:48 (components.Camera3d.projection.Perspective.near): Expected float"},
        {"(projection: Perspective(fov_y: 1.0, fov_y: 1.0, near: 0.1, far: 10.0), eye: (0, 0, 5), target: (0, 0, 0), "
         "up: (0, 1, 0))",
         "[mod demo] defs/a.ron:2:42 (components.Camera3d.projection.Perspective): Unexpected duplicate field named "
         "`fov_y` in `Perspective`"},
        {with("(eye: (0, 0, 1), ", ")"),
         "[mod demo] defs/a.ron:2:82 (components.Camera3d): Unexpected duplicate field named `eye` in `Camera3d`"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(build_error<Camera3d>("Camera3d", text), expected) << text;
}

TEST(Camera3dDefReaderTest, ReadsDefaultsAndTheOrbit) {
    // The radius has no default and must be written; yaw and pitch fall back to 0.
    const Camera3dDef def = build_component<Camera3dDef>("Camera3dDef", "(orbit: (radius: 5))").value();
    // The default field of view is 60 degrees, stored in radians as π / 3.
    EXPECT_EQ(def.projection, Projection(Perspective{1.0471976f, 0.1f, 1000.0f}));
    EXPECT_EQ(def.target, (Vec3{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(def.up, (Vec3{0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(def.orbit, (defs::Orbit3d{5.0f, 0.0f, 0.0f}));
    EXPECT_EQ(build_component<Camera3dDef>("Camera3dDef", "Camera3dDef(orbit: Orbit3d(radius: 5))").value(), def);
    // The zoom inside the projection is skipped here too, so both camera forms treat projections
    // alike.
    const Camera3dDef full =
        build_component<Camera3dDef>(
            "Camera3dDef",
            "(projection: Orthographic(half_height: 8, near: 0.1, far: 100, zoom: 2), target: Vec3(0.0, 1.5, 0.0), "
            "up: (0, 0, 1), orbit: (radius: 12.0, yaw_deg: -135.0, pitch_deg: 25.0),)")
            .value();
    EXPECT_EQ(full.projection, Projection(Orthographic{8.0f, 0.1f, 100.0f}));
    EXPECT_EQ(full.target, (Vec3{0.0f, 1.5f, 0.0f}));
    EXPECT_EQ(full.up, (Vec3{0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(full.orbit, (defs::Orbit3d{12.0f, -135.0f, 25.0f}));
    // Out-of-range orbits are read; the conversion refuses them.
    EXPECT_EQ(build_component<Camera3dDef>("Camera3dDef", "(orbit: (radius: -1, pitch_deg: 90))").value().orbit,
              (defs::Orbit3d{-1.0f, 0.0f, 90.0f}));
}

TEST(Camera3dDefReaderTest, ReportsFormErrorsAtTheirPaths) {
    // Unlike the projection, the orbit refuses fields it doesn't know, so a misspelt angle is
    // reported rather than dropped. The path names the nested struct, as in orbit.radius, and the
    // column is that of the inner closing bracket.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Camera3d(orbit: (radius: 5))",
         "[mod demo] defs/a.ron:2:5 (components.Camera3dDef): Expected struct `Camera3dDef` but found `Camera3d`"},
        {"()",
         "[mod demo] defs/a.ron:2:6 (components.Camera3dDef.orbit): Unexpected missing field named `orbit` in "
         "`Camera3dDef`"},
        {"(orbit: (yaw_deg: 30))",
         "[mod demo] defs/a.ron:2:25 (components.Camera3dDef.orbit.radius): Unexpected missing field named `radius` in "
         "`Orbit3d`"},
        {"(fov: 60, orbit: (radius: 5))",
         "[mod demo] defs/a.ron:2:6 (components.Camera3dDef.fov): Unexpected field named `fov` in `Camera3dDef`, "
         "expected one of `projection`, `target`, `up`, or `orbit` instead"},
        {"(orbit: (radius: 5, roll_deg: 3))",
         "[mod demo] defs/a.ron:2:25 (components.Camera3dDef.orbit.roll_deg): Unexpected field named `roll_deg` in "
         "`Orbit3d`, expected one of `radius`, `yaw_deg`, or `pitch_deg` instead"},
        {"(orbit: (radius: 5), orbit: (radius: 6))",
         "[mod demo] defs/a.ron:2:26 (components.Camera3dDef): Unexpected duplicate field named `orbit` in "
         "`Camera3dDef`"},
        {"(projection: Perspective(fov_y: 1.0), orbit: (radius: 5))",
         "[mod demo] defs/a.ron:2:40 (components.Camera3dDef.projection.Perspective.near): Unexpected missing field "
         "named `near` in `Perspective`"},
        {"(target: (1, 0), orbit: (radius: 5))",
         "[mod demo] defs/a.ron:2:19 (components.Camera3dDef.target): Expected a sequence of 3 f32 values but found 2 "
         "elements instead"},
        {"(orbit: (radius: 5)) x",
         "[mod demo] defs/a.ron:2:26 (components.Camera3dDef): Non-whitespace trailing characters"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(build_error<Camera3dDef>("Camera3dDef", text), expected) << text;
    }
}

// Leaves the projection at its default. The designated fields have to stay in the order in which
// the struct declares them.
Camera3dDef orbit(float radius, float yaw, float pitch, Vec3 target = {0, 0, 0}) {
    return Camera3dDef{.target = target, .up = {0, 1, 0}, .orbit = {radius, yaw, pitch}};
}

TEST(Camera3dFromDefTest, PlacesTheEyeOnTheOrbit) {
    struct Case {
        Camera3dDef def;
        Vec3 eye;
    };
    // Exact f32 results of the formula (sin and cos of the f32 angles in radians).
    const Case cases[] = {
        {orbit(10, 0, 0), {0.0f, 0.0f, 10.0f}},
        {orbit(10, 90, 0), {10.0f, 0.0f, -4.37113883e-07f}},
        {orbit(10, 0, 45), {0.0f, 7.07106781f, 7.07106781f}},
        {orbit(2, 90, 0, {1, 0, 0}), {3.0f, 0.0f, -8.74227766e-08f}},
        {orbit(5, 720, 89.9f), {3.05157699e-09f, 4.99999237f, 0.00872649346f}},
    };
    for (const Case& c : cases) {
        const auto camera = camera3d_from_def(c.def);
        // Stops the test before the result is dereferenced, since an empty one has no camera to
        // look at.
        ASSERT_TRUE(camera.has_value());
        // The comparison is exact, so reordering the arithmetic can break it in the last bit. Nine
        // digits are enough to tell any two floats apart in the message.
        EXPECT_EQ(camera->eye, c.eye) << std::setprecision(9) << camera->eye[0] << " " << camera->eye[1] << " "
                                      << camera->eye[2];
        // The conversion computes just the eye; target, up and projection must come through
        // unchanged.
        EXPECT_EQ(camera->target, c.def.target);
        EXPECT_EQ(camera->up, c.def.up);
        EXPECT_EQ(camera->projection, c.def.projection);
    }
}

TEST(Camera3dFromDefTest, RefusesOrbitsThatCannotBePlaced) {
    // The radius must be finite and above zero, the yaw finite, and the pitch strictly between -90
    // and 90: 89.9 is placed above, 90 is refused here. Straight overhead the view would run
    // parallel to the default up. A large yaw is fine, as the 720 degree case shows.
    for (const Camera3dDef& def : {orbit(0, 0, 0), orbit(NAN, 0, 0), orbit(-1, 0, 0), orbit(5, 0, 90), orbit(5, 0, -90),
                                   orbit(5, INFINITY, 0), orbit(5, 0, NAN), orbit(INFINITY, 0, 0)}) {
        const auto camera = camera3d_from_def(def);
        ASSERT_FALSE(camera.has_value());
        EXPECT_EQ(camera.error().to_string(), "invalid Camera3dDef orbit");
    }
    // An up parallel to the view is the camera checks' business, not this one's.
    Camera3dDef straight = orbit(5, 0, 0);
    // The eye lands at (0, 0, 5) looking along z, the same axis as this up vector.
    straight.up = {0, 0, 1};
    EXPECT_TRUE(camera3d_from_def(straight).has_value());
}

}  // namespace
}  // namespace quillon_render::mesh3d
