/*
 * Runs the 3D mesh demo through update_viewport3d, which acts only while that scene is current: it
 * spins two meshes, fits the 3D viewport to a UI node, moves an orbit camera, picks the mesh under
 * the pointer, then lays out labels and draws gizmos. Demo3d carries state between calls, such as
 * the orbit, the drag and the last pick. Order matters: picking needs the viewport set just before
 * it, and gizmos need world matrices propagated after the spin. Viewport and pointer are in
 * physical pixels, UI sizes in scaled units.
 */
#include "quillon_demo/viewport3d.hpp"

#include "log_targets.hpp"

#include "quillon_demo/game_ui.hpp"
#include "quillon_demo/scene_state.hpp"

#include <quillon/drive/ui.hpp>
#include <quillon/window_state.hpp>
#include <quillon_base/log.hpp>
#include <quillon_base/math.hpp>
#include <quillon_core/time.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_input/state/input.hpp>
#include <quillon_render/extract3d.hpp>
#include <quillon_render/gizmos.hpp>
#include <quillon_render/label_layout.hpp>
#include <quillon_render/mesh3d.hpp>
#include <quillon_render/mesh3d_visuals.hpp>
#include <quillon_render/picking3d.hpp>
#include <quillon_render/scene.hpp>
#include <quillon_render/text.hpp>
#include <quillon_render/transform3d.hpp>
#include <quillon_ui/model.hpp>
#include <quillon_ui/system/windows.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace quillon_demo::mesh3d {

namespace {

using quillon_input::mapping::MouseButton;
using quillon_render::RenderError;
using quillon_render::ViewportRect;
using quillon_render::lines::DebugLine;
using quillon_render::lines::GizmoStyle;
using quillon_render::mesh3d::Camera3d;
using quillon_render::mesh3d::Mat4;
using quillon_render::mesh3d::OrbitController3d;
using quillon_render::mesh3d::ecs::GlobalTransform3d;
using quillon_render::mesh3d::ecs::Mesh3dVisual;
using Rgba = std::array<float, 4>;

// sRGB colours of the grid and the gizmos.
constexpr Rgba GRID_COLOR{0.35f, 0.4f, 0.45f, 1.0f};
constexpr Rgba WIREFRAME_COLOR{0.1f, 0.4f, 0.9f, 1.0f};
constexpr Rgba BODY_BOX_COLOR{0.95f, 0.7f, 0.2f, 1.0f};
constexpr Rgba PICK_COLOR{1.0f, 0.25f, 0.55f, 1.0f};
constexpr Rgba NORMAL_COLOR{0.3f, 1.0f, 0.4f, 1.0f};

constexpr float HIT_MARKER_RADIUS = 0.07f;
constexpr int HIT_MARKER_SEGMENTS = 12;
constexpr float NORMAL_LENGTH = 0.6f;
constexpr float NORMAL_HEAD_LENGTH = 0.12f;
// Sideways reach of a head stroke for each unit it runs back, so 0.45 puts it about 24 degrees off
// the shaft.
constexpr float NORMAL_HEAD_SPREAD = 0.45f;

Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 scale(const Vec3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
float length(const Vec3& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
bool finite(const Vec3& a) { return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]); }
// NaN fails the first comparison, so this one test rejects zero, negative, infinite and NaN values
// alike.
bool positive_finite(float value) { return value > 0.0f && std::isfinite(value); }

// m × (v, 1) with the w divide.
Vec3 unproject(const Mat4& m, float x, float y, float z) {
    // The matrix is stored by columns: row r of column c is m[4 * c + r]. A w of zero gives
    // infinite or NaN coordinates, which pick_ray_3d turns away by testing the length of its span.
    std::array<float, 4> out{};
    for (int r = 0; r < 4; ++r) out[r] = m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r];
    return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
}

quillon::Unexpected<RenderError> fail(std::string_view message) {
    return quillon::unexpected(RenderError::message(message));
}

// Rounded half away from zero and held within the u32 range (NaN gives 0).
std::uint32_t round_to_u32(float value) {
    const double rounded = std::round(static_cast<double>(value));
    // The negated comparison also catches NaN. Both limits are tested before the cast because
    // converting a floating value outside the integer's range is undefined. 2.5 gives 3, and 0.4
    // gives 0.
    if (!(rounded > 0.0)) return 0;
    if (rounded >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(rounded);
}

// Rounded toward zero and held within the u32 range (NaN gives 0).
std::uint32_t truncate_to_u32(float value) {
    // Same guards as in round_to_u32, but the fraction is dropped: 799.9 gives 799.
    const double truncated = std::trunc(static_cast<double>(value));
    if (!(truncated > 0.0)) return 0;
    if (truncated >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(truncated);
}

MouseButton pointer_button(std::uint32_t number) {
    switch (number) {
        case 0: return MouseButton::left();
        case 1: return MouseButton::right();
        case 2: return MouseButton::middle();
        case 3: return MouseButton::back();
        case 4: return MouseButton::forward();
        // Held at 0xFFFF before the narrowing cast, so 65536 becomes 65535 instead of wrapping to
        // 0.
        default: return MouseButton::other(static_cast<std::uint16_t>(std::min<std::uint32_t>(number, 0xFFFF)));
    }
}

// No viewport means the whole window counts as inside. The right and bottom edges are excluded:
// with x = 100 and a width of 800, 899.9 is inside and 900 is not.
bool inside(const std::optional<std::array<float, 4>>& viewport, float x, float y) {
    if (!viewport) return true;
    const auto& [vx, vy, vw, vh] = *viewport;
    return x >= vx && x < vx + vw && y >= vy && y < vy + vh;
}

// The window the demo draws into, when it exists.
struct WindowView {
    /// Physical pixels.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double scale_factor = 1.0;
};

// Empty only when the WindowState resource is absent. A window of zero size is still returned, so
// callers must handle a width or height of 0.
std::optional<WindowView> usable_window(const quillon_ecs::World& world) {
    const auto* state = world.get_resource<quillon::runtime::WindowState>();
    if (state == nullptr) return std::nullopt;
    return WindowView{state->width, state->height, state->scale_factor};
}

// The logical rectangle the last UI frame gave the viewport node, if it was laid out.
std::optional<quillon_ui::system::Rect> viewport_node_rect(const quillon_ui::system::UiSystem& ui) {
    // Returns the rectangle of the first element with the viewport's key. Its units are those of
    // the UI, and update_viewport3d scales them to pixels.
    const auto window = ui.ui_elements.find(VIEWPORT_WINDOW);
    if (window == ui.ui_elements.end()) return std::nullopt;
    for (const auto& element : window->second) {
        if (element.key == VIEWPORT_NODE) return element.rect;
    }
    return std::nullopt;
}

void set_number(quillon_ui::model::UiModel& model, std::string_view path, double value) {
    quillon_ui::model::model_set(model, path, quillon_ui::model::UiValue::number(value));
}

// fmax and fmin return the other operand when one is NaN, so a NaN value ends up as `low`.
double clamp_number(double value, double low, double high) { return std::fmin(std::fmax(value, low), high); }

// Sets each rotation from the frame count instead of adding to the last one, so the same count
// gives the same pose and no rounding error builds up.
void spin(quillon_ecs::World& world, const Demo3d& demo, std::uint64_t frames) {
    const float angle = static_cast<float>(frames) * SPIN_RATE;
    const auto turn = [&](const std::optional<quillon_ecs::Entity>& entity, float a) {
        if (!entity) return;
        if (auto* transform = world.get_mut<quillon_render::mesh3d::math::Transform3d>(*entity)) {
            // A quaternion in x, y, z, w order that turns about the Y axis, which is why the angle
            // is halved. Angle 0 gives (0, 0, 0, 1), no turn at all.
            transform->rotation = {0.0f, quillon::math::sin(a / 2.0f), 0.0f, quillon::math::cos(a / 2.0f)};
        }
    };
    turn(demo.body, angle);
    turn(demo.satellite, SATELLITE_SPIN_FACTOR * angle);
}

// The loaded mesh a visual names, if the scene holds it.
const quillon_render::assets::Mesh3d* visual_mesh(const quillon_render::RenderScene& scene,
                                                  const Mesh3dVisual& visual) {
    // Three cases give null: a reference that is not resolved, an id the scene does not hold, and
    // an entry with no mesh in it. The pointer stays owned by the scene's assets.
    if (!visual.mesh.resolved) return nullptr;
    const auto found = scene.assets.meshes.find(*visual.mesh.resolved);
    return found == scene.assets.meshes.end() || !found->second ? nullptr : found->second.get();
}

// The nearest mesh hit by `ray`; on equal distances the entity met first stays.
void pick(quillon_ecs::World& world, const quillon_render::RenderScene& scene, const PickRay& ray, Demo3d& demo) {
    // Reads GlobalTransform3d as last propagated. update_viewport3d picks before it propagates
    // again, so this frame's spin is not yet in these matrices.
    std::optional<quillon_ecs::Entity> best;
    quillon_render::mesh3d::Mesh3dRayHit best_hit{};
    quillon_ecs::QueryState<quillon_ecs::Entity, const Mesh3dVisual, const GlobalTransform3d> meshes;
    meshes.for_each(
        world, [&](quillon_ecs::Entity entity, const Mesh3dVisual& visual, const GlobalTransform3d& global) {
            if (!visual.visible) return;
            const auto* mesh = visual_mesh(scene, visual);
            if (mesh == nullptr) return;
            const auto hit = quillon_render::mesh3d::raycast_mesh3d(*mesh, global.matrix, ray.origin, ray.direction);
            // The strict comparison is what keeps the first of two equal hits. best_hit is not
            // read until `best` is set, so its initial value has no effect.
            if (!hit || (best && !(hit->distance < best_hit.distance))) return;
            best = entity;
            best_hit = *hit;
        });
    // A miss clears the pick but leaves the old pick_hit in place, so pick_hit has meaning only
    // while `picked` is set.
    demo.picked = best;
    if (best) demo.pick_hit = best_hit;
}

// Input, orbit and picking, with `Demo3d` out of the world.
void drive(quillon_ecs::World& world, const quillon_render::RenderScene& scene, Demo3d& demo,
           const std::optional<WindowView>& window, float delta) {
    // The orbit controls get the viewport before the input check, so they keep the current
    // rectangle even on a call without input.
    const std::optional<ViewportRect>& viewport = scene.viewport;
    if (viewport) {
        demo.orbit_controller.viewport =
            std::array<float, 4>{viewport->x, viewport->y, viewport->width, viewport->height};
    } else {
        demo.orbit_controller.viewport.reset();
    }
    const float orbit_height = viewport ? viewport->height
                               : window ? static_cast<float>(window->height)
                                        : DEFAULT_VIEWPORT_HEIGHT;

    const auto* input = world.get_resource<quillon_input::state::Input>();
    if (input == nullptr) return;
    const bool moved = orbit_controller_update(demo.orbit_controller, demo.orbit, *input, orbit_height, delta);
    if (moved && demo.camera) {
        // If the orbit cannot give a camera, the entity keeps the one it has.
        if (auto camera = demo.orbit.to_camera()) {
            if (auto* existing = world.get_mut<Camera3d>(*demo.camera)) {
                *existing = *camera;
            } else {
                world.insert(*demo.camera, *camera);
            }
        }
    }

    const auto& frame = input->frame;
    if (!frame.pointer) return;
    const bool held = frame.mouse_buttons_held.contains(MouseButton::left());
    // The latch turns a held button into a single pick per press. It is updated only while there
    // is a pointer, so it keeps its value when the pointer is absent.
    if (held && !demo.pick_button_latch) {
        // Cleared before the ray is built, so a press that hits nothing, or falls outside the
        // viewport, also removes the old pick.
        demo.picked.reset();
        if (auto camera = demo.orbit.to_camera()) {
            const std::uint32_t width = window ? window->width : 0;
            const std::uint32_t height = window ? window->height : static_cast<std::uint32_t>(DEFAULT_VIEWPORT_HEIGHT);
            // An error and an empty result are treated alike here: no pick. With neither window
            // nor viewport the width is 0, and pick_ray_3d then refuses every pixel.
            auto ray = pick_ray_in_viewport(*camera, viewport, width, height, frame.pointer->x, frame.pointer->y);
            if (ray && *ray) pick(world, scene, **ray, demo);
        }
    }
    demo.pick_button_latch = held;
}

// Lays out the 3D labels for the viewport's size, or for the window's when no viewport is set.
// Without a 3D camera there is nothing to project them with.
void place_labels(quillon_ecs::World& world, quillon_render::RenderScene& scene,
                  const std::optional<WindowView>& window) {
    if (!scene.camera3d) return;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (scene.viewport) {
        width = truncate_to_u32(scene.viewport->width);
        height = truncate_to_u32(scene.viewport->height);
    } else if (window) {
        width = window->width;
        height = window->height;
    }
    // Also reached when a viewport is thinner than one pixel, since 0.9 truncates to 0.
    if (width == 0 || height == 0) return;
    world.resource_scope<quillon_render::text::TextSystem>(
        [&](quillon_ecs::World&, quillon_render::text::TextSystem& text) {
            const quillon_render::label3d::LabelTarget target{
                .text = text, .atlas = scene.assets.atlas, .sprites = scene.sprites, .camera2d = scene.camera};
            auto placed = quillon_render::label3d::layout_labels3d(scene.labels3d, scene.label_cache3d, *scene.camera3d,
                                                                   width, height, target);
            // A failed layout is logged and the frame goes on to its gizmos.
            if (!placed) quillon::log::error(MESH3D_LOG, "{}", placed.error().to_string());
        });
}

// Expects a colour that is already linear; callers pass the sRGB constants through srgb_to_linear
// first.
void push_line(std::vector<DebugLine>& lines, const Vec3& from, const Vec3& to, const Rgba& linear, float width,
               std::uint8_t flag) {
    lines.push_back(DebugLine{.from = from, .to = to, .color = linear, .width = width, .depth_mode = flag});
}

void draw_grid(std::vector<DebugLine>& lines) {
    const Rgba color = quillon_render::mesh3d::srgb_to_linear(GRID_COLOR);
    for (std::size_t i = 0; i < GRID_LINES_PER_AXIS; ++i) {
        // Worked out from i rather than summed, so rounding does not build up. The last line meets
        // +GRID_EXTENT when (GRID_LINES_PER_AXIS - 1) * GRID_STEP is twice the extent: an extent
        // of 5 with a step of 1 takes 11 lines.
        const float c = -GRID_EXTENT + GRID_STEP * static_cast<float>(i);
        push_line(lines, {-GRID_EXTENT, GRID_HEIGHT, c}, {GRID_EXTENT, GRID_HEIGHT, c}, color, 1.0f,
                  quillon_render::lines::DEPTH_TESTED);
        push_line(lines, {c, GRID_HEIGHT, -GRID_EXTENT}, {c, GRID_HEIGHT, GRID_EXTENT}, color, 1.0f,
                  quillon_render::lines::DEPTH_TESTED);
    }
}

// The placed mesh of `entity`: its world matrix and its loaded mesh.
struct PlacedMesh {
    Mat4 matrix;
    // Borrowed from the scene's assets and set by placed_mesh, which never returns a null one. Do
    // not keep it beyond the life of that asset.
    const quillon_render::assets::Mesh3d* mesh;
};

// Any missing link gives an empty result: no entity, no world matrix, no visual or no loaded mesh.
// Unlike pick, it does not look at the visual's `visible` flag.
std::optional<PlacedMesh> placed_mesh(const quillon_ecs::World& world, const quillon_render::RenderScene& scene,
                                      const std::optional<quillon_ecs::Entity>& entity) {
    if (!entity) return std::nullopt;
    const auto* global = world.get<GlobalTransform3d>(*entity);
    const auto* visual = world.get<Mesh3dVisual>(*entity);
    if (global == nullptr || visual == nullptr) return std::nullopt;
    const auto* mesh = visual_mesh(scene, *visual);
    if (mesh == nullptr) return std::nullopt;
    return PlacedMesh{global->matrix, mesh};
}

// Moves the mesh's own bounds by its matrix into a new axis-aligned box, so the box changes size
// as the mesh turns instead of turning with it. A mesh without bounds draws nothing.
void draw_world_box(std::vector<DebugLine>& lines, const PlacedMesh& placed, const GizmoStyle& style) {
    if (!placed.mesh->bounds) return;
    const auto box = quillon_render::mesh3d::transform_aabb(*placed.mesh->bounds, placed.matrix);
    quillon_render::lines::push_box_gizmo(lines, box.min, box.max, style);
}

// On by default: a missing value, or one that is not a Bool, counts as shown.
bool wireframe_shown(const quillon_ui::model::UiModel& model) {
    using quillon_ui::model::UiValue;
    const UiValue* value = quillon_ui::model::model_get(model, "vp3d.wireframe");
    const auto* flag = value != nullptr ? value->as<UiValue::Bool>() : nullptr;
    return flag == nullptr || flag->value;
}

void draw_body(std::vector<DebugLine>& lines, const PlacedMesh& body, bool wireframe) {
    using namespace quillon_render::lines;
    if (wireframe) {
        const auto& vertices = body.mesh->vertices;
        // Views the vertex array as plain floats, so Vertex3d must hold only floats, without
        // padding. The stride follows from its size: a 32-byte vertex would give 8 floats. The
        // view borrows the mesh's data and copies nothing.
        const WireframeMesh mesh{
            .vertex_floats = {reinterpret_cast<const float*>(vertices.data()),
                              vertices.size() * (sizeof(quillon_render::mesh3d::Vertex3d) / sizeof(float))},
            .floats_per_vertex = sizeof(quillon_render::mesh3d::Vertex3d) / sizeof(float),
            .indices = body.mesh->indices};
        push_mesh_wireframe_gizmo(lines, mesh, body.matrix,
                                  {.color = quillon_render::mesh3d::srgb_to_linear(WIREFRAME_COLOR),
                                   .width = 1.5f,
                                   .depth_mode = DEPTH_ON_SURFACE});
    }
    push_axes_gizmo(lines, body.matrix, DEPTH_ALWAYS, 2.0f);
    draw_world_box(
        lines, body,
        {.color = quillon_render::mesh3d::srgb_to_linear(BODY_BOX_COLOR), .width = 1.0f, .depth_mode = DEPTH_ALWAYS});
}

// Draws three circles around the point, one across each axis, so that the marker can be seen from
// any side. That makes 36 segments of 30 degrees each.
void draw_hit_marker(std::vector<DebugLine>& lines, const Vec3& point, const Rgba& color) {
    constexpr std::array<Vec3, 3> AXES{Vec3{1.0f, 0.0f, 0.0f}, Vec3{0.0f, 1.0f, 0.0f}, Vec3{0.0f, 0.0f, 1.0f}};
    for (const Vec3& axis : AXES) {
        const auto pair = perpendicular_pair(axis);
        const Vec3 e1 = pair.first;
        const Vec3 e2 = pair.second;
        const auto at = [&](int k) {
            const float theta = static_cast<float>(k) * 2.0f * std::numbers::pi_v<float> / HIT_MARKER_SEGMENTS;
            const Vec3 offset = add(scale(e1, quillon::math::cos(theta)), scale(e2, quillon::math::sin(theta)));
            return add(point, scale(offset, HIT_MARKER_RADIUS));
        };
        // Step 0 and step HIT_MARKER_SEGMENTS are a full turn apart, so the last segment closes
        // the circle.
        for (int k = 1; k <= HIT_MARKER_SEGMENTS; ++k) {
            push_line(lines, at(k - 1), at(k), color, 2.0f, quillon_render::lines::DEPTH_ALWAYS);
        }
    }
}

void draw_normal_arrow(std::vector<DebugLine>& lines, const Vec3& point, const Vec3& normal) {
    const Vec3 tip = add(point, scale(normal, NORMAL_LENGTH));
    // Stops a NaN or infinite normal from putting such coordinates into the line list.
    if (!finite(tip)) return;
    const Rgba color = quillon_render::mesh3d::srgb_to_linear(NORMAL_COLOR);
    push_line(lines, point, tip, color, 2.0f, quillon_render::lines::DEPTH_ALWAYS);
    const float inverse = 1.0f / length(sub(tip, point));
    // A zero normal puts the tip on the point, which makes the reciprocal infinite. Leaving here
    // keeps perpendicular_pair from being given a vector without direction.
    if (!positive_finite(inverse)) return;
    const Vec3 back = scale(sub(point, tip), inverse);
    const auto [u1, u2] = perpendicular_pair(back);
    // Two signs times two sideways vectors make four head strokes. Each runs from the tip back
    // along the shaft and outward, about 0.13 long: 0.12 * sqrt(1 + 0.45 * 0.45).
    for (const float s : {-1.0f, 1.0f}) {
        for (const Vec3* u : {&u1, &u2}) {
            const Vec3 head = add(tip, scale(add(back, scale(*u, NORMAL_HEAD_SPREAD * s)), NORMAL_HEAD_LENGTH));
            push_line(lines, tip, head, color, 2.0f, quillon_render::lines::DEPTH_ALWAYS);
        }
    }
}

// Adds this frame's lines to the scene's list without clearing it. The grid is drawn on every
// call, the body when its mesh is loaded, and the rest only while something is picked.
void draw_gizmos(const quillon_ecs::World& world, quillon_render::RenderScene& scene, const Demo3d& demo,
                 const quillon_ui::model::UiModel& model) {
    auto& lines = scene.debug_lines_3d;
    draw_grid(lines);
    if (const auto body = placed_mesh(world, scene, demo.body)) draw_body(lines, *body, wireframe_shown(model));
    if (!demo.picked) return;
    const Rgba pick_color = quillon_render::mesh3d::srgb_to_linear(PICK_COLOR);
    // The hit is the one stored at the click, so the marker and arrow stay put while the mesh
    // spins on. The box below uses the current matrix and follows the mesh.
    const Vec3& point = demo.pick_hit.point;
    if (finite(point)) {
        draw_hit_marker(lines, point, pick_color);
        draw_normal_arrow(lines, point, demo.pick_hit.normal);
    }
    if (const auto picked = placed_mesh(world, scene, demo.picked)) {
        draw_world_box(lines, *picked,
                       {.color = pick_color, .width = 2.0f, .depth_mode = quillon_render::lines::DEPTH_ALWAYS});
    }
}

std::string picked_text(const Demo3d& demo) {
    if (!demo.picked) return {};
    // `picked` is known to hold an entity here, so it cannot match a body or satellite that is
    // unset.
    const std::string_view name = demo.picked == demo.body        ? "body"
                                  : demo.picked == demo.satellite ? "satellite"
                                                                  : "mesh";
    const auto& hit = demo.pick_hit;
    return fmt::format("picked {} — dist {:.2f}, point ({:.2f}, {:.2f}, {:.2f})", name, hit.distance, hit.point[0],
                       hit.point[1], hit.point[2]);
}

// Eases `velocity` toward `target` over `delta` seconds at `rate` per second.
float ease(float velocity, float target, float rate, float delta) {
    // The exponential makes the result independent of how time is cut into frames: two steps of
    // half the length close the same gap as one. At rate 10 and delta 0.1 the blend is about 0.63,
    // so a speed of 0 heading for 2 becomes about 1.26. A delta of 0 leaves the speed as it is.
    const float blend = 1.0f - quillon::math::exp(-rate * delta);
    const float eased = velocity + (target - velocity) * blend;
    // Settled: stop changing the orbit by ever smaller amounts.
    return target == 0.0f && std::fabs(eased) < 1e-4f ? 0.0f : eased;
}

// Exact comparison, so the smallest change counts as movement. A new orbit field that affects the
// camera must be added here, or drive will not refresh the camera when it changes.
bool same_orbit(const OrbitController3d& a, const OrbitController3d& b) {
    return a.target == b.target && a.radius == b.radius && a.yaw == b.yaw && a.pitch == b.pitch;
}

}  // namespace

// Turns a pixel into a world-space ray by unprojecting it at depth 0 and depth 1 and joining the
// two points. The direction has unit length, and the origin is the depth-0 point, not the camera's
// position.
quillon::Expected<PickRay, RenderError> pick_ray_3d(const Camera3d& camera, std::uint32_t width, std::uint32_t height,
                                                    float px, float py) {
    // Compared as double because a float cannot hold every 32-bit size exactly. A width or height
    // of 0 rejects every pixel, so the divisions below never divide by zero.
    if (!std::isfinite(px) || !std::isfinite(py) || px < 0.0f || py < 0.0f || !(static_cast<double>(px) < width) ||
        !(static_cast<double>(py) < height)) {
        return fail("pixel outside the 3d viewport");
    }
    auto view_projection = quillon_render::mesh3d::camera3d_view_projection(camera, width, height);
    if (!view_projection) return quillon::unexpected(std::move(view_projection).error());
    const auto inverse = quillon_render::mesh3d::mat4_inverse(*view_projection);
    if (!inverse) return fail("degenerate 3d pick ray");
    // Maps pixels to the range -1 to 1, with y flipped because pixel rows count downward. In an
    // 800 by 600 view, pixel (200, 150) becomes (-0.5, 0.5).
    const float x = 2.0f * px / static_cast<float>(width) - 1.0f;
    const float y = 1.0f - 2.0f * py / static_cast<float>(height);
    const Vec3 near_point = unproject(*inverse, x, y, 0.0f);
    const Vec3 far_point = unproject(*inverse, x, y, 1.0f);
    const Vec3 span = sub(far_point, near_point);
    const float span_length = length(span);
    if (!positive_finite(span_length)) return fail("degenerate 3d pick ray");
    return PickRay{.origin = near_point, .direction = scale(span, 1.0f / span_length)};
}

// Has three outcomes: a ray, an empty result when the pointer is outside the viewport or the
// viewport is under one pixel, and an error. Without a viewport the whole window is used, and a
// pixel outside it is an error, not an empty result.
quillon::Expected<std::optional<PickRay>, RenderError> pick_ray_in_viewport(const Camera3d& camera,
                                                                            const std::optional<ViewportRect>& viewport,
                                                                            std::uint32_t width, std::uint32_t height,
                                                                            float px, float py) {
    using Result = quillon::Expected<std::optional<PickRay>, RenderError>;
    if (!viewport) {
        auto ray = pick_ray_3d(camera, width, height, px, py);
        if (!ray) return quillon::unexpected(std::move(ray).error());
        return Result(*ray);
    }
    const auto clamped = quillon_render::clamp_viewport(*viewport, width, height);
    if (!clamped || clamped->width < 1.0f || clamped->height < 1.0f) return Result(std::nullopt);
    if (px < clamped->x || px >= clamped->x + clamped->width || py < clamped->y || py >= clamped->y + clamped->height) {
        return Result(std::nullopt);
    }
    // The ray is built as if the viewport were the whole target, so the pointer is made relative
    // to its corner. With a corner at x = 100 and a width of 800, pixel 500 becomes 400, the
    // middle.
    auto ray = pick_ray_3d(camera, round_to_u32(clamped->width), round_to_u32(clamped->height), px - clamped->x,
                           py - clamped->y);
    if (!ray) return quillon::unexpected(std::move(ray).error());
    return Result(*ray);
}

// Applies drag, wheel and keys to the orbit, in that order, and returns whether the orbit changed.
// The drag start and key speeds live in `controls`, so the same object must be passed on each
// call.
bool orbit_controller_update(OrbitControls& controls, OrbitController3d& orbit,
                             const quillon_input::state::Input& input, float viewport_height, float delta) {
    const OrbitController3d before = orbit;
    const auto& frame = input.frame;
    const bool rotating = frame.mouse_buttons_held.contains(pointer_button(controls.rotate_button));
    const bool panning = frame.mouse_buttons_held.contains(pointer_button(controls.pan_button));

    // Drags: the first frame of a press inside the viewport only notes where it began.
    if ((rotating || panning) && frame.pointer) {
        const std::array<float, 2> at{frame.pointer->x, frame.pointer->y};
        if (controls.drag) {
            // Once begun, a drag goes on outside the viewport, because only its start is tested.
            // Storing the new position each time makes dx and dy the movement since the last call.
            const float dx = at[0] - (*controls.drag)[0];
            const float dy = at[1] - (*controls.drag)[1];
            controls.drag = at;
            if (rotating) orbit.rotate(-dx * controls.rotate_speed, dy * controls.rotate_speed);
            if (panning) orbit.pan(dx, dy, viewport_height);
        } else if (inside(controls.viewport, at[0], at[1])) {
            controls.drag = at;
        }
    } else {
        // Releasing both buttons or losing the pointer ends the drag, so the next press does not
        // jump from an old position.
        controls.drag.reset();
    }

    // The wheel over the viewport: away from the user zooms in.
    const float wheel = frame.wheel_delta.y;
    if (wheel != 0.0f && frame.pointer && inside(controls.viewport, frame.pointer->x, frame.pointer->y)) {
        // The exponential makes equal steps in and out cancel: with a zoom_step of 0.1, one notch
        // in gives a factor of about 0.905 and one out about 1.105, whose product is 1.
        orbit.zoom(quillon::math::exp(-controls.zoom_step * wheel));
    }

    // Keys: eased speeds, so a tap turns a little and a hold turns steadily.
    const float dt = std::isfinite(delta) && delta > 0.0f ? delta : 0.0f;
    // Gives 1, -1 or 0; holding both keys of a pair cancels out.
    const auto axis = [&](std::size_t minus, std::size_t plus) {
        return (frame.keys_held.contains(controls.keys[plus]) ? 1.0f : 0.0f) -
               (frame.keys_held.contains(controls.keys[minus]) ? 1.0f : 0.0f);
    };
    // Speeds fade out after a key is released, so the orbit may keep moving for some frames
    // without input. Keys act wherever the pointer is. A dt of 0 stops them from moving the orbit.
    auto& velocity = controls.key_velocity;
    velocity[0] = ease(velocity[0], axis(0, 1) * controls.key_rotate_speed, controls.key_smoothing, dt);
    velocity[1] = ease(velocity[1], axis(3, 2) * controls.key_rotate_speed, controls.key_smoothing, dt);
    // keys[4] gives a positive speed and so a factor below 1, the same direction as a wheel turn
    // away from the user.
    velocity[2] = ease(velocity[2], axis(5, 4) * controls.key_zoom_speed, controls.key_smoothing, dt);
    if (velocity[0] != 0.0f || velocity[1] != 0.0f) orbit.rotate(velocity[0] * dt, velocity[1] * dt);
    if (velocity[2] != 0.0f) orbit.zoom(quillon::math::exp(-velocity[2] * dt));

    return !same_orbit(before, orbit);
}

// Builds two vectors at right angles to v and to each other. v must not be zero. The first has
// unit length, while the second has the length of v, so both are unit vectors only when v is.
std::pair<Vec3, Vec3> perpendicular_pair(const Vec3& v) {
    const float ax = std::fabs(v[0]);
    const float ay = std::fabs(v[1]);
    const float az = std::fabs(v[2]);
    // Picks the axis along which v is smallest, which keeps the cross product well away from zero.
    // For v = (0, 0, 1) the tie goes to X, and the pair is (0, 1, 0) and (-1, 0, 0).
    const Vec3 h = ax <= ay && ax <= az ? Vec3{1.0f, 0.0f, 0.0f}
                   : ay <= az           ? Vec3{0.0f, 1.0f, 0.0f}
                                        : Vec3{0.0f, 0.0f, 1.0f};
    const Vec3 across = cross(v, h);
    const Vec3 p1 = scale(across, 1.0f / length(across));
    return {p1, cross(v, p1)};
}

void update_viewport3d(std::uint64_t frames, quillon_ecs::World& world, quillon_render::RenderScene& scene) {
    if (scenes::current_scene(world) != scenes::Scene::Mesh3d) return;
    auto& game_ui = world.resource_mut<ui::GameUi>();

    spin(world, world.resource<Demo3d>(), frames);

    // The viewport follows the node the UI laid out for it. UI units are pixels divided by
    // the window's scale factor and the UI scale.
    const std::optional<WindowView> window = usable_window(world);
    // With a window scale of 1.5 and a UI scale of 1, a node 400 units wide covers 600 pixels.
    // Without a window only the UI scale counts.
    const double pixels_per_unit =
        (window ? window->scale_factor : 1.0) * static_cast<double>(quillon::drive::ui::frame_ui_scale(world));
    // This rectangle comes from the last layout, so a size written to the model below reaches the
    // viewport only after the UI has been laid out again.
    if (const auto rect = viewport_node_rect(game_ui.ui)) {
        const auto s = static_cast<float>(pixels_per_unit);
        scene.viewport = ViewportRect{rect->x * s, rect->y * s, rect->width * s, rect->height * s};
    } else {
        scene.viewport.reset();
    }

    // And the node follows the window.
    if (window) {
        const double logical_width = window->width / pixels_per_unit;
        const double logical_height = window->height / pixels_per_unit;
        const double panel = quillon_ui::system::is_window_open(game_ui.ui.open_windows, STATS_WINDOW)
                                 ? STATS_PANEL_OPEN
                                 : STATS_PANEL_CLOSED;
        // The stats panel takes its share first. With 1920 pixels at 1.5 pixels per unit there are
        // 1280 units, less the panel, held within the limits. A window narrower than the panel
        // gives the minimum.
        set_number(game_ui.model, "vp3d.width",
                   clamp_number(logical_width - panel, VIEWPORT_WIDTH_MIN, VIEWPORT_WIDTH_MAX));
        set_number(game_ui.model, "vp3d.height",
                   clamp_number(logical_height - VIEWPORT_HEIGHT_ALLOWANCE, VIEWPORT_HEIGHT_MIN, VIEWPORT_HEIGHT_MAX));
    }

    const auto* frame_time = world.get_resource<quillon_core::time::FrameTime>();
    const float delta =
        frame_time != nullptr ? static_cast<float>(frame_time->delta.as_secs_f64()) : DEFAULT_FRAME_DELTA;

    // Demo3d is taken out of the world so that drive can change both at once. Code reached from
    // drive must use the reference it is given.
    world.resource_scope<Demo3d>([&](quillon_ecs::World& w, Demo3d& demo) { drive(w, scene, demo, window, delta); });

    // The world matrices after the spin (with the 3D snapshot's working lists: the snapshot
    // itself is taken after the whole game UI step, by the render frame).
    world.init_resource<quillon_render::mesh3d::ecs::Mesh3dScan>();
    // Has to come after the spin and before draw_gizmos, which reads these matrices through
    // placed_mesh; otherwise the gizmos would lag behind the new pose.
    world.resource_scope<quillon_render::mesh3d::ecs::Mesh3dScan>(
        [](quillon_ecs::World& w, quillon_render::mesh3d::ecs::Mesh3dScan& scan) {
            quillon_render::mesh3d::ecs::propagate_transforms3d(w, scan.propagation);
        });
    place_labels(world, scene, window);

    const Demo3d& demo = world.resource<Demo3d>();
    auto& model = world.resource_mut<ui::GameUi>().model;
    draw_gizmos(world, scene, demo, model);
    // Written on each call, so the readout goes blank as soon as the pick is cleared.
    quillon_ui::model::model_set_text(model, "vp3d.picked", picked_text(demo));
}

}  // namespace quillon_demo::mesh3d
