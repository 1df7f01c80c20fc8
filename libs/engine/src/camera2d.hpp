#pragma once
// The 2D camera driver: once per presented frame, after the game ticks and before the
// `Render` schedule, it turns camera definitions into camera components, moves every 2D
// camera (following with a dead zone, look-ahead and smoothing; zooming toward a target,
// optionally about a screen point; keeping the view inside bounds; shaking), hands the
// primary camera to the render scene, and fits an integer-scaled virtual resolution into
// the window. It works in real frame time.
//
// The primary camera is the one with the smallest 64-bit entity identifier. Missing data
// skips a step: without a view size there are no bounds and no zoom anchor; a missing
// follow target stops following; without a render scene nothing is handed over; without a
// window the virtual resolution is not fitted. Bounds of the tile-map kind are the map's
// extent, from its origin to (width × tile width, height × tile height), both corners
// carried through its world transform (else its local one) and boxed; they are skipped
// while the entity has no tile map or no transform.

#include <quillon_core/transform.hpp>
#include <quillon_ecs/entity.hpp>
#include <quillon_ecs/query.hpp>
#include <quillon_render/batch.hpp>
#include <quillon_render/camera.hpp>

#include <cstdint>
#include <string_view>

namespace quillon_ecs {
class World;
}

namespace quillon::camera2d {

/// The driver's cached queries, created by its first run.
struct CameraScan {
    static constexpr std::string_view type_path = "quillon::camera2d::CameraScan";
    /// Entities with a camera definition, with their transforms and camera when present.
    quillon_ecs::QueryState<quillon_ecs::Entity, const quillon_render::camera::CameraDef,
                            quillon_ecs::Opt<const quillon_core::transform::GlobalTransform2d>,
                            quillon_ecs::Opt<const quillon_core::transform::Transform2d>,
                            quillon_ecs::Opt<const quillon_render::batch::Camera2d>>
        camera_defs;
    /// Every entity with a 2D camera.
    quillon_ecs::QueryState<quillon_ecs::Entity, quillon_ecs::With<quillon_render::batch::Camera2d>> cameras;
};

/// The frame driver. Reads `FrameTime`, `WindowState`, `VirtualResolution` (created when
/// missing) and the camera components; writes them back, and the render scene's camera.
void drive_camera2d(quillon_ecs::World& world);

}  // namespace quillon::camera2d
