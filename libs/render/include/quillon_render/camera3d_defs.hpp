#pragma once
// The 3D camera as definitions write it: the `Camera3d` component ("Camera3d") with its
// projection form, and the orbit camera `Camera3dDef` ("Camera3dDef") that the 3D scene
// turns into a `Camera3d` every frame.
//
//     Camera3d(projection: Perspective(fov_y: 1.0, near: 0.1, far: 100.0), eye: (0.0, 0.0, 5.0),
//              target: (0.0, 0.0, 0.0), up: (0.0, 1.0, 0.0))
//     Camera3dDef(projection: Orthographic(half_height: 12.0, near: 0.1, far: 500.0),
//                 target: (0.0, 1.5, 0.0), orbit: Orbit3d(radius: 12.0, yaw_deg: -135.0, pitch_deg: 25.0))
//
// Every field of `Camera3d` and of a projection is required; unknown fields inside a
// projection are skipped. The readers test no value: the camera checks of camera3d.hpp
// and `camera3d_from_def` do.

#include "quillon_render/camera3d.hpp"
#include "quillon_render/error.hpp"
#include "quillon_render/lighting3d.hpp"

#include <quillon_base/expected.hpp>
#include <quillon_defs/registry.hpp>
#include <quillon_ron/schema.hpp>

#include <string_view>

namespace quillon_render::mesh3d {

constexpr auto ron_schema(quillon_ron::Tag<Perspective>) {
    using namespace quillon_ron;
    return record<Perspective>("Perspective", field<&Perspective::fov_y>("fov_y"), field<&Perspective::near>("near"),
                               field<&Perspective::far>("far"))
        .skipping_unknown();
}
constexpr auto ron_schema(quillon_ron::Tag<Orthographic>) {
    using namespace quillon_ron;
    return record<Orthographic>("Orthographic", field<&Orthographic::half_height>("half_height"),
                                field<&Orthographic::near>("near"), field<&Orthographic::far>("far"))
        .skipping_unknown();
}
constexpr auto ron_schema(quillon_ron::Tag<Projection>) {
    using namespace quillon_ron;
    return enumeration<Projection>("Projection3d", struct_variant<Projection, Perspective>("Perspective"),
                                   struct_variant<Projection, Orthographic>("Orthographic"))
        .with_variant_in_path();
}
/// Reads a projection: `Perspective(fov_y: .., near: .., far: ..)` or
/// `Orthographic(half_height: .., near: .., far: ..)`, the variant name a path segment.
void read_projection3d(quillon_ron::Reader& reader, Projection& out);

constexpr auto ron_schema(quillon_ron::Tag<Camera3d>) {
    using namespace quillon_ron;
    return record<Camera3d>("Camera3d", field_with<&Camera3d::projection, &read_projection3d>("projection"),
                            field_with<&Camera3d::eye, &read_vec3>("eye"),
                            field_with<&Camera3d::target, &read_vec3>("target"),
                            field_with<&Camera3d::up, &read_vec3>("up"));
}

}  // namespace quillon_render::mesh3d

namespace quillon_render::mesh3d::defs {

/// Where the eye lies around the target: at `radius`, turned `yaw_deg` about world +y from
/// the +z side towards +x, raised `pitch_deg` above the horizontal.
struct Orbit3d {
    float radius = 0.0f;
    float yaw_deg = 0.0f;
    float pitch_deg = 0.0f;
    friend bool operator==(const Orbit3d&, const Orbit3d&) = default;
};

/// A camera described as an orbit around `target`.
struct Camera3dDef {
    static constexpr std::string_view type_path = "quillon_render::mesh3d::defs::Camera3dDef";
    Projection projection = Perspective{1.0471976f, 0.1f, 1000.0f};
    Vec3 target{0.0f, 0.0f, 0.0f};
    /// Copied into the camera unchanged; the orbit's vertical axis is always world +y.
    Vec3 up{0.0f, 1.0f, 0.0f};
    Orbit3d orbit{};
    friend bool operator==(const Camera3dDef&, const Camera3dDef&) = default;
};

constexpr auto ron_schema(quillon_ron::Tag<Orbit3d>) {
    using namespace quillon_ron;
    return record<Orbit3d>("Orbit3d", field<&Orbit3d::radius>("radius"),
                           field<&Orbit3d::yaw_deg>("yaw_deg", with_default),
                           field<&Orbit3d::pitch_deg>("pitch_deg", with_default));
}
constexpr auto ron_schema(quillon_ron::Tag<Camera3dDef>) {
    using namespace quillon_ron;
    return record<Camera3dDef>(
        "Camera3dDef", field_with<&Camera3dDef::projection, &read_projection3d>("projection", false),
        field_with<&Camera3dDef::target, &read_vec3>("target", false),
        field_with<&Camera3dDef::up, &read_vec3>("up", false), field<&Camera3dDef::orbit>("orbit"));
}

/// The camera of an orbit: eye = target + radius · (sin yaw · cos pitch, sin pitch,
/// cos yaw · cos pitch), the angles turned into radians by 0.017453292 in f32; projection
/// and up copied. "invalid Camera3dDef orbit" unless radius > 0, radius, yaw and pitch are
/// finite and |pitch| < 90.
quillon::Expected<Camera3d, RenderError> camera3d_from_def(const Camera3dDef& def);

}  // namespace quillon_render::mesh3d::defs

/// Reads the text; tests no value.
template <>
struct quillon_defs::registry::DefFactory<quillon_render::mesh3d::Camera3d> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
/// Reads the text; tests no value (`camera3d_from_def` does).
template <>
struct quillon_defs::registry::DefFactory<quillon_render::mesh3d::defs::Camera3dDef> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
