// The pick rays, the orbit controls and the mesh3d viewport step over a small world of its
// own (two cubes, a camera, an 800 × 600 window), and once over the shipped scene.
#include "quillon_demo/viewport3d.hpp"

#include "demo_mods_fixture.hpp"
#include "quillon_demo/game_ui.hpp"
#include "quillon_demo/scene_state.hpp"

#include "quillon_test/log_capture.hpp"

#include <quillon/window_state.hpp>
#include <quillon_core/state.hpp>
#include <quillon_ecs/hierarchy.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_input/state/input.hpp>
#include <quillon_render/layers3d.hpp>
#include <quillon_render/mesh3d.hpp>
#include <quillon_render/mesh3d_visuals.hpp>
#include <quillon_render/scene.hpp>
#include <quillon_render/text.hpp>
#include <quillon_render/transform3d.hpp>
#include <quillon_ui/model.hpp>
#include <quillon_ui/scale.hpp>

#include <gmock/gmock.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace {

using namespace quillon_demo;
using namespace quillon_demo::mesh3d;
using quillon_input::mapping::Key;
using quillon_input::mapping::MouseButton;
using quillon_render::ViewportRect;
using quillon_render::lines::DebugLine;
using quillon_render::mesh3d::Camera3d;
using quillon_render::mesh3d::OrbitController3d;
using quillon_render::mesh3d::Orthographic;
using quillon_render::mesh3d::Perspective;
using quillon_render::mesh3d::math::Transform3d;
using quillon_ui::model::UiValue;

// Tangent of half the default camera's 60° field of view. At depth 1 the view reaches this far up
// and down, and this times width / height to each side.
constexpr float TAN_30 = 0.57735027f;

// With a tolerance of 0 the components must be equal, though 0 and −0 still match. The checks are
// non-fatal, so one call can report several wrong components.
void expect_vec_near(const Vec3& actual, const Vec3& expected, float tolerance = 1e-5f) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

// Divides by the length without a check: a zero vector would give NaN components, so callers pass
// vectors of non-zero length.
Vec3 normalised(const Vec3& v) {
    const float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / n, v[1] / n, v[2] / n};
}

// Turns a result into text that can be compared or printed. A success gives "ok", which matches
// none of the expected error strings, so a call that wrongly succeeds shows up as a plain text
// difference.
std::string error_text(const auto& result) { return result ? "ok" : result.error().to_string(); }

// ---- pick rays ----------------------------------------------------------------------------

// The default camera: at (0, 0, 5) looking at the origin, 60° field of view, near plane 0.1.
TEST(PickRay3d, RaysThroughTheCentreAndTheCornersOfTheView) {
    struct Case {
        std::uint32_t width, height;
        float px, py;
        // The direction before normalising: along −z, spread by the field of view.
        Vec3 towards;
    };
    // A pixel maps to −1…1 across the view with no half-pixel shift, and y is flipped. Row 99 of
    // 100 gives 1 − 2 · 99 / 100 = −0.98. In the 200 × 100 view, x 150 gives 2 · 150 / 200 − 1 =
    // 0.5, widened by the aspect ratio 2, and y 25 gives 0.5. The −0.0 row must count as inside
    // the view despite its sign.
    const Case cases[] = {
        {100, 100, 50.0f, 50.0f, {0.0f, 0.0f, -1.0f}},
        {100, 100, 0.0f, 0.0f, {-TAN_30, TAN_30, -1.0f}},
        {100, 100, -0.0f, 0.0f, {-TAN_30, TAN_30, -1.0f}},
        {100, 100, 0.0f, 99.0f, {-TAN_30, -0.98f * TAN_30, -1.0f}},
        {200, 100, 150.0f, 25.0f, {2.0f * 0.5f * TAN_30, 0.5f * TAN_30, -1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " at " << c.px << "," << c.py);
        const auto ray = pick_ray_3d(Camera3d{}, c.width, c.height, c.px, c.py);
        ASSERT_TRUE(ray) << error_text(ray);
        const Vec3 direction = normalised(c.towards);
        expect_vec_near(ray->direction, direction);
        // The ray starts on the near plane, 0.1 in front of the eye.
        const Vec3 near{direction[0] * 0.1f / -direction[2], direction[1] * 0.1f / -direction[2], 4.9f};
        // The factor 0.1 / −direction[2] stretches the unit direction until it has gone 0.1 along
        // −z. For the top left corner that gives (−0.0577, 0.0577) at z 5 − 0.1 = 4.9. The origin
        // therefore moves with the pixel and is not the eye.
        expect_vec_near(ray->origin, near);
    }
}

TEST(PickRay3d, PixelsOffTheViewAndUnusableCamerasAreErrors) {
    // Every ordered comparison with NaN is false, so a range check that only asks whether the
    // pixel is too small or too large would let it through. The table demands the same error for
    // it as for −1.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Camera3d flat;
    flat.projection = Perspective{.fov_y = 0.0f};
    Camera3d blind;
    // With eye and target in one place there is no direction to look in.
    blind.eye = blind.target;
    // A view so thin that its matrix cannot be inverted.
    Camera3d sliver;
    sliver.projection = Orthographic{.half_height = 1e-30f, .near = 0.1f, .far = 1000.0f};
    struct Case {
        Camera3d camera;
        std::uint32_t width, height;
        float px, py;
        std::string_view error;
    };
    // The upper bounds are exclusive: 100 is outside a view 100 wide, while the test above accepts
    // 99. A view of width 0 has no valid pixel, not even 0. The camera rows use a pixel well
    // inside the view, so that the pixel error cannot stand in for the camera's.
    const Case cases[] = {
        {Camera3d{}, 100, 100, 100.0f, 50.0f, "pixel outside the 3d viewport"},
        {Camera3d{}, 100, 100, 50.0f, 100.0f, "pixel outside the 3d viewport"},
        {Camera3d{}, 100, 100, -1.0f, 50.0f, "pixel outside the 3d viewport"},
        {Camera3d{}, 100, 100, 50.0f, -0.5f, "pixel outside the 3d viewport"},
        {Camera3d{}, 100, 100, nan, 50.0f, "pixel outside the 3d viewport"},
        {Camera3d{}, 100, 100, 50.0f, inf, "pixel outside the 3d viewport"},
        {Camera3d{}, 0, 100, 0.0f, 50.0f, "pixel outside the 3d viewport"},
        {flat, 100, 100, 50.0f, 50.0f, "invalid 3d perspective camera"},
        {blind, 100, 100, 50.0f, 50.0f, "invalid 3d camera"},
        {sliver, 100, 100, 50.0f, 50.0f, "degenerate 3d pick ray"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.px << "," << c.py << " expecting " << c.error);
        EXPECT_EQ(error_text(pick_ray_3d(c.camera, c.width, c.height, c.px, c.py)), c.error);
    }
}

// The function has three outcomes: a ray, a success that holds nothing when the pixel is off the
// viewport, and an error from the camera.
TEST(PickRayInViewport, ThePixelIsTakenRelativeToTheViewportClampedToTheSurface) {
    const Camera3d camera;
    struct Case {
        std::optional<ViewportRect> viewport;
        float px, py;
        // The view and pixel `pick_ray_3d` must see; none: no ray.
        std::optional<std::array<float, 4>> sub_view;
    };
    // Left and top edges belong to the viewport, right and bottom ones do not: x 100 hits, x 300 =
    // 100 + 200 misses. In the clamped row 800 − 700 and 600 − 500 leave 100 × 100, and the pixel
    // becomes 750 − 700 = 50. The last two rows have no usable area: one starts to the right of
    // the 800 pixel surface, the other is only 0.5 wide and gets no ray although 100.5 rounds up
    // to 101.
    const Case cases[] = {
        {std::nullopt, 400.0f, 300.0f, std::array{800.0f, 600.0f, 400.0f, 300.0f}},
        {ViewportRect{100, 50, 200, 100}, 200.0f, 100.0f, std::array{200.0f, 100.0f, 100.0f, 50.0f}},
        {ViewportRect{100, 50, 200, 100}, 100.0f, 50.0f, std::array{200.0f, 100.0f, 0.0f, 0.0f}},
        {ViewportRect{100, 50, 200, 100}, 99.0f, 60.0f, std::nullopt},
        {ViewportRect{100, 50, 200, 100}, 300.0f, 60.0f, std::nullopt},
        {ViewportRect{100, 50, 200, 100}, 150.0f, 150.0f, std::nullopt},
        // Partly off the surface: clamped to 100 × 100.
        {ViewportRect{700, 500, 200, 200}, 750.0f, 550.0f, std::array{100.0f, 100.0f, 50.0f, 50.0f}},
        // Fractional sizes round to whole pixels.
        {ViewportRect{0, 0, 100.5f, 50.4f}, 10.0f, 10.0f, std::array{101.0f, 50.0f, 10.0f, 10.0f}},
        {ViewportRect{900, 0, 100, 100}, 950.0f, 10.0f, std::nullopt},
        {ViewportRect{0, 0, 0.5f, 100}, 0.0f, 10.0f, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "pixel " << c.px << "," << c.py);
        const auto ray = pick_ray_in_viewport(camera, c.viewport, 800, 600, c.px, c.py);
        // This holds for the rows without a ray too, since a miss is not an error; only the
        // optional inside the result is empty.
        ASSERT_TRUE(ray) << error_text(ray);
        if (!c.sub_view) {
            EXPECT_FALSE(ray->has_value());
            continue;
        }
        const auto& [w, h, x, y] = *c.sub_view;
        const auto expected = pick_ray_3d(camera, std::uint32_t(w), std::uint32_t(h), x, y);
        ASSERT_TRUE(expected);
        ASSERT_TRUE(ray->has_value());
        // Compared exactly, without a tolerance, so the viewport version has to arrive at the very
        // size and pixel listed in the row.
        EXPECT_EQ(**ray, *expected);
    }
    // A camera error inside the viewport is passed on.
    Camera3d blind;
    blind.eye = blind.target;
    EXPECT_EQ(error_text(pick_ray_in_viewport(blind, ViewportRect{0, 0, 10, 10}, 800, 600, 5.0f, 5.0f)),
              "invalid 3d camera");
}

TEST(PerpendicularPair, TheAxesGetTheirFixedPairs) {
    struct Case {
        Vec3 v, p1, p2;
    };
    // In each row p2 is the cross product v × p1, for example (1, 0, 0) × (0, 0, 1) = (0, −1, 0).
    // Swapping the two vectors or flipping one sign would turn the frame left-handed.
    const Case cases[] = {
        {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}},
        {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        const auto [p1, p2] = perpendicular_pair(c.v);
        // The zero tolerance pins these pairs exactly; drawn shapes built on them would otherwise
        // start at another angle.
        expect_vec_near(p1, c.p1, 0.0f);
        expect_vec_near(p2, c.p2, 0.0f);
    }
    // Any unit vector: a right-handed orthonormal frame.
    const Vec3 v = normalised({0.3f, -0.8f, 0.5f});
    const auto [p1, p2] = perpendicular_pair(v);
    const auto dot = [](const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    EXPECT_NEAR(dot(v, p1), 0.0f, 1e-6f);
    EXPECT_NEAR(dot(v, p2), 0.0f, 1e-6f);
    EXPECT_NEAR(dot(p1, p2), 0.0f, 1e-6f);
    EXPECT_NEAR(dot(p1, p1), 1.0f, 1e-6f);
    EXPECT_NEAR(dot(p2, p2), 1.0f, 1e-6f);
}

// ---- orbit controls -----------------------------------------------------------------------

// One frame of input as the frame state holds it.
struct InputFrame {
    // Empty when there is no pointer position, which differs from a pointer at (0, 0).
    std::optional<std::array<float, 2>> pointer{};
    std::vector<MouseButton> buttons{};
    // Vertical wheel movement in this frame; a positive value zooms in.
    float wheel = 0.0f;
    std::vector<Key> keys{};
};

// Replaces the held state as a whole: a button or key that the frame does not list counts as
// released. No press or release events are written, so the code under test has to find a press by
// comparing successive frames.
void set_frame(quillon_input::state::Input& input, const InputFrame& frame) {
    auto& state = input.frame;
    // The assignment below runs only if the frame has a pointer, so without this reset the
    // position of the previous frame would live on.
    state.pointer.reset();
    if (frame.pointer) state.pointer = quillon_core::transform::Vec2{(*frame.pointer)[0], (*frame.pointer)[1]};
    state.mouse_buttons_held.clear();
    for (const MouseButton button : frame.buttons) state.mouse_buttons_held.insert(button);
    state.wheel_delta = {0.0f, frame.wheel};
    state.keys_held.clear();
    for (const Key key : frame.keys) state.keys_held.insert(key);
}

TEST(OrbitControllerUpdate, DragsWheelAndKeysMoveTheOrbit) {
    // The default camera gives yaw 0, pitch 0 and radius 5, the values that the unchanged rows
    // expect.
    const OrbitController3d start = OrbitController3d::from_camera(Camera3d{});
    // Turning speed after one frame of 1/60 s from rest: a share of 1 − e^(−10/60) ≈ 0.154 of the
    // full 1.5 rad/s, about 0.230 rad/s. The angle covered in that frame is this divided by 60,
    // about 0.0038 rad.
    const float eased = 1.5f * (1.0f - std::exp(-10.0f / 60.0f));
    struct Case {
        std::string_view name;
        std::optional<std::array<float, 4>> viewport;
        std::vector<InputFrame> frames;
        // What the update returns for the last frame only; earlier frames just set up the drag.
        bool last_changed;
        float yaw, pitch, radius;
        bool target_moved = false;
    };
    const MouseButton right = MouseButton::right();
    // Moving right lowers the yaw and moving up lowers the pitch: from (100, 100) to (110, 95) is
    // 10 · −0.008 = −0.08 and −5 · 0.008 = −0.04. The drag that leaves the viewport goes 100
    // pixels left and so turns by +0.8. Only the position at the press decides whether a drag
    // counts. One wheel step scales the radius by e^(−0.1), from 5 to about 4.52.
    const Case cases[] = {
        {"a rotate drag turns by 0.008 rad per pixel",
         std::nullopt,
         {{{{100, 100}}, {right}}, {{{110, 95}}, {right}}},
         true,
         -0.08f,
         -0.04f,
         5.0f},
        {"the press alone does not turn", std::nullopt, {{{{100, 100}}, {right}}}, false, 0.0f, 0.0f, 5.0f},
        {"a drag begun outside the viewport is ignored",
         std::array{200.0f, 200.0f, 100.0f, 100.0f},
         {{{{100, 100}}, {right}}, {{{250, 250}}, {right}}},
         false,
         0.0f,
         0.0f,
         5.0f},
        {"a drag begun inside goes on outside",
         std::array{200.0f, 200.0f, 100.0f, 100.0f},
         {{{{250, 250}}, {right}}, {{{150, 250}}, {right}}},
         true,
         0.8f,
         0.0f,
         5.0f},
        {"the pick button does not turn",
         std::nullopt,
         {{{{100, 100}}, {MouseButton::left()}}, {{{120, 100}}, {MouseButton::left()}}},
         false,
         0.0f,
         0.0f,
         5.0f},
        {"a pan drag moves the target",
         std::nullopt,
         {{{{100, 100}}, {MouseButton::middle()}}, {{{120, 100}}, {MouseButton::middle()}}},
         true,
         0.0f,
         0.0f,
         5.0f,
         true},
        {"the wheel zooms in", std::nullopt, {{{{10, 10}}, {}, 1.0f}}, true, 0.0f, 0.0f, 5.0f * std::exp(-0.1f)},
        {"the wheel outside the viewport does nothing",
         std::array{200.0f, 200.0f, 100.0f, 100.0f},
         {{{{10, 10}}, {}, 1.0f}},
         false,
         0.0f,
         0.0f,
         5.0f},
        {"a held key turns at an eased speed",
         std::nullopt,
         {{std::nullopt, {}, 0.0f, {Key::Numpad6}}},
         true,
         eased / 60.0f,
         0.0f,
         5.0f},
        {"keys for pitch", std::nullopt, {{std::nullopt, {}, 0.0f, {Key::Numpad2}}}, true, 0.0f, -eased / 60.0f, 5.0f},
        {"nothing held", std::nullopt, {{{{10, 10}}}}, false, 0.0f, 0.0f, 5.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The controls carry the drag and the key speeds from one frame to the next, so each row
        // starts with new ones.
        OrbitControls controls;
        // Button 1 is the right one here, which leaves the left button free for picking.
        controls.rotate_button = 1;
        controls.viewport = c.viewport;
        OrbitController3d orbit = start;
        quillon_input::state::Input input;
        bool changed = false;
        for (const InputFrame& frame : c.frames) {
            set_frame(input, frame);
            changed = orbit_controller_update(controls, orbit, input, 600.0f, 1.0f / 60.0f);
        }
        EXPECT_EQ(changed, c.last_changed);
        EXPECT_NEAR(orbit.yaw, c.yaw, 1e-6f);
        EXPECT_NEAR(orbit.pitch, c.pitch, 1e-6f);
        EXPECT_NEAR(orbit.radius, c.radius, 1e-5f);
        // Compared exactly, so turning and zooming may not shift the target even by a rounding
        // error.
        EXPECT_EQ(orbit.target != start.target, c.target_moved);
    }
}

// The key speeds live in the controls, not in the input, which is why the zoom goes on for a while
// after the key is up.
TEST(OrbitControllerUpdate, KeySpeedsEaseOutAfterRelease) {
    OrbitControls controls;
    OrbitController3d orbit = OrbitController3d::from_camera(Camera3d{});
    quillon_input::state::Input input;
    set_frame(input, {std::nullopt, {}, 0.0f, {Key::NumpadAdd}});
    // Half a second with the key held lets the speed build up, so that there is something left to
    // ease out.
    for (int i = 0; i < 30; ++i) orbit_controller_update(controls, orbit, input, 600.0f, 1.0f / 60.0f);
    const float held_radius = orbit.radius;
    EXPECT_LT(held_radius, 5.0f);
    // An empty frame releases the key. The next update must still report a change and shrink the
    // radius further, from the remaining speed alone.
    set_frame(input, {});
    EXPECT_TRUE(orbit_controller_update(controls, orbit, input, 600.0f, 1.0f / 60.0f));
    EXPECT_LT(orbit.radius, held_radius);
    // The speed settles at zero and the orbit stops changing.
    int frames = 1;
    while (orbit_controller_update(controls, orbit, input, 600.0f, 1.0f / 60.0f)) ASSERT_LT(++frames, 200);
    // Plain exponential decay would only creep towards zero, so the update has to cut small speeds
    // off to exactly 0. Otherwise the orbit would keep reporting changes and the loop above would
    // run into its limit of 200 frames.
    EXPECT_EQ(controls.key_velocity, (std::array{0.0f, 0.0f, 0.0f}));
}

// ---- the viewport step --------------------------------------------------------------------

// A unit-or-other cube about the origin: 8 corners, 12 triangles, 18 distinct edges.
std::shared_ptr<const quillon_render::assets::Mesh3d> cube(float half, std::uint64_t id) {
    auto mesh = std::make_shared<quillon_render::assets::Mesh3d>();
    // The bits of i choose the signs: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5 (binary 101)
    // is (+half, −half, +half). The face table below relies on this numbering.
    for (int i = 0; i < 8; ++i) {
        quillon_render::mesh3d::Vertex3d vertex;
        vertex.position = {i & 1 ? half : -half, i & 2 ? half : -half, i & 4 ? half : -half};
        mesh->vertices.push_back(vertex);
    }
    // Corners of the six faces, anticlockwise as seen from outside the cube. Keep that order when
    // editing: it decides which way each triangle faces.
    const std::uint32_t quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 4, 6, 2},
                                       {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}};
    // Splits each face along its diagonal from q[0] to q[2]. As the faces share their corner
    // vertices, the distinct edges are the cube's 12 plus 6 diagonals, the 18 that the wireframe
    // counts below depend on.
    for (const auto& q : quads) mesh->indices.insert(mesh->indices.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
    mesh->id = id;
    // Written out by hand rather than computed from the vertices, so it has to stay in step with
    // the corner loop.
    mesh->bounds = quillon_render::mesh3d::Aabb{{-half, -half, -half}, {half, half, half}};
    return mesh;
}

// Sets the resolved id directly, so no name lookup is needed; the number must be a key that the
// world puts into `scene.assets.meshes`. The text id is the same for all and tells no meshes
// apart.
quillon_render::mesh3d::ecs::Mesh3dVisual visual(std::uint64_t mesh) {
    quillon_render::mesh3d::ecs::Mesh3dVisual v;
    v.mesh.id = "test:mesh";
    v.mesh.resolved = quillon_defs::DefId{mesh};
    return v;
}

// The mesh3d scene in small: a body cube (half size 0.5) at the origin, a satellite cube
// (0.25) at (2, 0, 0) below it, and a camera at (0, 0, 5) on an 800 × 600 window.
struct ViewportWorld {
    quillon_ecs::World world;
    quillon_render::RenderScene scene;
    quillon_ecs::Entity body;
    quillon_ecs::Entity satellite;
    quillon_ecs::Entity camera;

    ViewportWorld() {
        world.insert_resource(quillon_core::state::State<scenes::Scene>{scenes::Scene::Mesh3d});
        world.insert_resource(ui::GameUi{});
        world.insert_resource(quillon_render::text::TextSystem{});
        world.insert_resource(quillon_input::state::Input{});
        // At scale factor 1 the node units of the UI and window pixels are the same, so tests can
        // use one set of numbers for both.
        world.insert_resource(quillon::runtime::WindowState{.scale_factor = 1.0, .width = 800, .height = 600});
        scene.assets.meshes[quillon_defs::DefId{0}] = cube(0.5f, 1);
        scene.assets.meshes[quillon_defs::DefId{1}] = cube(0.25f, 2);
        body = world.spawn(Transform3d{}, visual(0));
        satellite = world.spawn(Transform3d{.translation = {2.0f, 0.0f, 0.0f}}, visual(1));
        // Makes the translation (2, 0, 0) relative to the body, so the satellite circles when the
        // body spins.
        world.insert(satellite, quillon_ecs::ChildOf{body});
        camera = world.spawn(quillon_render::mesh3d::ecs::ActiveCamera3d{}, Camera3d{});
        // Built after the spawns because it keeps their entity handles.
        Demo3d demo;
        demo.body = body;
        demo.satellite = satellite;
        demo.camera = camera;
        // Taken from the same default camera as the entity, so the orbit and the shown view agree
        // before the first drag.
        demo.orbit = OrbitController3d::from_camera(Camera3d{});
        demo.orbit_controller.rotate_button = 1;
        world.insert_resource(std::move(demo));
    }

    ui::GameUi& game_ui() { return world.resource_mut<ui::GameUi>(); }
    Demo3d& demo() { return world.resource_mut<Demo3d>(); }
    quillon_input::state::Input& input() { return world.resource_mut<quillon_input::state::Input>(); }

    /// One run of the step, after the caller's clearing of the frame's 3D lines.
    void frame(std::uint64_t frames = 0) {
        // The step appends its lines; without clearing, a second frame would double the counts
        // that the tests check.
        scene.debug_lines_3d.clear();
        update_viewport3d(frames, world, scene);
    }
    /// A frame with the pointer at `at` (none: no pointer) and pointer button 0 held or not.
    void frame_with(std::optional<std::array<float, 2>> at, bool held) {
        set_frame(input(), {at, held ? std::vector{MouseButton::left()} : std::vector<MouseButton>{}});
        // Runs with a frame count of 0, so both cubes keep angle 0 and stay square to the axes.
        // The exact pick distances and normals in the tests depend on that.
        frame();
    }
    // Puts another element ahead of the viewport node, so the step has to find the node by its key
    // and not by its place in the list. Without this call no node is laid out and the view covers
    // the whole window.
    void lay_out_viewport_node(quillon_ui::system::Rect rect) {
        game_ui().ui.ui_elements[std::string(VIEWPORT_WINDOW)] = {
            quillon_ui::system::UiElement{.key = "panel"},
            quillon_ui::system::UiElement{.key = std::string(VIEWPORT_NODE), .rect = rect}};
    }
    // "<unset>" means that the value was never written or is not text, which keeps it apart from
    // the empty string that a cleared pick leaves.
    std::string picked_text() {
        const UiValue* value = quillon_ui::model::model_get(game_ui().model, "vp3d.picked");
        const auto* text = value != nullptr ? value->as<UiValue::Text>() : nullptr;
        return text != nullptr ? text->text : "<unset>";
    }
    // Empty if the key is missing or holds something other than a number.
    std::optional<double> number(std::string_view key) {
        const UiValue* value = quillon_ui::model::model_get(game_ui().model, key);
        const auto* n = value != nullptr ? value->as<UiValue::Number>() : nullptr;
        return n != nullptr ? std::optional(n->value) : std::nullopt;
    }
};

// Where the camera at (0, 0, 5) shows a world point on the 800 × 600 window.
std::array<float, 2> pixel_of(const Vec3& point) {
    const auto m = quillon_render::mesh3d::camera3d_view_projection(Camera3d{}, 800, 600).value();
    std::array<float, 4> clip{};
    // The matrix is stored column by column, so m[12 + r] is the translation part.
    for (int r = 0; r < 4; ++r) clip[r] = m[r] * point[0] + m[4 + r] * point[1] + m[8 + r] * point[2] + m[12 + r];
    // Dividing by w gives −1…1, which becomes 0…800 for x and, turned upside down, 600…0 for y.
    // The origin lands on (400, 300), and (2, 0, 0) at x ≈ 608. This holds only while the view
    // fills the window.
    return {(clip[0] / clip[3] + 1.0f) * 400.0f, (1.0f - clip[1] / clip[3]) * 300.0f};
}

TEST(UpdateViewport3d, AClickPicksTheNearestMeshUnderThePointerAndNamesIt) {
    struct Case {
        Vec3 aim;
        std::string_view name;
    };
    // The cube at x −2 is neither the body nor the satellite, so it gets the general name "mesh".
    // The point (0, 2, 0) is in view but has no cube there, since the view reaches about 2.89
    // upwards at that depth.
    const Case cases[] = {{{0.0f, 0.0f, 0.0f}, "body"},
                          {{2.0f, 0.0f, 0.0f}, "satellite"},
                          {{-2.0f, 0.0f, 0.0f}, "mesh"},
                          {{0.0f, 2.0f, 0.0f}, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewportWorld f;
        const auto other = f.world.spawn(Transform3d{.translation = {-2.0f, 0.0f, 0.0f}}, visual(1));
        f.frame_with(std::nullopt, false);  // the world transforms of the first frame
        // The button was up in the frame before, so this one counts as a new press.
        f.frame_with(pixel_of(c.aim), true);
        const Demo3d& demo = f.demo();
        if (c.name.empty()) {
            EXPECT_FALSE(demo.picked.has_value());
            // Empty and not "<unset>": a miss also writes the text.
            EXPECT_EQ(f.picked_text(), "");
            continue;
        }
        const auto expected = c.name == "body" ? f.body : c.name == "satellite" ? f.satellite : other;
        EXPECT_EQ(demo.picked, expected);
        EXPECT_THAT(f.picked_text(), ::testing::StartsWith(fmt::format("picked {} — dist ", c.name)));
    }
}

TEST(UpdateViewport3d, ThePickTextGivesTheHitWithTwoDecimals) {
    ViewportWorld f;
    f.frame_with(std::nullopt, false);
    // The middle pixel gives a ray straight along −z, hence the zeros for x and y in the hit
    // point.
    f.frame_with(std::array{400.0f, 300.0f}, true);
    // From the near plane at z 4.9 to the body's front face at z 0.5.
    EXPECT_EQ(f.picked_text(), "picked body — dist 4.40, point (0.00, 0.00, 0.50)");
    EXPECT_NEAR(f.demo().pick_hit.distance, 4.4f, 1e-4f);
    expect_vec_near(f.demo().pick_hit.normal, {0.0f, 0.0f, 1.0f});
}

TEST(UpdateViewport3d, OnePickPerPressAndAMissOrAClickBesideTheViewportClearsIt) {
    quillon_test::LogCapture log;
    ViewportWorld f;
    // Leaves a strip of 100 pixels at the bottom of the window outside the viewport, for the last
    // click of this test.
    f.lay_out_viewport_node({0.0f, 0.0f, 800.0f, 500.0f});
    // Computed for the full window; only its x is used below, because a view 500 pixels high has
    // its middle at y 250, not 300.
    const auto centre = pixel_of({0.0f, 0.0f, 0.0f});
    f.frame_with(std::nullopt, false);
    // Within the node's rectangle the view spans 800 × 500: aim at the body's centre there.
    f.frame_with(std::array{400.0f, 250.0f}, true);
    // Fatal, since the steps below only mean something if there is a pick to keep or to clear.
    ASSERT_EQ(f.demo().picked, f.body);
    const std::string text = f.picked_text();

    // Held and moved to empty space: no new pick.
    f.frame_with(std::array{5.0f, 5.0f}, true);
    EXPECT_EQ(f.demo().picked, f.body);
    EXPECT_EQ(f.picked_text(), text);
    // The pointer gone: the latch keeps its value, so coming back held does not pick either.
    f.frame_with(std::nullopt, false);
    // The frame without a pointer also reports the button as up, yet the latch stays set. A
    // pointer that comes back with the button down therefore looks like the same press.
    EXPECT_TRUE(f.demo().pick_button_latch);
    f.frame_with(std::array{5.0f, 5.0f}, true);
    EXPECT_EQ(f.demo().picked, f.body);

    // Released, then a click on empty space clears the pick.
    f.frame_with(std::array{5.0f, 5.0f}, false);
    // This needs the released frame before it: only with the pointer present and the button up
    // does the latch open for another pick.
    f.frame_with(std::array{5.0f, 5.0f}, true);
    EXPECT_FALSE(f.demo().picked.has_value());
    EXPECT_EQ(f.picked_text(), "");

    // A click below the viewport rectangle: no ray, no pick, no message.
    f.frame_with(std::array{5.0f, 5.0f}, false);
    f.frame_with(std::array{400.0f, 250.0f}, true);
    // Picks the body again first, so that the click outside has something to clear.
    ASSERT_EQ(f.demo().picked, f.body);
    f.frame_with(std::array{5.0f, 5.0f}, false);
    f.frame_with(std::array{centre[0], 550.0f}, true);
    EXPECT_FALSE(f.demo().picked.has_value());
    EXPECT_THAT(log.lines, ::testing::IsEmpty());
}

TEST(UpdateViewport3d, OfTwoMeshesAtTheSameDistanceTheFirstMetStaysPicked) {
    ViewportWorld f;
    // Only the handles are dropped; the cubes stay in the world. They cannot win the pick, as the
    // front face of the body at z 0.5 lies behind the new ones at z 1 + 0.25 = 1.25.
    f.demo().body.reset();
    f.demo().satellite.reset();
    const auto a = f.world.spawn(Transform3d{.translation = {0.0f, 0.0f, 1.0f}}, visual(1));
    const auto b = f.world.spawn(Transform3d{.translation = {0.0f, 0.0f, 1.0f}}, visual(1));
    f.frame_with(std::nullopt, false);
    f.frame_with(std::array{400.0f, 300.0f}, true);
    // Which of the two the mesh query meets first.
    std::optional<quillon_ecs::Entity> first;
    // Asks the world for its own order instead of assuming that entities come in the order they
    // were spawned. A later mesh may replace the pick only if it is strictly nearer.
    quillon_ecs::QueryState<quillon_ecs::Entity, quillon_ecs::With<quillon_render::mesh3d::ecs::Mesh3dVisual>> meshes;
    meshes.for_each(f.world, [&](quillon_ecs::Entity e) {
        if (!first && (e == a || e == b)) first = e;
    });
    EXPECT_EQ(f.demo().picked, first);
    // From the near plane at z 4.9 to the front faces at z 1.25 is 3.65.
    EXPECT_THAT(f.picked_text(), ::testing::StartsWith("picked mesh — dist 3.65"));
}

TEST(UpdateViewport3d, BodyAndSatelliteSpinWithTheFrameCount) {
    // The counts cover no turn, a single step, 1 rad, about half a turn and 20 rad, which is more
    // than three full turns.
    for (const std::uint64_t frames : {0ull, 1ull, 50ull, 157ull, 1000ull}) {
        SCOPED_TRACE(frames);
        ViewportWorld f;
        f.frame(frames);
        const double angle = static_cast<double>(frames) * 0.02;
        // The rotation is a quaternion (x, y, z, w) about the y axis, so x and z must be exactly
        // 0. The sign matters: 1000 frames give 20 rad and sin(10) ≈ −0.54, whereas the angle with
        // its three full turns taken off would give +0.54. It is the same orientation, but this
        // check would fail.
        const auto expect_turned = [&](quillon_ecs::Entity entity, double a) {
            const auto& rotation = f.world.get<Transform3d>(entity)->rotation;
            EXPECT_NEAR(rotation[0], 0.0f, 0.0f);
            EXPECT_NEAR(rotation[1], std::sin(a / 2.0), 1e-5);
            EXPECT_NEAR(rotation[2], 0.0f, 0.0f);
            EXPECT_NEAR(rotation[3], std::cos(a / 2.0), 1e-5);
        };
        expect_turned(f.body, angle);
        expect_turned(f.satellite, 1.7 * angle);
        // The satellite's world position turns with the body.
        const auto& world_matrix = f.world.get<quillon_render::mesh3d::ecs::GlobalTransform3d>(f.satellite)->matrix;
        // Elements 12 and 14 are the x and z of the translation. Turning (2, 0, 0) about y by 1
        // rad, at 50 frames, gives x ≈ 1.08 and z ≈ −1.68. The step has to update the world
        // matrices after setting the spin, or these would lag behind.
        EXPECT_NEAR(world_matrix[12], 2.0 * std::cos(angle), 1e-4);
        EXPECT_NEAR(world_matrix[14], -2.0 * std::sin(angle), 1e-4);
    }
}

TEST(UpdateViewport3d, TheViewportFollowsTheNodeAndTheNodeSizeFollowsTheWindow) {
    struct Case {
        std::optional<quillon::runtime::WindowState> window;
        bool stats_open;
        double width, height;
        // The UI scale: the node's units are pixels divided by it and the scale factor.
        float ui_scale = 1.0f;
    };
    const auto window = [](std::uint32_t w, std::uint32_t h, double scale) {
        return quillon::runtime::WindowState{.scale_factor = scale, .width = w, .height = h};
    };
    // The sizes fit the window in UI units less 56 in width (364 with the stats window open) and
    // 170 in height, held within limits. 1920 × 1080 at scale 2 is 960 × 540, giving 904 or 596 by
    // 370. At UI scale 1.25 it is 768 × 432: 712 wide, while 262 is raised to 280. The width 640 −
    // 364 = 276 is raised to 420, and the largest window stops at 2000 × 1400.
    const Case cases[] = {
        {window(1920, 1080, 2.0), false, 904.0, 370.0},     {window(1920, 1080, 2.0), true, 596.0, 370.0},
        {window(640, 400, 1.0), false, 584.0, 280.0},       {window(640, 400, 1.0), true, 420.0, 280.0},
        {window(5000, 3000, 1.0), false, 2000.0, 1400.0},   {std::nullopt, false, 111.0, 222.0},
        {window(960, 540, 1.0), false, 584.0, 280.0, 1.5f}, {window(1920, 1080, 2.0), false, 712.0, 280.0, 1.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << (c.window ? c.window->width : 0) << " stats " << c.stats_open << " scale " << c.ui_scale);
        ViewportWorld f;
        // The world starts with a window of its own, which would hide the case that has none.
        f.world.remove_resource<quillon::runtime::WindowState>();
        if (c.window) f.world.insert_resource(*c.window);
        f.world.insert_resource(quillon_ui::scale::UiScale{c.ui_scale});
        auto& ui = f.game_ui();
        if (c.stats_open) ui.ui.open_windows.push_back(std::string(STATS_WINDOW));
        // Starting values that no window in the table leads to. They show that the step overwrites
        // the size when there is a window and leaves it alone when there is not.
        quillon_ui::model::model_set(ui.model, "vp3d.width", UiValue::number(111.0));
        quillon_ui::model::model_set(ui.model, "vp3d.height", UiValue::number(222.0));
        f.lay_out_viewport_node({10.0f, 20.0f, 300.0f, 200.0f});
        f.frame();
        EXPECT_EQ(f.number("vp3d.width"), c.width);
        EXPECT_EQ(f.number("vp3d.height"), c.height);
        // Converts node units to pixels. Scale factor 2 with UI scale 1.25 gives 2.5, so the
        // rectangle becomes (25, 50, 750, 500). Without a window the factor counts as 1.
        const float s = (c.window ? static_cast<float>(c.window->scale_factor) : 1.0f) * c.ui_scale;
        EXPECT_EQ(f.scene.viewport, (ViewportRect{10.0f * s, 20.0f * s, 300.0f * s, 200.0f * s}));
        // The orbit controls must get the same pixel rectangle as the renderer, or drags would be
        // accepted in a different area from the one drawn.
        EXPECT_EQ(f.demo().orbit_controller.viewport, (std::array{10.0f * s, 20.0f * s, 300.0f * s, 200.0f * s}));
    }
    // Without the node laid out there is no viewport.
    ViewportWorld f;
    f.scene.viewport = ViewportRect{1, 2, 3, 4};
    f.frame();
    EXPECT_FALSE(f.scene.viewport.has_value());
    EXPECT_FALSE(f.demo().orbit_controller.viewport.has_value());
}

TEST(UpdateViewport3d, TheGroundGridAndTheGizmos) {
    // The grid alone: 17 lines along x, each followed by one along z.
    ViewportWorld f;
    // Without the body its wireframe, axes and box are not drawn, which leaves the grid.
    f.demo().body.reset();
    f.frame();
    const auto& lines = f.scene.debug_lines_3d;
    ASSERT_EQ(lines.size(), 34u);
    const auto color = quillon_render::mesh3d::srgb_to_linear({0.35f, 0.4f, 0.45f, 1.0f});
    const DebugLine first{{-4.0f, 0.02f, -4.0f}, {4.0f, 0.02f, -4.0f}, color, 1.0f, 1};
    const DebugLine second{{-4.0f, 0.02f, -4.0f}, {-4.0f, 0.02f, 4.0f}, color, 1.0f, 1};
    const DebugLine middle{{-4.0f, 0.02f, 0.0f}, {4.0f, 0.02f, 0.0f}, color, 1.0f, 1};
    const DebugLine last{{4.0f, 0.02f, -4.0f}, {4.0f, 0.02f, 4.0f}, color, 1.0f, 1};
    EXPECT_EQ(lines[0], first);
    EXPECT_EQ(lines[1], second);
    // The lines are 0.5 apart from −4 to 4 and come in pairs. Index 16 opens the ninth pair, at −4
    // + 8 · 0.5 = 0, and index 33 closes the last one, at x 4.
    EXPECT_EQ(lines[16], middle);
    EXPECT_EQ(lines[33], last);

    // Then the body's wireframe (18 edges), axes (3) and box (12), and the pick's marker
    // (3 circles of 12), normal arrow (1 + 4) and box (12).
    struct Case {
        std::optional<bool> wireframe;
        bool picked;
        std::size_t count;
    };
    // An unset wireframe value counts as switched on, so the first two rows expect the same 67
    // lines. Switching it off takes away 18, and a pick adds 36 + 5 + 12 = 53 for a total of 120.
    const Case cases[] = {{std::nullopt, false, 34 + 18 + 3 + 12},
                          {true, false, 34 + 18 + 3 + 12},
                          {false, false, 34 + 3 + 12},
                          {std::nullopt, true, 34 + 18 + 3 + 12 + 36 + 5 + 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "picked " << c.picked);
        ViewportWorld g;
        if (c.wireframe)
            quillon_ui::model::model_set(g.game_ui().model, "vp3d.wireframe", UiValue::boolean(*c.wireframe));
        g.frame_with(std::nullopt, false);
        if (c.picked) g.frame_with(std::array{400.0f, 300.0f}, true);
        // One more frame without new input. The lines were cleared, so the pick's marker, arrow
        // and box have to come from the stored hit and not just from the frame of the click.
        g.frame();
        const auto& drawn = g.scene.debug_lines_3d;
        EXPECT_EQ(drawn.size(), c.count);
        if (!c.picked) continue;
        // The normal arrow: from the hit point 0.6 along the face normal, in green.
        const auto green = quillon_render::mesh3d::srgb_to_linear({0.3f, 1.0f, 0.4f, 1.0f});
        // Finds the shaft because it is added before the four lines of the arrow head, which have
        // the same colour. The count of 5 below also means that nothing else may be drawn in this
        // green.
        const auto shaft =
            std::find_if(drawn.begin(), drawn.end(), [&](const DebugLine& l) { return l.color == green; });
        ASSERT_NE(shaft, drawn.end());
        expect_vec_near(shaft->from, {0.0f, 0.0f, 0.5f});
        expect_vec_near(shaft->to, {0.0f, 0.0f, 1.1f});
        EXPECT_EQ(std::count_if(drawn.begin(), drawn.end(), [&](const DebugLine& l) { return l.color == green; }), 5);
    }
}

TEST(UpdateViewport3d, ADraggedOrbitRebuildsTheCamera) {
    ViewportWorld f;
    // With the component gone, a camera on the entity can only come from the step itself.
    f.world.remove<Camera3d>(f.camera);
    set_frame(f.input(), {std::array{100.0f, 100.0f}, {MouseButton::right()}});
    f.frame();
    // A press alone leaves the orbit unchanged, and an unchanged orbit writes no camera.
    EXPECT_EQ(f.world.get<Camera3d>(f.camera), nullptr);
    set_frame(f.input(), {std::array{150.0f, 100.0f}, {MouseButton::right()}});
    f.frame();
    const auto* camera = f.world.get<Camera3d>(f.camera);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(*camera, f.demo().orbit.to_camera());
    // A copy, because the next drag writes to the component that the pointer refers to.
    const Camera3d first = *camera;
    // A further move overwrites it in place.
    set_frame(f.input(), {std::array{150.0f, 140.0f}, {MouseButton::right()}});
    f.frame();
    EXPECT_EQ(*f.world.get<Camera3d>(f.camera), f.demo().orbit.to_camera());
    EXPECT_NE(*f.world.get<Camera3d>(f.camera), first);
}

TEST(UpdateViewport3d, ALabelLayoutErrorIsLoggedAndTheFrameGoesOn) {
    quillon_test::LogCapture log;
    ViewportWorld f;
    f.scene.camera3d = Camera3d{};
    // The world's text system has no font family of this name, so laying out the label fails.
    f.scene.labels3d.push_back(quillon_render::label3d::Label3d{.text = "body", .family = "No Such Family"});
    f.frame();
    // Fatal, because the next line reads the first entry. Exactly one line also shows that the
    // error is reported once per frame here.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "ERROR quillon_demo::mesh3d font family 'No Such Family' is not loaded");
    // The full set of 67 lines and the empty pick text, written even without a click, show that
    // the step did its other work despite the failed label.
    EXPECT_EQ(f.scene.debug_lines_3d.size(), 34u + 18 + 3 + 12);
    EXPECT_EQ(f.picked_text(), "");
}

TEST(UpdateViewport3d, DoesNothingOutsideTheMeshScene) {
    ViewportWorld f;
    f.world.resource_mut<quillon_core::state::State<scenes::Scene>>().value = scenes::Scene::Sprites;
    // A count of 10 would turn the body by 0.2 rad if the step ran, so the unchanged rotation
    // checked below really shows that it was skipped.
    f.frame(10);
    EXPECT_TRUE(f.scene.debug_lines_3d.empty());
    EXPECT_EQ(f.world.get<Transform3d>(f.body)->rotation, (std::array{0.0f, 0.0f, 0.0f, 1.0f}));
}

// Over the shipped scene: its camera definition's orbit and the 1.5-wide body cube.
TEST(UpdateViewport3d, TheShippedScenePicksItsBody) {
    // Created before the demo, so it also catches what is logged while the scene is being built.
    quillon_test::LogCapture log;
    quillon_demo::testing::BuiltDemo demo(quillon_demo::testing::few_sprites(scenes::Scene::Mesh3d));
    auto& world = demo.world();
    demo.frame();
    // Keeps the UI state if the demo already made one, while the window below is set in any case
    // to get known pixel sizes.
    world.insert_resource_if_absent(ui::GameUi{});
    world.insert_resource(quillon::runtime::WindowState{.scale_factor = 1.0, .width = 800, .height = 600});
    // Does for the built demo what `ViewportWorld::frame` does for the small world, here with the
    // render scene lent out by `with_render_scene` and a frame count of 1.
    const auto step = [&] {
        quillon_render::with_render_scene(world, [](quillon_ecs::World& w, quillon_render::RenderScene& scene) {
            scene.debug_lines_3d.clear();
            update_viewport3d(1, w, scene);
        });
    };
    // A step before the click, so that the press below comes after a frame with the button up.
    step();
    auto& input = world.resource_mut<quillon_input::state::Input>();
    set_frame(input, {std::array{400.0f, 300.0f}, {MouseButton::left()}});
    step();
    // Checks which entity was hit, while the text below is checked only up to the distance, so the
    // exact position of the shipped camera can change without breaking the test.
    EXPECT_EQ(world.resource<Demo3d>().picked, world.resource<Demo3d>().body);
    const UiValue* text = quillon_ui::model::model_get(world.resource<ui::GameUi>().model, "vp3d.picked");
    ASSERT_NE(text, nullptr);
    EXPECT_THAT(text->as<UiValue::Text>()->text, ::testing::StartsWith("picked body — dist "));
    // Only messages of this module are ruled out; other parts of the built demo may log lines of
    // their own.
    EXPECT_THAT(log.lines, ::testing::Not(::testing::Contains(::testing::HasSubstr("quillon_demo::mesh3d"))));
}

}  // namespace
