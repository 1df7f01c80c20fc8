#pragma once
// The 2D camera as the shaders read it, and the world rectangle it shows.
//
// One transform places everything the 2D renderer draws: a `Camera2d` (the world point at
// the centre, pixels per world unit, the view's angle) over a region of `width` × `height`
// pixels. World +y points down on the screen and one world unit spans `zoom` pixels on
// both axes.

#include "quillon_render/batch.hpp"
#include "quillon_render/error.hpp"

#include <quillon_base/expected.hpp>

#include <array>
#include <cstdint>
#include <optional>

namespace quillon_render::gpu {

/// The 32-byte `Camera` block of the sprite and shape shaders (and the first 32 bytes of
/// the 2D line camera).
struct Camera2dUniform {
    /// Camera position x, y; then normalised-device units per world unit along x and y
    /// (2 × zoom / width, −2 × zoom / height).
    std::array<float, 4> view{0.0f, 0.0f, 0.0f, 0.0f};
    /// Cosine and sine of the camera rotation, then two zeros.
    std::array<float, 4> rotation{1.0f, 0.0f, 0.0f, 0.0f};
    friend bool operator==(const Camera2dUniform&, const Camera2dUniform&) = default;
};
static_assert(sizeof(Camera2dUniform) == 32);

/// The uniform of `camera` over a `width` × `height` region, or "invalid camera or
/// viewport" for a zero side, a zoom that is not positive finite, or a non-finite rotation
/// or position (checked in that order).
quillon::Expected<Camera2dUniform, RenderError> camera2d_uniform(const batch::Camera2d& camera, std::uint32_t width,
                                                                 std::uint32_t height);

/// The camera the UI lists are drawn with: `scene_camera`'s position and zoom, upright.
/// UI quads are placed against the view's centre and zoom and never turned, so a turned
/// camera (a shake's tilt among others) would tilt the whole UI with the world.
batch::Camera2d ui_camera(const batch::Camera2d& scene_camera);

/// The axis-aligned world rectangle (min x, min y, max x, max y) the camera shows over the
/// region, rotation included; nothing where `camera2d_uniform` fails.
std::optional<std::array<float, 4>> camera_view_bounds(const batch::Camera2d& camera, std::uint32_t width,
                                                       std::uint32_t height);

}  // namespace quillon_render::gpu
