/*
 * Moves lights by a world matrix and builds Light3d components from definition entries.
 */
#include "quillon_render/lights3d.hpp"

#include "factory_support.hpp"

#include <cmath>

namespace quillon_render::mesh3d::lights {

// The direction is rescaled to unit length: (0, 3, 4) gives inverse 0.2 and (0, 0.6, 0.8).
Light3d transform_light3d(const Light3d& light, const Mat4& world) {
    Light3d out = light;
    out.position = transform_point(world, light.position);
    const Vec3 d = transform_direction(world, light.direction);
    const float inverse = 1.0f / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // A zero direction makes inverse infinite and an overflowing one makes it 0; both keep the
    // light's original direction.
    if (std::isfinite(inverse) && inverse > 0.0f) out.direction = {d[0] * inverse, d[1] * inverse, d[2] * inverse};
    return out;
}

}  // namespace quillon_render::mesh3d::lights

namespace quillon_defs::registry {

FactoryResult DefFactory<quillon_render::mesh3d::lights::Light3d>::build(const ComponentEntry& entry,
                                                                         const RefContext&) {
    return quillon_render::detail::read_and_box<quillon_render::mesh3d::lights::Light3d>(entry);
}

}  // namespace quillon_defs::registry
