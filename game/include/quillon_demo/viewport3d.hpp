#pragma once
// The mesh3d scene's 3D viewport, run once per presented frame by the game UI step while
// that scene is current (`update_viewport3d`):
//
// 1. spins the body (0.02 rad per rendered frame about +Y) and the satellite (1.7 × that);
// 2. places the render scene's viewport where the node "viewport3d" of the window
//    "core:ui_viewport3d" was laid out in the last UI frame (logical pixels times the
//    window's scale factor), or drops it when that node was not laid out;
// 3. with a window, sizes that node through the model keys "vp3d.width" (logical width less
//    the stats panel, 420 … 2000) and "vp3d.height" (logical height less 170, 280 … 1400);
// 4. drives the orbit camera from the frame's input and rebuilds the camera entity's
//    `Camera3d` when the orbit moved;
// 5. picks the mesh under the pointer once per press of pointer button 0 (`pick_ray_in_viewport`
//    and the mesh ray test over every visible `Mesh3dVisual`, the nearest hit winning);
// 6. propagates the world matrices and places the 3D labels of the scene's snapshot (the
//    render frame takes the next snapshot after the whole game UI step);
// 7. appends the ground grid, the body's wireframe, axes and box, and the picked point,
//    normal and box to the scene's 3D-line list (which the caller empties every frame), and
//    writes "vp3d.picked".
//
// Errors of the snapshot and of the label layout are logged (target "quillon_demo::mesh3d")
// and the frame goes on; a failed pick ray only clears the pick.

#include "quillon_demo/mesh3d_scene.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_ecs/fwd.hpp>
#include <quillon_render/camera3d.hpp>
#include <quillon_render/error.hpp>
#include <quillon_render/orbit.hpp>
#include <quillon_render/viewport.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace quillon_input::state {
class Input;
}

namespace quillon_render {
class RenderScene;
}

namespace quillon_demo::mesh3d {

using quillon_render::mesh3d::Vec3;

/// A ray in world space through a pixel: it starts on the near plane.
struct PickRay {
    Vec3 origin{0.0f, 0.0f, 0.0f};
    /// Unit length.
    Vec3 direction{0.0f, 0.0f, -1.0f};
    friend bool operator==(const PickRay&, const PickRay&) = default;
};

/// The window whose node "viewport3d" the 3D view is drawn into.
inline constexpr std::string_view VIEWPORT_WINDOW = "core:ui_viewport3d";
inline constexpr std::string_view VIEWPORT_NODE = "viewport3d";
/// The window whose width the viewport leaves free while it is open.
inline constexpr std::string_view STATS_WINDOW = "core:ui_stats";
/// Radians the body turns per rendered frame, and the satellite's multiple of its angle.
inline constexpr float SPIN_RATE = 0.02f;
inline constexpr float SATELLITE_SPIN_FACTOR = 1.7f;
/// Logical pixels left beside the viewport with the stats window open and closed.
inline constexpr double STATS_PANEL_OPEN = 364.0;
inline constexpr double STATS_PANEL_CLOSED = 56.0;
/// Bounds of "vp3d.width", the height allowance and bounds of "vp3d.height".
inline constexpr double VIEWPORT_WIDTH_MIN = 420.0;
inline constexpr double VIEWPORT_WIDTH_MAX = 2000.0;
inline constexpr double VIEWPORT_HEIGHT_ALLOWANCE = 170.0;
inline constexpr double VIEWPORT_HEIGHT_MIN = 280.0;
inline constexpr double VIEWPORT_HEIGHT_MAX = 1400.0;
/// The frame delta without a frame clock, and the orbit's viewport height without a window.
inline constexpr float DEFAULT_FRAME_DELTA = 1.0f / 60.0f;
inline constexpr float DEFAULT_VIEWPORT_HEIGHT = 600.0f;
/// The ground grid: lines from −extent to +extent every step, at this height.
inline constexpr float GRID_EXTENT = 4.0f;
inline constexpr float GRID_STEP = 0.5f;
inline constexpr float GRID_HEIGHT = 0.02f;
/// Lines per direction of the ground grid.
inline constexpr std::size_t GRID_LINES_PER_AXIS = 17;

/// The ray through pixel (`px`, `py`) of a `width` × `height` view: "pixel outside the 3d
/// viewport" unless 0 ≤ px < width and 0 ≤ py < height (finite), the camera's
/// view-projection error as it is, or "degenerate 3d pick ray" when near and far points
/// coincide or cannot be told apart.
quillon::Expected<PickRay, quillon_render::RenderError> pick_ray_3d(const quillon_render::mesh3d::Camera3d& camera,
                                                                    std::uint32_t width, std::uint32_t height, float px,
                                                                    float py);

/// The ray through surface pixel (`px`, `py`) when the view is drawn into `viewport` of a
/// `width` × `height` surface: without a viewport `pick_ray_3d` over the whole surface;
/// otherwise no ray (not an error) when the viewport clamped to the surface is empty or
/// misses the pixel, else `pick_ray_3d` over the clamped viewport (its size rounded to
/// whole pixels) at the pixel relative to its corner.
quillon::Expected<std::optional<PickRay>, quillon_render::RenderError> pick_ray_in_viewport(
    const quillon_render::mesh3d::Camera3d& camera, const std::optional<quillon_render::ViewportRect>& viewport,
    std::uint32_t width, std::uint32_t height, float px, float py);

/// Moves `orbit` from the frame state of `input`: a drag with the rotate button turns it
/// (`rotate_speed` radians per pixel), one with the pan button moves its target across a
/// view `viewport_height` pixels high; a drag starts only with the pointer inside the
/// controller's viewport (anywhere without one). The wheel over the viewport zooms
/// (radius × e^(−zoom_step · wheel)); the held orbit keys turn and zoom at speeds eased
/// exponentially over `delta` seconds. True when the orbit changed.
bool orbit_controller_update(OrbitControls& controls, quillon_render::mesh3d::OrbitController3d& orbit,
                             const quillon_input::state::Input& input, float viewport_height, float delta);

/// Two unit vectors that make a right-handed frame with the unit vector `v`: (v × h)
/// normalised and v × that, h the coordinate axis along which v is smallest.
std::pair<Vec3, Vec3> perpendicular_pair(const Vec3& v);

/// The mesh3d scene's part of the game UI step (see the top of this file) over the world and
/// the render scene taken out of it; `frames` is the number of frames rendered so far.
/// Does nothing in another scene. Requires `ui::GameUi` and `Demo3d`, and the text system
/// when there are labels to place.
void update_viewport3d(std::uint64_t frames, quillon_ecs::World& world, quillon_render::RenderScene& scene);

}  // namespace quillon_demo::mesh3d
