#pragma once
// `Material3d`: how the 3D renderer shades a surface, a definition asset registered as
// "Material3d" and the material of every imported model part.
//
//     Material3d(base_color: (0.8, 0.2, 0.2, 1.0), roughness: 0.4, cull: None, double_sided: true)
//     (alpha_mode: Mask(0.5), base_texture: Some("bricks"), emissive: (1.0, 0.5, 0.0))
//
// Every field may be left out; `()` is the default material. The reader checks the form
// only: ranges are the renderer's (roughness is clamped to 0..1 when drawing).

#include "quillon_render/mesh3d_math.hpp"

#include <quillon_defs/registry.hpp>
#include <quillon_ron/schema.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quillon_render::mesh3d {

/// The lighting model: none, or sun, ambient, local lights and a specular term.
enum class Shading3d : std::uint8_t { Unlit, Lambert };
/// Which faces are discarded: none, those facing away, those facing the camera.
enum class Cull3d : std::uint8_t { None, Back, Front };
/// Texture coordinates outside 0..1: held at the edge, or tiled.
enum class Wrap3d : std::uint8_t { Clamp, Repeat };

/// Every fragment drawn.
struct AlphaOpaque {
    friend bool operator==(const AlphaOpaque&, const AlphaOpaque&) = default;
};
/// Fragments whose alpha is below `cutoff` are discarded.
struct AlphaMask {
    float cutoff = 0.5f;
    friend bool operator==(const AlphaMask&, const AlphaMask&) = default;
};
/// Blended by alpha, drawn in a separate sorted run.
struct AlphaBlend {
    friend bool operator==(const AlphaBlend&, const AlphaBlend&) = default;
};
/// How alpha is used: `Opaque`, `Mask(cutoff)` or `Blend`, in that order.
using Alpha3d = std::variant<AlphaOpaque, AlphaMask, AlphaBlend>;

struct Material3d {
    static constexpr std::string_view type_path = "quillon_render::mesh3d::Material3d";
    Shading3d shading = Shading3d::Lambert;
    Cull3d cull = Cull3d::Back;
    /// Back faces lit with the reversed normal (lighting only).
    bool double_sided = false;
    /// Linear factor of the vertex colour, the tint and the texture sample.
    std::array<float, 4> base_color{1.0f, 1.0f, 1.0f, 1.0f};
    /// Name of an atlas texture; none: untextured.
    std::optional<std::string> base_texture{};
    /// Linear light added before the fog.
    Vec3 emissive{0.0f, 0.0f, 0.0f};
    Alpha3d alpha_mode = AlphaOpaque{};
    float roughness = 1.0f;
    Wrap3d wrap = Wrap3d::Clamp;
    /// The scene fog applies.
    bool fog = true;
    friend bool operator==(const Material3d&, const Material3d&) = default;
};

// ---- RON forms -----------------------------------------------------------------------------

constexpr auto ron_schema(quillon_ron::Tag<Shading3d>) {
    using namespace quillon_ron;
    return enumeration<Shading3d>("Shading3d", unit<Shading3d::Unlit>("Unlit"), unit<Shading3d::Lambert>("Lambert"));
}
constexpr auto ron_schema(quillon_ron::Tag<Cull3d>) {
    using namespace quillon_ron;
    return enumeration<Cull3d>("Cull3d", unit<Cull3d::None>("None"), unit<Cull3d::Back>("Back"),
                               unit<Cull3d::Front>("Front"));
}
constexpr auto ron_schema(quillon_ron::Tag<Wrap3d>) {
    using namespace quillon_ron;
    return enumeration<Wrap3d>("Wrap3d", unit<Wrap3d::Clamp>("Clamp"), unit<Wrap3d::Repeat>("Repeat"));
}
/// `Mask(cutoff)`: one number in parentheses, a trailing comma allowed.
void read_alpha_mask(quillon_ron::Reader& reader, Alpha3d& out);
constexpr auto ron_schema(quillon_ron::Tag<Alpha3d>) {
    using namespace quillon_ron;
    return enumeration<Alpha3d>("Alpha3d", unit_as<Alpha3d, AlphaOpaque>("Opaque"),
                                variant_with<Alpha3d>("Mask", VariantForm::Newtype, &read_alpha_mask),
                                unit_as<Alpha3d, AlphaBlend>("Blend"))
        .with_variant_in_path();
}
constexpr auto ron_schema(quillon_ron::Tag<Material3d>) {
    using namespace quillon_ron;
    return record<Material3d>(
        "Material3d", field<&Material3d::shading>("shading", with_default),
        field<&Material3d::cull>("cull", with_default), field<&Material3d::double_sided>("double_sided", with_default),
        field<&Material3d::base_color>("base_color", with_default),
        field<&Material3d::base_texture>("base_texture", with_default),
        field<&Material3d::emissive>("emissive", with_default),
        field<&Material3d::alpha_mode>("alpha_mode", with_default),
        field<&Material3d::roughness>("roughness", with_default), field<&Material3d::wrap>("wrap", with_default),
        field<&Material3d::fog>("fog", with_default));
}

}  // namespace quillon_render::mesh3d

/// Reads the text; tests no value.
template <>
struct quillon_defs::registry::DefFactory<quillon_render::mesh3d::Material3d> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
