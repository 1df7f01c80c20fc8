/*
 * Converts screen points to world points for the 2D camera and zooms around a screen point. Both
 * paths share one mapping: shift to the screen centre, divide by zoom, rotate, then add the camera
 * position. The component factory at the end reads the camera without resolving references.
 */
#include "quillon_render/batch.hpp"
#include "quillon_base/math.hpp"

#include "factory_support.hpp"

#include <algorithm>
#include <cmath>

namespace quillon_render::batch {
namespace {

// NaN and infinity are rejected as well as zero and negatives.
bool positive_finite(float v) { return std::isfinite(v) && v > 0.0f; }

}  // namespace

// Guards the divisions in the mapping and returns nothing for an unusable camera or viewport; sx
// and sy are not checked.
std::optional<std::array<float, 2>> Camera2d::screen_to_world(float sx, float sy, float width, float height) const {
    if (!positive_finite(zoom) || !std::isfinite(rotation) || !std::isfinite(position[0]) ||
        !std::isfinite(position[1]) || !std::isfinite(width) || !std::isfinite(height) ||
        !(std::min(width, height) > 0.0f)) {
        return std::nullopt;
    }
    return map_screen_to_world(sx, sy, width, height);
}

std::array<float, 2> Camera2d::map_screen_to_world(float sx, float sy, float width, float height) const {
    const float lx = (sx - width / 2.0f) / zoom;
    const float ly = (sy - height / 2.0f) / zoom;
    const float c = quillon::math::cos(rotation);
    const float s = quillon::math::sin(rotation);
    return {position[0] + (lx * c - ly * s), position[1] + (lx * s + ly * c)};
}

bool Camera2d::zoom_at(float sx, float sy, float factor, float width, float height) {
    if (!positive_finite(factor)) return false;
    // The anchor must be taken before zoom changes. With zoom 1, position 0 and a point 50 pixels
    // right of centre, the anchor is 50; doubling the zoom makes the offset 25, so the position
    // becomes 25.
    const auto anchor = screen_to_world(sx, sy, width, height);
    if (!anchor) return false;
    zoom = zoom * factor;
    const float lx = (sx - width / 2.0f) / zoom;
    const float ly = (sy - height / 2.0f) / zoom;
    const float c = quillon::math::cos(rotation);
    const float s = quillon::math::sin(rotation);
    position = {(*anchor)[0] - (lx * c - ly * s), (*anchor)[1] - (lx * s + ly * c)};
    return true;
}

}  // namespace quillon_render::batch

namespace quillon_defs::registry {

FactoryResult DefFactory<quillon_render::batch::Camera2d>::build(const ComponentEntry& entry, const RefContext&) {
    return quillon_render::detail::read_and_box<quillon_render::batch::Camera2d>(entry);
}

}  // namespace quillon_defs::registry
