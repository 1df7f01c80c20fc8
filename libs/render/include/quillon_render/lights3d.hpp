#pragma once
// Local lights of the 3D scene, the component registered as "Light3d": point and spot
// lights and extra directional lights beside the sun.
//
//     Light3d(kind: Spot, position: (0.0, 3.0, 0.0), direction: (0.0, -1.0, 0.5), color: (1.0, 0.85, 0.6),
//             intensity: 2.5, range: 12.0, inner_deg: 15.0, outer_deg: 30.0)
//
// `()` is a white point light of intensity 1 and range 10 at the entity's origin. The
// reader tests no value; the renderer refuses unusable lights when it selects them.

#include "quillon_render/lighting3d.hpp"
#include "quillon_render/mesh3d_math.hpp"

#include <quillon_defs/registry.hpp>
#include <quillon_ron/schema.hpp>

#include <cstdint>
#include <string_view>

namespace quillon_render::mesh3d::lights {

/// What sort of light; the number is the one the shader receives.
enum class Light3dKind : std::uint8_t { Point = 0, Spot = 1, Directional = 2 };

struct Light3d {
    static constexpr std::string_view type_path = "quillon_render::mesh3d::lights::Light3d";
    Light3dKind kind = Light3dKind::Point;
    /// Point and spot lights: the position in the entity's space.
    Vec3 position{0.0f, 0.0f, 0.0f};
    /// Spot and directional lights: the direction the light travels (any length).
    Vec3 direction{0.0f, -1.0f, 0.0f};
    /// Linear RGB, multiplied by `intensity`.
    Vec3 color{1.0f, 1.0f, 1.0f};
    float intensity = 1.0f;
    /// Point and spot lights: the distance at which the light has faded out.
    float range = 10.0f;
    /// Spot lights: full strength within `inner_deg` of the axis, none beyond `outer_deg`.
    float inner_deg = 20.0f;
    float outer_deg = 45.0f;
    friend bool operator==(const Light3d&, const Light3d&) = default;
};

constexpr auto ron_schema(quillon_ron::Tag<Light3dKind>) {
    using namespace quillon_ron;
    return enumeration<Light3dKind>("Light3dKind", unit<Light3dKind::Point>("Point"), unit<Light3dKind::Spot>("Spot"),
                                    unit<Light3dKind::Directional>("Directional"));
}
constexpr auto ron_schema(quillon_ron::Tag<Light3d>) {
    using namespace quillon_ron;
    return record<Light3d>(
        "Light3d", field<&Light3d::kind>("kind", with_default),
        field_with<&Light3d::position, &read_vec3>("position", false),
        field_with<&Light3d::direction, &read_vec3>("direction", false), field<&Light3d::color>("color", with_default),
        field<&Light3d::intensity>("intensity", with_default), field<&Light3d::range>("range", with_default),
        field<&Light3d::inner_deg>("inner_deg", with_default), field<&Light3d::outer_deg>("outer_deg", with_default));
}

/// The light moved into world space by `world`: the position as a point; the direction by
/// the 3 × 3 block, then normalised when the reciprocal of its length is finite and above
/// 0 (kept as stored otherwise). The range is not scaled.
Light3d transform_light3d(const Light3d& light, const Mat4& world);

}  // namespace quillon_render::mesh3d::lights

/// Reads the text; tests no value.
template <>
struct quillon_defs::registry::DefFactory<quillon_render::mesh3d::lights::Light3d> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
