#pragma once
// The scene-wide light and fog of the 3D scene, components registered as "Lighting3d" and
// "Fog3d", and the two forms of three numbers the 3D readers share:
//
//     Lighting3d(sun_direction: Vec3(-0.3, -1.0, 0.2), ambient: (0.3, 0.35, 0.45), hemisphere: Some((0.12, 0.1, 0.08)))
//     Fog3d(color: (0.5, 0.6, 0.7), mode: Linear(start: 10.0, end: 60.0))
//
// A vector (position, direction) may be written `(x, y, z)` or `Vec3(x, y, z)`; a colour
// triple only `(r, g, b)`. The readers check the form only: a zero sun direction or a
// non-finite fog density is the renderer's to refuse when it prepares a frame.

#include "quillon_render/mesh3d_math.hpp"

#include <quillon_defs/registry.hpp>
#include <quillon_ron/schema.hpp>

#include <array>
#include <optional>
#include <string_view>
#include <variant>

namespace quillon_render::mesh3d {

/// Reads a vector: `(x, y, z)` or `Vec3(x, y, z)`, exactly three numbers ("a sequence of 3
/// f32 values"); another name fails with the struct-name error.
void read_vec3(quillon_ron::Reader& reader, Vec3& out);
/// Reads a quaternion: `(x, y, z, w)` or `Quat(x, y, z, w)` ("a sequence of 4 f32 values").
void read_quat(quillon_ron::Reader& reader, std::array<float, 4>& out);

/// The sun and the ambient light of the 3D scene; all colours linear.
struct Lighting3d {
    static constexpr std::string_view type_path = "quillon_render::mesh3d::Lighting3d";
    /// The direction the sun's light travels (any length; the renderer normalises it).
    Vec3 sun_direction{-0.4f, -1.0f, -0.3f};
    Vec3 sun_color{1.0f, 0.95f, 0.85f};
    /// Factor on the sun's diffuse light.
    float sun_intensity = 1.0f;
    /// The flat ambient light, or the sky colour when `hemisphere` is present.
    Vec3 ambient{0.25f, 0.28f, 0.35f};
    /// The ground colour of a hemisphere ambient.
    std::optional<Vec3> hemisphere{};
    friend bool operator==(const Lighting3d&, const Lighting3d&) = default;
};

/// Fog between two distances from the eye: none nearer than `start`, whole beyond `end`.
struct FogLinear {
    float start = 8.0f;
    float end = 40.0f;
    friend bool operator==(const FogLinear&, const FogLinear&) = default;
};
/// Fog keeping e^(−distance × density) of the surface colour.
struct FogExponential {
    float density = 0.0f;
    friend bool operator==(const FogExponential&, const FogExponential&) = default;
};
/// The fog curve: `Linear` (0) or `Exponential` (1).
using FogMode3d = std::variant<FogLinear, FogExponential>;

/// The distance fog of the 3D scene.
struct Fog3d {
    static constexpr std::string_view type_path = "quillon_render::mesh3d::Fog3d";
    /// Linear RGB, used as written.
    Vec3 color{0.45f, 0.55f, 0.7f};
    FogMode3d mode = FogLinear{};
    friend bool operator==(const Fog3d&, const Fog3d&) = default;
};

// ---- RON forms -----------------------------------------------------------------------------

constexpr auto ron_schema(quillon_ron::Tag<Lighting3d>) {
    using namespace quillon_ron;
    return record<Lighting3d>("Lighting3d", field_with<&Lighting3d::sun_direction, &read_vec3>("sun_direction", false),
                              field<&Lighting3d::sun_color>("sun_color", with_default),
                              field<&Lighting3d::sun_intensity>("sun_intensity", with_default),
                              field<&Lighting3d::ambient>("ambient", with_default),
                              field<&Lighting3d::hemisphere>("hemisphere", with_default));
}
// The variant bodies name their variant in messages; unknown fields in them are skipped.
constexpr auto ron_schema(quillon_ron::Tag<FogLinear>) {
    using namespace quillon_ron;
    return record<FogLinear>("Linear", field<&FogLinear::start>("start"), field<&FogLinear::end>("end"))
        .skipping_unknown();
}
constexpr auto ron_schema(quillon_ron::Tag<FogExponential>) {
    using namespace quillon_ron;
    return record<FogExponential>("Exponential", field<&FogExponential::density>("density")).skipping_unknown();
}
constexpr auto ron_schema(quillon_ron::Tag<FogMode3d>) {
    using namespace quillon_ron;
    return enumeration<FogMode3d>("FogMode3d", struct_variant<FogMode3d, FogLinear>("Linear"),
                                  struct_variant<FogMode3d, FogExponential>("Exponential"))
        .with_variant_in_path();
}
constexpr auto ron_schema(quillon_ron::Tag<Fog3d>) {
    using namespace quillon_ron;
    return record<Fog3d>("Fog3d", field<&Fog3d::color>("color", with_default),
                         field<&Fog3d::mode>("mode", with_default));
}

}  // namespace quillon_render::mesh3d

/// Reads the text; tests no value.
template <>
struct quillon_defs::registry::DefFactory<quillon_render::mesh3d::Lighting3d> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
/// Reads the text; tests no value.
template <>
struct quillon_defs::registry::DefFactory<quillon_render::mesh3d::Fog3d> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
