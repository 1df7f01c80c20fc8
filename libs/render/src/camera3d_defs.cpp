#include "quillon_render/camera3d_defs.hpp"

#include "factory_support.hpp"

#include <quillon_base/math.hpp>

#include <cmath>

namespace quillon_render::mesh3d {

void read_projection3d(quillon_ron::Reader& reader, Projection& out) { quillon_ron::read_value(reader, out); }

}  // namespace quillon_render::mesh3d

namespace quillon_render::mesh3d::defs {

quillon::Expected<Camera3d, RenderError> camera3d_from_def(const Camera3dDef& def) {
    const Orbit3d& orbit = def.orbit;
    const bool usable = orbit.radius > 0.0f && std::isfinite(orbit.radius) && std::isfinite(orbit.yaw_deg) &&
                        std::isfinite(orbit.pitch_deg) && std::abs(orbit.pitch_deg) < 90.0f;
    if (!usable) return quillon::unexpected(RenderError::message("invalid Camera3dDef orbit"));
    constexpr float RADIANS_PER_DEGREE = 0.017453292f;
    const float yaw = orbit.yaw_deg * RADIANS_PER_DEGREE;
    const float pitch = orbit.pitch_deg * RADIANS_PER_DEGREE;
    const float cos_pitch = quillon::math::cos(pitch);
    const Vec3 offset{orbit.radius * (quillon::math::sin(yaw) * cos_pitch), orbit.radius * quillon::math::sin(pitch),
                      orbit.radius * (quillon::math::cos(yaw) * cos_pitch)};
    return Camera3d{.projection = def.projection,
                    .eye = {def.target[0] + offset[0], def.target[1] + offset[1], def.target[2] + offset[2]},
                    .target = def.target,
                    .up = def.up};
}

}  // namespace quillon_render::mesh3d::defs

namespace quillon_defs::registry {

FactoryResult DefFactory<quillon_render::mesh3d::Camera3d>::build(const ComponentEntry& entry, const RefContext&) {
    return quillon_render::detail::read_and_box<quillon_render::mesh3d::Camera3d>(entry);
}

FactoryResult DefFactory<quillon_render::mesh3d::defs::Camera3dDef>::build(const ComponentEntry& entry,
                                                                           const RefContext&) {
    return quillon_render::detail::read_and_box<quillon_render::mesh3d::defs::Camera3dDef>(entry);
}

}  // namespace quillon_defs::registry
