/*
 * Advances the 2D cameras by one frame. `drive_camera2d` fits the virtual resolution, converts
 * camera definitions, then passes a working copy of each camera through follow, zoom, bound and
 * shake in that order, since bounds depend on the position and zoom just computed. Shake is kept
 * out of the stored camera and added only to the view given to the render scene, so it cannot
 * disturb the next frame's follow. What must last between frames, the last target position and the
 * trauma, lives in the components.
 */
#include "camera2d.hpp"
#include "quillon_base/math.hpp"

#include "quillon/window_state.hpp"

#include <quillon_core/time.hpp>
#include <quillon_ecs/world.hpp>
#include <quillon_render/scene.hpp>
#include <quillon_tilemap/map.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace quillon::camera2d {
namespace {

using quillon_core::transform::GlobalTransform2d;
using quillon_core::transform::Transform2d;
using quillon_ecs::Entity;
using quillon_ecs::World;
using quillon_render::batch::Camera2d;
using quillon_render::camera::CameraBounds;
using quillon_render::camera::CameraDef;
using quillon_render::camera::CameraFollow;
using quillon_render::camera::CameraShake;
using quillon_render::camera::CameraZoom;
using quillon_render::camera::Pair;
using quillon_render::camera::VirtualResolution;

// Floor for the zoom limits, so that a zero, negative or NaN minimum still gives a positive goal.
constexpr float MIN_NORMAL = std::numeric_limits<float>::min();  // 1.1754944e-38

bool positive_finite(float v) { return std::isfinite(v) && v > 0.0f; }

// The fraction of the remaining distance covered in `dt` with time constant `smoothing`.
float approach(float dt, float smoothing) {
    // A smoothing of zero, below zero, NaN or infinity means no smoothing: the whole distance is
    // covered at once.
    if (!positive_finite(smoothing)) return 1.0f;
    // With `dt` equal to `smoothing` this gives 1 - 1/e, about 0.63. The exponential makes two
    // half steps leave the same remainder as one full step, so motion does not depend on the frame
    // rate.
    return std::clamp(1.0f - quillon::math::exp(-dt / smoothing), 0.0f, 1.0f);
}

double seconds(const quillon_core::Duration& d) { return double(d.secs()) + double(d.subsec_nanos()) / 1e9; }

void fit_virtual_resolution(World& world) {
    // Created before the early return, because `drive_camera2d` later reads this resource without
    // checking that it exists.
    VirtualResolution& resolution = world.init_resource<VirtualResolution>();
    const auto* window = world.get_resource<quillon::runtime::WindowState>();
    if (window == nullptr || resolution.mode != 1) return;
    // A virtual size of zero counts as 1, which keeps the divisions below defined.
    const double vw = std::max<std::uint32_t>(resolution.width, 1);
    const double vh = std::max<std::uint32_t>(resolution.height, 1);
    // The largest whole scale that fits both axes, but at least 1. A 640×360 resolution in an
    // 800×600 window gets scale 1 and offset (80, 120); in a 320×180 window the scale stays 1 and
    // the offset turns negative, (-160, -90), which keeps the picture centred.
    const double fit = std::max(std::floor(std::min(window->width / vw, window->height / vh)), 1.0);
    // Converting a double beyond the 32-bit range is undefined, so the scale saturates instead.
    const auto scale =
        fit >= 4294967295.0 ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(fit);
    const Pair offset{float((double(window->width) - vw * scale) * 0.5),
                      float((double(window->height) - vh * scale) * 0.5)};
    // Mutable access is taken only on a real change, so a steady window leaves the resource
    // untouched.
    if (resolution.scale != scale || resolution.offset != offset) {
        VirtualResolution& out = world.resource_mut<VirtualResolution>();
        out.scale = scale;
        out.offset = offset;
    }
}

// A copy of one query row, by value, so it stays valid while the loop that follows inserts and
// removes components.
struct DefRow {
    Entity entity;
    CameraDef def;
    std::optional<GlobalTransform2d> global;
    std::optional<Transform2d> local;
    bool has_camera;
};

// Collects the rows first and edits the world afterwards, because adding or removing components
// during the iteration would disturb the storage being walked.
void apply_camera_defs(World& world, CameraScan& scan) {
    std::vector<DefRow> rows;
    scan.camera_defs.for_each(world, [&](Entity e, const CameraDef& def, const GlobalTransform2d* global,
                                         const Transform2d* local, const Camera2d* camera) {
        rows.push_back({e, def, global ? std::optional(*global) : std::nullopt,
                        local ? std::optional(*local) : std::nullopt, camera != nullptr});
    });
    for (DefRow& row : rows) {
        // An entity that already has a camera keeps it unchanged; its definition is simply dropped
        // below.
        if (!row.has_camera) {
            Camera2d camera;
            camera.zoom = row.def.zoom;
            if (row.global) {
                camera.position = {row.global->tx, row.global->ty};
                // Reads the angle back from the matrix, where c is -sin and d is cos of the
                // rotation, times the y scale. A quarter turn has c = -1 and d = 0, giving
                // atan2(1, 0), or 90 degrees.
                camera.rotation = quillon::math::atan2(-row.global->c, row.global->d);
            } else if (row.local) {
                camera.position = {row.local->translation.x, row.local->translation.y};
                camera.rotation = row.local->rotation;
            }
            world.insert(row.entity, camera);
            if (row.def.follow) {
                CameraFollow follow = *row.def.follow;
                // A position carried over from the definition would be read as target movement on
                // the first frame and throw the camera ahead.
                follow.last_target.reset();
                world.insert(row.entity, follow);
            }
            if (row.def.bounds) {
                world.insert(row.entity, CameraBounds{CameraBounds::Rect{row.def.bounds->min, row.def.bounds->max}});
            }
            if (row.def.shake) world.insert(row.entity, *row.def.shake);
        }
        // Removing the definition makes the conversion happen once, so later changes to the camera
        // components are not overwritten.
        world.remove<CameraDef>(row.entity);
    }
}

// The inputs shared by all cameras in one frame. `view` is the size that, divided by the zoom,
// gives the visible world area; it is empty when no source supplied a size.
struct Frame {
    float dt;
    float elapsed;
    std::optional<Pair> view;
};

// Moves the camera toward the target plus offset plus look-ahead, where look-ahead is the target's
// velocity, measured from its position last frame, times a factor in seconds.
void follow(World& world, Camera2d& camera, const Frame& frame, Entity self) {
    const CameraFollow* settings = world.get<CameraFollow>(self);
    if (settings == nullptr) return;
    CameraFollow state = *settings;
    const GlobalTransform2d* target =
        state.target.is_placeholder() ? nullptr : world.get<GlobalTransform2d>(state.target);
    if (target == nullptr) {
        // Forgetting the old position means that a target which reappears elsewhere starts with
        // zero velocity instead of one huge jump.
        if (state.last_target) world.get_mut<CameraFollow>(self)->last_target.reset();
        return;
    }
    const Pair t{target->tx, target->ty};
    Pair velocity{0.0f, 0.0f};
    // The first frame with a target, and a frame of zero length, get zero velocity, so there is no
    // division by zero.
    if (state.last_target && frame.dt != 0.0f && std::isfinite(frame.dt)) {
        velocity = {(t[0] - (*state.last_target)[0]) / frame.dt, (t[1] - (*state.last_target)[1]) / frame.dt};
    }
    const float k = approach(frame.dt, state.smoothing);
    for (int axis = 0; axis < 2; ++axis) {
        const float desired = t[axis] + state.offset[axis] + velocity[axis] * state.lookahead;
        const float dz = std::max(state.deadzone[axis], 0.0f);
        // Inside the dead zone the goal is the current position and nothing moves; outside it, the
        // goal brings the camera just far enough to put the desired point on the zone's edge. From
        // position 0 with desired 10 and dead zone 3 the goal is 7, and k = 0.5 moves the camera
        // to 3.5.
        float goal = camera.position[axis];
        if (desired > camera.position[axis] + dz)
            goal = desired - dz;
        else if (desired < camera.position[axis] - dz)
            goal = desired + dz;
        camera.position[axis] = camera.position[axis] + (goal - camera.position[axis]) * k;
    }
    // Stores the raw target position, not the desired point, so offset and look-ahead do not leak
    // into the next velocity.
    if (state.last_target != t) world.get_mut<CameraFollow>(self)->last_target = t;
}

void zoom(World& world, Camera2d& camera, const Frame& frame, Entity self) {
    const CameraZoom* settings = world.get<CameraZoom>(self);
    if (settings == nullptr) return;
    // The comparisons are written so that a NaN limit fails them: a bad minimum becomes the floor
    // and a bad maximum becomes the minimum. That keeps `lo <= hi`, which `std::clamp` requires.
    const float lo = settings->min >= MIN_NORMAL ? settings->min : MIN_NORMAL;
    const float hi = settings->max >= lo ? settings->max : lo;
    const float goal = std::clamp(settings->target, lo, hi);
    float delta = goal - camera.zoom;
    if (positive_finite(settings->smoothing)) delta *= approach(frame.dt, settings->smoothing);
    const float next = camera.zoom + delta;
    // A NaN target passes through the clamp and is stopped here, leaving the old zoom in place.
    if (!positive_finite(next)) return;
    // `zoom_at` is given a factor, not a level: going from 2 to 3 passes 1.5. If it returns false,
    // the zoom is set below without an anchor.
    if (settings->anchor && frame.view &&
        camera.zoom_at((*settings->anchor)[0], (*settings->anchor)[1], next / camera.zoom, (*frame.view)[0],
                       (*frame.view)[1])) {
        return;
    }
    camera.zoom = next;
}

// The world rectangle a map covers: its local corners (0, 0) and (width × tile width,
// height × tile height) through its world transform (else its local one), boxed; nothing
// without a tile map or a transform.
std::optional<quillon_render::camera::BoundsRect> tile_map_extent(const World& world, Entity map_entity) {
    const auto* map = world.get<quillon_tilemap::map::TileMap>(map_entity);
    if (map == nullptr) return std::nullopt;
    GlobalTransform2d matrix;
    if (const auto* global = world.get<GlobalTransform2d>(map_entity)) {
        matrix = *global;
    } else if (const auto* local = world.get<Transform2d>(map_entity)) {
        matrix = quillon_core::transform::local_matrix(*local);
    } else {
        return std::nullopt;
    }
    // Widened to 64 bits before multiplying, so a large map does not wrap. 100 tiles of 16 make a
    // width of 1600.
    const float w = static_cast<float>(std::uint64_t{map->size[0]} * map->tile[0]);
    const float h = static_cast<float>(std::uint64_t{map->size[1]} * map->tile[1]);
    const Pair origin{matrix.tx, matrix.ty};
    const Pair far{matrix.a * w + matrix.c * h + matrix.tx, matrix.b * w + matrix.d * h + matrix.ty};
    // The transform can swap the corners: with an x scale of -1 the far corner lies left of the
    // origin, hence the min and max per axis.
    return quillon_render::camera::BoundsRect{{std::min(origin[0], far[0]), std::min(origin[1], far[1])},
                                              {std::max(origin[0], far[0]), std::max(origin[1], far[1])}};
}

// Must run after `zoom`, since the visible area is computed from the new zoom level.
void bound(World& world, Camera2d& camera, const Frame& frame, Entity self) {
    const CameraBounds* bounds = world.get<CameraBounds>(self);
    if (bounds == nullptr || !frame.view) return;
    std::optional<quillon_render::camera::BoundsRect> region;
    if (const auto* fixed = std::get_if<CameraBounds::Rect>(&bounds->region)) {
        region = *fixed;
    } else {
        region = tile_map_extent(world, std::get<CameraBounds::TileMap>(bounds->region).map);
    }
    if (!region) return;
    const quillon_render::camera::BoundsRect* rect = &*region;
    const float hw = (*frame.view)[0] / (2.0f * camera.zoom);
    const float hh = (*frame.view)[1] / (2.0f * camera.zoom);
    const float s = std::abs(quillon::math::sin(camera.rotation));
    const float c = std::abs(quillon::math::cos(camera.rotation));
    // Half the size of the upright box around the rotated view. An 800×600 view at zoom 2 has half
    // sizes 200 and 150; unrotated the extent is (200, 150), after a quarter turn (150, 200).
    const Pair extent{s * hh + c * hw, c * hh + s * hw};
    for (int axis = 0; axis < 2; ++axis) {
        const float low = rect->min[axis] + extent[axis];
        const float high = rect->max[axis] - extent[axis];
        // When the region is smaller than the view, `low` exceeds `high` and clamping would be
        // undefined, so the camera is centred. A region from 0 to 300 with extent 200 gives low
        // 200, high 100 and position 150.
        camera.position[axis] =
            high >= low ? std::clamp(camera.position[axis], low, high) : (rect->min[axis] + rect->max[axis]) / 2.0f;
    }
}

struct Shake {
    Pair offset{0.0f, 0.0f};
    float angle = 0.0f;
};

// Computes the displacement from the current trauma and only then lets the trauma decay, so
// freshly set trauma shows at full strength for one frame.
Shake shake(World& world, const Frame& frame, Entity self) {
    const CameraShake* settings = world.get<CameraShake>(self);
    if (settings == nullptr) return {};
    Shake out;
    // Squaring makes weak shakes fade quickly: trauma 0.5 gives 0.25. Values above 1 are capped.
    const float intensity = std::min(settings->trauma * settings->trauma, 1.0f);
    if (intensity > 0.0f && std::isfinite(frame.elapsed) && settings->frequency > 0.0f) {
        const float t = frame.elapsed * settings->frequency;
        // The entity's identifier seeds the noise, so cameras shake differently from each other;
        // the two constants separate the y and angle noise from the x noise.
        const std::uint64_t seed = self.to_bits();
        const float nx = quillon_render::camera::camera_shake_noise(seed, t);
        const float ny = quillon_render::camera::camera_shake_noise(seed ^ 0xa53a9d1eb27c5b3dull, t);
        const float na = quillon_render::camera::camera_shake_noise(seed ^ 0x5bf036359e3779b9ull, t);
        out.offset = {nx * settings->max_offset[0] * intensity, ny * settings->max_offset[1] * intensity};
        out.angle = na * settings->max_angle * intensity;
    }
    // Decay runs even when the frequency suppresses the motion. A negative decay counts as zero,
    // so trauma does not grow, and the result stops at zero: 0.5 with decay 1 and a 0.1 second
    // frame leaves 0.4.
    const float trauma = std::max(settings->trauma - std::max(settings->decay, 0.0f) * frame.dt, 0.0f);
    if (trauma != settings->trauma) world.get_mut<CameraShake>(self)->trauma = trauma;
    return out;
}

// Rounds to a multiple of 1/zoom, one screen pixel in world units: at zoom 2, 1.3 becomes 1.5. The
// zoom must not be zero.
float snap(float v, float zoom) { return std::round(v * zoom) / zoom; }

}  // namespace

void drive_camera2d(World& world) {
    fit_virtual_resolution(world);
    const auto& time = world.resource<quillon_core::time::FrameTime>();
    Frame frame{float(seconds(time.delta)), float(seconds(time.elapsed)), std::nullopt};
    world.init_resource<CameraScan>();

    std::vector<Entity> cameras;
    // The scope hands out the queries and the world as separate references, so the world can be
    // edited while the queries are in use.
    world.resource_scope<CameraScan>([&](World& w, CameraScan& scan) {
        // Definitions are converted before the cameras are listed, so a new camera is already
        // driven in this frame.
        apply_camera_defs(w, scan);
        scan.cameras.for_each(w, [&](Entity e) { cameras.push_back(e); });
    });
    if (cameras.empty()) return;
    // The order fixes which camera is primary, index 0 below, whatever order the query visits
    // entities in.
    std::sort(cameras.begin(), cameras.end(), [](Entity a, Entity b) { return a.to_bits() < b.to_bits(); });

    const VirtualResolution resolution = world.resource<VirtualResolution>();
    const auto* scene = world.get_resource<quillon_render::RenderScene>();
    const auto* window = world.get_resource<quillon::runtime::WindowState>();
    // The scene's viewport takes precedence, then the virtual resolution in mode 1, then the
    // window.
    if (scene != nullptr && scene->viewport)
        frame.view = Pair{scene->viewport->width, scene->viewport->height};
    else if (resolution.mode == 1)
        frame.view = Pair{float(resolution.width), float(resolution.height)};
    else if (window != nullptr)
        frame.view = Pair{float(window->width), float(window->height)};

    for (std::size_t i = 0; i < cameras.size(); ++i) {
        const Entity self = cameras[i];
        Camera2d camera = *world.get<Camera2d>(self);
        follow(world, camera, frame, self);
        zoom(world, camera, frame, self);
        bound(world, camera, frame, self);
        const Shake shaken = shake(world, frame, self);
        // Written back only when something changed, and before the shake is added.
        if (*world.get<Camera2d>(self) != camera) *world.get_mut<Camera2d>(self) = camera;
        // The other cameras are still moved and their trauma still decays; only the first one is
        // handed to the renderer.
        if (i != 0) continue;
        Camera2d view{{camera.position[0] + shaken.offset[0], camera.position[1] + shaken.offset[1]},
                      camera.zoom,
                      camera.rotation + shaken.angle};
        // Snapping divides by the zoom and needs finite positions, so a view failing either check
        // is passed on unsnapped.
        if (resolution.mode != 0 && positive_finite(view.zoom) && std::isfinite(view.position[0]) &&
            std::isfinite(view.position[1])) {
            view.position = {snap(view.position[0], view.zoom), snap(view.position[1], view.zoom)};
        }
        if (auto* out = world.get_resource_mut<quillon_render::RenderScene>()) out->camera = view;
    }
}

}  // namespace quillon::camera2d
