#include "quillon_render/camera_uniform.hpp"

#include <cmath>

namespace quillon_render::gpu {
namespace {

bool valid(const batch::Camera2d& camera, std::uint32_t width, std::uint32_t height) {
    return width != 0 && height != 0 && std::isfinite(camera.zoom) && camera.zoom > 0.0f &&
           std::isfinite(camera.rotation) && std::isfinite(camera.position[0]) && std::isfinite(camera.position[1]);
}

}  // namespace

batch::Camera2d ui_camera(const batch::Camera2d& scene_camera) {
    return batch::Camera2d{scene_camera.position, scene_camera.zoom, 0.0f};
}

quillon::Expected<Camera2dUniform, RenderError> camera2d_uniform(const batch::Camera2d& camera, std::uint32_t width,
                                                                 std::uint32_t height) {
    if (!valid(camera, width, height)) return quillon::unexpected(RenderError::message("invalid camera or viewport"));
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    return Camera2dUniform{
        .view = {camera.position[0], camera.position[1], 2.0f * camera.zoom / w, -2.0f * camera.zoom / h},
        .rotation = {std::cos(camera.rotation), std::sin(camera.rotation), 0.0f, 0.0f},
    };
}

std::optional<std::array<float, 4>> camera_view_bounds(const batch::Camera2d& camera, std::uint32_t width,
                                                       std::uint32_t height) {
    if (!valid(camera, width, height)) return std::nullopt;
    const float a = static_cast<float>(width) / (2.0f * camera.zoom);
    const float b = static_cast<float>(height) / (2.0f * camera.zoom);
    const float c = std::fabs(std::cos(camera.rotation));
    const float s = std::fabs(std::sin(camera.rotation));
    const float hx = b * s + a * c;
    const float hy = b * c + a * s;
    return std::array<float, 4>{camera.position[0] - hx, camera.position[1] - hy, camera.position[0] + hx,
                                camera.position[1] + hy};
}

}  // namespace quillon_render::gpu
