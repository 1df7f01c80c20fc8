#pragma once
// `OrbitController3d`: a 3D camera that circles a target point, moved by pan, zoom and
// rotate gestures and turned back into a `Camera3d`. Yaw 0 looks along −z from the +z
// side; pitch is the angle above the horizontal. Plain f32 computations without side
// effects beyond the controller they change.
//
//     auto orbit = OrbitController3d::from_camera(camera);
//     orbit.rotate(dx * 0.01f, dy * 0.01f);
//     orbit.zoom(1.1f);
//     if (auto moved = orbit.to_camera()) camera = *moved;

#include "quillon_render/camera3d.hpp"

#include <array>
#include <optional>

namespace quillon_render::mesh3d {

struct OrbitController3d {
    /// The point orbited.
    Vec3 target{0.0f, 0.0f, 0.0f};
    /// Distance from the target to the eye.
    float radius = 1.0f;
    /// Radians about the vertical axis.
    float yaw = 0.0f;
    /// Radians above the horizontal.
    float pitch = 0.0f;
    /// Vertical field of view of the camera it gives, radians.
    float fov_y = 1.0471976f;
    float near = 0.1f;
    float far = 1000.0f;
    Vec3 up{0.0f, 1.0f, 0.0f};
    float pitch_min = -1.55f;
    float pitch_max = 1.55f;
    float radius_min = 0.001f;
    float radius_max = 1e6f;
    /// Where a pointer drag that moves the controller began (pixels); kept by the code that
    /// drives the controller, never read or written here.
    std::optional<std::array<float, 2>> drag;

    /// The controller of `camera`: its target, the eye distance (at least 0.001), yaw and
    /// pitch of the eye seen from the target (0 when they coincide), its field of view (π/3
    /// for an orthographic camera), clip distances and up vector.
    static OrbitController3d from_camera(const Camera3d& camera);

    /// target + radius · (sin yaw · cos pitch, sin pitch, cos yaw · cos pitch); nothing
    /// unless the radius is positive and the values involved are finite.
    std::optional<Vec3> eye() const;
    /// Moves the target across the view by (dx, dy) pixels of a viewport `viewport_height`
    /// pixels high, so that the scene follows the pointer; no change for unusable input.
    void pan(float dx, float dy, float viewport_height);
    /// Multiplies the radius by a positive finite `factor`, held within the radius limits.
    void zoom(float factor);
    /// Adds to yaw (unwrapped) and to pitch (held within the pitch limits); both finite.
    void rotate(float dyaw, float dpitch);
    /// The perspective camera at `eye()` looking at the target; nothing without an eye.
    std::optional<Camera3d> to_camera() const;
};

}  // namespace quillon_render::mesh3d
