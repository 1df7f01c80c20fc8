#pragma once
// `Billboard3d`: a textured quad in the 3D scene that turns towards the camera, a component
// registered as "Billboard3d".
//
//     Billboard3d(texture: "textures/pine.png", size: (2.0, 3.0), anchor: (0.5, 0.0), mode: Cylindrical)
//     (position: (0.0, 2.5, 0.0), texture: "demo:marker", size: (24.0, 24.0), pixels: true, depth_test: false)
//
// Every field may be left out; `()` is a 1 × 1 white-tinted quad centred on the entity.
// The reader checks the form only: the renderer refuses non-finite numbers and unknown
// textures when it draws ("non-finite billboard field", "unknown billboard texture '{}'").

#include "quillon_render/lighting3d.hpp"
#include "quillon_render/mesh3d_math.hpp"

#include <quillon_defs/registry.hpp>
#include <quillon_ron/schema.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillon_render::billboard {

/// How the quad turns towards the camera.
enum class BillboardMode : std::uint8_t {
    /// In the screen plane: the camera's own right and up.
    Screen,
    /// About world +Y towards the eye: up stays +Y.
    Cylindrical,
    /// Fully towards the eye, tilting with the line of sight.
    WorldUp,
};

struct Billboard3d {
    static constexpr std::string_view type_path = "quillon_render::billboard::Billboard3d";
    /// In the entity's local space (world space once extracted into the render scene).
    mesh3d::Vec3 position{0.0f, 0.0f, 0.0f};
    /// Name of a texture of the render assets; the whole texture is shown.
    std::string texture{};
    /// Full width and height: world units, or pixels with `pixels`.
    std::array<float, 2> size{1.0f, 1.0f};
    bool pixels = false;
    /// Multiplies the sampled colour.
    std::array<float, 4> tint{1.0f, 1.0f, 1.0f, 1.0f};
    /// The point of the quad placed at `position`: (0, 0) bottom-left, (1, 1) top-right.
    std::array<float, 2> anchor{0.5f, 0.5f};
    BillboardMode mode = BillboardMode::Screen;
    /// Hidden by geometry in front of it; false: drawn over whatever is there.
    bool depth_test = true;
    friend bool operator==(const Billboard3d&, const Billboard3d&) = default;
};

// ---- RON forms -----------------------------------------------------------------------------

constexpr auto ron_schema(quillon_ron::Tag<BillboardMode>) {
    using namespace quillon_ron;
    return enumeration<BillboardMode>("BillboardMode", unit<BillboardMode::Screen>("Screen"),
                                      unit<BillboardMode::Cylindrical>("Cylindrical"),
                                      unit<BillboardMode::WorldUp>("WorldUp"));
}
constexpr auto ron_schema(quillon_ron::Tag<Billboard3d>) {
    using namespace quillon_ron;
    return record<Billboard3d>(
        "Billboard3d", field_with<&Billboard3d::position, &mesh3d::read_vec3>("position", false),
        field<&Billboard3d::texture>("texture", with_default), field<&Billboard3d::size>("size", with_default),
        field<&Billboard3d::pixels>("pixels", with_default), field<&Billboard3d::tint>("tint", with_default),
        field<&Billboard3d::anchor>("anchor", with_default), field<&Billboard3d::mode>("mode", with_default),
        field<&Billboard3d::depth_test>("depth_test", with_default));
}

}  // namespace quillon_render::billboard

/// Reads the text; tests no value.
template <>
struct quillon_defs::registry::DefFactory<quillon_render::billboard::Billboard3d> {
    static FactoryResult build(const ComponentEntry& entry, const RefContext& context);
};
