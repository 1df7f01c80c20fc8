#pragma once
// The 3D scene's entry and exit. The entry spawns every definition carrying `Scene3d`,
// makes "core:mesh3d_satellite" a child of "core:mesh3d_body", turns the camera
// definition of "core:mesh3d_cam" into a `Camera3d` and the orbit around it, and inserts
// `Demo3d` (target "quillon_demo::mesh3d"). The exit removes `Demo3d` and empties the 3D
// part of the render scene; the scene scoping despawns the entities.
//
// The entry is the scene's spawn step, so the hot-reload respawn (which despawns every
// definition-spawned entity) sets the scene up again instead of leaving `Demo3d` naming
// dead entities.

#include "quillon_demo/scene_entry.hpp"

#include <quillon_ecs/entity.hpp>
#include <quillon_ecs/fwd.hpp>
#include <quillon_input/mapping/vocabulary.hpp>
#include <quillon_render/orbit.hpp>
#include <quillon_render/picking3d.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quillon_render {
class RenderScene;
}

namespace quillon_demo::mesh3d {

/// The key of the spinning body.
inline constexpr std::string_view BODY_KEY = "core:mesh3d_body";
/// The key of the satellite, a child of the body.
inline constexpr std::string_view SATELLITE_KEY = "core:mesh3d_satellite";
/// The key of the camera entity.
inline constexpr std::string_view CAMERA_KEY = "core:mesh3d_cam";

/// How pointer and key input drive the orbit camera: speeds, buttons (pointer button
/// numbers: 0 left, 1 right, 2 middle, 3 back, 4 forward), keys, the drag in progress, the
/// eased key speeds and the viewport the pointer must be inside.
struct OrbitControls {
    /// Radians of yaw and pitch per pixel dragged.
    float rotate_speed = 0.008f;
    /// Relative radius change per wheel unit.
    float zoom_step = 0.1f;
    std::uint32_t rotate_button = 0;
    std::uint32_t pan_button = 2;
    /// Keys that turn the orbit (yaw −, yaw +, pitch +, pitch −) and zoom it (in, out).
    std::array<quillon_input::mapping::Key, 6> keys{
        quillon_input::mapping::Key::Numpad4,   quillon_input::mapping::Key::Numpad6,
        quillon_input::mapping::Key::Numpad8,   quillon_input::mapping::Key::Numpad2,
        quillon_input::mapping::Key::NumpadAdd, quillon_input::mapping::Key::NumpadSubtract};
    /// Radians per second of key turning; the radius's natural logarithm per second of key zoom.
    float key_rotate_speed = 1.5f;
    float key_zoom_speed = 1.0f;
    /// Rate (per second) at which the key speeds follow the keys held.
    float key_smoothing = 10.0f;
    /// The eased key speeds: yaw, pitch (radians per second), zoom (per second).
    std::array<float, 3> key_velocity{0.0f, 0.0f, 0.0f};
    /// Where the current drag was last seen (pixels); none between drags.
    std::optional<std::array<float, 2>> drag;
    /// x, y, width, height in physical pixels; none: no 3D viewport yet.
    std::optional<std::array<float, 4>> viewport;
    friend bool operator==(const OrbitControls&, const OrbitControls&) = default;
};

/// The orbit of a scene without a camera definition: around the origin at radius 5,
/// pitched 0.35 rad, 60° field of view, clip 0.1 … 1000.
quillon_render::mesh3d::OrbitController3d default_orbit();

/// The pose an orbit starts from, which the 3D view's reset returns to.
struct OrbitStart {
    quillon_render::mesh3d::Vec3 target{0.0f, 0.0f, 0.0f};
    float radius = 1.0f;
    float yaw = 0.0f;
    float pitch = 0.0f;
    friend bool operator==(const OrbitStart&, const OrbitStart&) = default;
};

/// The 3D scene's state (resource), present while the mesh3d scene is current.
struct Demo3d {
    static constexpr std::string_view type_path = "quillon_demo::mesh3d::Demo3d";
    OrbitControls orbit_controller;
    std::optional<quillon_ecs::Entity> body;
    std::optional<quillon_ecs::Entity> satellite;
    /// The entity carrying the scene's `Camera3d`.
    std::optional<quillon_ecs::Entity> camera;
    /// The mesh entity hit by the last click.
    std::optional<quillon_ecs::Entity> picked;
    /// The hit of the last click.
    quillon_render::mesh3d::Mesh3dRayHit pick_hit{};
    /// The orbit the camera is rebuilt from.
    quillon_render::mesh3d::OrbitController3d orbit = default_orbit();
    /// The orbit's pose as the camera definition gave it; none with the default orbit.
    std::optional<OrbitStart> orbit_start;
    /// Whether pointer button 0 was held at the previous frame.
    bool pick_button_latch = false;
};

/// Sets the scene up (see the top of this file): faulty definitions are logged at error
/// level as "mesh3d def {key}: {diagnostic}" and skipped; a body or satellite missing logs
/// the warning "mesh3d scene defs are incomplete (body/satellite)". Any 3D state left from
/// before is cleared first; `Demo3d` is replaced and the UI key "vp3d.picked" emptied.
/// Requires the definitions (`quillon_debug::DebugDefs`) and the render scene.
void enter_mesh3d(quillon_ecs::World& world);

/// Puts the orbit back to its starting pose, when it has one.
void reset_orbit(Demo3d& demo);

/// Removes `Demo3d` and clears the render scene's 3D content.
void exit_mesh3d(quillon_ecs::World& world);

/// Empties the 3D part of `scene`: no camera, draws, billboards, labels, lights, fog or 3D
/// lines, the lighting back to its defaults, and no viewport (the 3D view's rectangle).
void clear_scene3d(quillon_render::RenderScene& scene);

/// Registers the scene's spawn (`enter_mesh3d`) and exit steps.
void install_mesh3d_scene(scenes::SceneHooks& hooks);

}  // namespace quillon_demo::mesh3d
